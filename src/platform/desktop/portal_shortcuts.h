#pragma once

// Global shortcuts held by the desktop through its GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), as Wayland desktops offer them: a session of ours
// binds the shortcuts with their descriptions and preferred keys (the desktop may ask the user,
// or give other keys), and the desktop tells which one was pressed.
//
// Threads: main thread; the portal's answers and the presses arrive there through Qt's event loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

struct PortalShortcut {
    std::string id;
    std::string description;      // shown by the desktop
    std::string preferredTrigger; // e.g. "LOGO+SHIFT+r"
};

class PortalShortcuts {
public:
    enum class State {
        asking,      // finding the portal or waiting for the desktop's answer
        unavailable, // no portal with global shortcuts, or it failed
        declined,    // the user said no
        bound,
    };
    using Activated = std::function<void(const std::string& id)>;
    using Changed = std::function<void(State)>;

    virtual ~PortalShortcuts() = default; // closes the session: the desktop lets the keys go
    virtual State state() const = 0;
    // The ids the desktop bound, once bound.
    virtual std::vector<std::string> bound() const = 0;

    // Binds `shortcuts` through the portal on the session bus (or the bus at `busAddress`).
    // `changed` gets each new state; `activated` each press of a bound shortcut.
    static std::unique_ptr<PortalShortcuts> bind(std::vector<PortalShortcut> shortcuts,
                                                 Activated activated, Changed changed,
                                                 const std::string& busAddress = {});

    // The portal's interface version on the session bus, 0 where it has none. Blocks; any
    // thread.
    static std::uint32_t offeredVersion();
};

} // namespace velmo
