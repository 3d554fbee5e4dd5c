// Global keys on a private X server, pressed through XTest.

#include "platform/process/clock.h"
#include "platform/fake/event_loop.h"
#include "platform/desktop/global_keys.h"
#include "support/x_test_desktop.h"
#include "support/xvfb_server.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace velmo {
namespace {

// X key codes of the server's default (evdev) keymap.
constexpr int kR = 27, kP = 33, kS = 39, kC = 54, kShift = 50, kControl = 37, kSuper = 133,
              kNumLock = 77;
// X matches a grabbed key on its exact set of modifiers, so the same mask serves to grab the
// shortcuts and, in a later test, to occupy one of them first.
constexpr std::uint16_t kShiftSuper = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

// Keys are faked over the test's own connection, while GlobalKeys gets only the display's name.
// Its callback appends ids to `pressed`, which the tests read after running the loop.
class GlobalKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        server = test::XvfbServer::start({640, 480, 24}, skip);
        if (!server) GTEST_SKIP() << skip;
        x = std::make_unique<x11::Connection>(server->display());
    }

    std::unique_ptr<GlobalKeys> grab() {
        return GlobalKeys::x11(
            loop, {{0, 'r', kShiftSuper}, {1, 'p', kShiftSuper}, {2, 's', kShiftSuper}},
            [this](std::uint32_t id, std::uint32_t) { pressed.push_back(id); }, server->display());
    }

    // Waits for `expected` presses (the limit only stops a hang), then lets anything more that
    // was coming arrive; returns what arrived.
    std::vector<std::uint32_t> settle(std::size_t expected) {
        loop.runUntil([&] { return pressed.size() >= expected; }, 120);
        // A surplus press would make the returned list longer than expected instead of slipping
        // into the next check.
        loop.runFor(0.2);
        // Emptying the list lets the next call count from zero again.
        return std::exchange(pressed, {});
    }

    void fake(std::uint8_t type, int code) {
        xcb_test_fake_input(x->get(), type, static_cast<std::uint8_t>(code), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        // xcb queues requests, so without this the key might not be down yet when the test starts
        // to sleep.
        test::roundTrip(*x);
    }

    // Declared before the connection, so it is destroyed after it.
    std::unique_ptr<test::XvfbServer> server;
    std::unique_ptr<x11::Connection> x;
    EventLoop loop{Clock::monotonic()};
    std::vector<std::uint32_t> pressed;
};

TEST_F(GlobalKeysTest, SuperShiftKeysActWithAndWithoutNumLock) {
    auto keys = grab();
    EXPECT_EQ(keys->registered(), (std::vector<std::uint32_t>{0, 1, 2}));
    for (bool numLock : {false, true}) {
        SCOPED_TRACE(numLock ? "Num Lock on" : "Num Lock off");
        // Num Lock adds a modifier bit to each later key event, which a grab for Shift and Super
        // alone would not match.
        if (numLock) test::pressKey(*x, kNumLock);
        test::pressKey(*x, kR, {kSuper, kShift});
        test::pressKey(*x, kP, {kSuper, kShift});
        test::pressKey(*x, kS, {kShift, kSuper});
        EXPECT_EQ(settle(3), (std::vector<std::uint32_t>{0, 1, 2}));
        // Other combinations and other keys stay with the focused window: only the shortcut
        // pressed after them arrives.
        test::pressKey(*x, kR, {kControl, kShift});
        test::pressKey(*x, kR, {kShift});
        test::pressKey(*x, kR, {kSuper});
        test::pressKey(*x, kC, {kSuper, kShift});
        test::pressKey(*x, kP, {kSuper, kShift});
        // Had one of the four presses before P acted, its id would stand ahead of the 1.
        EXPECT_EQ(settle(1), std::vector<std::uint32_t>{1});
        // A second press switches the lock off again.
        if (numLock) test::pressKey(*x, kNumLock);
    }
}

TEST_F(GlobalKeysTest, AHeldKeyActsOnce) {
    auto keys = grab();
    // The modifiers go down first, so that P's press already carries both.
    fake(XCB_KEY_PRESS, kSuper);
    fake(XCB_KEY_PRESS, kShift);
    fake(XCB_KEY_PRESS, kP);
    // Past the server's auto-repeat delay: repeats would arrive meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    fake(XCB_KEY_RELEASE, kP);
    fake(XCB_KEY_RELEASE, kShift);
    fake(XCB_KEY_RELEASE, kSuper);
    EXPECT_EQ(settle(1), std::vector<std::uint32_t>{1});
    test::pressKey(*x, kP, {kSuper, kShift});
    EXPECT_EQ(settle(1), std::vector<std::uint32_t>{1}) << "the next press acts again";
}

TEST_F(GlobalKeysTest, AKeyHeldByAnotherProgramIsLeftOut) {
    x11::Connection other(server->display());
    xcb_grab_key(other.get(), 1, other.root(), kShiftSuper, kS, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    // The other grab must be in place before `grab()` asks, as X keeps no order between separate
    // connections.
    test::roundTrip(other);
    auto keys = grab();
    EXPECT_EQ(keys->registered(), (std::vector<std::uint32_t>{0, 1}));
    test::pressKey(*x, kR, {kSuper, kShift});
    test::pressKey(*x, kS, {kSuper, kShift});
    test::pressKey(*x, kR, {kSuper, kShift});
    // S is pressed between two R presses, so if it got through the list would read 0, 2, 0.
    EXPECT_EQ(settle(2), (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(GlobalKeysTest, NothingArrivesAfterTheKeysAreGone) {
    auto keys = grab();
    test::pressKey(*x, kR, {kSuper, kShift});
    keys.reset(); // before the loop delivers the press
    // With no press to wait for, the loop runs for a fixed time.
    loop.runFor(0.5);
    EXPECT_TRUE(pressed.empty());
}

} // namespace
} // namespace velmo
