#pragma once

// The periodic time observers of a player: each ticks every interval while playing and once on
// every time jump. Each lives as long as the token handed out for it.
//
// Threads: main thread only; ticks run on the loop.

#include "platform/process/main_loop.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmo {

class TimeObservers {
public:
    // `now` gives the player's current time.
    TimeObservers(MainLoop& loop, std::function<double()> now);
    ~TimeObservers();
    TimeObservers(const TimeObservers&) = delete;
    TimeObservers& operator=(const TimeObservers&) = delete;

    [[nodiscard]] std::shared_ptr<void> add(double interval, std::function<void(double)> tick,
                                            bool playing);
    // Starts the periodic ticks while playing, stops them otherwise.
    void run(bool playing);
    // Every observer hears the time on the next turn of the loop.
    void jumped();

private:
    struct Observer;
    MainLoop& loop_;
    std::function<double()> now_;
    std::vector<std::weak_ptr<Observer>> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo
