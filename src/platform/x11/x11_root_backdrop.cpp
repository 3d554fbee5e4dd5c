#include "platform/x11/x11_root_backdrop.h"

#include "platform/x11/x11_shm_segment.h"

#include <numeric>
#include <vector>
#include <xcb/composite.h>

namespace velmo::x11 {

int rowPeriod(const std::uint32_t* pixels, int width, int height, int stride) {
    if (width < 2 || height < 1) return 0;
    // Each row's least period (its length less its longest border), then the least common to all.
    std::vector<int> border(std::size_t(width), 0);
    long period = 1;
    for (int y = 0; y < height; ++y) {
        const auto* row = pixels + std::size_t(y) * std::size_t(stride);
        for (int i = 1; i < width; ++i) {
            int k = border[std::size_t(i - 1)];
            while (k > 0 && row[i] != row[k])
                k = border[std::size_t(k - 1)];
            border[std::size_t(i)] = row[i] == row[k] ? k + 1 : k;
        }
        period = std::lcm(period, long(width - border[std::size_t(width - 1)]));
        if (period > width / 2) return 0;
    }
    return int(period);
}

RootBackdrop::RootBackdrop(Connection& connection, PixelBox area)
    : connection_(connection), area_(area) {
    auto* c = connection.get();
    window_ = xcb_generate_id(c);
    // Override-redirect: no window manager frames it; it lies where no pointer reaches.
    std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection.root(),
                      std::int16_t(area.x - connection.screen()->width_in_pixels),
                      std::int16_t(area.y), std::uint16_t(area.width), std::uint16_t(area.height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_map_window(c, window_);
}

RootBackdrop::~RootBackdrop() {
    if (connection_.broken()) return;
    auto* c = connection_.get();
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}

void RootBackdrop::place(int period) {
    // Far enough left that no part of it shows: past the root's left edge.
    const int shift = (area_.right() + period - 1) / period * period;
    const auto x = std::uint32_t(std::int32_t(area_.x - shift)); // the server reads it signed
    xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_X, &x);
}

const std::uint8_t* RootBackdrop::paint(const PixelBox& local, ShmSegment& segment) {
    auto* c = connection_.get();
    if (pixmap_ == XCB_NONE) {
        // Named once the root's children are redirected; the window keeps its size, so its
        // pixmap stays the same.
        pixmap_ = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, window_, pixmap_);
    }
    xcb_clear_area(c, 0, window_, std::int16_t(local.x), std::int16_t(local.y),
                   std::uint16_t(local.width), std::uint16_t(local.height));
    if (segment.usable())
        return segment.get(pixmap_, local.x, local.y, local.width, local.height) ? segment.data()
                                                                                 : nullptr;
    copy_ = getImage(connection_, pixmap_, local.x, local.y, local.width, local.height);
    return copy_ ? xcb_get_image_data(copy_.get()) : nullptr;
}

void RootBackdrop::align(ShmSegment& segment) {
    aligned_ = true;
    // A tile that repeats within the area tells its width itself: the picture a desktop names
    // may be an old one that a tile set since (`xsetroot -bitmap`) left in place.
    const int screenWidth = connection_.screen()->width_in_pixels;
    place(screenWidth);
    int period = 0;
    if (const auto* all = paint({0, 0, area_.width, area_.height}, segment))
        period = rowPeriod(reinterpret_cast<const std::uint32_t*>(all), area_.width, area_.height,
                           area_.width);
    place(period > 0 ? period : tileWidth_ > 0 ? tileWidth_ : screenWidth);
}

const std::uint8_t* RootBackdrop::read(const PixelBox& box, ShmSegment& segment) {
    if (!aligned_) align(segment);
    return paint(box.moved(-area_.x, -area_.y), segment);
}

} // namespace velmo::x11
