/*
 * Checks that asking for a power activity with no session bus to reach still yields a non-null
 * activity, then puts the environment back.
 */
#include "platform/desktop/screen_saver_power.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(ScreenSaverPower, WithoutASessionBusTheActivityDoesNothing) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate what getenv returned.
    std::string keep = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus", 1);
    {
        ScreenSaverPower power;
        auto activity = power.begin("Recording");
        EXPECT_NE(activity, nullptr);
    }
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace velmo
