// An application of the tests' own that opens menus the way many toolkits do: a managed window
// named by WM_CLASS (but without _NET_WM_PID), and override-redirect popups that carry no hints
// at all, one made on the window's connection and one on a second connection of the process.
// The popups open and close again and again until the program is ended.
// Usage: popup_client <class> <colour 0xRRGGBB> <x> <y>   (the main window's place, 300 × 150;
// the popups lie below it). Prints "shown <n>" after each round in which both popups were shown.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace {

xcb_window_t makeWindow(xcb_connection_t* c, xcb_screen_t* screen, int x, int y, int width,
                        int height, std::uint32_t colour, bool popup) {
    xcb_window_t w = xcb_generate_id(c);
    std::uint32_t values[] = {colour, popup ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    return w;
}

// Waits until the server has handled everything sent on `c`.
void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: popup_client <class> <colour> <x> <y>\n");
        return 2;
    }
    const std::string cls = argv[1];
    const auto colour = std::uint32_t(std::strtoul(argv[2], nullptr, 16));
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) || xcb_connection_has_error(other)) {
        std::fprintf(stderr, "popup_client: no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    xcb_window_t main = makeWindow(c, screen, x, y, 300, 150, colour, false);
    std::string wmClass = cls + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, main, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(wmClass.size()), wmClass.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, main, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(cls.size()), cls.data());
    // A place the user chose, so the window manager keeps it.
    std::uint32_t hints[18] = {1 | 2, std::uint32_t(x), std::uint32_t(y), 300, 150};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, main, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, main);
    sync(c);
    while (!viewable(c, main))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    xcb_screen_t* otherScreen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    xcb_window_t popups[2] = {
        makeWindow(c, screen, x, y + 180, 120, 80, colour, true),
        makeWindow(other, otherScreen, x + 160, y + 180, 120, 80, colour, true)};
    xcb_connection_t* makers[2] = {c, other};
    for (long round = 1;; ++round) {
        for (int i = 0; i < 2; ++i) {
            xcb_map_window(makers[i], popups[i]);
            sync(makers[i]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        for (int i = 0; i < 2; ++i) {
            xcb_unmap_window(makers[i], popups[i]);
            sync(makers[i]);
        }
        std::printf("shown %ld\n", round);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (xcb_connection_has_error(c) || xcb_connection_has_error(other)) return 0;
    }
}
