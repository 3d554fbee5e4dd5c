#include "platform/x11/x11_root_backdrop.h"

#include "platform/x11/x11_shm_segment.h"

#include <xcb/composite.h>

namespace velmo::x11 {

RootBackdrop::RootBackdrop(Connection& connection, PixelBox area)
    : connection_(connection), area_(area) {
    auto* c = connection.get();
    const int left = area.x - connection.screen()->width_in_pixels;
    window_ = xcb_generate_id(c);
    // Override-redirect: no window manager frames it; it lies where no pointer reaches.
    std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection.root(), std::int16_t(left),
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

const std::uint8_t* RootBackdrop::read(const PixelBox& box, ShmSegment& segment) {
    auto* c = connection_.get();
    if (pixmap_ == XCB_NONE) {
        // Named once the root's children are redirected; the window keeps its size, so its
        // pixmap stays the same.
        pixmap_ = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, window_, pixmap_);
    }
    auto local = box.moved(-area_.x, -area_.y);
    xcb_clear_area(c, 0, window_, std::int16_t(local.x), std::int16_t(local.y),
                   std::uint16_t(local.width), std::uint16_t(local.height));
    if (segment.usable())
        return segment.get(pixmap_, local.x, local.y, local.width, local.height) ? segment.data()
                                                                                 : nullptr;
    copy_ = getImage(connection_, pixmap_, local.x, local.y, local.width, local.height);
    return copy_ ? xcb_get_image_data(copy_.get()) : nullptr;
}

} // namespace velmo::x11
