#include "platform/x11/x11_desktop_background.h"

#include <cstring>
#include <xcb/xfixes.h>

namespace velmo::x11 {

DesktopBackground::DesktopBackground(Connection& connection, PixelBox area)
    : connection_(connection), area_(area),
      segment_(connection, std::size_t(area.width) * std::size_t(area.height) * 4),
      pixels_(std::size_t(area.width) * std::size_t(area.height) * 4, 0), staging_(pixels_.size()) {
    // Opaque black until something better is known.
    for (std::size_t i = 3; i < pixels_.size(); i += 4)
        pixels_[i] = 0xFF;
    // A compositing manager owns this selection: told when that changes, asked once now.
    auto* c = connection.get();
    managerSelection_ = connection.atom("_NET_WM_CM_S" + std::to_string(connection.screenNumber()));
    fixesEvent_ = connection.extensionEvent(&xcb_xfixes_id);
    if (fixesEvent_)
        xcb_xfixes_select_selection_input(
            c, connection.root(), managerSelection_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerSelection_), nullptr));
    managed_ = owner && owner->owner != XCB_NONE;
    if (!managed_) backdrop_ = std::make_unique<RootBackdrop>(connection, area);
    auto ids = connection.cardinals(connection.root(), "_XROOTPMAP_ID", XCB_ATOM_PIXMAP);
    if (ids.empty() || ids[0] == XCB_NONE) return;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, ids[0]), nullptr));
    if (!geometry || geometry->depth != connection.screen()->root_depth) return;
    auto box = area.intersected({0, 0, geometry->width, geometry->height});
    if (box.empty()) return;
    if (segment_.get(ids[0], box.x, box.y, box.width, box.height)) {
        copyIn(pixels_, box.moved(-area.x, -area.y), segment_.data(), box.width);
    } else if (auto reply = getImage(connection, ids[0], box.x, box.y, box.width, box.height)) {
        copyIn(pixels_, box.moved(-area.x, -area.y), xcb_get_image_data(reply.get()), box.width);
    }
}

bool DesktopBackground::handle(const xcb_generic_event_t* event) {
    if (!fixesEvent_ || (event->response_type & 0x7F) != *fixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (e->selection != managerSelection_) return false;
    managed_ = e->owner != XCB_NONE;
    if (!managed_ && !backdrop_) backdrop_ = std::make_unique<RootBackdrop>(connection_, area_);
    return true;
}

void DesktopBackground::copyIn(std::vector<std::uint8_t>& target, const PixelBox& box,
                               const std::uint8_t* rows, int rowPixels) {
    for (int y = 0; y < box.height; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(target.data()) +
                    std::size_t(box.y + y) * std::size_t(area_.width) + box.x;
        const auto* in =
            reinterpret_cast<const std::uint32_t*>(rows) + std::size_t(y) * std::size_t(rowPixels);
        for (int x = 0; x < box.width; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
}

void DesktopBackground::read(const std::vector<PixelBox>& boxes) {
    // One copy of the box holding them all: a round trip per box costs more than the pixels.
    PixelBox all;
    for (const auto& b : boxes)
        all = all.united(b.intersected(area_));
    if (all.empty()) return;
    auto root = connection_.root();
    const std::uint8_t* rows = nullptr;
    Reply<xcb_get_image_reply_t> reply;
    if (segment_.get(root, all.x, all.y, all.width, all.height)) {
        rows = segment_.data();
    } else if ((reply = getImage(connection_, root, all.x, all.y, all.width, all.height))) {
        rows = xcb_get_image_data(reply.get());
    } else {
        return;
    }
    for (const auto& b : boxes) {
        auto box = b.intersected(area_);
        if (box.empty()) continue;
        auto local = box.moved(-area_.x, -area_.y);
        copyIn(staging_, local,
               rows + (std::size_t(box.y - all.y) * std::size_t(all.width) + (box.x - all.x)) * 4,
               all.width);
        staged_.push_back(local);
    }
}

void DesktopBackground::readBehind(const std::vector<PixelBox>& boxes) {
    if (!backdrop_ || !rootShowsBackground()) return;
    PixelBox all;
    for (const auto& b : boxes)
        all = all.united(b.intersected(area_));
    if (all.empty()) return;
    const auto* rows = backdrop_->read(all, segment_);
    if (!rows) return;
    // Nothing but the background is ever painted there: kept at once.
    for (const auto& b : boxes) {
        auto box = b.intersected(area_);
        if (box.empty()) continue;
        copyIn(pixels_, box.moved(-area_.x, -area_.y),
               rows + (std::size_t(box.y - all.y) * std::size_t(all.width) + (box.x - all.x)) * 4,
               all.width);
    }
}

void DesktopBackground::commit(const std::vector<PixelBox>& moved) {
    for (const auto& m : moved)
        staged_ = subtracted(staged_, m.moved(-area_.x, -area_.y));
    for (const auto& box : staged_)
        for (int y = box.y; y < box.bottom(); ++y) {
            auto offset = (std::size_t(y) * std::size_t(area_.width) + box.x) * 4;
            std::memcpy(pixels_.data() + offset, staging_.data() + offset,
                        std::size_t(box.width) * 4);
        }
    staged_.clear();
}

} // namespace velmo::x11
