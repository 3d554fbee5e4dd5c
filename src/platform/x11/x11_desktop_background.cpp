/*
 * Keeps an opaque 32-bit picture of the desktop background for the captured area in pixels_.
 * managed_ chooses the source: readPicture() paints the named picture or a plain colour under a
 * compositing manager, while without one read() and readBehind() bring in what the root shows.
 * handle() and damaged() take in events, and settle() acts on drawing that damaged() noted. read()
 * only fills staging_ and lists its boxes in staged_; commit() must follow to move them into
 * pixels_, whereas readBehind() writes there directly.
 */
#include "platform/x11/x11_desktop_background.h"

#include <algorithm>
#include <cstring>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

namespace velmo::x11 {

namespace {

// What a compositing manager of the common kind paints where the desktop names no picture.
constexpr std::uint32_t kManagerGrey = 0xFF808080u;
// Alpha is the top byte, 0xFF in both colours, as in the pixels copied further down.
constexpr std::uint32_t kBlack = 0xFF000000u;

} // namespace

// Four bytes per pixel: an area of 1920 × 1080 takes 8,294,400 bytes. staging_ takes its size from
// pixels_, so pixels_ has to stay declared before it.
DesktopBackground::DesktopBackground(Connection& connection, PixelBox area)
    : connection_(connection), area_(area),
      segment_(connection, std::size_t(area.width) * std::size_t(area.height) * 4),
      pixels_(std::size_t(area.width) * std::size_t(area.height) * 4, 0), staging_(pixels_.size()) {
    // A compositing manager owns this selection: told when that changes, asked once now.
    auto* c = connection.get();
    // The selection is named per screen: _NET_WM_CM_S0 on screen 0.
    managerSelection_ = connection.atom("_NET_WM_CM_S" + std::to_string(connection.screenNumber()));
    fixesEvent_ = connection.extensionEvent(&xcb_xfixes_id);
    if (fixesEvent_)
        xcb_xfixes_select_selection_input(
            c, connection.root(), managerSelection_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked after subscribing, so a manager that comes or goes in between still shows up as an
    // event. The other way round, that change would be missed.
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerSelection_), nullptr));
    managed_ = owner && owner->owner != XCB_NONE;
    // The names desktops and compositing managers use, in the order the managers read them.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        pictureNames_.push_back(connection.atom(name));
    // Until the root is read, the picture is the best guess.
    readPicture(true);
    if (!managed_) {
        backdrop_ = std::make_unique<RootBackdrop>(connection, area);
        // Needs readPicture() to have run, since that sets pictureWidth_.
        backdrop_->backgroundChanged(pictureWidth_);
    }
}

DesktopBackground::~DesktopBackground() {
    // On a broken connection there's nothing to destroy: the server frees a client's resources
    // when the client goes.
    if (pictureDamage_ && !connection_.broken())
        xcb_damage_destroy(connection_.get(), pictureDamage_);
}

// The first property holding a usable id wins. One word is enough, because a pixmap id is 32 bits.
xcb_pixmap_t DesktopBackground::namedPicture() {
    for (auto name : pictureNames_) {
        auto bytes = connection_.property(connection_.root(), name, XCB_ATOM_PIXMAP, 1);
        if (bytes && bytes->size() >= 4) {
            xcb_pixmap_t id = 0;
            std::memcpy(&id, bytes->data(), 4);
            if (id != XCB_NONE) return id;
        }
    }
    return XCB_NONE;
}

void DesktopBackground::readPicture(bool paint) {
    auto* c = connection_.get();
    auto id = namedPicture();
    // With an unchanged id the damage object is kept, and only the pixels and the width are looked
    // at again.
    if (id != picture_) {
        // A damage object goes with its picture when that is freed; this one may be gone.
        if (pictureDamage_) xcb_damage_destroy(c, pictureDamage_);
        pictureDamage_ = 0;
        picture_ = id;
        if (id != XCB_NONE) {
            pictureDamage_ = xcb_generate_id(c);
            // At this level a report comes when the damage goes from empty to non-empty, and then
            // no more until settle() subtracts it.
            xcb_damage_create(c, pictureDamage_, id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        }
    }
    // Stays 0 when there is no usable picture, and is passed on to the backdrop as such.
    pictureWidth_ = 0;
    std::uint32_t fill = managed_ ? kManagerGrey : kBlack;
    auto fillAll = [&] {
        if (!paint) return;
        auto* out = reinterpret_cast<std::uint32_t*>(pixels_.data());
        std::fill(out, out + std::size_t(area_.width) * std::size_t(area_.height), fill);
    };
    Reply<xcb_get_geometry_reply_t> geometry;
    if (id != XCB_NONE) geometry.reset(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    // The picture may have been freed while the property still names it, in which case there is no
    // geometry. Another depth than the root's can't be read as the root's pixels, and a zero size
    // would divide by zero in the tiling below.
    if (!geometry || geometry->depth != connection_.screen()->root_depth || geometry->width == 0 ||
        geometry->height == 0) {
        fillAll();
        return;
    }
    const int width = geometry->width, height = geometry->height;
    pictureWidth_ = width;
    if (!paint) return;
    // The part under the area when the picture covers it, else the whole tile.
    PixelBox part =
        PixelBox{0, 0, width, height}.contains(area_) ? area_ : PixelBox{0, 0, width, height};
    const std::uint8_t* rows = nullptr;
    // Declared out here because `rows` may point into it until the tiling is done.
    Reply<xcb_get_image_reply_t> reply;
    if (segment_.get(id, part.x, part.y, part.width, part.height))
        rows = segment_.data();
    else if ((reply = getImage(connection_, id, part.x, part.y, part.width, part.height)))
        rows = xcb_get_image_data(reply.get());
    if (!rows) {
        fillAll();
        return;
    }
    // Tiled from the root's corner, as the root and the managers lay it.
    const auto* in = reinterpret_cast<const std::uint32_t*>(rows);
    auto* out = reinterpret_cast<std::uint32_t*>(pixels_.data());
    for (int y = 0; y < area_.height; ++y) {
        // The remainder gives the row within the tile, and part.y makes it relative to what was
        // read. For area row 100, a tile 64 high gives 100 % 64 - 0 = 36; a 1080-high picture read
        // from row 100 gives 100 - 100 = 0.
        const auto* row =
            in + std::size_t((area_.y + y) % height - part.y) * std::size_t(part.width);
        for (int x = 0; x < area_.width; ++x)
            *out++ = row[(area_.x + x) % width - part.x] | 0xFF000000u;
    }
}

bool DesktopBackground::handle(const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client, so it's masked off before comparing.
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window != connection_.root() ||
            std::find(pictureNames_.begin(), pictureNames_.end(), e->atom) == pictureNames_.end())
            return false;
        // Without a manager the root shows the new picture, and is read again.
        readPicture(managed_);
        if (backdrop_) backdrop_->backgroundChanged(pictureWidth_);
        return true;
    }
    // Extension events are numbered from a base the server assigns, so the type is that base plus
    // the event's offset.
    if (!fixesEvent_ || (event->response_type & 0x7F) != *fixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (e->selection != managerSelection_) return false;
    managed_ = e->owner != XCB_NONE;
    // Only a manager's arrival repaints everything at once. When it leaves, pixels_ keeps its
    // content until the root is read. The backdrop is made the first time it's needed and then
    // kept, even if a manager returns.
    if (managed_) readPicture(true);
    if (!managed_ && !backdrop_) backdrop_ = std::make_unique<RootBackdrop>(connection_, area_);
    if (backdrop_) backdrop_->backgroundChanged(pictureWidth_);
    return true;
}

bool DesktopBackground::damaged(xcb_drawable_t drawable) {
    if (picture_ == XCB_NONE || drawable != picture_) return false;
    // Only noted here, so several reports lead to a single read in settle().
    pictureDrawn_ = true;
    return true;
}

bool DesktopBackground::settle() {
    if (!pictureDrawn_) return false;
    pictureDrawn_ = false;
    // Subtracted before reading: drawing that happens during the read then raises a new report,
    // where the other order could swallow it. It's done without a manager too, or no further
    // report would come.
    xcb_damage_subtract(connection_.get(), pictureDamage_, XCB_NONE, XCB_NONE);
    // Without a manager what the root shows is read instead.
    if (!managed_) return false;
    readPicture(true);
    return true;
}

void DesktopBackground::rootRepainted() {
    if (backdrop_) backdrop_->backgroundChanged(pictureWidth_);
}

void DesktopBackground::copyIn(std::vector<std::uint8_t>& target, const PixelBox& box,
                               const std::uint8_t* rows, int rowPixels) {
    for (int y = 0; y < box.height; ++y) {
        // `target` is laid out like the whole area, so `box` must be in area coordinates and
        // inside it. With an area 800 wide, a box at (10, 2) starts at pixel 2 × 800 + 10 = 1610.
        auto* out = reinterpret_cast<std::uint32_t*>(target.data()) +
                    std::size_t(box.y + y) * std::size_t(area_.width) + box.x;
        const auto* in =
            reinterpret_cast<const std::uint32_t*>(rows) + std::size_t(y) * std::size_t(rowPixels);
        // The spare byte of a 24-bit deep pixel has no defined value, so alpha is set to opaque.
        for (int x = 0; x < box.width; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
}

void DesktopBackground::read(const std::vector<PixelBox>& boxes) {
    // One copy of the box holding them all: a round trip per box costs more than the pixels.
    PixelBox all;
    // Clipped to the area first: segment_ was made with room for just the area's pixels.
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
        // Nothing is staged on failure, so the background keeps its earlier pixels there.
        return;
    }
    for (const auto& b : boxes) {
        auto box = b.intersected(area_);
        if (box.empty()) continue;
        auto local = box.moved(-area_.x, -area_.y);
        // Finds the box inside the joint copy. If that starts at (100, 50) and is 200 wide, a box
        // at (110, 52) begins at (2 × 200 + 10) × 4 = 1640 bytes.
        copyIn(staging_, local,
               rows + (std::size_t(box.y - all.y) * std::size_t(all.width) + (box.x - all.x)) * 4,
               all.width);
        staged_.push_back(local);
    }
}

void DesktopBackground::readBehind(const std::vector<PixelBox>& boxes) {
    // The backdrop may still exist from before a manager came, so its presence alone isn't enough.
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

// Cuts the moved boxes out of the staged ones and copies the rest. If a window moved over the
// right half of a staged 100 × 100 box, only the left 50 columns are kept, and the right half
// keeps its earlier background.
void DesktopBackground::commit(const std::vector<PixelBox>& moved) {
    for (const auto& m : moved)
        staged_ = subtracted(staged_, m.moved(-area_.x, -area_.y));
    for (const auto& box : staged_)
        for (int y = box.y; y < box.bottom(); ++y) {
            auto offset = (std::size_t(y) * std::size_t(area_.width) + box.x) * 4;
            std::memcpy(pixels_.data() + offset, staging_.data() + offset,
                        std::size_t(box.width) * 4);
        }
    // Emptied so that the next commit() doesn't copy these boxes again from outdated staging
    // pixels.
    staged_.clear();
}

} // namespace velmo::x11
