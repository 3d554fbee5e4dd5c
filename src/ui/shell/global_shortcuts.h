#pragma once

// The three recording keys from anywhere on the desktop: Super+Shift+R (start), Super+Shift+P
// (pause or resume) and Super+Shift+S (stop). Made once at start; a key another program holds
// is left out and the others still work. On Wayland the desktop holds them where its portal has
// global shortcuts (it may ask the user, or give other keys); until then, and where it has none,
// the keys reach us only while one of our windows is in front.
//
// Threads: main thread; the action runs there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmo {
class GlobalKeys;
class MainLoop;
class PortalShortcuts;
} // namespace velmo

namespace velmo::ui {

class GlobalShortcuts {
public:
    // The action gets 0 (start), 1 (pause or resume) or 2 (stop), and the press's X server
    // time (0 when the desktop's portal holds the keys).
    using Action = std::function<void(std::uint32_t id, std::uint32_t time)>;

    struct Desktop {
        std::string display; // empty: $DISPLAY
        bool wayland = false;
        std::string portalBus; // empty: the session bus
    };
    // This session's desktop.
    static Desktop thisDesktop();

    // Never fails: without a display and portal no key is registered.
    GlobalShortcuts(MainLoop& loop, Action action, Desktop desktop = thisDesktop());
    ~GlobalShortcuts();

    // Whether the desktop's portal holds the keys.
    bool heldByDesktop() const;
    // Whether the desktop's portal can't hold them (it has none, or answered with an error).
    bool refusedByDesktop() const;

    // Whether the desktop offers global keys at all (an X display answered, or the portal
    // holds them).
    bool available() const { return keys_ != nullptr || heldByDesktop(); }
    // How many of the three keys are registered.
    std::size_t registered() const;

    // Shown when fewer than three are registered.
    static std::string conflictNotice();

private:
    std::unique_ptr<GlobalKeys> keys_;
    std::unique_ptr<PortalShortcuts> portal_;
};

} // namespace velmo::ui
