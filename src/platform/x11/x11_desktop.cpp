/*
 * Answers questions about monitors, windows and process ids by asking the server afresh on each
 * call; no result is kept between calls. windows() picks the window ids and has describe() fill in
 * each one. The process lookups go in opposite directions: from the pointer down through a
 * window's children, and from the focus up through its parents. A window can vanish between two
 * requests, so a missing reply leaves a default or gives 0 instead of an error.
 */
#include "platform/x11/x11_desktop.h"

#include "platform/x11/x11_window_owner.h"

#include <algorithm>
#include <xcb/randr.h>

namespace velmo::x11 {

namespace {

Rect rootRect(xcb_screen_t* screen) {
    return {{0, 0}, {double(screen->width_in_pixels), double(screen->height_in_pixels)}};
}

} // namespace

std::vector<Monitor> Desktop::monitors() {
    auto* c = connection_.get();
    std::vector<Monitor> result;
    if (connection_.extensionEvent(&xcb_randr_id)) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // Monitor objects came with RandR 1.5: a server answering 1.4 falls through to the single
        // whole-root monitor below, one answering 1.6 is asked.
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            // The last argument, 1, asks for active monitors only.
            Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
                c, xcb_randr_get_monitors(c, connection_.root(), 1), nullptr));
            if (reply) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const auto* m = it.data;
                    Monitor monitor;
                    monitor.id = m->name;
                    monitor.name = connection_.atomName(m->name);
                    monitor.frame = {{double(m->x), double(m->y)},
                                     {double(m->width), double(m->height)}};
                    monitor.primary = m->primary != 0;
                    result.push_back(std::move(monitor));
                }
            }
        }
    }
    // Callers get at least one monitor, also when RandR is there but lists none.
    if (result.empty()) result.push_back({0, "screen", rootRect(connection_.screen()), true});
    // Stable, so the others keep the server's order: B, A (primary), C becomes A, B, C.
    std::stable_partition(result.begin(), result.end(), [](const Monitor& m) { return m.primary; });
    return result;
}

Rect Desktop::workArea() {
    auto root = connection_.root();
    auto area = connection_.cardinals(root, "_NET_WORKAREA");
    auto current = connection_.cardinals(root, "_NET_CURRENT_DESKTOP");
    std::size_t desk = current.empty() ? 0 : current[0];
    // The property holds four numbers per desktop, so desktop 1 needs 8 values and uses those at
    // index 4 to 7. A shorter list says nothing about this desktop, and the whole root is used.
    if (area.size() < (desk + 1) * 4) return rootRect(connection_.screen());
    const auto* a = &area[desk * 4];
    return {{double(a[0]), double(a[1])}, {double(a[2]), double(a[3])}};
}

ClientWindow Desktop::describe(xcb_window_t window) {
    auto* c = connection_.get();
    ClientWindow w;
    w.id = window;
    // All three requests go out before the first reply is awaited, so they share about one round
    // trip; waiting after each would take three.
    auto geometryCookie = xcb_get_geometry(c, window);
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto translateCookie = xcb_translate_coordinates(c, window, connection_.root(), 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, translateCookie, nullptr));
    // The geometry's own position is relative to the parent, which may be a window manager's
    // frame. The window's corner (0, 0) translated to the root gives the position on screen, so
    // both replies are needed.
    if (geometry && origin)
        w.frame = {{double(origin->dst_x), double(origin->dst_y)},
                   {double(geometry->width), double(geometry->height)}};
    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped frame doesn't count.
    w.onScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (auto pid = connection_.cardinals(window, "_NET_WM_PID"); !pid.empty()) w.pid = pid[0];
    if (auto cls = connection_.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        w.appID = appIDOfClass(*cls);
        w.appName = w.appID;
    }
    w.title = connection_.text(window, "_NET_WM_NAME", "WM_NAME");
    // Windows that are not ordinary application windows stand in front of or behind them.
    static const char* const kOther[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_TOOLBAR",       "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_SPLASH",        "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_TOOLTIP"};
    // A window may list several types, and each can set the layer, so the last matching one
    // decides. The names are looked up through the connection's atom cache, which spares round
    // trips after the first window that has a type.
    for (auto type : connection_.cardinals(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM)) {
        for (const char* other : kOther)
            if (type == connection_.atom(other)) w.layer = 1;
        // Must come after the loop above: the desktop type is in kOther too and has just set the
        // layer to 1.
        if (type == connection_.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) w.layer = -1;
    }
    return w;
}

std::vector<ClientWindow> Desktop::windows() {
    auto* c = connection_.get();
    auto root = connection_.root();
    std::vector<xcb_window_t> ids;
    auto managed = connection_.cardinals(root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    if (managed.empty()) managed = connection_.cardinals(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    if (!managed.empty()) {
        ids.assign(managed.begin(), managed.end());
    } else {
        // Without a window manager's list the root's children are taken, which the server also
        // returns bottom first. WM_CLASS picks out application windows from helper windows.
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const auto* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                if (connection_.property(children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
                    ids.push_back(children[i]);
        }
    }
    std::vector<ClientWindow> result;
    for (auto id : ids) {
        auto w = describe(id);
        // Windows without an area have nothing to show and are dropped.
        if (w.frame.size.width > 0 && w.frame.size.height > 0) result.push_back(std::move(w));
    }
    return result;
}

// Searches depth first: the window itself, then its children down to `depth` levels. Depth 2
// reaches the grandchildren. 0 means that no process id was found.
std::int64_t Desktop::pidOf(xcb_window_t window, int depth) {
    if (auto pid = connection_.cardinals(window, "_NET_WM_PID"); !pid.empty()) return pid[0];
    if (depth == 0) return 0;
    auto* c = connection_.get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return 0;
    const auto* children = xcb_query_tree_children(tree.get());
    // Children come bottom first, so going backwards tries the topmost one first.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i)
        if (auto pid = pidOf(children[i], depth - 1)) return pid;
    return 0;
}

std::int64_t Desktop::pidUnderPointer() {
    auto* c = connection_.get();
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_.root()), nullptr));
    // No child means that the pointer is over the bare root or on another screen.
    if (!pointer || pointer->child == XCB_NONE) return 0;
    // The top-level child is the window manager's frame; the client sits one or two levels below.
    return pidOf(pointer->child, 2);
}

std::int64_t Desktop::pidOfFocus() {
    auto* c = connection_.get();
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus) return 0;
    // The focus may sit on a child of the client window that carries the process id.
    xcb_window_t window = focus->focus;
    // Climbs at most 8 windows and stops at the root, whose process id would say nothing about the
    // focus. The focus can also be the value PointerRoot (1), which is no window: its queries fail
    // and the result is 0.
    for (int depth = 0; depth < 8 && window != XCB_NONE && window != connection_.root(); ++depth) {
        if (auto pid = connection_.cardinals(window, "_NET_WM_PID"); !pid.empty()) return pid[0];
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return 0;
        window = tree->parent;
    }
    return 0;
}

} // namespace velmo::x11
