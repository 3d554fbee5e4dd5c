#pragma once

// What recording needs of this desktop, as the permissions sheet shows it: an X11 session whose
// screen can be captured, a sound server with an input, and a camera that opens. X11 has no
// per-application permission records, so each row says whether the thing works and, when it
// does not, what the user can do about it.
//
// Threads: probe() blocks (it connects to the display and the sound server and opens camera
// devices): call it away from the main thread. A SetupChecks object may be used by one thread at
// a time.

#include <filesystem>
#include <memory>
#include <string>

namespace velmo {

class Settings;

struct SetupReport {
    // notAskedYet: on Wayland, the desktop asks when the first recording starts, and no screen
    // cast has shown yet that sharing works.
    enum class Access { allowed, notAllowed, missing, notAskedYet };
    struct Row {
        Access access = Access::missing;
        std::string fix; // what to do about it (or what happens); empty when allowed
        // Whether recording may go ahead: allowed, or to be asked when it starts.
        bool usable() const { return access == Access::allowed || access == Access::notAskedYet; }
        bool operator==(const Row&) const = default;
    };
    Row screen, microphone, camera;
    bool wayland = false;          // a Wayland session: the sheet says what Wayland leaves out
    bool windowSharing = false;    // on Wayland: the desktop's dialog can share a single window
    bool desktopShortcuts = false; // on Wayland: the desktop's portal can hold global shortcuts
    bool operator==(const SetupReport&) const = default;
};

class SetupChecks {
public:
    virtual ~SetupChecks() = default;
    virtual SetupReport probe() = 0;

    // The checks of this machine: $DISPLAY and $XDG_SESSION_TYPE, the sound server libpulse
    // finds, the video devices under `devices` (and the test pattern when the setting is on).
    static std::unique_ptr<SetupChecks> system(const Settings& settings,
                                               std::filesystem::path devices = "/dev");
};

// Whether an X server answers at `display` ($DISPLAY when empty). Quick; any thread.
bool x11DisplayReachable(const std::string& display = {});

} // namespace velmo
