#include "platform/desktop/desktop_windows.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <xcb/xcb.h>

namespace velmo {

namespace {

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.data()), nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, XCB_ATOM_ANY, 0, 4), nullptr);
    bool has = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return has;
}

} // namespace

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
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    bool answered = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!(answered = hasProperty(c, probe, extents)) && !xcb_connection_has_error(c) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}

} // namespace velmo
