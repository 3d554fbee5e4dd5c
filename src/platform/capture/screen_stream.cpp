/*
 * Refuses window choice for backends that don't override it, and names X windows for portals.
 */
#include "platform/capture/screen_stream.h"

#include "model/velmo_error.h"

#include <fmt/format.h>

namespace velmo {

WindowChoice ScreenCapture::chooseWindow() {
    throw VelmoError("This desktop can't share single windows. Record the display or an area "
                     "instead.");
}

std::string x11WindowHandle(std::uint64_t window) {
    // 255 gives "x11:ff", without padding.
    return fmt::format("x11:{:x}", window);
}

} // namespace velmo
