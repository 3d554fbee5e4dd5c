#include "capture/camera_recorder.h"

#include "capture/mic_channel.h"

#include <algorithm>
#include <cmath>

namespace velmo {
namespace {
constexpr int kSampleRate = 48000; // of the movie's sound track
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
    if (paused_) return;
    paused_ = true;
    pausedAt_ = clock_.now();
}

void CameraRecorder::resume() {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    offset_ += clock_.now() - pausedAt_;
    paused_ = false;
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

std::optional<HostTime> CameraRecorder::first() const {
    std::lock_guard lock(mutex_);
    return first_;
}

std::optional<double> CameraRecorder::place(HostTime time, bool picture) {
    std::lock_guard lock(mutex_);
    if (picture) hasPicture_ = true;
    if (!picture && !soundFrom_) soundFrom_ = time;
    if (!from_ || time < *from_ || paused_) return std::nullopt;
    if (picture && !first_) first_ = time;
    if (!first_) return std::nullopt; // sound before the first picture
    double t = toSeconds(time - *first_ - offset_);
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
    if (!t || frame.image.isNull() || !writer_->isReadyForVideo()) return;
    writer_->appendVideo(frame.image, *t);
}

ImageBuffer CameraRecorder::latestPicture() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void CameraRecorder::cameraSound(const AudioSamples& samples) {
    auto t = place(samples.time, false);
    if (!t || soundChannels_ == 0 || !writer_->isReadyForAudio(0)) return;
    auto floats = applyMicChannel(micChannel_, samples, soundChannels_);
    if (floats.empty()) return;
    int frames = static_cast<int>(floats.size() / std::size_t(soundChannels_));
    if (!writer_->appendAudio(0, floats.data(), frames, *t)) return;
    std::lock_guard lock(mutex_);
    soundEnd_ = std::max(soundEnd_, *t + double(frames) / kSampleRate);
}

void CameraRecorder::cameraInputChanged(bool available) {
    auto now = clock_.now();
    std::lock_guard lock(mutex_);
    double t = 0;
    if (first_) t = std::max(0.0, toSeconds((paused_ ? pausedAt_ : now) - *first_ - offset_));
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
