/*
 * Ticks observers from loop timers while playing, and once through a posted call after a jump. The
 * list holds weak references, so dropping a token ends its observer and timer. Callbacks check the
 * shared alive_ flag before touching the object, which may be gone by then.
 */
#include "render/preview/time_observers.h"

namespace velmo {

struct TimeObservers::Observer {
    double interval = 0;
    std::function<void(double)> tick;
    std::unique_ptr<Timer> timer; // runs while playing
};

TimeObservers::TimeObservers(MainLoop& loop, std::function<double()> now)
    : loop_(loop), now_(std::move(now)) {}

TimeObservers::~TimeObservers() {
    *alive_ = false;
}

std::shared_ptr<void> TimeObservers::add(double interval, std::function<void(double)> tick,
                                         bool playing) {
    auto observer = std::make_shared<Observer>();
    observer->interval = interval;
    observer->tick = std::move(tick);
    observers_.push_back(observer);
    // Restarts the timers of the existing observers as well.
    run(playing);
    return observer;
}

void TimeObservers::run(bool playing) {
    std::erase_if(observers_, [](const auto& o) { return o.expired(); });
    for (const auto& weak : observers_) {
        auto observer = weak.lock();
        observer->timer.reset();
        // The callback captures `weak`: an owning pointer held by the observer's own timer would
        // keep it alive.
        if (!playing) continue;
        // A token may outlive its player: its timer then does nothing.
        observer->timer = loop_.repeating(observer->interval, 0, [this, weak, alive = alive_] {
            if (!*alive) return;
            if (auto o = weak.lock()) o->tick(now_());
        });
    }
}

void TimeObservers::jumped() {
    loop_.post([this, alive = alive_] {
        if (!*alive) return;
        std::erase_if(observers_, [](const auto& o) { return o.expired(); });
        // Iterates over a copy, since a tick may call add() and change the list.
        const auto observers = observers_;
        for (const auto& weak : observers)
            if (auto o = weak.lock()) o->tick(now_());
    });
}

} // namespace velmo
