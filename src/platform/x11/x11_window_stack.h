#pragma once

// The top-level windows of the root in stacking order, kept current from the root's
// SubstructureNotify events after one QueryTree: where each lies, whether it is mapped, its depth
// and shape, and whether it belongs to a process or application that is left out of pictures
// (a window made by a left-out client goes with it, whatever class it names; a menu or tooltip
// that names no application goes with the one that opened it). Used on one
// thread, with a connection of its own.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frame_composer.h"
#include "platform/x11/x11_window_owner.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmo::x11 {

struct TrackedWindow {
    xcb_window_t id = 0;
    PixelBox frame; // root pixels, border included
    int border = 0;
    bool mapped = false;
    bool inputOnly = false;
    int depth = 0;
    bool leftOut = false;
    bool ownersRead = false;
    std::vector<WindowOwner> owners;
    bool shaped = false;         // only `shape` shows (nothing when it is empty)
    std::vector<PixelBox> shape; // bounding shape in frame coordinates
    // Changes whenever the window's pixmap is replaced (mapped again, resized).
    std::uint64_t pixmapSerial = 0;
};

class WindowStack {
public:
    WindowStack(Connection& connection, LeftOutOwners leftOut);

    // Leaves one of our own windows out of the stack: before load(), or before the events of
    // its making are handled.
    void ignore(xcb_window_t window) { ignored_ = window; }
    // Asks for the root's structure events, and `rootEvents` besides for the caller, and reads
    // the windows it has now.
    void load(std::uint32_t rootEvents = 0);
    // Takes one event; true when it changed the stack. The root boxes whose picture may have
    // changed are added to `changed`.
    bool handle(const xcb_generic_event_t* event, std::vector<PixelBox>& changed);

    // Bottom first.
    const std::vector<TrackedWindow>& windows() const { return windows_; }

private:
    TrackedWindow* find(xcb_window_t id);
    void add(xcb_window_t id);
    void remove(xcb_window_t id, std::vector<PixelBox>& changed);
    void restack(xcb_window_t id, xcb_window_t above, bool onTop);
    // Reads geometry, depth and class; for a mapped window also its owner and shape.
    void describe(TrackedWindow& w, bool mapped);
    void readShape(TrackedWindow& w);
    void readOwners(TrackedWindow& w);
    // Whether the window is left out: by its own owners, or, when it names no application, by
    // the window it was opened for or by what else its maker shows.
    bool judge(TrackedWindow& w);
    bool madeByLeftOut(const TrackedWindow& w);
    // Judges again the windows that name no application or were made by the same client, once
    // `w` showed; true when one changed.
    void judgeUnnamed(const TrackedWindow& w, std::vector<PixelBox>& changed);

    Connection& connection_;
    LeftOutOwners leftOut_;
    WindowMakers makers_;
    std::optional<std::uint8_t> shapeEvent_;
    std::uint64_t serial_ = 0;
    std::vector<TrackedWindow> windows_;
    xcb_window_t ignored_ = XCB_NONE;
};

} // namespace velmo::x11
