#include "platform/capture/screen_stream.h"

#include "model/velmo_error.h"

namespace velmo {

WindowChoice ScreenCapture::chooseWindow() {
    throw VelmoError("This desktop can't share single windows. Record the display or an area "
                     "instead.");
}

} // namespace velmo
