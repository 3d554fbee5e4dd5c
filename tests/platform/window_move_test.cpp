// Handing a window to the window manager's move: openbox on a private X server, the pointer
// driven through XTest.

#include "platform/desktop/desktop_windows.h"
#include "platform/x11/x11_pointer.h"
#include "support/ui_session.h"
#include "support/x_test_desktop.h"
#include "support/xvfb_server.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;

// The limit only ends a hang.
bool waitFor(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void button(x11::Connection& input, std::uint8_t type) {
    xcb_test_fake_input(input.get(), type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    test::roundTrip(input);
}

bool waitForMotionTo(x11::Connection& app, int x, int y) {
    return waitFor([&] {
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                xcb_poll_for_event(app.get()), &std::free);
            if (!event) return false;
            if ((event->response_type & 0x7f) != XCB_MOTION_NOTIFY) continue;
            auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event.get());
            if (motion->root_x == x && motion->root_y == y) return true;
        }
    });
}

// The window follows the pointer from the point handed over, wherever the window lies when the
// move starts: the point is made a place on the screen by the server, not by what the program
// last heard of its window.
TEST(WindowMove, ThePointersTravelFromTheGivenPointMovesTheWindow) {
    test::UiSession::Options options;
    options.width = 800;
    options.height = 600;
    options.sound = false;
    std::string skip;
    auto session = test::UiSession::start(options, skip);
    if (!session) GTEST_SKIP() << skip;
    x11::Connection app(session->display()), input(session->display());
    test::TestWindow window(app, {{300, 200}, {200, 120}}, 0x3366aa, "Panel", ::getpid(), true);
    // The press's grab goes to the program that asked for presses on the window.
    const std::uint32_t mask =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION;
    xcb_change_window_attributes(app.get(), window.id(), XCB_CW_EVENT_MASK, &mask);
    // Moved after it was shown, as the window manager may place a window after its program
    // asked for a place.
    const Rect placed = window.rootFrame();
    window.move(260, 150);
    ASSERT_TRUE(waitFor([&] { return window.rootFrame() != placed; }));
    const Rect before = window.rootFrame();
    const int x = int(before.origin.x) + 60, y = int(before.origin.y) + 40;

    x11::Pointer pointer(input);
    test::movePointer(input, x - 12, y);
    button(input, XCB_BUTTON_PRESS);
    test::movePointer(input, x, y); // past the drag distance
    // As a program does, the move starts once the motion past the drag distance reached it: the
    // window manager may hold the press until it has raised the window.
    ASSERT_TRUE(waitForMotionTo(app, x, y));
    auto shown = pointer.cursor();
    const auto idle = shown ? shown->serial : 0u;
    ASSERT_TRUE(startWindowMove(app.get(), window.id(), 60, 40));
    // The window manager shows its move cursor once the move is its own.
    ASSERT_TRUE(waitFor([&] {
        auto now = pointer.cursor();
        return now && now->serial != idle;
    })) << "the window manager took no move";
    EXPECT_EQ(window.rootFrame().origin.x, before.origin.x) << "the move began with a jump";
    EXPECT_EQ(window.rootFrame().origin.y, before.origin.y) << "the move began with a jump";

    test::movePointer(input, x - 100, y + 80);
    button(input, XCB_BUTTON_RELEASE);
    Rect after;
    EXPECT_TRUE(waitFor([&] {
        after = window.rootFrame();
        return after.origin.x == before.origin.x - 100 && after.origin.y == before.origin.y + 80;
    })) << "from "
        << before.origin.x << "," << before.origin.y << " to " << after.origin.x << ","
        << after.origin.y;
}

TEST(WindowMove, NoWindowManagerMovesNothing) {
    std::string skip;
    auto server = test::XvfbServer::start({320, 240, 24}, skip);
    if (!server) GTEST_SKIP() << skip;
    x11::Connection app(server->display());
    test::TestWindow window(app, {{10, 10}, {100, 80}}, 0x3366aa, "Panel", ::getpid());
    EXPECT_FALSE(startWindowMove(app.get(), window.id(), 5, 5));
}

} // namespace
} // namespace velmo
