#include "capture/camera_recorder.h"

#include "capture/mic_channel.h"
#include "model/velmo_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace velmo {
namespace {
constexpr int kSampleRate = 48000; // of the movie's sound track
// Converted pictures waiting for the encoder: its start and its changes of speed take a third of
// a second on an idle machine, more on a busy one. At 1080p this is thirteen pictures.
constexpr int kQueuePictures = 15;
constexpr std::int64_t kQueueBytes = 40'000'000;
} // namespace

VideoSettings CameraRecorder::videoSettings(Size size, double frameRate) {
    VideoSettings v;
    v.codec = VideoCodec::h264;
    v.width = static_cast<int>(size.width) & ~1;
    v.height = static_cast<int>(size.height) & ~1;
    const double rate = frameRate > 0 ? frameRate : 30;
    v.frameRate = MovieWriter::realTimeRate(rate);
    double pixels = static_cast<double>(static_cast<std::int64_t>(v.width) * v.height);
    v.bitRate = std::min<std::int64_t>(static_cast<std::int64_t>(pixels * rate * 0.1), 40'000'000);
    // A keyframe every half second, as the screen's: the editor seeks both. Counted in places of
    // the stated rate.
    v.keyframeInterval = std::max(1, static_cast<int>(std::lround(v.frameRate / 2)));
    v.frameReordering = false;
    v.color = ColorTags::bt709;
    return v;
}

CameraRecorder::CameraRecorder(CameraCapture& cameras, const CameraRequest& request,
                               const Clock& clock)
    : clock_(clock), micChannel_(request.micChannel) {
    CameraSettings settings;
    settings.deviceID = request.deviceID;
    settings.chosenOnly = true;
    settings.micID = request.micID;
    // A camera-only take records in full HD where the camera offers it; beside a screen 720p.
    settings.width = request.micID ? 1920 : 1280;
    settings.height = request.micID ? 1080 : 720;
    session_ = cameras.open(settings, this);
    MovieWriter::Options o;
    o.destination = request.file;
    o.folder = request.folder;
    o.container = MovieContainer::quickTime;
    o.video = videoSettings(session_->size(), session_->frameRate());
    if (int channels = session_->soundChannels()) {
        soundChannels_ = micTrackChannels(micChannel_, channels);
        o.audio.push_back({kSampleRate, soundChannels_, soundChannels_ == 1 ? 128000 : 192000});
    }
    o.fragmented = true;
    o.realTime = true;
    o.queueFrames = kQueuePictures;
    o.queueBytes = kQueueBytes;
    try {
        writer_ = std::make_unique<MovieWriter>(o);
    } catch (...) {
        session_->stop();
        throw;
    }
}

CameraRecorder::~CameraRecorder() {
    if (session_) session_->stop();
    if (writer_ && writer_->status() == MovieWriter::Status::writing) writer_->cancel();
}

std::function<std::unique_ptr<CameraRecording>(const CameraRequest&)>
CameraRecorder::factory(CameraCapture& cameras, const Clock& clock) {
    return [&cameras, &clock](const CameraRequest& request) -> std::unique_ptr<CameraRecording> {
        return std::make_unique<CameraRecorder>(cameras, request, clock);
    };
}

void CameraRecorder::arm() {
    std::lock_guard lock(mutex_);
    from_ = clock_.now();
}

void CameraRecorder::pause() {
    std::lock_guard lock(mutex_);
    if (!pauses_.empty() && !pauses_.back().to) return;
    pauses_.push_back({clock_.now(), std::nullopt});
}

void CameraRecorder::resume() {
    std::lock_guard lock(mutex_);
    if (pauses_.empty() || pauses_.back().to) return;
    pauses_.back().to = clock_.now();
}

bool CameraRecorder::pausedAt(HostTime time) const {
    return std::any_of(pauses_.begin(), pauses_.end(), [time](const Pause& p) {
        return time >= p.from && (!p.to || time < *p.to);
    });
}

HostTime CameraRecorder::pausedBefore(HostTime time) const {
    HostTime paused = 0;
    for (const Pause& p : pauses_)
        if (p.to && *p.to <= time) paused += *p.to - p.from;
    return paused;
}

bool CameraRecorder::hasPicture() const {
    std::lock_guard lock(mutex_);
    return hasPicture_;
}

bool CameraRecorder::soundStarted() const {
    auto now = clock_.now();
    std::lock_guard lock(mutex_);
    return soundChannels_ == 0 || (soundFrom_ && *soundFrom_ <= now) ||
           stillLost(inputs_, StreamOutputType::microphone);
}

double CameraRecorder::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

bool CameraRecorder::hasWaiting() const {
    std::lock_guard lock(mutex_);
    return !waiting_.isNull();
}

std::optional<HostTime> CameraRecorder::first() const {
    std::lock_guard lock(mutex_);
    return first_;
}

std::optional<double> CameraRecorder::place(HostTime time, bool picture) {
    std::lock_guard lock(mutex_);
    if (picture) hasPicture_ = true;
    if (!picture && !soundFrom_) soundFrom_ = time;
    // A sample arrives a little after it was taken, more so on a busy machine: one taken before
    // a pause keeps its place, one taken during it is left out however late it comes.
    if (!from_ || time < *from_ || pausedAt(time)) return std::nullopt;
    if (picture && !first_) first_ = time;
    if (!first_) return std::nullopt; // sound before the first picture
    double t = toSeconds(time - *first_ - pausedBefore(time));
    if (t < 0) return std::nullopt;
    last_ = t;
    return t;
}

void CameraRecorder::cameraFrame(const CameraFrame& frame) {
    if (!frame.image.isNull()) {
        std::lock_guard lock(mutex_);
        latest_ = frame.image;
    }
    auto t = place(frame.time, true);
    if (!t || frame.image.isNull()) return;
    std::lock_guard order(videoOrder_);
    {
        // A newer picture replaces the one waiting.
        std::lock_guard lock(mutex_);
        waiting_ = {};
    }
    MovieWriter::Picture picture;
    try {
        // Converted here, beside the encoder's thread, so the queue holds pictures of less than
        // half the size.
        picture = writer_->prepareVideoInBands(frame.image.view());
    } catch (const VelmoError&) {
        return; // no memory for this one
    }
    if (picture.isNull()) return;
    if (writer_->isReadyForVideo()) {
        append(picture, *t);
        return;
    }
    std::lock_guard lock(mutex_);
    waiting_ = picture;
    waitingAt_ = *t;
}

void CameraRecorder::writeWaiting() {
    std::lock_guard order(videoOrder_);
    MovieWriter::Picture picture;
    double at;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.isNull() || !writer_->isReadyForVideo()) return;
        picture = std::exchange(waiting_, {});
        at = waitingAt_;
    }
    append(picture, at);
}

void CameraRecorder::append(const MovieWriter::Picture& picture, double t) {
    if (!writer_->appendVideo(picture, t)) return;
    std::lock_guard lock(mutex_);
    written_ = picture;
    writtenAt_ = t;
}

void CameraRecorder::holdPictureToTheSoundsEnd() {
    if (writer_->status() != MovieWriter::Status::writing) return;
    const double rate = session_->frameRate() > 0 ? session_->frameRate() : 30;
    MovieWriter::Picture picture;
    double at;
    {
        std::lock_guard lock(mutex_);
        // Sound reaches us sooner than pictures: on a busy machine the pictures taken last
        // before the stop had not arrived when the camera stopped.
        at = soundEnd_ - 1 / rate;
        if (written_.isNull() || at <= writtenAt_ + 0.5 / rate) return;
        picture = written_;
    }
    for (int i = 0; i < 200 && !writer_->isReadyForVideo(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard order(videoOrder_);
    append(picture, at);
}

ImageBuffer CameraRecorder::latestPicture() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void CameraRecorder::cameraSound(const AudioSamples& samples) {
    // The sound keeps coming while the camera thread is held up.
    writeWaiting();
    auto t = place(samples.time, false);
    if (!t || soundChannels_ == 0 || !writer_->isReadyForAudio(0)) return;
    auto floats = applyMicChannel(micChannel_, samples, soundChannels_);
    if (floats.empty()) return;
    int frames = static_cast<int>(floats.size() / std::size_t(soundChannels_));
    if (!writer_->appendAudio(0, floats.data(), frames, *t)) return;
    std::lock_guard lock(mutex_);
    soundEnd_ = std::max(soundEnd_, *t + double(frames) / kSampleRate);
    if (auto came = std::exchange(awaitingSound_, std::nullopt))
        inputs_[*came].t = std::max(inputs_[*came].t, *t);
}

void CameraRecorder::cameraInputChanged(bool available) {
    auto now = clock_.now();
    std::lock_guard lock(mutex_);
    double t = 0;
    if (first_) {
        const bool paused = !pauses_.empty() && !pauses_.back().to;
        const HostTime at = paused ? pauses_.back().from : now;
        t = std::max(0.0, toSeconds(at - *first_ - pausedBefore(at)));
    }
    // Back once its first sound is written, often a second after the device returned.
    awaitingSound_ = available ? std::optional(inputs_.size()) : std::nullopt;
    inputs_.push_back({StreamOutputType::microphone, available, t, !first_});
}

std::vector<InputEvent> CameraRecorder::inputEvents() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::optional<HostTime> CameraRecorder::stop() {
    std::lock_guard stopLock(stopMutex_);
    if (stopped_) return result_;
    stopped_ = true;
    session_->stop(); // every delivered sample has been handled once this returns
    // The newest picture ends the movie even when the queue was full for it: the encoder works
    // through a short queue, so give it a moment to take it.
    for (int i = 0; i < 200 && hasWaiting() && !writer_->isReadyForVideo(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writeWaiting();
    holdPictureToTheSoundsEnd();
    auto written = first();
    if (!written) {
        writer_->cancel();
        return result_;
    }
    // A microphone still gone at the end leaves silence up to the last picture.
    double from = 0, to = 0;
    bool lost = false;
    {
        std::lock_guard lock(mutex_);
        lost = soundChannels_ > 0 && stillLost(inputs_, StreamOutputType::microphone);
        from = soundEnd_;
        to = last_;
    }
    if (lost && writer_->status() == MovieWriter::Status::writing)
        writeSilence(*writer_, 0, soundChannels_, kSampleRate, from, to);
    if (writer_->finish() == MovieWriter::Status::completed) result_ = written;
    return result_;
}

} // namespace velmo
