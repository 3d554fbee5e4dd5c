#include "platform/media/movie_writer.h"

#include "model/file_mode.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/ffmpeg/audio_encoder.h"
#include "platform/ffmpeg/descriptor_output.h"
#include "platform/ffmpeg/fragment_sync.h"
#include "platform/ffmpeg/video_encoder.h"
#include "platform/files/export_temporaries.h"
#include "platform/files/new_file.h"
#include "platform/media/movie_fragments.h"
#include "platform/process/log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace velmo {

using namespace ffmpeg;

namespace {

constexpr const char* kNotWritten = textKey("The movie %1 couldn't be written.");
// Seconds of sound held per track before "not ready". Counted in length, not chunks: sound that
// arrives in a burst of small chunks while the encoder is behind must wait, not be dropped.
constexpr double kAudioQueueSeconds = 5;
constexpr std::int64_t kFragmentMicros = 1'000'000; // longest fragment of a capture file

struct Job {
    bool video = false;
    int track = 0;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    ImageBuffer image;                   // held instead of pixels
    std::shared_ptr<const void> picture; // a converted AVFrame, instead of pixels
    std::int64_t bytes = 0;              // of the picture held, for the queue's bound
    int64_t pts = 0;
    std::vector<float> samples;
    int frames = 0;
    double seconds = 0;
};

} // namespace

struct MovieWriter::Impl {
    Options options;
    std::filesystem::path outPath;
    FolderHandle folder;       // the destination's
    NewFile made;              // fragmented mode: the destination, made new
    LockedTemporary temporary; // normal mode: held from creation until the writer goes
    AVFormatContext* muxer = nullptr;
    std::unique_ptr<VideoEncoder> video;
    std::vector<std::unique_ptr<AudioEncoder>> audio;
    std::unique_ptr<FragmentSync> durable; // fragmented mode

    // Held through finish() and cancel(), so the two never close the file at the same time.
    std::mutex endLock;

    mutable std::mutex lock;      // guards every field below
    std::condition_variable wake; // the writer thread: work or a stop arrived
    std::condition_variable room; // appenders waiting for queue space
    std::deque<Job> jobs;
    int videoQueued = 0;
    std::int64_t videoBytes = 0; // of the video frames queued
    VideoCounts videoCounts;
    std::vector<std::int64_t> audioQueued;       // sample frames per track
    std::vector<std::vector<std::uint8_t>> pool; // spare pixel buffers, so frames reuse memory
    Status status = Status::writing;
    std::string error;
    bool noSpace = false; // the failure: the disk was full
    bool filled = false;  // the disk filled and room was made: what is held goes in, then no more
    bool finishing = false;
    bool cancelling = false;
    int64_t lastPts = INT64_MIN;
    int64_t lastSlot = INT64_MIN; // real time: the last frame's place on the frame-rate grid
    std::function<void(const std::string&)> onFailure;

    std::thread thread;

    explicit Impl(const Options& o) : options(o) {
        quietLibraryLogs();
        if (!options.video && options.audio.empty())
            throw VelmoError("A movie needs at least one track.");
        const auto& dest = options.destination;
        outPath = dest;
        folder = options.folder.valid() ? options.folder : FolderHandle::open(dest.parent_path());
        // Made new and written only through its descriptor: whatever another user puts under
        // the name is never written to.
        if (options.fragmented)
            made = NewFile::create(folder, dest.filename().string(), newFileMode());
        // Locked for as long as the file is ours, so a clean-up of killed exports leaves it be.
        int createError = 0;
        for (int tries = 0; !options.fragmented && tries < 3 && !temporary.held(); ++tries) {
            const std::string name =
                options.temporaryPrefix + Uuid::random().string() + dest.extension().string();
            outPath = dest.parent_path() / name;
            temporary = LockedTemporary(folder, name);
            createError = errno;
        }
        if (!options.fragmented && !temporary.held()) {
            if (createError == EACCES || createError == EROFS || createError == EPERM)
                throw VelmoError("Brisora Recorder isn't allowed to write to the folder of %1.",
                                 {quotedName(dest)});
            if (createError == EWOULDBLOCK)
                throw VelmoError("Couldn't create the movie file %1: another program kept its "
                                 "hidden file busy.",
                                 {quotedName(dest)});
            throw VelmoError("Couldn't create the movie file %1.", {quotedName(dest)});
        }
        const char* format = options.container == MovieContainer::quickTime ? "mov" : "mp4";
        if (avformat_alloc_output_context2(&muxer, nullptr, format, outPath.c_str()) < 0 ||
            !muxer) {
            closeFile(true);
            throw VelmoError("Couldn't create the movie file %1.", {quotedName(dest)});
        }
        try {
            open();
        } catch (...) {
            closeFile(true);
            throw;
        }
        audioQueued.assign(audio.size(), 0);
        thread = std::thread([this] { run(); });
        ::pthread_setname_np(thread.native_handle(), "velmo.writer");
    }

    void open() {
        const auto& dest = options.destination;
        bool global = muxer->oformat->flags & AVFMT_GLOBALHEADER;
        if (options.video) {
            bool prores = options.video->codec == VideoCodec::prores4444 ||
                          options.video->codec == VideoCodec::prores422;
            if (prores && options.container != MovieContainer::quickTime)
                throw VelmoError("ProRes movies must be QuickTime files.");
            video = std::make_unique<VideoEncoder>(muxer, *options.video, options.realTime, global);
        }
        for (const auto& a : options.audio)
            audio.push_back(std::make_unique<AudioEncoder>(muxer, a, global));
        std::function<bool()> onFull;
        if (options.fragmented && options.makeRoom)
            onFull = [this] {
                if (!options.makeRoom()) return false;
                std::lock_guard guard(lock);
                filled = true;
                room.notify_all();
                return true;
            };
        muxer->pb = openDescriptorOutput(file().fd(), std::move(onFull));
        if (!muxer->pb) throw VelmoError("Couldn't create the movie file %1.", {quotedName(dest)});
        AVDictionary* opts = nullptr;
        // Edit lists are stored in movie time: a fine scale keeps sound tracks exact to the sample.
        av_dict_set_int(&opts, "movie_timescale", video ? 90000 : options.audio[0].sampleRate, 0);
        if (options.fragmented) {
            durable = std::make_unique<FragmentSync>(made.fd(), folder);
            // Every finished fragment goes to disk at once, not when the I/O buffer fills.
            muxer->flush_packets = 1;
            // Packets wait at most this long for the other tracks, so a still screen (no video
            // packets) never holds the sound back.
            muxer->max_interleave_delta = kFragmentMicros / 2;
            // A fragment every second of any track, and at every keyframe: what a crash loses is
            // bounded in time whatever the screen does. The header waits for the first fragment
            // (delay_moov): only then are the sound's encoder priming and the tracks' start
            // known, which the edit lists need to keep picture and sound in step.
            av_dict_set(&opts, "movflags",
                        video ? "frag_keyframe+empty_moov+delay_moov" : "empty_moov+delay_moov", 0);
            av_dict_set_int(&opts, "frag_duration", kFragmentMicros, 0);
        }
        const int rc = avformat_write_header(muxer, &opts);
        av_dict_free(&opts);
        if (rc < 0) throw writeFailure(rc);
    }

    // The user's sentence for a failed write; FFmpeg's own words go to the log.
    VelmoError writeFailure(int rc) {
        if (rc == AVERROR(ENOSPC) || rc == AVERROR(EDQUOT)) {
            std::lock_guard guard(lock);
            noSpace = true;
            return VelmoError("There isn't enough disk space to write %1.",
                              {quotedName(options.destination)});
        }
        syslog::error("ffmpeg", "Writing " + outPath.string() + ": " + errorText(rc));
        return VelmoError(kNotWritten, {quotedName(options.destination)});
    }

    // The file written: the destination or the hidden temporary.
    const NewFile& file() const { return options.fragmented ? made : temporary.file(); }

    void closeFile(bool remove) {
        if (muxer) {
            closeDescriptorOutput(&muxer->pb);
            avformat_free_context(muxer);
            muxer = nullptr;
        }
        durable.reset(); // the last data reaches the disk before the file counts as closed
        if (remove) file().removeName();
    }

    // A failed capture file keeps its whole fragments only: the one being written when the
    // failure came would not decode.
    void keepWholeFragments() {
        try {
            cutToWholeFragments(made.fd(), made.name());
        } catch (const VelmoError&) {
        }
    }

    void writePacket(AVPacket* packet) {
        int rc = av_interleaved_write_frame(muxer, packet);
        // A write to the file that failed (the disk full) may show only on the I/O context.
        if (rc >= 0 && muxer->pb && muxer->pb->error < 0) rc = muxer->pb->error;
        if (rc < 0) throw writeFailure(rc);
        if (durable) durable->grew(avio_tell(muxer->pb));
    }

    void run() {
        auto write = [this](AVPacket* p) { writePacket(p); };
        try {
            for (;;) {
                Job job;
                double backlog = 0; // share of the video queue waiting, this picture too
                {
                    std::unique_lock guard(lock);
                    wake.wait(guard,
                              [&] { return cancelling || finishing || filled || !jobs.empty(); });
                    if (cancelling) return;
                    if (jobs.empty()) break; // finishing with everything written
                    job = std::move(jobs.front());
                    jobs.pop_front();
                    backlog = backlogShare();
                }
                if (job.video) video->setBacklog(backlog);
                if (job.video && job.picture) {
                    // The encoder marks the frame's time on it: a reference of its own.
                    Frame picture(av_frame_clone(static_cast<const AVFrame*>(job.picture.get())));
                    if (!picture)
                        throw VelmoError("There isn't enough memory to encode the video.");
                    job.picture.reset();
                    video->encode(std::move(picture), job.pts, write);
                } else if (job.video && !job.image.isNull()) {
                    video->encode(job.image.view(), job.pts, write);
                    job.image = {};
                } else if (job.video) {
                    BgraView view{job.pixels.data(), job.width, job.height, job.width * 4};
                    video->encode(view, job.pts, write);
                } else {
                    audio[std::size_t(job.track)]->encode(job.samples.data(), job.frames,
                                                          job.seconds, write);
                }
                const bool fast = job.video && video->fast();
                std::lock_guard guard(lock);
                if (job.video) {
                    ++videoCounts.encoded;
                    if (fast) ++videoCounts.fast;
                    --videoQueued;
                    videoBytes -= job.bytes;
                    // As deep as the queue: a full queue drained and refilled allocates nothing.
                    if (!job.pixels.empty() && int(pool.size()) < std::max(1, options.queueFrames))
                        pool.push_back(std::move(job.pixels));
                } else {
                    audioQueued[std::size_t(job.track)] -= job.frames;
                }
                room.notify_all();
            }
            if (video) video->finish(write);
            for (auto& a : audio)
                a->finish(write);
            int rc = av_write_trailer(muxer);
            if (rc < 0) throw writeFailure(rc);
            rc = closeDescriptorOutput(&muxer->pb);
            if (rc < 0) throw writeFailure(rc);
            bool full;
            {
                std::lock_guard guard(lock);
                full = filled;
            }
            // Closed whole in the room that was made: the movie lasts until the disk filled.
            if (full) throw writeFailure(AVERROR(ENOSPC));
        } catch (const VelmoError& e) {
            fail(e.message());
        } catch (const std::exception&) {
            fail("Writing the movie " + quotedName(options.destination) + " failed.");
        }
    }

    void fail(const std::string& message) {
        std::function<void(const std::string&)> handler;
        {
            std::lock_guard guard(lock);
            if (status != Status::writing) return;
            status = Status::failed;
            error = message;
            jobs.clear();
            handler = onFailure;
            room.notify_all();
        }
        if (handler) handler(message);
    }

    // Waits for room in non-real-time mode; false when the writer can take nothing now.
    bool waitForRoom(std::unique_lock<std::mutex>& guard, const std::function<bool()>& full) {
        auto open = [&] {
            return status == Status::writing && !finishing && !cancelling && !filled;
        };
        if (options.realTime) return open() && !full();
        room.wait(guard, [&] { return !open() || !full(); });
        return open();
    }

    // How full the video queue is, by count or by bytes, whichever is fuller.
    double backlogShare() const {
        double share = double(videoQueued) / std::max(1, options.queueFrames);
        if (options.queueBytes > 0)
            share = std::max(share, double(videoBytes) / double(options.queueBytes));
        return share;
    }

    bool audioFull(std::size_t track) const {
        return double(audioQueued[track]) >= kAudioQueueSeconds * options.audio[track].sampleRate;
    }

    bool queueFull(std::int64_t bytes) const {
        if (videoQueued >= std::max(1, options.queueFrames)) return true;
        return options.queueBytes > 0 && videoQueued > 0 && videoBytes + bytes > options.queueBytes;
    }

    // Takes a place in the queue for a frame at `seconds` and sets its stamp, waiting for room
    // unless real-time. The slot is reserved at once, so real-time callers on several threads
    // cannot overfill.
    bool reserveVideo(std::unique_lock<std::mutex>& guard, double seconds, Job& job) {
        int64_t pts = std::llround(seconds * VideoEncoder::kTimeBase.den);
        int64_t slot = 0;
        if (options.realTime) {
            // Captured frames come when the screen changes, sometimes a millisecond apart. Readers
            // guess a frame rate from the stamps and count time in its frames: stamps on the grid
            // of the stated rate, one frame apart at least, keep every one of them distinct. A
            // frame whose place is taken goes one place later (it was late by less than a frame);
            // one older than the last is dropped.
            const double rate = options.video->frameRate;
            slot = std::llround(seconds * rate);
            if (lastSlot != INT64_MIN) {
                if (slot < lastSlot) return false;
                slot = std::max(slot, lastSlot + 1);
            }
            pts = std::llround(double(slot) * VideoEncoder::kTimeBase.den / rate);
        }
        if (pts <= lastPts) return false;
        if (!waitForRoom(guard, [&] { return queueFull(job.bytes); })) return false;
        ++videoQueued;
        videoBytes += job.bytes;
        lastPts = pts;
        lastSlot = slot;
        job.pts = pts;
        return true;
    }

    bool queueVideo(Job job) {
        std::lock_guard guard(lock);
        if (status != Status::writing || filled) {
            --videoQueued;
            videoBytes -= job.bytes;
            return false;
        }
        jobs.push_back(std::move(job));
        wake.notify_one();
        return true;
    }

    void stop(bool cancel) {
        {
            std::lock_guard guard(lock);
            if (cancel)
                cancelling = true;
            else
                finishing = true;
            wake.notify_all();
            room.notify_all();
        }
        if (thread.joinable()) thread.join();
    }
};

MovieWriter::MovieWriter(const Options& options) : impl_(std::make_unique<Impl>(options)) {}

double MovieWriter::realTimeRate(double captureRate) {
    return std::clamp(std::isfinite(captureRate) ? 2 * captureRate : 0.0, 120.0, 200.0);
}

MovieWriter::~MovieWriter() {
    if (!impl_) return;
    bool open;
    {
        std::lock_guard guard(impl_->lock);
        open = impl_->status == Status::writing;
    }
    if (open) {
        cancel();
        return;
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    // Failed and never finished: close what is left (a fragmented capture keeps its file).
    if (impl_->muxer) {
        impl_->closeFile(!impl_->options.fragmented);
        if (impl_->options.fragmented) impl_->keepWholeFragments();
    }
}

bool MovieWriter::isReadyForVideo() const {
    std::lock_guard guard(impl_->lock);
    return impl_->video && impl_->status == Status::writing && !impl_->finishing &&
           !impl_->filled && !impl_->queueFull(0);
}

bool MovieWriter::isReadyForAudio(int track) const {
    std::lock_guard guard(impl_->lock);
    return track >= 0 && std::size_t(track) < impl_->audio.size() &&
           impl_->status == Status::writing && !impl_->finishing && !impl_->filled &&
           !impl_->audioFull(std::size_t(track));
}

namespace {

bool acceptable(const BgraView& frame, double seconds) {
    return !frame.empty() && frame.stride >= frame.width * 4 && std::isfinite(seconds) &&
           seconds >= 0 && std::int64_t(frame.width) * frame.height <= ImageBuffer::maxPixels;
}

} // namespace

bool MovieWriter::appendVideo(const BgraView& frame, double seconds) {
    Impl& d = *impl_;
    if (!d.video || !acceptable(frame, seconds)) return false;
    Job job;
    job.video = true;
    job.width = frame.width;
    job.height = frame.height;
    job.bytes = std::int64_t(frame.width) * 4 * frame.height;
    {
        std::unique_lock guard(d.lock);
        if (!d.reserveVideo(guard, seconds, job)) return false;
        if (!d.pool.empty()) {
            job.pixels = std::move(d.pool.back());
            d.pool.pop_back();
        }
    }
    job.pixels.resize(std::size_t(job.bytes));
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(job.pixels.data() + std::size_t(y) * std::size_t(frame.width) * 4, frame.row(y),
                    std::size_t(frame.width) * 4);
    return d.queueVideo(std::move(job));
}

bool MovieWriter::appendVideo(const ImageBuffer& frame, double seconds) {
    Impl& d = *impl_;
    if (!d.video || !acceptable(frame.view(), seconds)) return false;
    Job job;
    job.video = true;
    job.image = frame;
    job.bytes = std::int64_t(frame.stride()) * frame.height();
    {
        std::unique_lock guard(d.lock);
        if (!d.reserveVideo(guard, seconds, job)) return false;
    }
    return d.queueVideo(std::move(job));
}

namespace {

std::int64_t pooledBytes(const AVFrame& frame) {
    return frame.buf[0] ? std::int64_t(frame.buf[0]->size) : 0;
}

// A picture for the writer's queue, freed by whoever lets go of it last.
std::shared_ptr<const AVFrame> shared(Frame frame) {
    return std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* f) {
        auto* p = const_cast<AVFrame*>(f);
        av_frame_free(&p);
    });
}

} // namespace

MovieWriter::Picture MovieWriter::prepareVideo(const BgraView& frame) const {
    return prepare(frame, false);
}

MovieWriter::Picture MovieWriter::prepareVideoInBands(const BgraView& frame) const {
    return prepare(frame, true);
}

MovieWriter::Picture MovieWriter::prepareVideoChange(const BgraView& frame, const Picture& base,
                                                     const std::vector<Rect>& changed) const {
    Impl& d = *impl_;
    if (!d.video || base.isNull() || frame.empty() || frame.stride < frame.width * 4 ||
        std::int64_t(frame.width) * frame.height > ImageBuffer::maxPixels)
        return prepare(frame, true);
    std::vector<PictureConverter::Box> boxes;
    for (const auto& r : changed) {
        // Whole pixels holding the rectangle, clamped by the converter.
        const double x0 = std::floor(std::clamp(r.origin.x, 0.0, double(frame.width)));
        const double y0 = std::floor(std::clamp(r.origin.y, 0.0, double(frame.height)));
        const double x1 =
            std::ceil(std::clamp(r.origin.x + r.size.width, 0.0, double(frame.width)));
        const double y1 =
            std::ceil(std::clamp(r.origin.y + r.size.height, 0.0, double(frame.height)));
        if (x1 > x0 && y1 > y0) boxes.push_back({int(x0), int(y0), int(x1 - x0), int(y1 - y0)});
    }
    Frame converted = d.video->converter().convertChanged(
        frame, *static_cast<const AVFrame*>(base.frame_.get()), boxes);
    Picture picture;
    picture.bytes_ = pooledBytes(*converted);
    picture.frame_ = shared(std::move(converted));
    return picture;
}

MovieWriter::Picture MovieWriter::prepare(const BgraView& frame, bool inBands) const {
    Impl& d = *impl_;
    Picture picture;
    if (!d.video || frame.empty() || frame.stride < frame.width * 4 ||
        std::int64_t(frame.width) * frame.height > ImageBuffer::maxPixels)
        return picture;
    auto& converter = d.video->converter();
    Frame converted = inBands ? converter.convertInBands(frame) : converter.convert(frame);
    picture.bytes_ = pooledBytes(*converted);
    picture.frame_ = shared(std::move(converted));
    return picture;
}

MovieWriter::Canvas MovieWriter::videoCanvas() const {
    Impl& d = *impl_;
    Canvas canvas;
    if (!d.video) return canvas;
    auto& converter = d.video->converter();
    const PictureFormat& format = converter.format();
    if (format.format != AV_PIX_FMT_YUV420P || format.range != AVCOL_RANGE_MPEG ||
        (format.space != AVCOL_SPC_BT709 && format.space != AVCOL_SPC_UNSPECIFIED))
        return canvas;
    Frame blank = converter.blank();
    for (int i = 0; i < 3; ++i) {
        canvas.planes[i] = blank->data[i];
        canvas.strides[i] = blank->linesize[i];
    }
    canvas.width = blank->width;
    canvas.height = blank->height;
    canvas.picture.bytes_ = pooledBytes(*blank);
    canvas.picture.frame_ = shared(std::move(blank));
    return canvas;
}

bool MovieWriter::appendVideo(Picture picture, double seconds) {
    Impl& d = *impl_;
    if (!d.video || picture.isNull() || !std::isfinite(seconds) || seconds < 0) return false;
    Job job;
    job.video = true;
    job.picture = std::move(picture.frame_);
    job.bytes = picture.bytes_;
    {
        std::unique_lock guard(d.lock);
        if (!d.reserveVideo(guard, seconds, job)) return false;
    }
    return d.queueVideo(std::move(job));
}

bool MovieWriter::appendAudio(int track, const float* interleaved, int frames, double seconds) {
    Impl& d = *impl_;
    if (track < 0 || std::size_t(track) >= d.audio.size() || !interleaved || frames <= 0 ||
        !std::isfinite(seconds))
        return false;
    const std::size_t t = std::size_t(track);
    Job job;
    job.track = track;
    job.frames = frames;
    job.seconds = seconds;
    job.samples.assign(interleaved, interleaved + std::size_t(frames) *
                                                      std::size_t(d.options.audio[t].channels));
    std::unique_lock guard(d.lock);
    if (!d.waitForRoom(guard, [&] { return d.audioFull(t); })) return false;
    d.audioQueued[t] += frames;
    d.jobs.push_back(std::move(job));
    d.wake.notify_one();
    return true;
}

MovieWriter::VideoCounts MovieWriter::videoCounts() const {
    std::lock_guard guard(impl_->lock);
    return impl_->videoCounts;
}

void MovieWriter::setFailureHandler(std::function<void(const std::string& message)> handler) {
    std::lock_guard guard(impl_->lock);
    impl_->onFailure = std::move(handler);
}

MovieWriter::Status MovieWriter::status() const {
    std::lock_guard guard(impl_->lock);
    return impl_->status;
}

bool MovieWriter::wrote(const FolderHandle& folder, const std::string& name) const {
    return impl_->file().isAt(folder, name);
}

std::string MovieWriter::errorMessage() const {
    std::lock_guard guard(impl_->lock);
    return impl_->error;
}

bool MovieWriter::outOfSpace() const {
    std::lock_guard guard(impl_->lock);
    return impl_->status == Status::failed && impl_->noSpace;
}

MovieWriter::Status MovieWriter::finish() {
    Impl& d = *impl_;
    std::lock_guard end(d.endLock);
    {
        std::lock_guard guard(d.lock);
        // A writer that failed while writing still closes its file here, so what it keeps is
        // settled when finish() returns.
        if (d.status == Status::completed || d.status == Status::cancelled || d.finishing ||
            d.cancelling)
            return d.status;
    }
    d.stop(false);
    bool failed;
    {
        std::lock_guard guard(d.lock);
        failed = d.status != Status::writing;
    }
    // A failed fragmented capture keeps what reached the disk: it plays up to its last fragment.
    d.closeFile(failed && !d.options.fragmented);
    if (failed && d.options.fragmented) d.keepWholeFragments();
    if (failed) return Status::failed;
    std::string problem;
    if (!d.options.fragmented) {
        // A movie whose bytes may not have reached the disk is no finished movie.
        const NewFile& file = d.temporary.file();
        const std::string to = d.options.destination.filename().string();
        if ((d.options.forUser && !giveUserMode(file.fd())) || ::fsync(file.fd()) != 0) {
            file.removeName();
            problem = localized("The movie %1 couldn't be written to the disk completely.",
                                {quotedName(d.options.destination)});
        } else if (!file.stillNamed() ||
                   ::renameat(d.folder.fd(), file.name().c_str(), d.folder.fd(), to.c_str()) != 0) {
            // Never another user's entry put under the hidden name: only our own file moves.
            file.removeName();
            problem = localized("The movie couldn't be moved to %1.",
                                {quotedName(d.options.destination)});
        } else {
            d.folder.sync();
        }
    }
    std::lock_guard guard(d.lock);
    d.status = problem.empty() ? Status::completed : Status::failed;
    d.error = problem;
    return d.status;
}

void MovieWriter::cancel() {
    Impl& d = *impl_;
    std::lock_guard end(d.endLock);
    {
        std::lock_guard guard(d.lock);
        if (d.status == Status::completed || d.status == Status::cancelled || d.cancelling) return;
    }
    d.stop(true);
    d.closeFile(true);
    std::lock_guard guard(d.lock);
    d.status = Status::cancelled;
}

} // namespace velmo
