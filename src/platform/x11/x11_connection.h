#pragma once

// One connection to the X server, with the property helpers the backends share. xcb requests are
// thread-safe; every thread that waits for events (a capture stream, the input watcher) opens a
// connection of its own so that their events never mix.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

namespace velmo::x11 {

// Frees an xcb reply (or any malloc'ed block) when it goes out of scope.
struct FreeDeleter {
    void operator()(void* p) const;
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection {
public:
    // Connects to `displayName`, or to $DISPLAY when it is empty. Throws VelmoError when there is
    // no X server to talk to.
    explicit Connection(const std::string& displayName = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }
    const std::string& displayName() const { return displayName_; }

    // Whether the connection broke (the server went away).
    bool broken() const;

    // Events, for the one thread that reads them: the next one (first any held by
    // eventWaiting()), or none.
    Reply<xcb_generic_event_t> nextEvent();
    // Whether an event has come, read or not; one read here is held for nextEvent().
    bool eventWaiting();

    xcb_atom_t atom(const std::string& name);
    std::string atomName(xcb_atom_t atom);

    // The raw bytes of a property; none when it is missing or of another type (XCB_ATOM_ANY
    // accepts every type).
    std::optional<std::vector<std::uint8_t>>
    property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t maxWords = 4096);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& name,
                                         xcb_atom_t type = XCB_ATOM_CARDINAL);
    // UTF8_STRING first, then the Latin-1 STRING form.
    std::string text(xcb_window_t window, const std::string& utf8Name,
                     const std::string& latinName = {});

    // The extension's first event number, or none when the server lacks it.
    std::optional<std::uint8_t> extensionEvent(xcb_extension_t* extension);

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    std::string displayName_;
    std::mutex atomsMutex_; // guards atoms_
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    Reply<xcb_generic_event_t> held_;
};

} // namespace velmo::x11
