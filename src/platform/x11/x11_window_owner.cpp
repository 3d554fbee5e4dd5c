/*
 * Attributes X windows to processes and applications. ownersOf searches a window and its nearest
 * descendants, and hintedOwners follows the windows its properties point to; both read a candidate
 * through ownerOn, which counts a pid or a class as enough. WindowMakers works from the window id
 * instead, so it can place a window that carries no properties. LeftOutOwners then compares the
 * owners found with the sets to leave out.
 */
#include "platform/x11/x11_window_owner.h"

#include <algorithm>
#include <xcb/res.h>

namespace velmo::x11 {

// "xterm\0XTerm\0" splits at the first NUL into "xterm" and "XTerm\0", and the second part is cut
// at its own NUL to give "XTerm". Without a NUL the whole value is the instance; an empty value
// gives an empty string.
std::string appIDOfClass(const std::vector<std::uint8_t>& wmClass) {
    std::string both(wmClass.begin(), wmClass.end());
    auto split = both.find('\0');
    std::string instance = both.substr(0, split);
    std::string klass = split == std::string::npos ? "" : both.substr(split + 1);
    if (auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
    return !klass.empty() ? klass : instance;
}

namespace {

// The window's own owner; none when it names neither a process nor an application.
bool ownerOn(Connection& connection, xcb_window_t window, WindowOwner& owner) {
    // Cleared first because hintedOwners reuses one object: a pid or class from the previous
    // window must not be credited to this one.
    owner = {};
    owner.window = window;
    if (auto pid = connection.cardinals(window, "_NET_WM_PID"); !pid.empty()) owner.pid = pid[0];
    if (auto cls = connection.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
        owner.appID = appIDOfClass(*cls);
    return owner.pid != 0 || !owner.appID.empty();
}

void collect(Connection& connection, xcb_window_t window, int depth,
             std::vector<WindowOwner>& found) {
    WindowOwner owner;
    // A window that names an owner ends the search on its branch only; its siblings are still
    // visited, so one frame can yield several owners.
    if (ownerOn(connection, window, owner)) {
        found.push_back(std::move(owner));
        return;
    }
    // From 2, the children are read with 1 and the grandchildren with 0, so the grandchildren are
    // the last level looked at.
    if (depth == 0) return;
    auto* c = connection.get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return;
    const auto* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        collect(connection, children[i], depth - 1, found);
}

// A WINDOW-typed property's first value; none when missing, the root or the window itself.
xcb_window_t pointedTo(Connection& connection, xcb_window_t window, xcb_atom_t name) {
    auto value = connection.property(window, name, XCB_ATOM_WINDOW, 1);
    // An id needs four bytes; a shorter value would make the copy below read past its end.
    if (!value || value->size() < 4) return XCB_NONE;
    xcb_window_t target = 0;
    std::copy_n(value->data(), 4, reinterpret_cast<std::uint8_t*>(&target));
    return target == connection.root() || target == window ? XCB_NONE : target;
}

} // namespace

std::vector<WindowOwner> ownersOf(Connection& connection, xcb_window_t window) {
    std::vector<WindowOwner> found;
    collect(connection, window, 2, found);
    return found;
}

bool namesApplication(const std::vector<WindowOwner>& owners) {
    return std::any_of(owners.begin(), owners.end(),
                       [](const WindowOwner& o) { return !o.appID.empty(); });
}

std::vector<WindowOwner> hintedOwners(Connection& connection, xcb_window_t window) {
    std::vector<WindowOwner> found;
    WindowOwner owner;
    // A submenu is transient for its menu, which is transient for the application's window.
    xcb_window_t at = window;
    // The bound also ends a loop of windows that are transient for each other. Windows with only a
    // pid are kept, but the walk goes on until an application is named.
    for (int step = 0; step < 4; ++step) {
        at = pointedTo(connection, at, XCB_ATOM_WM_TRANSIENT_FOR);
        if (at == XCB_NONE) break;
        if (ownerOn(connection, at, owner)) found.push_back(owner);
        if (!owner.appID.empty()) break;
    }
    // The leader is looked up on the original window, not where the walk stopped, and is added
    // even when the walk found an application.
    if (auto leader = pointedTo(connection, window, connection.atom("WM_CLIENT_LEADER"));
        leader != XCB_NONE && ownerOn(connection, leader, owner))
        found.push_back(owner);
    return found;
}

// Ids of one client differ only inside the mask: with a mask of 0x1fffff, window 0x0240000a gives
// client 0x02400000.
WindowMakers::WindowMakers(Connection& connection)
    : connection_(connection), mask_(xcb_get_setup(connection.get())->resource_id_mask) {
    auto* c = connection.get();
    if (!connection.extensionEvent(&xcb_res_id)) return;
    // Client processes came with version 1.2.
    Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    resources_ = version && (version->server_major > 1 ||
                             (version->server_major == 1 && version->server_minor >= 2));
}

std::int64_t WindowMakers::pidOf(xcb_window_t window) {
    if (!resources_) return 0;
    auto* c = connection_.get();
    // The extension accepts the id of any resource to stand for its client, so the window's own id
    // is enough.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply) return 0; // the client is gone
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it))
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return *xcb_res_client_id_value_value(it.data);
    return 0;
}

// Pid 0 and an empty name mean unknown, so they are never looked up; either one of the known
// values is enough for a match.
bool LeftOutOwners::matches(const WindowOwner& owner) const {
    return (owner.pid != 0 && pids.count(owner.pid)) ||
           (!owner.appID.empty() && appIDs.count(owner.appID));
}

bool LeftOutOwners::matchesAny(const std::vector<WindowOwner>& owners) const {
    return std::any_of(owners.begin(), owners.end(),
                       [this](const WindowOwner& o) { return matches(o); });
}

} // namespace velmo::x11
