/*
 * Mirrors the root's children in a vector ordered from bottom to top, filled by load and then kept
 * up by passing events to handle. Position, size and stacking come from the events, while depth,
 * owners and shape are asked of the server when a window is mapped. The left-out verdict depends
 * on the other tracked windows too, so one window showing can change the verdict on others.
 * Adding, removing or restacking moves elements, so a pointer from find must not be used after any
 * of these.
 */
#include "platform/x11/x11_window_stack.h"

#include <algorithm>
#include <set>
#include <xcb/shape.h>

namespace velmo::x11 {

WindowStack::WindowStack(Connection& connection, LeftOutOwners leftOut)
    : connection_(connection), leftOut_(std::move(leftOut)), makers_(connection) {}

void WindowStack::load(std::uint32_t rootEvents) {
    auto* c = connection_.get();
    // Shape events are numbered from a base the server assigns. While it is unset, readShape
    // leaves windows as plain rectangles and handle takes no event for a shape change.
    if (auto first = connection_.extensionEvent(&xcb_shape_id)) {
        Reply<xcb_shape_query_version_reply_t> version(
            xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
        if (version) shapeEvent_ = first;
    }
    // Events first, so nothing that happens while the tree is read goes unnoticed.
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | rootEvents;
    // This replaces the connection's whole event mask on the root, so the caller's events have to
    // be included here; selecting them separately would drop one set or the other.
    xcb_change_window_attributes(c, connection_.root(), XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, connection_.root()), nullptr));
    if (!tree) return;
    const auto* children = xcb_query_tree_children(tree.get());
    // The server lists children bottom first, which is the order windows_ keeps. A window created
    // during the read may be listed here and also announced by an event; the duplicate checks on
    // both paths keep it single.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        add(children[i]);
    // Judged once all are known: a menu may lie below the window that opened it.
    for (auto& w : windows_)
        if (w.mapped) w.leftOut = judge(w);
}

TrackedWindow* WindowStack::find(xcb_window_t id) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [id](const TrackedWindow& w) { return w.id == id; });
    return it == windows_.end() ? nullptr : &*it;
}

void WindowStack::describe(TrackedWindow& w, bool mapped) {
    auto* c = connection_.get();
    // Both requests are sent before either reply is awaited, which saves a round trip to the
    // server.
    auto geometryCookie = xcb_get_geometry(c, w.id);
    auto attributesCookie = xcb_get_window_attributes(c, w.id);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (!geometry || !attributes) return; // gone already; its DestroyNotify follows
    w.border = geometry->border_width;
    // The border counts on both sides, so a width of 100 with a border of 2 gives 104. The
    // position already refers to the outer corner.
    w.frame = {geometry->x, geometry->y, geometry->width + 2 * w.border,
               geometry->height + 2 * w.border};
    w.depth = geometry->depth;
    w.inputOnly = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    // After a MapNotify the caller's word wins even if the server already reports the window
    // unmapped; the UnmapNotify still to come will correct it.
    w.mapped = mapped || attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    if (w.mapped) {
        readOwners(w);
        readShape(w);
    }
    // One counter serves all windows, so a serial is not reused, even by a different window that
    // gets the same id.
    w.pixmapSerial = ++serial_;
}

void WindowStack::readOwners(TrackedWindow& w) {
    w.owners = ownersOf(connection_, w.id);
    w.ownersRead = true;
}

// The first test that settles the matter wins, and with nothing to leave out no request is sent.
// The hints come last: a window naming another application stays in the picture even when it is
// transient for a left-out window, unless its maker already gave it away.
bool WindowStack::judge(TrackedWindow& w) {
    if (leftOut_.empty()) return false;
    if (leftOut_.matchesAny(w.owners)) return true;
    // Whoever made the window before what it calls itself: a toolkit names its menus after
    // their kind ("Menu"), not after the application.
    if (madeByLeftOut(w)) return true;
    if (namesApplication(w.owners)) return false;
    return leftOut_.matchesAny(hintedOwners(connection_, w.id));
}

// Menus and tooltips often carry no hints at all, or a class of their own; the X client that
// made them, or its process, still tells whose they are.
bool WindowStack::madeByLeftOut(const TrackedWindow& w) {
    const auto client = makers_.clientOf(w.id);
    std::int64_t pid = 0;
    // The pid the window states is preferred; the server is asked only when there is none. If both
    // fail, pid stays 0 and only the client comparison below can match.
    for (const auto& o : w.owners)
        if (o.pid != 0) pid = o.pid;
    if (pid == 0) pid = makers_.pidOf(w.id);
    if (pid != 0 && leftOut_.pids.count(pid)) return true;
    // Owners of other windows are read when first needed, and ownersRead keeps later judgements
    // from asking again.
    for (auto& other : windows_) {
        if (other.id == w.id) continue;
        // The client's unmapped windows (its leader, a withdrawn window) name it too.
        if (!other.ownersRead && makers_.clientOf(other.id) == client) readOwners(other);
        for (const auto& o : other.owners) {
            // Only left-out owners can pass their verdict on, through the same X client or the
            // same process. The process test covers an application with several connections, whose
            // windows have different client bits.
            if (!leftOut_.matches(o)) continue;
            // A frame's owner is the client window inside, made by the application.
            if (makers_.clientOf(o.window) == client) return true;
            if (pid != 0 && (o.pid != 0 ? o.pid : makers_.pidOf(o.window)) == pid) return true;
        }
    }
    return false;
}

// Works in one direction: a left-out window can pull others out with it, but no window is put back
// here. The caller must have set the verdict on `shown` first.
void WindowStack::judgeUnnamed(const TrackedWindow& shown, std::vector<PixelBox>& changed) {
    if (!shown.leftOut) return;
    // The clients that made the windows naming it (not a window manager's frame).
    std::set<std::uint32_t> clients;
    for (const auto& o : shown.owners)
        clients.insert(makers_.clientOf(o.window));
    // With no owner found, the client that made the window itself stands in.
    if (clients.empty()) clients.insert(makers_.clientOf(shown.id));
    // The cheap tests come before judge, which may query the server. Nothing here resizes
    // windows_, so `shown` may safely refer to one of its elements.
    for (auto& w : windows_)
        if (w.mapped && !w.leftOut &&
            (!namesApplication(w.owners) || clients.count(makers_.clientOf(w.id))) && judge(w)) {
            w.leftOut = true;
            changed.push_back(w.frame);
        }
}

void WindowStack::readShape(TrackedWindow& w) {
    // Reset before the early returns, so a window whose shape can't be read counts as a full
    // rectangle.
    w.shape.clear();
    w.shaped = false;
    if (!shapeEvent_ || w.inputOnly) return;
    auto* c = connection_.get();
    // Selected before the shape is read, so a change in between still arrives as an event and
    // causes another read.
    xcb_shape_select_input(c, w.id, 1);
    Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, w.id, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!reply) return;
    const auto* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    int n = xcb_shape_get_rectangles_rectangles_length(reply.get());
    PixelBox whole{0, 0, w.frame.width, w.frame.height};
    for (int i = 0; i < n; ++i) {
        // Shapes are relative to the inside of the border.
        PixelBox box = PixelBox{rects[i].x, rects[i].y, rects[i].width, rects[i].height}
                           .moved(w.border, w.border)
                           .intersected(whole);
        if (!box.empty()) w.shape.push_back(box);
    }
    // An unshaped window reports its full outline: at 100 × 50 with a border of 2 that is -2, -2,
    // 104 × 54, which moves to 0, 0 and equals the frame. No boxes at all leaves shaped true, so
    // nothing of the window shows.
    w.shaped = !(w.shape.size() == 1 && w.shape[0] == whole);
    if (!w.shaped) w.shape.clear();
}

// The window goes on top without a verdict. Callers judge it afterwards, when it and its
// neighbours are in the list.
void WindowStack::add(xcb_window_t id) {
    if (id == ignored_ || find(id)) return;
    TrackedWindow w;
    w.id = id;
    describe(w, false);
    windows_.push_back(std::move(w));
}

void WindowStack::remove(xcb_window_t id, std::vector<PixelBox>& changed) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [id](const TrackedWindow& w) { return w.id == id; });
    if (it == windows_.end()) return;
    // An unmapped window was not in the picture, so its going changes no pixels. The frame is
    // copied before the erase destroys it.
    if (it->mapped) changed.push_back(it->frame);
    windows_.erase(it);
}

void WindowStack::restack(xcb_window_t id, xcb_window_t above, bool onTop) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [id](const TrackedWindow& w) { return w.id == id; });
    if (it == windows_.end()) return;
    // Taken out before the sibling is looked up, so the position found is already right for the
    // shorter list: moving A above B in A, B, C leaves B, C and inserts at 1, giving B, A, C.
    TrackedWindow w = std::move(*it);
    windows_.erase(it);
    if (onTop) {
        windows_.push_back(std::move(w));
        return;
    }
    auto at = std::find_if(windows_.begin(), windows_.end(),
                           [above](const TrackedWindow& x) { return x.id == above; });
    // Above nothing: at the bottom.
    windows_.insert(above == XCB_NONE || at == windows_.end() ? windows_.begin() : at + 1,
                    std::move(w));
}

bool WindowStack::handle(const xcb_generic_event_t* event, std::vector<PixelBox>& changed) {
    auto root = connection_.root();
    // The top bit only marks events sent by another client; without the mask those would match no
    // case.
    auto type = event->response_type & 0x7F;
    if (shapeEvent_ && type == *shapeEvent_ + XCB_SHAPE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_shape_notify_event_t*>(event);
        auto* w = find(e->affected_window);
        // Clip and input shapes are not tracked; only the bounding shape is.
        if (!w || e->shape_kind != XCB_SHAPE_SK_BOUNDING) return false;
        readShape(*w);
        if (w->mapped) changed.push_back(w->frame);
        return true;
    }
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        // load may have listed this window already, since events were selected before the tree was
        // read.
        if (e->parent != root || e->window == ignored_ || find(e->window)) return false;
        TrackedWindow w;
        w.id = e->window;
        w.border = e->border_width;
        w.frame = {e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width};
        w.pixmapSerial = ++serial_;
        windows_.push_back(std::move(w)); // new windows start on top, unmapped
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // Structure events also reach a client that selected them on the window itself; only the
        // root's copy is taken, so one change is not handled twice.
        if (e->event != root) return false;
        remove(e->window, changed);
        return true;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        auto* w = e->event == root ? find(e->window) : nullptr;
        if (!w) return false;
        describe(*w, true); // depth, class, owner and shape are read once it shows
        // The verdict must be set before judgeUnnamed, which does nothing unless this window is
        // left out.
        w->leftOut = judge(*w);
        changed.push_back(w->frame);
        judgeUnnamed(*w, changed);
        return true;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        auto* w = e->event == root ? find(e->window) : nullptr;
        if (!w) return false;
        // The owners are kept after unmapping, so madeByLeftOut can still use them to place the
        // client's other windows.
        if (w->mapped) changed.push_back(w->frame);
        w->mapped = false;
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        auto* w = e->event == root ? find(e->window) : nullptr;
        if (!w) return false;
        PixelBox frame{e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width};
        // A move touches two places: the old frame is reported here and the new one after
        // restacking.
        if (w->mapped) changed.push_back(w->frame);
        // A plain move keeps the serial, because the server replaces the pixmap only when the size
        // changes.
        if (frame.width != w->frame.width || frame.height != w->frame.height)
            w->pixmapSerial = ++serial_;
        w->frame = frame;
        w->border = e->border_width;
        // Saved now because restack moves the elements, after which w may point to another window.
        bool mapped = w->mapped;
        restack(e->window, e->above_sibling, false);
        if (mapped) changed.push_back(frame);
        return true;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        auto* w = e->event == root ? find(e->window) : nullptr;
        if (!w) return false;
        if (w->mapped) changed.push_back(w->frame);
        restack(e->window, XCB_NONE, e->place == XCB_PLACE_ON_TOP);
        return true;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->event != root) return false;
        // A window coming back from a frame becomes top-level again; the server puts it above its
        // new siblings, which is where add places it.
        if (e->parent == root) {
            add(e->window);
            if (auto* w = find(e->window); w && w->mapped) w->leftOut = judge(*w);
            return true;
        }
        // The window is now inside another one and no longer belongs in the list. The frame is
        // looked up only after this, as the erase shifts the elements.
        remove(e->window, changed);
        // A client moving into a frame makes the frame its application's.
        if (auto* frame = find(e->parent); frame && frame->mapped) {
            // The frame's box is reported only if its verdict flips, since its geometry has not
            // changed here.
            bool was = frame->leftOut;
            readOwners(*frame);
            frame->leftOut = judge(*frame);
            if (was != frame->leftOut) changed.push_back(frame->frame);
            judgeUnnamed(*frame, changed);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace velmo::x11
