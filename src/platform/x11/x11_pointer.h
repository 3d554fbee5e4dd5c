#pragma once

// The pointer: where it is, which modifier keys are held, and the picture the server shows for it
// (XFixes), with its hot spot.

#include "model/geometry.h"
#include "platform/media/image_buffer.h"
#include "platform/x11/x11_connection.h"

#include <cstdint>
#include <optional>

namespace velmo::x11 {

struct PointerState {
    Point location;         // root pixels
    std::uint16_t mask = 0; // X11 key and button mask
};

struct CursorPicture {
    ImageBuffer image;        // premultiplied BGRA
    Point hotSpot;            // pixels from the top-left corner
    std::uint32_t serial = 0; // changes whenever the server's cursor changes
};

class Pointer {
public:
    explicit Pointer(Connection& connection);

    std::optional<PointerState> state();
    // None when the server lacks XFixes or shows no cursor.
    std::optional<CursorPicture> cursor();

private:
    Connection& connection_;
    bool xfixes_ = false;
};

} // namespace velmo::x11
