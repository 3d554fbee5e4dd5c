#pragma once

// Marks for checking that a recording keeps sound and picture in step: a full-screen window on a
// test X display flashes white while a short beep sounds in one or more sinks of the sound
// server, at the same planned moments. Neither server acts at once (X draws when it handles the
// request, the sound server plays what it was given after its buffered latency), so each mark
// notes when its flash or beep really happened on the monotonic clock: the drawing between the
// request and its round trip's reply, the beep where the server's own timing figures for the
// playback stream place it. A mark whose moment cannot be pinned down (the helper was held up
// while noting it, or a beep's stream ran dry before it sounded, as happens on a busy machine) is
// noted as kUnsure and left out of the measurement.

#include "platform/process/clock.h"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

class SyncSignal {
public:
    // How the beeps' players buffer, as players do.
    enum class Buffering {
        shallow,       // a few milliseconds: the instrument's own, most exact setting
        serverDefault, // no latency asked for (a music player, paplay): the output may hold 2 s
        twoSeconds,    // asks for 2 s of buffering, and the output holds that much
    };
    struct Sink {
        std::string name; // a sink of the sound server
        Buffering buffering = Buffering::shallow;
    };
    struct Options {
        std::string display;     // the X display (":N"); empty: beeps only
        std::vector<Sink> sinks; // each beep sounds in each of them
        double period = 2;       // seconds between marks
        double beep = 0.05;      // seconds of a 1 kHz tone at half of full scale
        double flash = 0.25;     // seconds the screen stays white
    };
    static constexpr double kBeepFrequency = 1000;
    static constexpr float kBeepLevel = 0.5f;
    static constexpr HostTime kUnsure = std::numeric_limits<HostTime>::min();
    // A mark noted with more leeway than this is kUnsure.
    static constexpr HostTime kLeeway = 3 * kNanosPerSecond / 1000;

    // Opens the display (a black window over all of it) and the sinks; throws std::runtime_error
    // when either cannot be reached.
    explicit SyncSignal(Options options);
    ~SyncSignal(); // stops
    SyncSignal(const SyncSignal&) = delete;
    SyncSignal& operator=(const SyncSignal&) = delete;

    // The first mark comes one period after start().
    void start();
    double period() const { return options_.period; }
    void stop();

    // Monotonic times of the flashes shown and of the beeps played in sink `sink`, in order
    // (the k-th of each belong together); kUnsure where the moment could not be noted. A beep
    // noted is confirmed once it has sounded, or made kUnsure.
    std::vector<HostTime> flashes() const;
    std::vector<HostTime> beeps(std::size_t sink) const;
    // Whether a beep noted for sure has sounded in sink `sink` by now.
    bool heard(std::size_t sink) const;

private:
    struct Display;
    struct Player;
    void flashLoop();
    void beepLoop(Player& player, std::size_t index);
    HostTime planned(std::size_t k) const;

    Options options_;
    std::unique_ptr<Display> display_;
    std::vector<std::unique_ptr<Player>> players_;
    HostTime origin_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_; // guards the marks
    std::vector<HostTime> flashes_;
    std::vector<std::vector<HostTime>> beeps_;
};

} // namespace velmo::test
