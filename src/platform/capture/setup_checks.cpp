/*
 * Tries the screen, the microphone and the camera in turn and turns each outcome into a row: a
 * state and, unless that state is allowed, a text for the user. probe() first settles whether the
 * session is Wayland, because that decides whether the portal is asked; the portal's offer then
 * feeds both the window-sharing flag and the screen row. The microphone and camera rows don't
 * depend on what the screen gave. The object keeps no results, so another probe() notices a device
 * that was plugged in since.
 */
#include "platform/capture/setup_checks.h"

#include "model/string_table.h"
#include "platform/desktop/portal_shortcuts.h"
#include "platform/pulse/pulse_context.h"
#include "platform/pulse/pulse_devices.h"
#include "platform/files/settings.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "platform/wayland/portal_screen_cast.h"
#include "platform/wayland/wayland_screen_capture.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <xcb/xcb.h>

namespace velmo {

namespace {

using Access = SetupReport::Access;

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

SetupReport::Row screenRow(const std::optional<wayland::PortalScreenCast::Offer>& portal,
                           const Settings& settings) {
    // A Wayland desktop shares its screen through the portal, which asks the user itself; only a
    // cast that showed a picture proves that sharing works.
    if (portal) {
        // Tested before the stored result, so that an earlier success can't hide a portal that has
        // stopped offering monitors.
        if (!portal->monitors)
            return {Access::notAllowed,
                    localized("This Wayland desktop offers no screen sharing. Install "
                              "xdg-desktop-portal with the part for your desktop (GNOME, KDE or "
                              "wlroots), then restart Brisora Recorder.")};
        // The setting has three cases: empty means no cast has been tried, kShared that one
        // worked, and other text is the reason the last one failed, which the message shows in
        // place of %1.
        auto last = settings.getString(wayland::WaylandScreenCapture::kResultSetting, "");
        if (last == wayland::WaylandScreenCapture::kShared) return {Access::allowed, {}};
        if (!last.empty())
            return {
                Access::notAllowed,
                localized("The last recording failed: %1 Record asks the desktop again.", {last})};
        return {Access::notAskedYet,
                localized("Your desktop asks which screen to share when you record the first "
                          "time.")};
    }
    if (x11DisplayReachable()) return {Access::allowed, {}};
    return {Access::notAllowed, localized("No X11 display was found. Start Brisora Recorder from "
                                          "an X11 desktop session.")};
}

SetupReport::Row microphoneRow() {
    // An exception from connecting or listing is taken as a sound server that doesn't run; a
    // server that answers with an empty list gives missing instead.
    try {
        pulse::Context context;
        pulse::Devices devices(context);
        if (!devices.microphones().empty()) return {Access::allowed, {}};
        return {Access::missing,
                localized("No microphone found. Connect one, or record without it.")};
    } catch (const std::exception&) {
        return {Access::notAllowed,
                localized("The sound server isn't running. Start PulseAudio or PipeWire, then "
                          "check again.")};
    }
}

SetupReport::Row cameraRow(const Settings& settings, const std::filesystem::path& dev) {
    // The test pattern needs no device, so the device folder isn't read at all.
    if (settings.getBool(v4l2::V4l2Cameras::kTestPatternSetting, false))
        return {Access::allowed, {}};
    bool refused = false;
    // With an error code, a folder that can't be opened gives an empty loop instead of an
    // exception, and the row ends as missing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dev, ec)) {
        // rfind() from position 0 matches only a prefix: "video0" passes, "myvideo0" doesn't.
        if (entry.path().filename().string().rfind("video", 0) != 0) continue;
        int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return {Access::allowed, {}};
        }
        // Remembered rather than returned, because a later device may still open: with video0
        // refused and video1 opening, the row is allowed. Other errors leave the flag alone, so
        // they end as missing.
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    if (refused)
        return {Access::notAllowed,
                localized("A camera is connected but this account may not open it. Add yourself "
                          "to the “video” group, then log in again.")};
    return {Access::missing, localized("No camera found. Connect one to use the camera.")};
}

class SystemChecks final : public SetupChecks {
public:
    SystemChecks(const Settings& settings, std::filesystem::path dev)
        : settings_(settings), dev_(std::move(dev)) {}

    SetupReport probe() override {
        SetupReport report;
        report.wayland = wayland::isWaylandSession();
        std::optional<wayland::PortalScreenCast::Offer> portal;
        if (report.wayland) portal = wayland::PortalScreenCast::offer();
        report.windowSharing = portal && portal->windows;
        report.desktopShortcuts = report.wayland && PortalShortcuts::offeredVersion() >= 1;
        report.screen = screenRow(portal, settings_);
        report.microphone = microphoneRow();
        report.camera = cameraRow(settings_, dev_);
        return report;
    }

private:
    // Held by reference: the settings must outlive this object.
    const Settings& settings_;
    std::filesystem::path dev_;
};

} // namespace

std::unique_ptr<SetupChecks> SetupChecks::system(const Settings& settings,
                                                 std::filesystem::path devices) {
    return std::make_unique<SystemChecks>(settings, std::move(devices));
}

bool x11DisplayReachable(const std::string& display) {
    std::string name = display.empty() ? envText("DISPLAY") : display;
    if (name.empty()) return false;
    xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
    // xcb_connect() returns an object even when the connection failed, so only the error check
    // tells. The failed object has to be disconnected as well, or it leaks.
    bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

} // namespace velmo
