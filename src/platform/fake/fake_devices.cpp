/*
 * Hands out registrations that last as long as the object returned: handlers for clicks and key
 * presses, and a count of running power activities. Adding a handler replaces the earlier one of
 * its kind.
 */
#include "platform/fake/fake_devices.h"

namespace velmo {

class FakeInputMonitor::Token final : public EventMonitor {
public:
    explicit Token(std::function<void()> release) : release_(std::move(release)) {}
    ~Token() override { release_(); }

private:
    std::function<void()> release_;
};

std::unique_ptr<EventMonitor> FakeInputMonitor::addMouseDownMonitor(std::function<void()> handler) {
    auto h = std::make_shared<std::function<void()>>(std::move(handler));
    mouse_ = h;
    return std::make_unique<Token>([this, h] {
        // Only the current handler is removed: after adding A and then B, destroying A's token
        // leaves B in place.
        if (mouse_ == h) mouse_.reset();
    });
}

std::unique_ptr<EventMonitor>
FakeInputMonitor::addKeyDownMonitor(std::function<void(const KeyPress&)> handler) {
    auto h = std::make_shared<std::function<void(const KeyPress&)>>(std::move(handler));
    keys_ = h;
    return std::make_unique<Token>([this, h] {
        if (keys_ == h) keys_.reset();
    });
}

void FakeInputMonitor::click() {
    // The local copy keeps the handler alive while it runs, even if it destroys its own token.
    if (auto h = mouse_) (*h)();
}

void FakeInputMonitor::press(KeyPress key) {
    if (auto h = keys_) (*h)(key);
}

namespace {
class FakeActivity final : public PowerActivity {
public:
    explicit FakeActivity(std::shared_ptr<std::atomic<int>> n) : n_(std::move(n)) { ++*n_; }
    ~FakeActivity() override { --*n_; }

private:
    // Shared with FakePower, so an activity can outlive it.
    std::shared_ptr<std::atomic<int>> n_;
};
} // namespace

std::unique_ptr<PowerActivity> FakePower::begin(const std::string& reason) {
    lastReason = reason;
    return std::make_unique<FakeActivity>(active_);
}

} // namespace velmo
