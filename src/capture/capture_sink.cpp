#include "capture/capture_sink.h"

#include "capture/changed_area.h"
#include "model/velmo_error.h"
#include "platform/media/pixel_memory.h"
#include "platform/process/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace velmo {
namespace {

// Pictures wait for the encoder already converted (4:2:0, 1.5 bytes a pixel), bounded by their
// bytes whatever their size (one always may wait): this much is an eighth of a second at 1080p60.
// On a loaded machine the encoder falls behind for a moment and then catches up (with a tenth of
// a second, ticks were dropped); behind for longer, it has switched to its faster settings, and a
// deeper queue would only hold more memory while the machine stays busy. Small pictures wait a
// second at most.
constexpr std::int64_t kQueueBytes = 24'000'000;
constexpr int kQueuePictures = 60;

constexpr int kSampleRate = 48000;
// A still screen has its picture written again after this long, so the video track (and with it
// every fragment) keeps up with the take: the encoder holds about ten pictures, which repeats this
// often push out within a second.
constexpr double kRepeatAfter = 0.1;

int evenPixels(double v) {
    return static_cast<int>(v) & ~1;
}

} // namespace

VideoSettings CaptureSink::videoSettings(Size pixelSize, int frameRate) {
    VideoSettings v;
    // Software HEVC cannot keep up with 60 fps captures on small machines: H.264 without
    // B-frames, which every reader of the take accepts.
    v.codec = VideoCodec::h264;
    v.width = evenPixels(pixelSize.width);
    v.height = evenPixels(pixelSize.height);
    v.frameRate = MovieWriter::realTimeRate(frameRate);
    double pixels = static_cast<double>(static_cast<std::int64_t>(v.width) * v.height);
    v.bitRate = std::min<std::int64_t>(static_cast<std::int64_t>(pixels * 60 * 0.07), 90'000'000);
    // A keyframe every half second: an exact seek in the editor decodes from the one before it.
    // Counted in places of the stated rate, twice the capture's.
    v.keyframeInterval = std::max(1, int(std::lround(v.frameRate / 2)));
    v.frameReordering = false;
    v.color = ColorTags::bt709;
    return v;
}

namespace {

// Bytes of a take's data in `seconds`, at its tracks' average rates.
std::int64_t dataBytes(const CaptureSink::Config& config, double seconds) {
    double bits = double(CaptureSink::videoSettings(config.pixelSize, config.frameRate).bitRate);
    if (config.system) bits += 192000;
    if (config.mic) bits += 192000;
    return static_cast<std::int64_t>(bits / 8 * seconds);
}

} // namespace

std::int64_t CaptureSink::reserveBytes(const Config& config) {
    // The encoder may run well over its average for a few seconds of busy screen.
    return 32'000'000 + dataBytes(config, 10);
}

std::int64_t CaptureSink::tailBytes(const Config& config) {
    return 1'000'000 + dataBytes(config, 2);
}

CaptureSink::CaptureSink(const Config& config, const Clock& clock)
    : clock_(clock), pointSize_(config.pointSize), micChannel_(config.micChannel) {
    MovieWriter::Options o;
    o.destination = config.file;
    o.folder = config.folder;
    o.container = MovieContainer::quickTime;
    o.video = videoSettings(config.pixelSize, config.frameRate);
    if (config.system) {
        systemTrack_ = static_cast<int>(o.audio.size());
        o.audio.push_back({kSampleRate, 2, 192000});
    }
    if (config.mic) {
        micTrackChannels_ = micTrackChannels(config.micChannel, config.micChannels);
        micTrack_ = static_cast<int>(o.audio.size());
        o.audio.push_back(
            {kSampleRate, micTrackChannels_, micTrackChannels_ == 1 ? 128000 : 192000});
    }
    o.fragmented = true;
    o.realTime = true;
    o.makeRoom = config.makeRoom;
    if (config.queueFrames > 0) {
        o.queueFrames = config.queueFrames;
    } else {
        o.queueFrames = kQueuePictures;
        o.queueBytes = kQueueBytes;
    }
    writer_ = std::make_unique<MovieWriter>(o);
    // A write failure while recording (a full disk) ends the recording at once, like a stream
    // failure, instead of being found only at the stop.
    writer_->setFailureHandler([this](const std::string& message) {
        report(std::make_exception_ptr(VelmoError(message)));
    });
}

// A sink dropped while writing (the program ends during a recording) keeps what it wrote, for
// recovery at the next start, instead of letting the writer cancel and delete screen.mov.
CaptureSink::~CaptureSink() {
    abandon();
}

void CaptureSink::report(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
    }
    std::call_once(reported_, [&] {
        if (onError) onError(error);
    });
}

void CaptureSink::streamFailed(std::exception_ptr error) {
    report(error);
}

void CaptureSink::inputChanged(StreamOutputType type, bool available) {
    if (type == StreamOutputType::screen) return;
    auto now = clock_.now();
    std::lock_guard lock(mutex_);
    if (closed_) return;
    double t = 0;
    if (start_) t = std::max(0.0, toSeconds((paused_ ? pausedAt_ : now) - *start_ - offset_));
    // A device that came back is heard only once its first sound arrives, often a second later:
    // the take's sound starts there.
    const int track = type == StreamOutputType::microphone ? micTrack_ : systemTrack_;
    if (track >= 0)
        awaitingSound_[track] = available ? std::optional(inputs_.size()) : std::nullopt;
    inputs_.push_back({type, available, t, !start_});
}

std::vector<CaptureSink::InputEvent> CaptureSink::inputEvents() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

void CaptureSink::fillLostInputs(double end) {
    for (auto type : {StreamOutputType::systemAudio, StreamOutputType::microphone}) {
        int track = type == StreamOutputType::microphone ? micTrack_ : systemTrack_;
        if (track < 0) continue;
        double from;
        {
            std::lock_guard lock(mutex_);
            if (!stillLost(inputs_, type)) continue;
            from = audioEnd_[track];
        }
        int channels = type == StreamOutputType::microphone ? micTrackChannels_ : 2;
        writeSilence(*writer_, track, channels, kSampleRate, from, end);
    }
}

void CaptureSink::arm(std::optional<HostTime> freshFrom) {
    std::lock_guard order(videoOrder_);
    ImageBuffer held;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        if (armed_ || closed_) return;
        armed_ = true;
        freshFrom_ = freshFrom;
        if (freshFrom && preFrameTime_ < *freshFrom) preFrame_ = ImageBuffer();
        // Without a held frame the next complete frame sets the start and lands at 0.
        if (preFrame_.isNull()) return;
        start_ = clock_.now();
        held = std::exchange(preFrame_, ImageBuffer());
        number = preNumber_;
    }
    appendFrame(held, number, 0);
}

void CaptureSink::pause() {
    std::lock_guard lock(mutex_);
    if (paused_) return;
    paused_ = true;
    pausedAt_ = clock_.now();
}

void CaptureSink::resume() {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    resumedAt_ = clock_.now();
    if (!held_.isNull() && start_)
        keepNewest(std::exchange(held_, ImageBuffer()), heldNumber_,
                   toSeconds(pausedAt_ - *start_ - offset_));
    offset_ += resumedAt_ - pausedAt_;
    paused_ = false;
}

void CaptureSink::keepNewest(const ImageBuffer& image, std::uint64_t number, double cut) {
    // A still screen sends nothing new after the resume, so the newest picture of the pause
    // opens the take where the pause was cut out, written at the first tick that follows. Not
    // converted yet: its changes since the last conversion stay noted.
    lastFrame_ = image;
    lastNumber_ = number;
    lastPicture_ = MovieWriter::Picture();
    lastT_ = std::max(lastT_, cut);
    unwritten_ = true;
}

void CaptureSink::holdForResume(const CapturedFrame& frame) {
    // Under both locks. Until a resume follows, the picture is no part of the take: a stop
    // during the pause ends it with what was written before.
    if (paused_) {
        held_ = frame.image;
        heldNumber_ = received_;
        return;
    }
    keepNewest(frame.image, received_, toSeconds(resumedAt_ - *start_ - offset_));
}

CaptureSink::Timing CaptureSink::timing() const {
    std::lock_guard lock(mutex_);
    return {start_, paused_, offset_};
}

std::optional<double> CaptureSink::takeTime(HostTime now) const {
    std::lock_guard lock(mutex_);
    if (!start_ || paused_) return std::nullopt;
    return toSeconds(now - *start_ - offset_);
}

std::optional<ShownPlace> CaptureSink::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

int CaptureSink::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool CaptureSink::soundStarted() const {
    auto now = clock_.now();
    std::lock_guard lock(mutex_);
    // An input that is not there has nothing to wait for.
    for (auto [track, type] : {std::pair{systemTrack_, StreamOutputType::systemAudio},
                               std::pair{micTrack_, StreamOutputType::microphone}})
        if (track >= 0 && !(soundFrom_[track] && *soundFrom_[track] <= now) &&
            !stillLost(inputs_, type))
            return false;
    return true;
}

std::vector<Activity> CaptureSink::activity() const {
    std::lock_guard lock(mutex_);
    return activity_;
}

std::vector<Activity> CaptureSink::activitySince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    if (from >= activity_.size()) return {};
    return {activity_.begin() + static_cast<std::ptrdiff_t>(from), activity_.end()};
}

void CaptureSink::noteChange(const CapturedFrame& frame) {
    ++received_;
    // Changes noted as the boxes holding them: more of them cost more to patch than they save.
    constexpr std::size_t kMostChanges = 32;
    if (frame.dirtyRects.empty()) {
        baseUsable_ = false; // unknown: the next conversion is whole
    } else if (baseUsable_) {
        sinceBase_.insert(sinceBase_.end(), frame.dirtyRects.begin(), frame.dirtyRects.end());
        if (sinceBase_.size() > kMostChanges) {
            double x0 = sinceBase_[0].origin.x, y0 = sinceBase_[0].origin.y, x1 = x0, y1 = y0;
            for (const auto& r : sinceBase_) {
                x0 = std::min(x0, r.origin.x);
                y0 = std::min(y0, r.origin.y);
                x1 = std::max(x1, r.origin.x + r.size.width);
                y1 = std::max(y1, r.origin.y + r.size.height);
            }
            sinceBase_ = {{{x0, y0}, {x1 - x0, y1 - y0}}};
        }
    }
}

MovieWriter::Picture CaptureSink::convert(const ImageBuffer& image, std::uint64_t number) {
    // Converted here, beside the encoder's thread: the queue then holds pictures of less than
    // half the size. Where only part of the screen changed, only that part is converted again.
    auto picture = baseUsable_ && !base_.isNull()
                       ? writer_->prepareVideoChange(image.view(), base_, sinceBase_)
                       : writer_->prepareVideoInBands(image.view());
    // Only the newest picture received is a base for the next: an older one lacks later changes.
    if (number == received_ && !picture.isNull()) {
        base_ = picture;
        sinceBase_.clear();
        baseUsable_ = true;
    }
    return picture;
}

CaptureSink::Written CaptureSink::write(const ImageBuffer& image, std::uint64_t number,
                                        MovieWriter::Picture& picture, double t) {
    if (!writer_->isReadyForVideo()) return Written::queueFull;
    try {
        if (picture.isNull()) picture = convert(image, number);
    } catch (...) {
        report(std::current_exception());
        return Written::refused;
    }
    return writer_->appendVideo(picture, t) ? Written::yes : Written::refused;
}

void CaptureSink::appendFrame(const ImageBuffer& image, std::uint64_t number, double t) {
    MovieWriter::Picture picture;
    Written written = write(image, number, picture, t);
    (written == Written::yes         ? queued_
     : written == Written::queueFull ? queueFull_
                                     : refused_)
        .fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    lastFrame_ = image;
    lastNumber_ = number;
    lastPicture_ = picture;
    lastT_ = t;
    unwritten_ = written != Written::yes;
}

void CaptureSink::keepCurrent(double t) {
    ImageBuffer image;
    std::uint64_t number;
    MovieWriter::Picture picture;
    double at;
    bool unwritten;
    {
        std::lock_guard lock(mutex_);
        if (lastFrame_.isNull()) return;
        unwritten = unwritten_;
        if (unwritten) {
            // The newest picture missed the writer: it goes in at its own time now.
            at = lastT_;
        } else if (t - lastT_ >= kRepeatAfter) {
            // A still screen: the same picture again keeps fragments closing and the movie as
            // long as the take.
            at = t;
        } else {
            return;
        }
        image = lastFrame_;
        number = lastNumber_;
        picture = lastPicture_;
    }
    Written written = write(image, number, picture, at);
    // Older than a frame the writer already holds: it shows from now on instead.
    if (written == Written::refused && unwritten && t > at)
        written = write(image, number, picture, at = t);
    if (written == Written::yes)
        (unwritten ? lateWritten_ : repeated_).fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    lastPicture_ = picture;
    if (written == Written::queueFull) return;
    if (written == Written::yes) lastT_ = at;
    unwritten_ = false;
}

void CaptureSink::screenFrame(const CapturedFrame& frame) {
    bool picture = frame.status == FrameStatus::complete && !frame.image.isNull();
    if (!picture && frame.status != FrameStatus::idle) return;
    std::lock_guard order(videoOrder_);
    HostTime base;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (frame.shown) shown_ = frame.shown;
        if (picture) {
            ++frames_;
            noteChange(frame);
            if (!armed_) {
                preFrame_ = frame.image;
                preNumber_ = received_;
                preFrameTime_ = frame.time;
                return;
            }
        }
        if (!armed_) return;
        const bool takenBeforePause = picture && paused_ && frame.time < pausedAt_;
        if (picture && start_ && frame.time >= pausedAt_ && (paused_ || frame.time < resumedAt_)) {
            // Taken during a pause: the screen as the take goes on, whatever changed meanwhile.
            holdForResume(frame);
            return;
        }
        // A picture taken before the pause and delivered during it still belongs before it.
        if (paused_ && !takenBeforePause) return;
        if (!start_) {
            if (!picture || (freshFrom_ && frame.time < *freshFrom_)) return;
            start_ = frame.time;
        }
        base = *start_ + offset_;
    }
    double t = toSeconds(frame.time - base);
    if (t < 0) return; // taken before the start, delivered after it
    if (!picture) {
        keepCurrent(t);
        pixelMemoryTick(); // a still screen: what a burst left idle goes back
        return;
    }
    appendFrame(frame.image, received_, t);
    noteActivity(frame, t);
}

void CaptureSink::audio(StreamOutputType type, const AudioSamples& samples) {
    int track = type == StreamOutputType::microphone ? micTrack_ : systemTrack_;
    if (track < 0 || samples.frames <= 0) return;
    HostTime base;
    std::optional<double> until;
    {
        std::lock_guard lock(mutex_);
        if (!soundFrom_[track]) soundFrom_[track] = samples.time;
        if (closed_ || !armed_ || paused_ || !start_) return;
        base = *start_ + offset_;
        if (end_) until = toSeconds(*end_ - base);
    }
    double t = toSeconds(samples.time - base);
    if (t < 0 || (until && t >= *until) || !writer_->isReadyForAudio(track)) return;
    int channels = type == StreamOutputType::microphone ? micTrackChannels_ : 2;
    MicChannel choice = type == StreamOutputType::microphone ? micChannel_ : MicChannel::asRecorded;
    auto interleaved = resampled(applyMicChannel(choice, samples, channels), channels,
                                 samples.sampleRate, kSampleRate);
    if (interleaved.empty()) return;
    int frames = static_cast<int>(interleaved.size()) / channels;
    if (until) frames = std::min(frames, static_cast<int>(std::ceil((*until - t) * kSampleRate)));
    if (frames <= 0) return;
    if (writer_->appendAudio(track, interleaved.data(), frames, t)) {
        std::lock_guard lock(mutex_);
        audioEnd_[track] = std::max(audioEnd_[track], t + double(frames) / kSampleRate);
        if (auto came = std::exchange(awaitingSound_[track], std::nullopt))
            inputs_[*came].t = std::max(inputs_[*came].t, t);
    }
    // Sound keeps coming while the screen is still, also from streams without idle frames.
    std::lock_guard order(videoOrder_);
    keepCurrent(t);
}

void CaptureSink::noteActivity(const CapturedFrame& frame, double t) {
    if (frame.dirtyRects.empty()) return;
    double w = pointSize_.width, h = pointSize_.height;
    for (const auto& r : frame.dirtyRects)
        if (r.origin.x + r.size.width > pointSize_.width + 1 ||
            r.origin.y + r.size.height > pointSize_.height + 1) {
            w = frame.image.width();
            h = frame.image.height();
            break;
        }
    if (w <= 0 || h <= 0) return;
    Activity box{0, 1, 1, 0, 0, 0};
    if (pending_) box = *pending_;
    for (const auto& r : frame.dirtyRects) {
        box.x0 = std::min(box.x0, r.origin.x / w);
        box.y0 = std::min(box.y0, r.origin.y / h);
        box.x1 = std::max(box.x1, (r.origin.x + r.size.width) / w);
        box.y1 = std::max(box.y1, (r.origin.y + r.size.height) / h);
        pendingRects_.push_back(
            {{r.origin.x / w, r.origin.y / h}, {r.size.width / w, r.size.height / h}});
    }
    // A screen this busy is measured by the box holding all its changes.
    if (pendingRects_.size() > kMostPendingRects)
        pendingRects_ = {{{box.x0, box.y0}, {box.x1 - box.x0, box.y1 - box.y0}}};
    pending_ = box;
    if (t - activityAt_ < 0.1) return;
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const double share = coveredShare(pendingRects_);
    {
        std::lock_guard lock(mutex_);
        activity_.push_back(
            {t, clamp01(box.x0), clamp01(box.y0), clamp01(box.x1), clamp01(box.y1), share});
    }
    activityAt_ = t;
    pending_.reset();
    pendingRects_.clear();
}

void CaptureSink::endAt(HostTime end) {
    std::lock_guard lock(mutex_);
    end_ = end;
}

double CaptureSink::finish(HostTime at) {
    ImageBuffer last;
    std::uint64_t number;
    MovieWriter::Picture picture;
    double lastT, end;
    bool unwritten;
    {
        std::lock_guard order(videoOrder_);
        std::lock_guard lock(mutex_);
        armed_ = false;
        closed_ = true;
        // Stopped during a pause: the take ends where the pause began.
        end = start_ ? toSeconds((paused_ ? pausedAt_ : at) - *start_ - offset_) : 0;
        length_ = std::max(end, lastT_);
        last = lastFrame_;
        number = lastNumber_;
        picture = lastPicture_;
        lastT = lastT_;
        unwritten = unwritten_;
    }
    // The movie lasts to the end of the take even when the screen was still at the end, and
    // shows the newest picture even when the queue was full for it. The encoder works behind a
    // short queue: give it a moment to take this last frame.
    // A writer that failed (a full disk) takes nothing more: it only closes.
    const bool writing = writer_->status() == MovieWriter::Status::writing;
    bool repeat = end - lastT > 0.02;
    if (writing && !last.isNull() && (repeat || unwritten)) {
        for (int i = 0; i < 200 && !writer_->isReadyForVideo(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A newest picture older than one the writer holds shows at the end instead.
        if (write(last, number, picture, repeat ? std::round(end * 600) / 600 : lastT) !=
                Written::yes &&
            !repeat)
            write(last, number, picture, end);
    }
    if (writing) fillLostInputs(std::max(end, lastT));
    const auto finished = writer_->finish();
    logCounts();
    if (finished != MovieWriter::Status::completed) {
        auto message = writer_->errorMessage();
        throw VelmoError(message.empty() ? textKey("The recording couldn't be saved.") : message);
    }
    return std::max(end, lastT);
}

double CaptureSink::length() const {
    std::lock_guard lock(mutex_);
    return length_;
}

void CaptureSink::abandon() {
    {
        std::lock_guard order(videoOrder_);
        std::lock_guard lock(mutex_);
        if (closed_) return;
        armed_ = false;
        closed_ = true;
    }
    // Keep what was written: finishing closes the last fragment properly.
    writer_->finish();
    logCounts();
}

void CaptureSink::logCounts() const {
    auto encoded = writer_->videoCounts();
    char line[200];
    std::snprintf(line, sizeof line,
                  "take counts: pictures %d queued %llu queue-full %llu refused %llu "
                  "late-written %llu repeated %llu encoded %lld fast %lld",
                  frames(), (unsigned long long)queued_.load(),
                  (unsigned long long)queueFull_.load(), (unsigned long long)refused_.load(),
                  (unsigned long long)lateWritten_.load(), (unsigned long long)repeated_.load(),
                  (long long)encoded.encoded, (long long)encoded.fast);
    syslog::info("capture", line);
}

} // namespace velmo
