/*
 * Runs posted tasks and timers on the thread that calls runUntil() or runFor(), one unit per
 * step(). With a fake clock, idle time is skipped by setting the clock to the next due time; with
 * another clock the loop really waits. Other threads may post and release expectPost() handles,
 * which the mutex covers; timers_ is used without it and belongs to the loop's thread.
 */
#include "platform/fake/event_loop.h"

#include <algorithm>
#include <chrono>

namespace velmo {

class EventLoop::TimerImpl final : public Timer {
public:
    TimerImpl(EventLoop& loop, std::uint64_t id) : loop_(loop), alive_(loop.alive_), id_(id) {}
    ~TimerImpl() override { cancel(); }
    void cancel() override {
        // The loop may be gone before its timer handles; the expired weak pointer then keeps loop_
        // from being touched.
        if (!alive_.expired() && id_) loop_.cancelTimer(id_);
        id_ = 0;
    }

private:
    EventLoop& loop_;
    std::weak_ptr<bool> alive_;
    std::uint64_t id_;
};

EventLoop::EventLoop(Clock& clock) : clock_(clock), fake_(dynamic_cast<FakeClock*>(&clock)) {}

EventLoop::~EventLoop() {
    // A worker still running posts its result here when done: wait for it, so it never posts
    // into a loop that is gone.
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return outstanding_ == 0; });
    }
    // From here on, handles that outlive the loop do nothing.
    alive_.reset();
}

bool EventLoop::settled() {
    std::lock_guard lock(mutex_);
    return outstanding_ == 0 && posted_.empty();
}

void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    wake_.notify_all();
}

std::shared_ptr<void> EventLoop::expectPost() {
    {
        std::lock_guard lock(mutex_);
        ++outstanding_;
    }
    // The deleter runs even for a null pointer, when the last copy goes. A worker should post
    // before letting go, or the loop may look settled in between.
    return std::shared_ptr<void>(nullptr, [this, alive = std::weak_ptr<bool>(alive_)](void*) {
        if (alive.expired()) return;
        // Notified under the lock: once it is released the destructor may go on.
        std::lock_guard lock(mutex_);
        --outstanding_;
        wake_.notify_all();
    });
}

std::unique_ptr<Timer> EventLoop::repeating(double interval, double, std::function<void()> fire) {
    auto id = nextId_++;
    // At least 1, because step() takes an interval of 0 for a one-shot timer.
    HostTime step = std::max<HostTime>(1, fromSeconds(interval));
    timers_[{clock_.now() + step, id}] = Entry{std::move(fire), step};
    return std::make_unique<TimerImpl>(*this, id);
}

std::unique_ptr<Timer> EventLoop::once(double delay, std::function<void()> fire) {
    auto id = nextId_++;
    timers_[{clock_.now() + std::max<HostTime>(0, fromSeconds(delay)), id}] =
        Entry{std::move(fire), 0};
    return std::make_unique<TimerImpl>(*this, id);
}

void EventLoop::cancelTimer(std::uint64_t id) {
    // A linear search, as the map is ordered by due time first and a repeating timer's due time
    // changes.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->first.second == id) {
            timers_.erase(it);
            return;
        }
}

// One unit of work: a posted task, else a due timer, else waiting (or jumping the fake clock)
// towards the next timer. False when the deadline has passed with nothing to do.
bool EventLoop::step(HostTime deadline) {
    std::function<void()> task;
    {
        std::unique_lock lock(mutex_);
        if (!posted_.empty()) {
            task = std::move(posted_.front());
            posted_.pop_front();
        }
    }
    if (task) {
        task();
        return true;
    }
    HostTime now = clock_.now();
    if (!timers_.empty() && timers_.begin()->first.first <= now) {
        // The timer is put back before it fires, so its callback can cancel it; `fire` is a copy
        // that survives that. Due at 100 with interval 10, it is next due at 110 when now is 105,
        // but at 145 when now is 135: missed ticks are dropped.
        auto node = timers_.extract(timers_.begin());
        auto [due, id] = node.key();
        Entry entry = std::move(node.mapped());
        auto fire = entry.fire;
        if (entry.interval > 0) {
            HostTime next = due + entry.interval;
            if (next <= now) next = now + entry.interval;
            timers_[{next, id}] = std::move(entry);
        }
        fire();
        return true;
    }
    if (now >= deadline) return false;
    HostTime next = timers_.empty() ? deadline : std::min(deadline, timers_.begin()->first.first);
    std::unique_lock lock(mutex_);
    // Checked again under the lock, since a task posted after the first check has already sent its
    // notification.
    if (!posted_.empty()) return true;
    if (fake_) {
        // Fake time stands still while a worker is busy, so timeouts can't run out before its
        // result arrives.
        if (outstanding_ > 0) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            return true;
        }
        fake_->set(next);
        return true;
    }
    wake_.wait_for(lock, std::chrono::nanoseconds(next - now));
    return true;
}

bool EventLoop::runUntil(const std::function<bool()>& pred, double limit) {
    HostTime deadline = clock_.now() + fromSeconds(limit);
    while (!pred())
        if (!step(deadline)) return pred();
    return true;
}

void EventLoop::runFor(double seconds) {
    HostTime deadline = clock_.now() + fromSeconds(seconds);
    // Timers due exactly at the deadline still fire, as step() looks for due work before it
    // compares the deadline.
    while (step(deadline)) {
    }
}

} // namespace velmo
