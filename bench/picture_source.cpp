// The numbered pictures the capture benches record: a window that shows picture n at n / rate
// seconds from its first one, each a moving pattern with its number in a row of boxes across the
// top (12 bits, then their complement, 40 × 16 pixels each; see picture_marks.cpp). A picture
// whose time passed while the one before was drawn is skipped, so numbers keep to the clock.
// Each picture is put through shared memory and printed ("<n>" a line) once the server has
// drawn it: what the screen really showed, whatever load holds the program back.
// Usage: picture_source <width> <height> <rate> <title> [<x> <y>]   draws until ended
//        picture_source --reference <width> <height>   writes the pictures as raw RGB, 0 on

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

constexpr int kBits = 12;
constexpr int kBoxWidth = 40;
constexpr int kBoxHeight = 16;
constexpr int kTravel = 256; // the pattern moves within this many pixels each way

// A pattern with edges and gradients at many scales, so SSIM sees what a copy loses.
class Pattern {
public:
    Pattern(int width, int height)
        : width_(width), height_(height), stride_(width + kTravel),
          pixels_(std::size_t(stride_) * std::size_t(height + kTravel)) {
        for (int y = 0; y < height + kTravel; ++y)
            for (int x = 0; x < stride_; ++x) {
                const bool square = ((x / 48) + (y / 48)) % 2 == 0;
                const auto r = std::uint32_t(square ? x * 255 / stride_ : (x ^ y) & 0xFF);
                const auto g = std::uint32_t((y * 3 + x) & 0xFF);
                const auto b =
                    std::uint32_t(127.5 + 127.5 * std::sin(x / 17.0) * std::cos(y / 23.0));
                pixels_[std::size_t(y) * std::size_t(stride_) + std::size_t(x)] =
                    0xFF000000u | r << 16 | g << 8 | b;
            }
    }

    // Picture n as 0xAARRGGBB pixels, `stride` pixels a row.
    void draw(int n, std::uint32_t* out, int stride) const {
        const int dx = (n * 5) % kTravel, dy = (n * 3) % kTravel;
        for (int y = 0; y < height_; ++y) {
            auto* row = out + std::size_t(y) * std::size_t(stride);
            if (y < kBoxHeight) {
                for (int x = 0; x < width_; ++x) {
                    const int box = x / kBoxWidth;
                    bool white = false;
                    if (box < kBits)
                        white = (n >> box) & 1;
                    else if (box < 2 * kBits)
                        white = !((n >> (box - kBits)) & 1);
                    row[x] = white ? 0xFFFFFFFFu : 0xFF000000u;
                }
                continue;
            }
            std::memcpy(row, &pixels_[std::size_t(y + dy) * std::size_t(stride_) + std::size_t(dx)],
                        std::size_t(width_) * 4);
        }
    }

private:
    int width_, height_, stride_;
    std::vector<std::uint32_t> pixels_;
};

int reference(int width, int height) {
    Pattern pattern(width, height);
    std::vector<std::uint32_t> argb(std::size_t(width) * std::size_t(height));
    std::vector<std::uint8_t> rgb(argb.size() * 3);
    for (int n = 0;; ++n) {
        pattern.draw(n, argb.data(), width);
        for (std::size_t i = 0; i < argb.size(); ++i) {
            rgb[3 * i] = std::uint8_t(argb[i] >> 16);
            rgb[3 * i + 1] = std::uint8_t(argb[i] >> 8);
            rgb[3 * i + 2] = std::uint8_t(argb[i]);
        }
        if (std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size()) return 0;
    }
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleepUntil(double at) {
    timespec t{};
    t.tv_sec = time_t(at);
    t.tv_nsec = long((at - double(t.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

int show(int width, int height, double rate, const std::string& title, int left, int top) {
    auto* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "picture_source: can't open the display\n");
        return 1;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* shmVersion = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool haveShm = shmVersion != nullptr;
    std::free(shmVersion);
    if (!haveShm || screen->root_depth != 24) {
        std::fprintf(stderr, "picture_source: the display needs shared memory and depth 24\n");
        return 1;
    }

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(left),
                      std::int16_t(top), std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"),
                        atom(c, "UTF8_STRING"), 8, std::uint32_t(title.size()), title.data());
    // Placed where asked (user position) and fixed in size.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 4 | 16 | 32;
    hints[1] = std::uint32_t(left);
    hints[2] = std::uint32_t(top);
    hints[5] = hints[7] = std::uint32_t(width);
    hints[6] = hints[8] = std::uint32_t(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);
    for (;;) {
        auto* event = xcb_wait_for_event(c);
        if (!event) return 1;
        const bool exposed = (event->response_type & 0x7F) == XCB_EXPOSE;
        std::free(event);
        if (exposed) break;
    }

    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return 1;
    auto* memory = static_cast<std::uint32_t*>(shmat(id, nullptr, 0));
    shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) return 1;
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach(c, segment, std::uint32_t(id), 0);

    Pattern pattern(width, height);
    const double start = now();
    int last = -1;
    for (;;) {
        // Events are read and let go, so the server never waits on us.
        while (auto* event = xcb_poll_for_event(c))
            std::free(event);
        if (xcb_connection_has_error(c)) return 0;
        const int n = std::max(last + 1, int((now() - start) * rate));
        sleepUntil(start + n / rate);
        pattern.draw(n, memory, width);
        xcb_shm_put_image(c, window, gc, std::uint16_t(width), std::uint16_t(height), 0, 0,
                          std::uint16_t(width), std::uint16_t(height), 0, 0, 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        // Once the server answers, the picture is on screen and the memory free again.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::printf("%d\n", n);
        std::fflush(stdout);
        last = n;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--reference")
        return reference(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: picture_source <width> <height> <rate> <title> [<x> <y>]\n"
                             "       picture_source --reference <width> <height>\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const double rate = std::atof(argv[3]);
    if (width < 2 * kBits * kBoxWidth || height <= kBoxHeight || width > 4096 || height > 4096 ||
        rate <= 0) {
        std::fprintf(stderr, "picture_source: the size or rate doesn't fit the marks\n");
        return 2;
    }
    return show(width, height, rate, argv[4], argc == 7 ? std::atoi(argv[5]) : 0,
                argc == 7 ? std::atoi(argv[6]) : 0);
}
