#include "platform/pulse/pulse_capture.h"

#include "model/velmo_error.h"
#include "platform/process/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <thread>

namespace velmo::pulse {

namespace {
constexpr const char* kServerStopped = "The sound server stopped while recording.";
} // namespace

Capture::Capture(std::shared_ptr<Context> context, std::string source, int sampleRate, int channels,
                 Handler onChunk, ErrorHandler onError)
    : context_(std::move(context)), source_(std::move(source)), sampleRate_(sampleRate),
      channels_(std::clamp(channels, 1, 8)), onChunk_(std::move(onChunk)),
      onError_(std::move(onError)) {}

Capture::~Capture() {
    stop();
}

double Capture::levelDb(const float* interleaved, int frames, int channels) {
    double loudest = 0;
    for (int ch = 0; ch < channels; ++ch) {
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            double v = interleaved[std::size_t(i) * std::size_t(channels) + std::size_t(ch)];
            sum += v * v;
        }
        if (frames > 0) loudest = std::max(loudest, sum / frames);
    }
    return loudest > 1e-16 ? 10 * std::log10(loudest) : -160;
}

bool Capture::connect() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(sampleRate_), std::uint8_t(channels_)};
    checkingMove_ = false;
    stream_ = pa_stream_new(context_->get(), "Brisora Recorder capture", &spec, nullptr);
    if (!stream_) return false;
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_moved_callback(stream_, onMoved, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(20'000, &spec)); // 20 ms chunks
    // Moves are allowed: the server moves a stream when the user picks another device for it,
    // or when its device goes and another of the same kind takes its place.
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                   PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) {
        release();
        return false;
    }
    return true;
}

void Capture::release() {
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void Capture::start() {
    Context::Lock lock(*context_);
    drift_.emplace(sampleRate_, channels_);
    skipped_ = 0;
    batch_.clear();
    lost_ = failed_ = false;
    if (pa_context_get_state(context_->get()) != PA_CONTEXT_READY)
        throw VelmoError(Context::kNotRunning);
    if (!connect()) throw VelmoError("Couldn't record from the sound input %1.", {source_});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() >= until) {
            release();
            throw VelmoError("Couldn't record from the sound input %1.", {source_});
        }
        pa_threaded_mainloop_unlock(context_->loop());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(context_->loop());
    }
    running_ = true;
    if (onInput_)
        asking_ = pa_context_get_source_info_by_index(
            context_->get(), pa_stream_get_device_index(stream_), onSourceInfo, this);
}

void Capture::stop() {
    Context::Lock lock(*context_);
    running_ = false;
    if (retry_) {
        pa_threaded_mainloop_get_api(context_->loop())->time_free(retry_);
        retry_ = nullptr;
    }
    if (asking_) {
        pa_operation_cancel(asking_);
        pa_operation_unref(asking_);
        asking_ = nullptr;
    }
    release();
}

void Capture::lose() {
    if (!lost_) {
        lost_ = true;
        deliver();
        if (onInput_) onInput_(false);
    }
    scheduleRetry();
}

void Capture::scheduleRetry() {
    if (retry_ || !running_) return;
    retry_ = pa_context_rttime_new(context_->get(), pa_rtclock_now() + 500'000, onRetry, this);
}

void Capture::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                      void* self) {
    auto* capture = static_cast<Capture*>(self);
    api->time_free(event);
    capture->retry_ = nullptr;
    if (!capture->running_ || capture->failed_) return;
    capture->release();
    if (pa_context_get_state(capture->context_->get()) != PA_CONTEXT_READY) {
        capture->failed_ = true;
        if (capture->onError_) capture->onError_(kServerStopped);
        return;
    }
    // The source's name again: the device that went away, when it is back.
    if (!capture->connect()) capture->scheduleRetry();
}

void Capture::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* capture = static_cast<Capture*>(self);
    if (eol) {
        if (capture->asking_) pa_operation_unref(capture->asking_);
        capture->asking_ = nullptr;
        capture->checkingMove_ = false;
        return;
    }
    if (!info || !capture->running_) return;
    bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    if (!capture->monitor_) {
        capture->monitor_ = monitor;
    } else if (*capture->monitor_ != monitor) {
        capture->lose();
        return;
    }
    // Another device of the same kind: its sound follows on its own clock.
    if (capture->checkingMove_ && capture->drift_) capture->drift_->restart();
}

void Capture::onMoved(pa_stream* stream, void* self) {
    auto* capture = static_cast<Capture*>(self);
    if (!capture->running_ || capture->lost_ || capture->asking_) return;
    // Sound waits until the new source is known to be of the same kind.
    capture->deliver();
    capture->checkingMove_ = true;
    capture->asking_ = pa_context_get_source_info_by_index(
        pa_stream_get_context(stream), pa_stream_get_device_index(stream), onSourceInfo, capture);
    if (!capture->asking_) capture->checkingMove_ = false;
}

void Capture::deliver() {
    int frames = int(batch_.size() / std::size_t(channels_));
    if (frames > 0 && onChunk_)
        onChunk_(Chunk{batchTime_, sampleRate_, channels_, batch_.data(), frames});
    batch_.clear();
}

void Capture::onState(pa_stream* stream, void* self) {
    auto* capture = static_cast<Capture*>(self);
    auto state = pa_stream_get_state(stream);
    if (!capture->running_ || capture->failed_) return;
    if (state == PA_STREAM_READY && capture->lost_) {
        // The source is back: its sound starts afresh on the clock.
        capture->lost_ = false;
        capture->skipped_ = 0;
        capture->drift_->restart();
        if (capture->onInput_) capture->onInput_(true);
        return;
    }
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    bool serverUp = pa_context_get_state(pa_stream_get_context(stream)) == PA_CONTEXT_READY;
    if (serverUp && capture->onInput_) {
        capture->lose();
        return;
    }
    capture->failed_ = true;
    if (capture->onError_)
        capture->onError_(serverUp ? "The sound input " + capture->source_ +
                                         " stopped delivering sound while recording."
                                   : std::string(kServerStopped));
}

void Capture::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* capture = static_cast<Capture*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        if (capture->lost_ || capture->checkingMove_) { // not the source's own sound
            pa_stream_drop(stream);
            continue;
        }
        auto now = Clock::monotonic().now();
        if (data) { // a hole (data null) is skipped; the next chunk's time tells where it resumes
            pa_usec_t latency = 0;
            int negative = 0;
            std::int64_t delay = 0;
            if (pa_stream_get_latency(stream, &latency, &negative) == 0)
                delay = (negative ? -1 : 1) * std::int64_t(latency) * 1000;
            int frames = int(bytes / (sizeof(float) * std::size_t(capture->channels_)));
            // The latency is the age of the chunk's first frame. The monitor of an output counts
            // it from when the output plays the frame, which may still lie ahead: outputs are
            // fed before they play. Early readings can be far off, so they are bounded.
            auto measured = now - std::clamp(delay, -kNanosPerSecond / 4, kNanosPerSecond / 4);
            // A source may hand a new stream what it gathered before (up to a second): stale
            // sound that would start the clock on readings still catching up.
            auto length = std::int64_t(frames) * kNanosPerSecond / capture->sampleRate_;
            if (capture->skipped_ >= 0 && delay > kNanosPerSecond / 10 &&
                capture->skipped_ < kNanosPerSecond) {
                capture->skipped_ += length;
                pa_stream_drop(stream);
                continue;
            }
            capture->skipped_ = -1;
            auto out = capture->drift_->push(static_cast<const float*>(data), frames, measured);
            // A jump over lost sound starts a chunk of its own, so the receiver sees the gap.
            auto batched = HostTime(capture->batch_.size() / std::size_t(capture->channels_)) *
                           kNanosPerSecond / capture->sampleRate_;
            if (!capture->batch_.empty() &&
                std::abs(out.time - (capture->batchTime_ + batched)) > kNanosPerSecond / 1000)
                capture->deliver();
            if (capture->batch_.empty()) capture->batchTime_ = out.time;
            capture->batch_.insert(capture->batch_.end(), out.samples,
                                   out.samples +
                                       std::size_t(out.frames) * std::size_t(capture->channels_));
            if (capture->batch_.size() >=
                std::size_t(capture->sampleRate_ / 50 * capture->channels_))
                capture->deliver();
        } else {
            capture->deliver();
            capture->drift_->restart();
        }
        pa_stream_drop(stream);
    }
}

} // namespace velmo::pulse
