#pragma once

// A main loop run by hand: the thread that calls run...() is the main thread. On a FakeClock
// the loop jumps its clock to the next timer when nothing else is due (and no worker result is
// outstanding), so timed behaviour is exact and instant; on a real clock it waits.

#include "platform/process/clock.h"
#include "platform/fake/fake_clock.h"
#include "platform/process/main_loop.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace velmo {

class EventLoop final : public MainLoop {
public:
    explicit EventLoop(Clock& clock);
    ~EventLoop() override;

    void post(std::function<void()> task) override;
    std::unique_ptr<Timer> repeating(double interval, double tolerance,
                                     std::function<void()> fire) override;
    std::unique_ptr<Timer> once(double delay, std::function<void()> fire) override;
    std::shared_ptr<void> expectPost() override;

    // Runs until pred() holds after a step; false when the time limit (seconds on the loop's
    // clock) passes first. Returns at once when pred() already holds.
    bool runUntil(const std::function<bool()>& pred, double limit = 3600);
    // Runs everything due within the next seconds.
    void runFor(double seconds);
    // No worker result outstanding and nothing posted left to run.
    bool settled();

private:
    struct Entry {
        std::function<void()> fire;
        HostTime interval = 0; // 0: once
    };
    class TimerImpl;
    bool step(HostTime deadline);
    void cancelTimer(std::uint64_t id);

    Clock& clock_;
    FakeClock* fake_;
    std::mutex mutex_; // guards posted_ and outstanding_
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    int outstanding_ = 0;
    std::map<std::pair<HostTime, std::uint64_t>, Entry> timers_; // main thread only
    std::uint64_t nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo
