// The moving window the capture benches record: a bright magenta window of 640 × 360 that moves
// across the screen and repaints in another shade 120 times a second, so every capture tick finds
// changed pixels. It runs as a process of its own, as any application the user records does: a
// window the recording process made itself is one of its own windows, which the capture leaves
// out. Prints "ready" once the server has drawn its first picture.
// Usage: moving_window <display> <screen width> <screen height>   draws until ended

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <xcb/xcb.h>

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 360;
constexpr long kPeriodNs = 8'333'333; // 120 pictures a second

void addNanoseconds(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: moving_window <display> <screen width> <screen height>\n");
        return 2;
    }
    const int screenWidth = std::atoi(argv[2]), screenHeight = std::atoi(argv[3]);
    if (screenWidth <= kWindowWidth || screenHeight <= kWindowHeight) {
        std::fprintf(stderr, "moving_window: the screen is smaller than the window\n");
        return 2;
    }
    auto* c = xcb_connect(argv[1], nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "moving_window: can't open the display %s\n", argv[1]);
        return 1;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0xFF00FFu, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWindowWidth,
                      kWindowHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const std::string name = "Moving window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(name.size()), name.data());
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int n = 0;; ++n) {
        // Events are read and let go, so the server never waits on us.
        while (auto* event = xcb_poll_for_event(c))
            std::free(event);
        if (xcb_connection_has_error(c)) return 0;
        const std::uint32_t position[] = {std::uint32_t((n * 7) % (screenWidth - kWindowWidth)),
                                          std::uint32_t((n * 3) % (screenHeight - kWindowHeight))};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        // Shades of magenta: red and blue full, green low, a colour no other window of the
        // benches has, so the recording can be searched for it.
        const std::uint32_t colour = 0xFF00FFu + 0x000C00u * std::uint32_t(n % 8);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, kWindowWidth, kWindowHeight};
        xcb_poly_fill_rectangle(c, window, gc, 1, &all);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (n == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        addNanoseconds(next, kPeriodNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}
