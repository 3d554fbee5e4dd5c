// Starts a program and prints the milliseconds until the X server maps its first top-level
// window whose title starts with the given text, then ends the program. The map is seen as the
// server's MapNotify on the root window, so the figure carries no polling delay.
// Usage: map_watch <title start> <program> [arguments…]

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Steady = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::string(name).size()), name);
    auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    auto cookie = xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    auto* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: map_watch <title start> <program> [arguments…]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "map_watch: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto start = Steady::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    auto titled = [&](xcb_window_t w) {
        for (xcb_atom_t name : {netName, xcb_atom_t(XCB_ATOM_WM_NAME)})
            if (property(c, w, name).rfind(wanted, 0) == 0) return true;
        return false;
    };
    // A window may be titled after it is mapped: its map time counts once its title matches.
    std::map<xcb_window_t, Steady::time_point> mappedUntitled;
    std::optional<Steady::time_point> shown;
    bool ended = false;
    while (!shown && !ended && !xcb_connection_has_error(c)) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            // Woken by the server at once; the timeout only notices a program that ended.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 200);
            int status = 0;
            ended = waitpid(child, &status, WNOHANG) == child;
            continue;
        }
        const auto now = Steady::now();
        const auto type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            const auto w = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            if (titled(w)) {
                shown = now;
            } else {
                mappedUntitled[w] = now;
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(c);
                if (titled(w)) shown = now;
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto w = reinterpret_cast<xcb_property_notify_event_t*>(event)->window;
            if (auto it = mappedUntitled.find(w); it != mappedUntitled.end() && titled(w))
                shown = it->second;
        }
        std::free(event);
    }
    if (!ended) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
    }
    xcb_disconnect(c);
    if (!shown) {
        std::fprintf(stderr, "map_watch: no window titled “%s” was mapped\n", wanted.c_str());
        return 1;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(*shown - start).count());
    return 0;
}
