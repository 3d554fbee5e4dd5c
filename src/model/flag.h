#pragma once

#include <mutex>

namespace velmo {

// A yes/no shared between threads, off at creation and, once set, never cleared: the cancellation
// of an export reaches the loops that copy samples through it.
class Flag {
public:
    void set() {
        std::lock_guard lock(lock_);
        on_ = true;
    }
    bool on() const {
        std::lock_guard lock(lock_);
        return on_;
    }

private:
    mutable std::mutex lock_; // guards on_
    bool on_ = false;
};

} // namespace velmo
