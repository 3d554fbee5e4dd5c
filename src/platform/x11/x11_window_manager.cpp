/*
 * Talks to the window manager by sending client messages to the root window, and reads back
 * properties to learn what it supports or has answered. The first three public functions borrow
 * the caller's xcb connection, check it for errors and flush what they send; serverTime() opens
 * and closes one of its own. A true result from the move and activation requests means the message
 * was sent, not that the window manager obeyed.
 */
#include "platform/desktop/desktop_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <xcb/xcb.h>

namespace velmo {

namespace {

// The server creates a name it doesn't know yet, so NONE means that the request failed. An atom
// therefore proves nothing about the window manager, which is why supports() reads its list.
xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.data()), nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

bool supports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature) {
    // The length is asked in 32-bit units, so up to 4096 atoms are read.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    bool has = false;
    // A property that isn't set comes back with format 0 and counts as no support.
    if (reply && reply->format == 32) {
        auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 320 of them hold 80 atoms.
        const int n = xcb_get_property_value_length(reply) / 4;
        has = std::find(atoms, atoms + n, feature) != atoms + n;
    }
    std::free(reply);
    return has;
}

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, XCB_ATOM_ANY, 0, 4), nullptr);
    // A property that isn't set has type NONE. Only its presence matters here, so the value is
    // ignored.
    bool has = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return has;
}

} // namespace

// Blocks the calling thread for about a second at most, and returns false when no answer came in
// that time, as when no window manager runs.
bool awaitWindowManager(void* xcbConnection) {
    auto* c = static_cast<xcb_connection_t*>(xcbConnection);
    if (!c || xcb_connection_has_error(c)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (!screen || request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE) return false;

    // A window that is never shown asks what frame it would get: the window manager answers
    // on it once it has handled every event before the question, our hidden windows' too.
    xcb_window_t probe = xcb_generate_id(c);
    // Created ahead of the message on the same connection, so the window exists by the time anyone
    // reads the question. It is never mapped, so it doesn't appear on screen.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    // This mask on the root delivers the event to the client that redirects the root's children,
    // which is the window manager.
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    bool answered = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Each look is a round trip, which also pushes out the queued message. The property is tested
    // before the clock, so at least one look takes place.
    while (!(answered = hasProperty(c, probe, extents)) && !xcb_connection_has_error(c) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}

// `x` and `y` count from the window's own corner. Each failure returns before the pointer is let
// go, so the caller's grab is then untouched.
bool startWindowMove(void* xcbConnection, std::uint64_t window, int x, int y) {
    auto* c = static_cast<xcb_connection_t*>(xcbConnection);
    if (!c || xcb_connection_has_error(c)) return false;
    const auto id = static_cast<xcb_window_t>(window);
    // Gives the root this window belongs to, and fails if the window is already gone.
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry) return false;
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    const xcb_atom_t moveResize = atom(c, "_NET_WM_MOVERESIZE");
    if (moveResize == XCB_ATOM_NONE || !supports(c, root, moveResize)) return false;
    // The server says where the point lies on the screen: a toolkit's own idea of where its
    // window is can lag behind the window manager's placing, and the move would jump by it.
    auto* where = xcb_translate_coordinates_reply(
        c,
        xcb_translate_coordinates(c, id, root, static_cast<std::int16_t>(x),
                                  static_cast<std::int16_t>(y)),
        nullptr);
    if (!where) return false;
    const std::int16_t rootX = where->dst_x, rootY = where->dst_y;
    std::free(where);

    // The press gave us the pointer; the window manager can only take it once we let go.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // The server handles one connection's requests in order, so the grab is gone before the window
    // manager sees this message.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = moveResize;
    // Widening keeps the sign: -5, left of the root's corner, travels as 4294967291 and reads as
    // -5 again in a signed 32-bit field.
    message.data.data32[0] = static_cast<std::uint32_t>(rootX);
    message.data.data32[1] = static_cast<std::uint32_t>(rootY);
    message.data.data32[2] = 8; // a move
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = 1; // from an application
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

// `time` should be the server time of the user's action, since a window manager may refuse a
// request that looks older than the latest activity.
bool requestActivation(void* xcbConnection, std::uint64_t window, std::uint32_t time) {
    auto* c = static_cast<xcb_connection_t*>(xcbConnection);
    if (!c || xcb_connection_has_error(c)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (!screen || active == XCB_ATOM_NONE || !supports(c, screen->root, active)) return false;
    // The window that has the keyboard now, as the request names it.
    xcb_window_t current = XCB_NONE;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // At least four bytes must be there before one window ID is read. Otherwise `current` stays
    // NONE, and the request names no active window.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        current = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = active;
    message.data.data32[0] = 1; // from an application
    message.data.data32[1] = time;
    message.data.data32[2] = current;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return true;
}

// Waits without a time limit for its event, on a connection of its own so that it can't swallow
// events meant for others. Returns 0 when the display can't be reached or the connection breaks.
std::uint32_t serverTime(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    std::uint32_t time = 0;
    xcb_screen_t* screen =
        xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen) {
        // A property change on a window of our own comes back with the server's time.
        const xcb_window_t probe = xcb_generate_id(c);
        // Selected as the window is created, so that the change below can't come before the
        // selection.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        // Appending no bytes leaves the value as it is but still raises the event.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(c);
        // The wait yields null once the connection fails, which ends the loop with the time still
        // 0.
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (property) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
            if (property) break;
        }
    }
    // Needed after a failed connect too, since xcb still hands back an object to free. It also
    // takes the probe window with it.
    xcb_disconnect(c);
    return time;
}

} // namespace velmo
