/*
 * Collects window titles from the X server's property events. The constructor connects, selects
 * events on the root, reads the windows that already exist and starts the thread last; from then
 * on run() alone uses the connection until the destructor has joined it. run() turns events into
 * calls of watch() and note(), which append to titles_. seen() and all() read that list from the
 * caller's thread, so mutex_ guards it.
 */
#include "support/title_watch.h"

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <xcb/xcb.h>

namespace velmo::test {

struct TitleWatch::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t netName = 0, utf8 = 0;
};

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 creates the atom when no program has used the name yet, so later events can still be
    // compared with it.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::char_traits<char>::length(name)), name),
        nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
}

} // namespace

TitleWatch::TitleWatch(const std::string& display) : x_(new Connection) {
    x_->c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(x_->c)) {
        // xcb_connect returns an object even on failure, and a constructor that throws gets no
        // destructor call, so both are released here.
        xcb_disconnect(x_->c);
        delete x_;
        throw std::runtime_error("can't open display " + display);
    }
    x_->root = xcb_setup_roots_iterator(xcb_get_setup(x_->c)).data->root;
    x_->netName = atom(x_->c, "_NET_WM_NAME");
    x_->utf8 = atom(x_->c, "UTF8_STRING");
    // New windows appear on the root: created there, or taken into a window manager's frame.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the tree is read: a window made in between arrives as an event, at worst
    // noted twice.
    xcb_change_window_attributes(x_->c, x_->root, XCB_CW_EVENT_MASK, &mask);
    // Windows made earlier (a program may keep one hidden until it is needed), and the
    // programs' windows inside the window manager's frames.
    std::vector<xcb_window_t> windows{x_->root};
    // The root's children first, then theirs. The root itself never goes to watch(), which would
    // replace the event mask just set on it.
    for (int depth = 0; depth < 2; ++depth) {
        std::vector<xcb_window_t> children;
        for (xcb_window_t parent : windows) {
            auto* tree = xcb_query_tree_reply(x_->c, xcb_query_tree(x_->c, parent), nullptr);
            if (!tree) continue;
            const auto* list = xcb_query_tree_children(tree);
            children.insert(children.end(), list, list + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        for (xcb_window_t w : children)
            watch(w);
        windows = std::move(children);
    }
    xcb_flush(x_->c);
    thread_ = std::thread([this] { run(); });
}

TitleWatch::~TitleWatch() {
    stopping_ = true;
    // The thread uses the connection, so it must end before the disconnect.
    thread_.join();
    xcb_disconnect(x_->c);
    delete x_;
}

bool TitleWatch::seen(const std::string& title) const {
    std::lock_guard lock(mutex_);
    // Title "3" matches "3" and "3 — velmo" but not "30".
    return std::any_of(titles_.begin(), titles_.end(), [&](const std::string& name) {
        return name == title || name.rfind(title + " — ", 0) == 0;
    });
}

std::string TitleWatch::all() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& t : titles_)
        out += (out.empty() ? "" : " | ") + t;
    return out;
}

void TitleWatch::watch(unsigned window) {
    // Asked before the title is read, so no change falls between the two.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->c, window, XCB_CW_EVENT_MASK, &mask);
    note(window);
}

void TitleWatch::note(unsigned window) {
    auto* reply = xcb_get_property_reply(
        x_->c, xcb_get_property(x_->c, 0, window, x_->netName, x_->utf8, 0, 1024), nullptr);
    const int length = reply ? xcb_get_property_value_length(reply) : 0;
    // A property that is absent, empty or not of type UTF8_STRING gives length 0 and adds nothing.
    if (length > 0) {
        std::lock_guard lock(mutex_);
        titles_.emplace_back(static_cast<const char*>(xcb_get_property_value(reply)),
                             std::size_t(length));
    }
    std::free(reply);
}

void TitleWatch::run() {
    pollfd fd{xcb_get_file_descriptor(x_->c), POLLIN, 0};
    while (!stopping_ && !xcb_connection_has_error(x_->c)) {
        xcb_generic_event_t* event = xcb_poll_for_event(x_->c);
        // Events that came in while note() waited for a reply sit in XCB's queue, so the queue is
        // emptied before poll() sleeps. The 50 ms limit how late stopping_ is noticed.
        if (!event) {
            ::poll(&fd, 1, 50);
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY:
            watch(reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
            break;
        case XCB_REPARENT_NOTIFY:
            watch(reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window);
            break;
        case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (p->atom == x_->netName) note(p->window);
            break;
        }
        // Errors land here too, with type 0, such as one for a window closed before watch()
        // reached it.
        default:
            break;
        }
        std::free(event);
    }
}

} // namespace velmo::test
