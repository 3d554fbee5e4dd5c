#include "platform/pulse/pulse_capture.h"

#include "model/velmo_error.h"
#include "platform/process/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <thread>

namespace velmo::pulse {

namespace {
constexpr const char* kServerStopped = textKey("The sound server stopped while recording.");
// How often the server is asked again where the stream stands, so the sound follows the host
// clock however the device's clock runs.
constexpr HostTime kAnchorEvery = kNanosPerSecond / 4;
// An answer this much slower than the quickest of late is passed over, unless the stream's
// place was last known this long ago.
constexpr HostTime kSlowAnswer = 3 * kNanosPerSecond / 1000;
constexpr HostTime kAnchorAtMost = 2 * kNanosPerSecond;
// Sound this old when it is read came in a burst.
constexpr HostTime kCatchingUp = kNanosPerSecond / 10;
} // namespace

AudioSamples toSamples(const Chunk& chunk) {
    AudioSamples samples;
    samples.time = chunk.time;
    samples.sampleRate = chunk.sampleRate;
    samples.channels = chunk.channels;
    samples.type = SampleType::float32;
    samples.interleaved = true;
    samples.frames = chunk.frames;
    auto bytes = std::size_t(chunk.frames) * std::size_t(chunk.channels) * sizeof(float);
    samples.planes.emplace_back(bytes);
    std::memcpy(samples.planes[0].data(), chunk.samples, bytes);
    return samples;
}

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
    anchor_.reset();
    readBytes_ = 0;
    holds_.clear();
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_moved_callback(stream_, onMoved, this);
    pa_stream_set_suspended_callback(stream_, onSuspended, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(20'000, &spec)); // 20 ms chunks
    // Unless the stream stays on its source, moves are allowed: the server moves a stream when
    // the user picks another device for it, or when its device goes and another of the same
    // kind takes its place. The timing is asked for directly (askTiming): libpulse's
    // interpolated readings lag behind for seconds after a start and never go back.
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (staysOnSource_) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) {
        release();
        return false;
    }
    return true;
}

void Capture::release() {
    for (auto* asking : {&timing_, &holding_})
        if (*asking) {
            pa_operation_cancel(*asking);
            pa_operation_unref(*asking);
            *asking = nullptr;
        }
    figures_.reset();
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void Capture::start() {
    Context::Lock lock(*context_);
    drift_.emplace(sampleRate_, channels_);
    batch_.clear();
    lost_ = failed_ = false;
    if (pa_context_get_state(context_->get()) != PA_CONTEXT_READY)
        throw VelmoError(Context::kNotRunning);
    if (!connect()) throw VelmoError("Couldn't record from the sound input %1.", {source_});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state) && onInput_ &&
            pa_context_get_state(context_->get()) == PA_CONTEXT_READY) {
            // A source that is not there (yet) is lost from the start, and recorded once it is.
            running_ = true;
            lose();
            return;
        }
        if (!PA_STREAM_IS_GOOD(state) || std::chrono::steady_clock::now() >= until) {
            release();
            throw VelmoError("Couldn't record from the sound input %1.", {source_});
        }
        pa_threaded_mainloop_unlock(context_->loop());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(context_->loop());
    }
    running_ = true;
    if (silentFromStart_ && onChunk_) {
        // A fragment's length: what follows lands on or after it.
        std::vector<float> silence(std::size_t(sampleRate_ / 50) * std::size_t(channels_), 0.0f);
        onChunk_(Chunk{Clock::monotonic().now(), sampleRate_, channels_, silence.data(),
                       sampleRate_ / 50});
    }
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
        if (capture->onError_) capture->onError_(localized(kServerStopped));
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
    if (capture->checkingMove_) capture->discontinue();
}

void Capture::onMoved(pa_stream* stream, void* self) {
    auto* capture = static_cast<Capture*>(self);
    if (!capture->running_ || capture->lost_ || capture->asking_) return;
    // Sound waits until the new source is known to be of the same kind.
    capture->deliver();
    capture->anchor_.reset();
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
        capture->discontinue();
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
        capture->onError_(
            serverUp ? localized("The sound input %1 stopped delivering sound while recording.",
                                 {capture->source_})
                     : localized(kServerStopped));
}

void Capture::discontinue() {
    deliver();
    anchor_.reset();
    if (drift_) drift_->restart();
}

void Capture::onSuspended(pa_stream*, void* self) {
    // Suspended or running again: the stream's time stood still meanwhile.
    static_cast<Capture*>(self)->discontinue();
}

void Capture::askTiming() {
    if (timing_ || holding_ || !stream_) return;
    // Two questions answered back to back: where the stream stands, and how much sound the
    // server holds back for it. A monitor's sound waits in the server until the output has
    // played it (so that the output may still change it), and its stream's figures leave that
    // wait out: without it, sound from an output holding a lot lands that much late.
    timing_ = pa_stream_update_timing_info(stream_, onTiming, this);
    askedAt_ = Clock::monotonic().now();
    if (timing_)
        holding_ = pa_context_get_source_output_info(context_->get(), pa_stream_get_index(stream_),
                                                     onHolding, this);
}

void Capture::onTiming(pa_stream* stream, int success, void* self) {
    auto* capture = static_cast<Capture*>(self);
    if (capture->timing_) {
        pa_operation_unref(capture->timing_);
        capture->timing_ = nullptr;
    }
    capture->figures_.reset();
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    // A source that is not running tells nothing of when its sound is captured.
    if (!success || !info || !info->playing) return;
    // The server stamps its figures a moment after taking them; on a busy machine that moment
    // can stretch, and its answer comes late. Answers much slower than the quickest of late
    // are passed over while the stream's place is known well enough.
    auto now = Clock::monotonic().now();
    auto took = now - capture->askedAt_;
    capture->answers_.add(took);
    if (capture->anchor_ && took > *capture->answers_.least() + kSlowAnswer &&
        now - capture->anchor_->host < kAnchorAtMost) {
        return;
    }
    const double bytesPerSecond = capture->bytesPerSecond();
    // When the server took these figures (at `timestamp`) it had queued write_index bytes for
    // us, the source held source_usec more, and an output plays what its monitor hands on
    // sink_usec later. Stamped by the server, they do not depend on when this thread ran.
    double captured = double(info->write_index) / bytesPerSecond +
                      (double(info->source_usec) - double(info->sink_usec)) / 1e6;
    // Of the server's hold (asked for next), what it had queued for us is counted already.
    auto sent = capture->readBytes_ + std::int64_t(pa_stream_readable_size(stream));
    double queued = std::max(0.0, double(info->write_index - sent) / bytesPerSecond);
    capture->figures_ = Figures{captured, queued, std::nullopt, hostTimeOf(info->timestamp)};
    if (!capture->holding_) capture->settle(); // the hold could not be asked for
}

void Capture::onHolding(pa_context*, const pa_source_output_info* info, int eol, void* self) {
    auto* capture = static_cast<Capture*>(self);
    if (!eol) {
        if (info && capture->figures_)
            capture->figures_->held =
                std::max(0.0, double(info->buffer_usec) / 1e6 - capture->figures_->queued);
        return;
    }
    if (capture->holding_) {
        pa_operation_unref(capture->holding_);
        capture->holding_ = nullptr;
    }
    capture->settle();
}

void Capture::settle() {
    if (!figures_ || !stream_) return;
    const auto& f = *figures_;
    // Sound that reached the server between the two answers and waits to be sent to us looks
    // like more held back; the hold itself changes little, so the least of late counts.
    if (f.held) holds_.add(*f.held);
    anchor_ = Anchor{f.captured + holds_.least().value_or(0.0), f.host};
    figures_.reset();
    drain(stream_); // sound held back for it goes on now
}

void Capture::onRead(pa_stream* stream, std::size_t, void* self) {
    static_cast<Capture*>(self)->drain(stream);
}

void Capture::drain(pa_stream* stream) {
    const double bytesPerSecond = this->bytesPerSecond();
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        bool own = !lost_ && !checkingMove_; // else not the source's own sound
        if (own && !anchor_) {
            // Sound waits in the stream until the server has said where the stream stands.
            askTiming();
            return;
        }
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        if (!own) {
            readBytes_ += std::int64_t(bytes);
            pa_stream_drop(stream);
            continue;
        }
        if (data) { // a hole (data null) is skipped; the next chunk's time tells where it resumes
            int frames = int(bytes / (sizeof(float) * std::size_t(channels_)));
            auto measured = anchor_->host +
                            fromSeconds(double(readBytes_) / bytesPerSecond - anchor_->position);
            auto out = drift_->push(static_cast<const float*>(data), frames, measured);
            // A jump over lost sound starts a chunk of its own, so the receiver sees the gap.
            auto batched =
                HostTime(batch_.size() / std::size_t(channels_)) * kNanosPerSecond / sampleRate_;
            if (!batch_.empty() &&
                std::abs(out.time - (batchTime_ + batched)) > kNanosPerSecond / 1000)
                deliver();
            if (batch_.empty()) batchTime_ = out.time;
            batch_.insert(batch_.end(), out.samples,
                          out.samples + std::size_t(out.frames) * std::size_t(channels_));
            if (batch_.size() >= std::size_t(sampleRate_ / 2 * channels_)) deliver();
        } else {
            deliver();
            drift_->restart();
        }
        readBytes_ += std::int64_t(bytes);
        pa_stream_drop(stream);
    }
    // Sound read long after it was captured is catching up: a source that hands out seconds at a
    // time does so in fragments of the stream's size, one read each. It goes on in chunks of up
    // to half a second, as a receiver with a queue of chunks would overflow on a hundred.
    auto frames = HostTime(batch_.size() / std::size_t(channels_));
    auto age = Clock::monotonic().now() - (batchTime_ + frames * kNanosPerSecond / sampleRate_);
    if (frames >= sampleRate_ / 50 && age < kCatchingUp) deliver();
    if (anchor_ && Clock::monotonic().now() - anchor_->host >= kAnchorEvery) askTiming();
}

} // namespace velmo::pulse
