#include "support/sync_signal.h"

#include "platform/x11/x11_connection.h"
#include "support/sync_analysis.h"
#include "support/x_test_desktop.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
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

struct SyncSignal::Player {
    pa_simple* stream = nullptr;
    ~Player() {
        if (stream) pa_simple_free(stream);
    }
};

SyncSignal::SyncSignal(Options options) : options_(std::move(options)) {
    display_ = std::make_unique<Display>(options_.display);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // Shallow: the deeper the buffer, the further the latency reading (and so a beep's mark) is
    // from when the beep really sounds (measured: 150 ms of buffer put the marks 10-15 ms early).
    // A helper held up longer than this lets the stream run dry and that beep sounds late; the
    // analysis is robust to a few such marks.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(20'000, &spec));
    // After running dry, play again as soon as a block is there: waiting for a full buffer would
    // sound the next beep later than the readings say.
    attr.prebuf = std::uint32_t(kBlock * sizeof(float));
    attr.minreq = std::uint32_t(pa_usec_to_bytes(5'000, &spec));
    attr.fragsize = std::uint32_t(-1);
    for (const auto& sink : options_.sinks) {
        auto player = std::make_unique<Player>();
        int error = 0;
        player->stream = pa_simple_new(nullptr, "sync signal", PA_STREAM_PLAYBACK, sink.c_str(),
                                       "beeps", &spec, nullptr, &attr, &error);
        if (!player->stream)
            throw std::runtime_error("can't play into " + sink + ": " + pa_strerror(error));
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
    threads_.emplace_back([this] { flashLoop(); });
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
    // When the stream's first frame sounded, from a latency reading taken in time: it stays put
    // while the stream plays on, and moves later when the stream ran dry.
    struct Reading {
        HostTime at, start;
    };
    auto read = [&]() -> std::optional<Reading> {
        int error = 0;
        auto asked = Clock::monotonic().now();
        auto latency = pa_simple_get_latency(player.stream, &error);
        auto now = Clock::monotonic().now();
        if (now - asked > kLeeway) return std::nullopt;
        return Reading{now, now + HostTime(latency) * 1000 - duration(written)};
    };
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
        auto reading = read();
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
        int error = 0;
        if (pa_simple_write(player.stream, block.data(), block.size() * sizeof(float), &error) < 0)
            break;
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

std::vector<HostTime> SyncSignal::beeps(std::size_t sink) const {
    std::lock_guard lock(mutex_);
    return beeps_.at(sink);
}

} // namespace velmo::test
