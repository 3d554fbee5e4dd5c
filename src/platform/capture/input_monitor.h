#pragma once

// Global input while recording: where the pointer is, what it looks like, and mouse-down and
// key-down events anywhere on the desktop.

#include "model/geometry.h"
#include "platform/media/image_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {

struct CursorImage {
    ImageBuffer image; // premultiplied BGRA at the resolution the system supplies
    Size size;         // points
    Point hotSpot;     // points from the image's top-left corner
};

// A key press: the physical key in the keystroke labels' key-code table and the modifiers
// held, as key_flags bits (Control, Alt → Option, Shift, Super → Command).
struct KeyPress {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
};

// Removing the monitor (destroying this) stops its deliveries.
class EventMonitor {
public:
    virtual ~EventMonitor() = default;
};

class InputMonitor {
public:
    virtual ~InputMonitor() = default;

    // Global screen coordinates in points (origin top-left, y down). Main thread.
    virtual Point pointerLocation() = 0;
    // Whether pointerLocation() says where the pointer really is: a desktop may not tell. Main
    // thread.
    virtual bool pointerKnown() { return true; }
    // The pointer's current picture; nothing when unknown. Main thread.
    virtual std::optional<CursorImage> currentCursor() = 0;
    // Whether key presses may be watched at all.
    virtual bool keyboardAllowed() = 0;

    // Mouse-down of any button outside this program's own windows; the handler runs on the
    // main thread.
    virtual std::unique_ptr<EventMonitor> addMouseDownMonitor(std::function<void()> handler) = 0;
    // Key-down anywhere. The handler runs synchronously on the input thread and must not keep
    // or forward the press: passwords pass through here too.
    virtual std::unique_ptr<EventMonitor>
    addKeyDownMonitor(std::function<void(const KeyPress&)> handler) = 0;
};

} // namespace velmo
