#pragma once

// Input on a Wayland desktop: the pointer as the screen-cast stream reports it, and nothing else.
// Wayland shows an application no other application's clicks or keys, so those monitors never
// deliver and the keyboard is never allowed.

#include "platform/capture/input_monitor.h"
#include "platform/wayland/pointer_feed.h"

#include <memory>

namespace velmo::wayland {

class WaylandInputMonitor final : public InputMonitor {
public:
    explicit WaylandInputMonitor(std::shared_ptr<PointerFeed> feed) : feed_(std::move(feed)) {}

    Point pointerLocation() override { return feed_->location(); }
    bool pointerKnown() override { return feed_->known(); }
    std::optional<CursorImage> currentCursor() override { return feed_->picture(); }
    bool keyboardAllowed() override { return false; }
    std::unique_ptr<EventMonitor> addMouseDownMonitor(std::function<void()>) override {
        return std::make_unique<EventMonitor>();
    }
    std::unique_ptr<EventMonitor> addKeyDownMonitor(std::function<void(const KeyPress&)>) override {
        return std::make_unique<EventMonitor>();
    }

private:
    std::shared_ptr<PointerFeed> feed_;
};

} // namespace velmo::wayland
