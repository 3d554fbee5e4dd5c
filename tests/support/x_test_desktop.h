#pragma once

// Drawing on a test X server and driving its pointer and keyboard (XTest), for tests that
// check what the capture backends see.

#include "model/geometry.h"
#include "platform/x11/x11_connection.h"

#include <cstdint>
#include <string>

namespace velmo::test {

// Waits for a reply from the server: everything sent before on `connection` has been handled,
// so another client asking now sees it.
void roundTrip(x11::Connection& connection);

// A plain window with WM_CLASS and _NET_WM_PID set, filled with one colour (0xRRGGBB).
// Override-redirect unless `managed`: then a window manager frames and maps it, and the
// constructor waits until it shows (throwing when it never does).
class TestWindow {
public:
    TestWindow(x11::Connection& connection, Rect frame, std::uint32_t color,
               const std::string& appClass, std::int64_t pid, bool managed = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    xcb_window_t id() const { return window_; }
    // Where the window's inside lies on the root now.
    Rect rootFrame();
    void move(int x, int y);
    void resize(int width, int height);
    void fill(std::uint32_t color);
    void fillRect(Rect r, std::uint32_t color);
    void unmap();

private:
    x11::Connection& connection_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    Rect frame_;
};

// XTest input; each call waits until the server has handled it.
void movePointer(x11::Connection& connection, int x, int y);
void clickButton(x11::Connection& connection, int button);
// An X key code (evdev + 8) with modifiers held down around it, e.g. {37, 50} for Ctrl+Shift.
void pressKey(x11::Connection& connection, int keycode, std::initializer_list<int> modifiers = {});

// Gives the screen a new size, as `xrandr -s` does: a new mode on the first output and the root
// resized to it. Xvfb shrinks down to any size, and grows back up to the size it started with.
// Throws std::runtime_error when the server refuses.
void resizeScreen(x11::Connection& connection, int width, int height);

// The pixel (0xRRGGBB) at (x, y) of a BGRA picture.
std::uint32_t pixelAt(const std::uint8_t* data, int stride, int x, int y);

} // namespace velmo::test
