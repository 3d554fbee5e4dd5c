#include "platform/x11/x11_window_owner.h"

#include <algorithm>

namespace velmo::x11 {

std::string appIDOfClass(const std::vector<std::uint8_t>& wmClass) {
    std::string both(wmClass.begin(), wmClass.end());
    auto split = both.find('\0');
    std::string instance = both.substr(0, split);
    std::string klass = split == std::string::npos ? "" : both.substr(split + 1);
    if (auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
    return !klass.empty() ? klass : instance;
}

namespace {

void collect(Connection& connection, xcb_window_t window, int depth,
             std::vector<WindowOwner>& found) {
    WindowOwner owner;
    if (auto pid = connection.cardinals(window, "_NET_WM_PID"); !pid.empty()) owner.pid = pid[0];
    if (auto cls = connection.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
        owner.appID = appIDOfClass(*cls);
    if (owner.pid != 0 || !owner.appID.empty()) {
        found.push_back(std::move(owner));
        return;
    }
    if (depth == 0) return;
    auto* c = connection.get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return;
    const auto* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        collect(connection, children[i], depth - 1, found);
}

} // namespace

std::vector<WindowOwner> ownersOf(Connection& connection, xcb_window_t window) {
    std::vector<WindowOwner> found;
    collect(connection, window, 2, found);
    return found;
}

bool LeftOutOwners::matches(const WindowOwner& owner) const {
    return (owner.pid != 0 && pids.count(owner.pid)) ||
           (!owner.appID.empty() && appIDs.count(owner.appID));
}

bool LeftOutOwners::matchesAny(const std::vector<WindowOwner>& owners) const {
    return std::any_of(owners.begin(), owners.end(),
                       [this](const WindowOwner& o) { return matches(o); });
}

} // namespace velmo::x11
