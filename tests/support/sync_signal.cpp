#include "support/sync_signal.h"

#include "platform/pulse/pulse_context.h"
#include "platform/x11/x11_connection.h"
#include "support/sync_analysis.h"
#include "support/x_test_desktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <stdexcept>

namespace velmo::test {
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 240; // 5 ms: the sound server never waits long for more

// The helper is the measuring instrument: where the system allows it, it runs at real-time
// priority so a busy machine does not hold it up between a mark and its note.
void measureInRealTime() {
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // refused without the right: fine
}

void sleepUntil(HostTime t) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(std::max<HostTime>(0, t - Clock::monotonic().now())));
}

} // namespace

struct SyncSignal::Display {
    explicit Display(const std::string& name)
        : connection(name), window(connection,
                                   {{0, 0},
                                    {double(connection.screen()->width_in_pixels),
                                     double(connection.screen()->height_in_pixels)}},
                                   0x000000, "SyncSignal", 1) {}
    x11::Connection connection;
    TestWindow window;
};

// A playback stream on a main loop of its own, written and read as pa_simple does, with the
// buffering that the kind of player it stands for asks for.
struct SyncSignal::Player {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    struct Lock {
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    ~Player() {
        if (!loop) return;
        pa_threaded_mainloop_stop(loop);
        if (asking) {
            pa_operation_cancel(asking);
            pa_operation_unref(asking);
        }
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_free(loop);
    }

    static void wake(void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    bool good() const {
        return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
               (!stream || PA_STREAM_IS_GOOD(pa_stream_get_state(stream)));
    }

    // Connects to `sink`; an error message, empty when it plays.
    std::string open(const std::string& sink, Buffering buffering) {
        loop = pa_threaded_mainloop_new();
        if (!loop) return "no main loop";
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "sync signal");
        pa_context_set_state_callback(
            context, [](pa_context*, void* l) { wake(l); }, loop);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop) < 0)
            return pa_strerror(pa_context_errno(context));
        Lock lock(loop);
        while (pa_context_get_state(context) != PA_CONTEXT_READY) {
            if (!good()) return pa_strerror(pa_context_errno(context));
            pa_threaded_mainloop_wait(loop);
        }
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = attr.fragsize =
            std::uint32_t(-1);
        auto flags = PA_STREAM_NOFLAGS;
        const pa_buffer_attr* asked = &attr;
        switch (buffering) {
        case Buffering::shallow:
            // A helper held up longer than this lets the stream run dry and that beep sounds
            // late (noted unsure); the sink follows the shallowest stream, so the sound
            // captured from it comes in small steps.
            attr.tlength = std::uint32_t(pa_usec_to_bytes(20'000, &spec));
            // After running dry, play again as soon as a block is there: waiting for a full
            // buffer would sound the next beep later than the readings say.
            attr.prebuf = std::uint32_t(kBlock * sizeof(float));
            attr.minreq = std::uint32_t(pa_usec_to_bytes(5'000, &spec));
            flags = pa_stream_flags_t(flags | PA_STREAM_ADJUST_LATENCY);
            break;
        case Buffering::serverDefault:
            asked = nullptr;
            break;
        case Buffering::twoSeconds:
            attr.tlength = std::uint32_t(pa_usec_to_bytes(2'000'000, &spec));
            flags = pa_stream_flags_t(flags | PA_STREAM_ADJUST_LATENCY);
            break;
        }
        stream = pa_stream_new(context, "beeps", &spec, nullptr);
        if (!stream) return pa_strerror(pa_context_errno(context));
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* l) { wake(l); }, loop);
        pa_stream_set_write_callback(
            stream, [](pa_stream*, std::size_t, void* l) { wake(l); }, loop);
        pa_stream_set_latency_update_callback(
            stream, [](pa_stream*, void* l) { wake(l); }, loop);
        if (pa_stream_connect_playback(stream, sink.c_str(), asked, flags, nullptr, nullptr) < 0)
            return pa_strerror(pa_context_errno(context));
        while (pa_stream_get_state(stream) != PA_STREAM_READY) {
            if (!good()) return pa_strerror(pa_context_errno(context));
            pa_threaded_mainloop_wait(loop);
        }
        return {};
    }

    // Waits for room as it writes; false when the stream broke.
    bool write(const std::vector<float>& samples) {
        Lock lock(loop);
        const auto* data = reinterpret_cast<const std::uint8_t*>(samples.data());
        std::size_t bytes = samples.size() * sizeof(float);
        while (bytes > 0) {
            std::size_t room;
            while ((room = pa_stream_writable_size(stream)) == 0) {
                if (!good()) return false;
                pa_threaded_mainloop_wait(loop);
            }
            if (room == std::size_t(-1)) return false;
            room = std::min(room, bytes);
            if (pa_stream_write(stream, data, room, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
            data += room;
            bytes -= room;
        }
        return true;
    }

    // When the stream's first frame sounded, by the server's own figures at one moment (`at`):
    // it had taken read_index bytes from the stream, and the output plays what it takes
    // sink_usec later. Taken at the server, the figures do not depend on when this thread got
    // to read them.
    struct Reading {
        HostTime at, start;
    };
    std::optional<Reading> latest; // under the loop's lock, as the fields below
    pa_operation* asking = nullptr;
    HostTime askedAt = 0;

    static void onTiming(pa_stream* s, int success, void* self) {
        auto* player = static_cast<Player*>(self);
        if (player->asking) pa_operation_unref(player->asking);
        player->asking = nullptr;
        const pa_timing_info* info = pa_stream_get_timing_info(s);
        if (!success || !info || !info->playing) return;
        HostTime at = pulse::hostTimeOf(info->timestamp);
        double heard =
            double(info->read_index) / (kRate * sizeof(float)) - double(info->sink_usec) / 1e6;
        player->latest = Reading{at, at - fromSeconds(heard)};
    }

    // The newest reading, asking for another one now and then without waiting for it (a round
    // trip each block would hold the writing up); nothing while the stream has not played.
    std::optional<Reading> read() {
        Lock lock(loop);
        auto now = Clock::monotonic().now();
        if (!asking && now - askedAt >= kNanosPerSecond / 100) {
            asking = pa_stream_update_timing_info(stream, onTiming, this);
            askedAt = now;
        }
        return latest;
    }
};

SyncSignal::SyncSignal(Options options) : options_(std::move(options)) {
    if (!options_.display.empty()) display_ = std::make_unique<Display>(options_.display);
    for (const auto& sink : options_.sinks) {
        auto player = std::make_unique<Player>();
        auto error = player->open(sink.name, sink.buffering);
        if (!error.empty()) throw std::runtime_error("can't play into " + sink.name + ": " + error);
        players_.push_back(std::move(player));
    }
    beeps_.resize(players_.size());
}

SyncSignal::~SyncSignal() {
    stop();
}

HostTime SyncSignal::planned(std::size_t k) const {
    // A little over the period, so the marks fall at every phase of a 60 Hz capture in turn.
    return origin_ + fromSeconds((options_.period + 1.0 / (60 * kPhases)) * double(k + 1));
}

void SyncSignal::start() {
    stopping_ = false;
    origin_ = Clock::monotonic().now();
    if (display_) threads_.emplace_back([this] { flashLoop(); });
    for (std::size_t i = 0; i < players_.size(); ++i)
        threads_.emplace_back([this, i] { beepLoop(*players_[i], i); });
}

void SyncSignal::stop() {
    stopping_ = true;
    for (auto& t : threads_)
        t.join();
    threads_.clear();
}

void SyncSignal::flashLoop() {
    measureInRealTime();
    auto& window = display_->window;
    for (std::size_t k = 0; !stopping_; ++k) {
        auto due = planned(k);
        // Short sleeps, so that stop() is not kept waiting for a whole period.
        for (auto now = Clock::monotonic().now(); now < due && !stopping_;
             now = Clock::monotonic().now())
            sleepUntil(std::min(due, now + kNanosPerSecond / 20));
        if (stopping_) return;
        auto before = Clock::monotonic().now();
        window.fill(0xffffff); // returns after a round trip: the server has drawn it
        auto after = Clock::monotonic().now();
        {
            std::lock_guard lock(mutex_);
            flashes_.push_back(after - before <= kLeeway ? before + (after - before) / 2 : kUnsure);
        }
        sleepUntil(due + fromSeconds(options_.flash));
        window.fill(0x000000);
    }
}

void SyncSignal::beepLoop(Player& player, std::size_t index) {
    measureInRealTime();
    const int beepFrames = int(std::lround(options_.beep * kRate));
    std::vector<float> block(kBlock);
    std::size_t next = 0;     // the next beep to place
    int inBeep = -1;          // frames of the current beep played so far; -1 outside a beep
    std::int64_t written = 0; // frames written so far
    auto duration = [](std::int64_t frames) { return HostTime(frames * kNanosPerSecond / kRate); };
    // When the stream's first frame sounded: it stays put while the stream plays on, and moves
    // later when the stream ran dry.
    using Reading = Player::Reading;
    // Beeps noted but not yet heard. The stream can run dry before one sounds (the sound
    // library's own thread held up on a busy machine): a reading that moves the stream's start
    // by more than the leeway before a beep has sounded makes that beep unsure.
    struct Pending {
        std::size_t mark;
        HostTime onset, start;
    };
    std::vector<Pending> pending;
    auto judge = [&](const Reading& r) {
        std::lock_guard lock(mutex_);
        std::erase_if(pending, [&](const Pending& p) {
            if (std::abs(r.start - p.start) <= kLeeway) return r.at >= p.onset + kLeeway;
            beeps_[index][p.mark] = kUnsure;
            return true;
        });
    };
    while (!stopping_) {
        auto reading = player.read();
        if (reading) judge(*reading);
        // Where the first frame of this block will sound: after everything already written.
        auto sounds = reading ? reading->start + duration(written) : Clock::monotonic().now();
        std::fill(block.begin(), block.end(), 0.0f);
        int from = kBlock;
        std::optional<HostTime> onset; // of a beep starting in this block
        if (inBeep < 0) {
            auto due = planned(next);
            auto at = std::max<HostTime>(0, due - sounds) * kRate / kNanosPerSecond;
            if (at < kBlock) {
                from = int(at);
                inBeep = 0;
                onset = sounds + duration(from);
                ++next;
            }
        } else {
            from = 0;
        }
        for (int i = from; i < kBlock && inBeep >= 0; ++i) {
            block[std::size_t(i)] =
                kBeepLevel * float(std::sin(2 * M_PI * kBeepFrequency * inBeep / kRate));
            if (++inBeep >= beepFrames) inBeep = -1;
        }
        if (!player.write(block)) break;
        written += kBlock;
        if (onset) {
            std::lock_guard lock(mutex_);
            beeps_[index].push_back(reading ? *onset : kUnsure);
            if (reading) pending.push_back({beeps_[index].size() - 1, *onset, reading->start});
        }
    }
    std::lock_guard lock(mutex_);
    for (const auto& p : pending) // not heard while the helper ran
        beeps_[index][p.mark] = kUnsure;
}

std::vector<HostTime> SyncSignal::flashes() const {
    std::lock_guard lock(mutex_);
    return flashes_;
}

bool SyncSignal::heard(std::size_t sink) const {
    auto now = Clock::monotonic().now();
    std::lock_guard lock(mutex_);
    const auto& beeps = beeps_.at(sink);
    return std::any_of(beeps.begin(), beeps.end(),
                       [&](HostTime b) { return b != kUnsure && b < now; });
}

std::vector<HostTime> SyncSignal::beeps(std::size_t sink) const {
    std::lock_guard lock(mutex_);
    return beeps_.at(sink);
}

} // namespace velmo::test
