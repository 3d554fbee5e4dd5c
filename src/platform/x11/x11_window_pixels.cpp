#include "platform/x11/x11_window_pixels.h"

#include <cstring>
#include <xcb/composite.h>

namespace velmo::x11 {

WindowPixels::WindowPixels(Connection& connection, xcb_window_t window, int width, int height)
    : connection_(connection), window_(window), width_(width),
      height_(height), pending_{0, 0, width, height} {
    auto* c = connection.get();
    // Damage first: whatever is drawn after it shows up as damage, and the first fetch takes
    // the whole pixmap.
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, window, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    pixmap_ = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window, pixmap_);
    auto bytes = std::size_t(width) * std::size_t(height) * 4;
    segment_ = std::make_unique<ShmSegment>(connection, bytes);
    if (!segment_->usable()) {
        segment_.reset();
        copy_.resize(bytes);
    }
}

WindowPixels::~WindowPixels() {
    if (connection_.broken()) return;
    auto* c = connection_.get();
    // The damage goes with its window; destroying it again is a harmless error.
    xcb_damage_destroy(c, damage_);
    xcb_free_pixmap(c, pixmap_);
}

void WindowPixels::damaged(const PixelBox& box) {
    pending_ = pending_.united(box.intersected({0, 0, width_, height_}));
}

PixelBox WindowPixels::fetch() {
    if (pending_.empty()) return {};
    auto* c = connection_.get();
    // Reported again from here on; what is drawn meanwhile is in this copy or in a new report.
    xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
    // Whole rows, so they land in place in the window-sized buffer.
    PixelBox changed = pending_;
    PixelBox rows{0, pending_.y, width_, pending_.height};
    pending_ = {};
    auto offset = std::size_t(rows.y) * std::size_t(width_) * 4;
    if (segment_) {
        if (!segment_->get(pixmap_, 0, rows.y, width_, rows.height, offset)) return {};
    } else {
        auto reply = getImage(connection_, pixmap_, 0, rows.y, width_, rows.height);
        if (!reply) return {};
        std::memcpy(copy_.data() + offset, xcb_get_image_data(reply.get()),
                    std::size_t(width_) * std::size_t(rows.height) * 4);
    }
    if (rows.height == height_) ready_ = true;
    return changed;
}

BgraView WindowPixels::view() const {
    const std::uint8_t* data = segment_ ? segment_->data() : copy_.data();
    return {data, width_, height_, width_ * 4};
}

} // namespace velmo::x11
