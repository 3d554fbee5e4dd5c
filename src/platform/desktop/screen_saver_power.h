#pragma once

// Keeps the display awake through the desktop's screen saver service on the session bus
// (org.freedesktop.ScreenSaver Inhibit / UnInhibit). Without a session bus or the service the
// activity does nothing. Main thread.

#include "platform/desktop/power.h"

namespace velmo {

class ScreenSaverPower final : public Power {
public:
    std::unique_ptr<PowerActivity> begin(const std::string& reason) override;
};

} // namespace velmo
