#include "model/velmo_error.h"
#include "platform/sound/audio_output.h"
#include "platform/pulse/pulse_context.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <pulse/stream.h>
#include <thread>

namespace velmo {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = sizeof(float) * kChannels;

// A playback stream on the default sink: started corked, asking for a short queue (adjusted
// latency). The heard position is the stream's time at the server's last timing report, run on
// by the monotonic clock while playing: libpulse's own interpolation carries the time across a
// cork as if the stream had played on, and never lets it go back.
class PulsePlayback final : public AudioOutput {
public:
    explicit PulsePlayback(const std::string& name) : context_(std::make_shared<pulse::Context>()) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
        pulse::Context::Lock lock(*context_);
        stream_ = pa_stream_new(context_->get(), name.c_str(), &spec, nullptr);
        if (!stream_) throw VelmoError(pulse::Context::kNotRunning);
        pa_stream_set_state_callback(stream_, onState, this);
        pa_stream_set_latency_update_callback(stream_, onTiming, this);
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(60'000, &spec));
        attr.prebuf = 0; // we start and stop it ourselves (cork)
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            release();
            throw VelmoError(pulse::Context::kNotRunning);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) ||
                std::chrono::steady_clock::now() >= until) {
                release();
                throw VelmoError(pulse::Context::kNotRunning);
            }
            pa_threaded_mainloop_unlock(context_->loop());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pa_threaded_mainloop_lock(context_->loop());
        }
    }
    ~PulsePlayback() override {
        pulse::Context::Lock lock(*context_);
        release();
    }

    std::int64_t writable() override {
        pulse::Context::Lock lock(*context_);
        if (!healthy_) return 0;
        const std::size_t bytes = pa_stream_writable_size(stream_);
        return bytes == std::size_t(-1) ? 0 : std::int64_t(bytes / kFrameBytes);
    }
    std::int64_t write(const float* samples, std::int64_t frames) override {
        pulse::Context::Lock lock(*context_);
        if (!healthy_ || frames <= 0) return 0;
        const std::size_t room = pa_stream_writable_size(stream_);
        if (room == std::size_t(-1)) return 0;
        const auto taken = std::min<std::int64_t>(frames, std::int64_t(room / kFrameBytes));
        if (taken <= 0) return 0;
        if (pa_stream_write(stream_, samples, std::size_t(taken) * kFrameBytes, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return 0;
        written_ += taken;
        return taken;
    }
    std::int64_t writtenFrames() const override {
        pulse::Context::Lock lock(*context_);
        return written_;
    }
    double heardFrames() const override {
        pulse::Context::Lock lock(*context_);
        if (settling_ || !report_) return last_;
        double at = report_->position;
        if (report_->playing) at += toSeconds(Clock::monotonic().now() - report_->host) * kRate;
        // A report that finds the stream behind the run-on time holds it until it catches up.
        last_ = std::clamp(at - base_, last_, double(written_));
        return last_;
    }
    void setPlaying(bool playing) override {
        if (!healthy_) return;
        // The heard position stays put until the server has answered with fresh timing.
        settle(true);
        await([&](pa_stream_success_cb_t cb, void* f) {
            return pa_stream_cork(stream_, playing ? 0 : 1, cb, f);
        });
        updateTiming();
        settle(false);
    }
    void flush() override {
        if (!healthy_) return;
        settle(true);
        await([&](pa_stream_success_cb_t cb, void* f) { return pa_stream_flush(stream_, cb, f); });
        updateTiming();
        // The server writes on from where it reads: the heard position now is the new origin of
        // both counts.
        pulse::Context::Lock lock(*context_);
        base_ = report_ ? report_->position : 0;
        written_ = 0;
        last_ = 0;
        settling_ = false;
    }
    bool healthy() const override { return healthy_; }

private:
    // Runs a stream operation and waits for the server's answer (Context::run cancels it on a
    // timeout, so the callback never outlives `finish`).
    template <class F> void await(F start) {
        std::function<void()> finish;
        (void)context_->run([&](std::function<void()> done) {
            finish = std::move(done);
            return start(
                [](pa_stream*, int, void* f) { (*static_cast<std::function<void()>*>(f))(); },
                &finish);
        });
    }
    void settle(bool settling) {
        pulse::Context::Lock lock(*context_);
        settling_ = settling;
    }
    void updateTiming() {
        await([&](pa_stream_success_cb_t cb, void* f) {
            return pa_stream_update_timing_info(stream_, cb, f);
        });
    }
    // A timing report arrived (loop thread, lock held).
    static void onTiming(pa_stream* stream, void* self) {
        auto* me = static_cast<PulsePlayback*>(self);
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        pa_usec_t time = 0;
        if (!info || pa_stream_get_time(stream, &time) < 0) return;
        me->report_ = Report{double(time) * kRate / 1e6, Clock::monotonic().now(),
                             info->playing != 0 && pa_stream_is_corked(stream) == 0};
    }
    static void onState(pa_stream* stream, void* self) {
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<PulsePlayback*>(self)->healthy_ = false;
    }
    void release() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    std::shared_ptr<pulse::Context> context_;
    pa_stream* stream_ = nullptr; // the fields below are guarded by the loop's lock
    std::int64_t written_ = 0;
    // The stream's time at the last timing report, in frames, and when it came.
    struct Report {
        double position = 0;
        HostTime host = 0;
        bool playing = false;
    };
    std::optional<Report> report_;
    double base_ = 0; // stream time of the last flush, in frames
    mutable double last_ = 0;
    bool settling_ = false; // a cork or flush is on its way: the stream's time is not to be read
    std::atomic<bool> healthy_{true};
};

} // namespace

std::unique_ptr<AudioOutput> makeServerAudioOutput(const std::string& name) {
    return std::make_unique<PulsePlayback>(name);
}

} // namespace velmo
