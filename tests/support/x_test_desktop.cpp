/*
 * Puts windows on an X server, feeds it pointer and key events through XTest and changes its
 * screen size through RandR. Drawing and input requests are only queued by xcb, so these
 * operations finish with roundTrip, and a second client that looks afterwards finds the result.
 * TestWindow keeps a reference to the connection it was built with and uses it again in its
 * destructor, so the connection must outlive the window. Its frame_ records the position and size
 * last asked for, which fill and rootFrame then rely on.
 */
#include "support/x_test_desktop.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <xcb/randr.h>
#include <xcb/xtest.h>

namespace velmo::test {

// An X server handles one client's requests in order, so the answer to this small query proves
// that those queued earlier are done. The answer's content is not used.
void roundTrip(x11::Connection& connection) {
    x11::Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(
        connection.get(), xcb_get_input_focus(connection.get()), nullptr));
}

namespace {

// `delay`: milliseconds the server waits before it takes the event.
void fake(x11::Connection& connection, std::uint8_t type, std::uint8_t detail, int x = 0,
          int y = 0, std::uint32_t delay = XCB_CURRENT_TIME) {
    // Only a motion event needs a window, the root its coordinates refer to; buttons and keys act
    // wherever pointer and focus are. The default delay, XCB_CURRENT_TIME, is 0, so the event is
    // taken at once.
    xcb_test_fake_input(connection.get(), type, detail, delay,
                        type == XCB_MOTION_NOTIFY ? connection.root() : XCB_NONE,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    // A delayed event holds up this client's later requests too, so the wait covers the delay as
    // well.
    roundTrip(connection);
}

} // namespace

// Properties are set before the window is mapped, because a window manager reads them when it gets
// the map request. Drawing comes last, once the window can be seen.
TestWindow::TestWindow(x11::Connection& connection, Rect frame, std::uint32_t color,
                       const std::string& appClass, std::int64_t pid, bool managed)
    : connection_(connection), frame_(frame) {
    auto* c = connection.get();
    window_ = xcb_generate_id(c);
    // The values must stand in the order of their mask bits: background pixel first, then
    // override-redirect. A 1 there keeps window managers out; 0 lets them take charge.
    std::uint32_t values[] = {color, managed ? 0u : 1u};
    xcb_create_window(
        c, XCB_COPY_FROM_PARENT, window_, connection.root(),
        static_cast<std::int16_t>(frame.origin.x), static_cast<std::int16_t>(frame.origin.y),
        static_cast<std::uint16_t>(frame.size.width), static_cast<std::uint16_t>(frame.size.height),
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // WM_CLASS holds two strings, instance and class, each ended by a zero byte. With "app" both
    // are the same: "app\0app\0", 8 bytes, the last zero included.
    std::string wmClass = appClass;
    wmClass += '\0';
    wmClass += appClass;
    wmClass += '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    // The property's format is 32 bits, so the id is narrowed first and its address passed as one
    // item.
    auto pid32 = static_cast<std::uint32_t>(pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, connection.atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid32);
    // The hints property is 18 words of 32 bits: flags, x, y, width, height, and the rest zero.
    // Flag 1 marks the position as the user's choice, flag 2 the size.
    if (managed) {
        // WM_NORMAL_HINTS: a position and size the user chose, so the manager keeps them.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(frame.origin.x),
                                   std::uint32_t(frame.origin.y), std::uint32_t(frame.size.width),
                                   std::uint32_t(frame.size.height)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }
    // The context starts with default values; fillRect sets the foreground before it draws.
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, window_, 0, nullptr);
    xcb_map_window(c, window_);
    // Enough for an override-redirect window, which the server maps itself. For a managed one the
    // request is handed to the window manager, so the loop below has to watch for the outcome.
    roundTrip(connection);
    if (managed) {
        // A window manager still settling in can let a map request pass unanswered: the request
        // is made again now and then, as a user would open the window again.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto again = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            x11::Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr));
            // Viewable means that the window and all its ancestors are mapped, so a window already
            // put inside a frame that is still hidden keeps waiting. A missing reply counts as not
            // shown yet.
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) break;
            auto now = std::chrono::steady_clock::now();
            if (now > deadline)
                throw std::runtime_error("the window manager never showed the window");
            if (now > again) {
                xcb_map_window(c, window_);
                xcb_flush(c);
                again = now + std::chrono::seconds(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Drawing into a window that isn't viewable is lost, so the fill has to follow the wait.
    fill(color);
}

// Translates the window's own corner (0, 0) to root coordinates, which stays right when a window
// manager has put the window inside a frame. The size is the one last asked for, not one read
// back; without a reply the result is an empty Rect.
Rect TestWindow::rootFrame() {
    auto* c = connection_.get();
    x11::Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window_, connection_.root(), 0, 0), nullptr));
    if (!at) return {};
    return {{double(at->dst_x), double(at->dst_y)}, frame_.size};
}

TestWindow::~TestWindow() {
    xcb_free_gc(connection_.get(), gc_);
    xcb_destroy_window(connection_.get(), window_);
    roundTrip(connection_);
}

// Negative positions survive the cast: -5 becomes 0xFFFFFFFB, which the server reads back as -5.
// For a managed window the manager may decide otherwise, so frame_ holds the request, not the
// outcome.
void TestWindow::move(int x, int y) {
    std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         values);
    frame_.origin = {double(x), double(y)};
    roundTrip(connection_);
}

// The server repaints a resized window with its background, the constructor's colour, so anything
// drawn before has to be drawn again. Updating frame_ lets the next fill cover the new size.
void TestWindow::resize(int width, int height) {
    std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)};
    xcb_configure_window(connection_.get(), window_,
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    frame_.size = {double(width), double(height)};
    roundTrip(connection_);
}

void TestWindow::fill(std::uint32_t color) {
    fillRect({{0, 0}, frame_.size}, color);
}

void TestWindow::fillRect(Rect r, std::uint32_t color) {
    auto* c = connection_.get();
    xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &color);
    xcb_rectangle_t rect{
        static_cast<std::int16_t>(r.origin.x), static_cast<std::int16_t>(r.origin.y),
        static_cast<std::uint16_t>(r.size.width), static_cast<std::uint16_t>(r.size.height)};
    xcb_poly_fill_rectangle(c, window_, gc_, 1, &rect);
    roundTrip(connection_);
}

void TestWindow::unmap() {
    xcb_unmap_window(connection_.get(), window_);
    roundTrip(connection_);
}

// Detail 0 makes the motion absolute, so x and y are root coordinates.
void movePointer(x11::Connection& connection, int x, int y) {
    fake(connection, XCB_MOTION_NOTIFY, 0, x, y);
}

void clickButton(x11::Connection& connection, int button) {
    fake(connection, XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
    fake(connection, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
}

// With key 38 and modifiers {37, 50} the server sees 37, 50 and 38 go down, then 38, 50 and 37
// come up, so the modifiers are held for the key's whole press.
void pressKey(x11::Connection& connection, int keycode, std::initializer_list<int> modifiers) {
    for (int m : modifiers)
        fake(connection, XCB_KEY_PRESS, static_cast<std::uint8_t>(m));
    // A person's presses of a key lie milliseconds apart; a press stamped with the same
    // millisecond as the key's last release is how the server's auto-repeat looks.
    fake(connection, XCB_KEY_PRESS, static_cast<std::uint8_t>(keycode), 0, 0, 2);
    fake(connection, XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode));
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        fake(connection, XCB_KEY_RELEASE, static_cast<std::uint8_t>(*it));
}

// Blue comes first in memory: the bytes 30 20 10 FF give 0x102030, the fourth being ignored. The
// stride is in bytes, and widening before the multiplication keeps large pictures from overflowing
// int.
std::uint32_t pixelAt(const std::uint8_t* data, int stride, int x, int y) {
    const auto* p = data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Finds or creates a mode, turns the output off, resizes the root, then turns the output on with
// the mode. A throw after the output went off leaves it off.
void resizeScreen(x11::Connection& connection, int width, int height) {
    auto* c = connection.get();
    auto root = connection.root();
    x11::Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 2), nullptr));
    x11::Reply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root), nullptr));
    if (!version || !resources || resources->num_crtcs < 1 || resources->num_outputs < 1)
        throw std::runtime_error("the X server can't change the screen's size (RandR 1.2)");
    const auto crtc = xcb_randr_get_screen_resources_crtcs(resources.get())[0];
    auto output = xcb_randr_get_screen_resources_outputs(resources.get())[0];
    // Sent along with each CRTC change: the server turns down a change based on an outdated
    // configuration.
    const auto stamp = resources->config_timestamp;

    // The output's own mode of that size, else a new one.
    std::optional<xcb_randr_mode_t> mode;
    const auto* modes = xcb_randr_get_screen_resources_modes(resources.get());
    for (int i = 0; i < resources->num_modes; ++i)
        if (modes[i].width == width && modes[i].height == height) mode = modes[i].id;
    if (!mode) {
        const std::string name = std::to_string(width) + "x" + std::to_string(height);
        xcb_randr_mode_info_t info{};
        info.width = std::uint16_t(width);
        info.height = std::uint16_t(height);
        info.htotal = std::uint16_t(width);
        info.vtotal = std::uint16_t(height);
        // There is no blanking, so the totals equal the visible size and the clock is pixels times
        // 60 Hz: 800 × 600 gives 28,800,000.
        info.dot_clock = std::uint32_t(width) * std::uint32_t(height) * 60;
        info.name_len = std::uint16_t(name.size());
        x11::Reply<xcb_randr_create_mode_reply_t> made(xcb_randr_create_mode_reply(
            c, xcb_randr_create_mode(c, root, info, std::uint32_t(name.size()), name.c_str()),
            nullptr));
        if (!made) throw std::runtime_error("the X server refused a " + name + " mode");
        mode = made->mode;
        // A CRTC can only drive an output with a mode that output lists, so the new one is
        // attached first.
        xcb_randr_add_output_mode(c, output, *mode);
    }
    auto setCrtc = [&](xcb_randr_mode_t m, int outputs) {
        x11::Reply<xcb_randr_set_crtc_config_reply_t> set(xcb_randr_set_crtc_config_reply(
            c,
            xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, stamp, 0, 0, m,
                                      XCB_RANDR_ROTATION_ROTATE_0, std::uint32_t(outputs), &output),
            nullptr));
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS)
            throw std::runtime_error("the X server refused the new screen size");
    };
    // The output goes off while the root changes size, as xrandr does it.
    setCrtc(XCB_NONE, 0);
    // 96 pixels to an inch of 25.4 mm, in whole numbers: 960 pixels give 254 mm and 800 give 211.
    const auto millimetres = [](int pixels) { return std::uint32_t(pixels * 254 / 960); };
    if (auto* error = xcb_request_check(c, xcb_randr_set_screen_size_checked(
                                               c, root, std::uint16_t(width), std::uint16_t(height),
                                               millimetres(width), millimetres(height)))) {
        // xcb hands over errors as malloc'ed memory that the caller frees.
        std::free(error);
        throw std::runtime_error("the X server refused the new screen size");
    }
    setCrtc(*mode, 1);
    roundTrip(connection);
}

} // namespace velmo::test
