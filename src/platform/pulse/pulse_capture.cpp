#include "platform/pulse/pulse_capture.h"

#include "model/velmo_error.h"
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pulse/error.h>
#include <thread>

namespace velmo::pulse {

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

void Capture::start() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(sampleRate_), std::uint8_t(channels_)};
    Context::Lock lock(*context_);
    drift_.emplace(sampleRate_, channels_);
    skipped_ = 0;
    batch_.clear();
    if (pa_context_get_state(context_->get()) != PA_CONTEXT_READY)
        throw VelmoError(Context::kNotRunning);
    stream_ = pa_stream_new(context_->get(), "Brisora Recorder capture", &spec, nullptr);
    if (!stream_) throw VelmoError(Context::kNotRunning);
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(20'000, &spec)); // 20 ms chunks
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                   PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) {
        pa_stream_unref(stream_);
        stream_ = nullptr;
        throw VelmoError("Couldn't record from the sound input " + source_ + ".");
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() >= until) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
            throw VelmoError("Couldn't record from the sound input " + source_ + ".");
        }
        pa_threaded_mainloop_unlock(context_->loop());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(context_->loop());
    }
}

void Capture::stop() {
    Context::Lock lock(*context_);
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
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
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !capture->failed_) {
        capture->failed_ = true;
        if (capture->onError_) capture->onError_("The sound server stopped while recording.");
    }
}

void Capture::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* capture = static_cast<Capture*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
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
