#pragma once

// Where the pointer is and what it looks like, as the desktop's screen-cast stream reports it:
// on Wayland no other way exists. The stream writes it; the input monitor reads it.
//
// Threads: any; one mutex guards everything.

#include "platform/capture/input_monitor.h"

#include <mutex>
#include <optional>

namespace velmo::wayland {

class PointerFeed {
public:
    // Global points. Any thread.
    void moved(Point location) {
        std::lock_guard lock(mutex_);
        location_ = location;
        known_ = true;
    }
    void pictured(CursorImage image) {
        std::lock_guard lock(mutex_);
        picture_ = std::move(image);
    }
    // The stream ended or sends no pointer: the location is unknown again, and the next
    // stream's pointer may look otherwise.
    void forget() {
        std::lock_guard lock(mutex_);
        known_ = false;
        picture_.reset();
    }

    bool known() const {
        std::lock_guard lock(mutex_);
        return known_;
    }
    Point location() const {
        std::lock_guard lock(mutex_);
        return location_;
    }
    std::optional<CursorImage> picture() const {
        std::lock_guard lock(mutex_);
        return picture_;
    }

private:
    mutable std::mutex mutex_;
    bool known_ = false;
    Point location_;
    std::optional<CursorImage> picture_;
};

} // namespace velmo::wayland
