#pragma once

// The three recording keys from anywhere on the desktop: Super+Shift+R (start), Super+Shift+P
// (pause or resume) and Super+Shift+S (stop). Made once at start; a key another program holds
// is left out and the others still work.
//
// Threads: main thread; the action runs there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmo {
class GlobalKeys;
class MainLoop;
} // namespace velmo

namespace velmo::ui {

class GlobalShortcuts {
public:
    // The action gets 0 (start), 1 (pause or resume) or 2 (stop).
    using Action = std::function<void(std::uint32_t id)>;

    // Never fails: without a display no key is registered. `display` empty: $DISPLAY.
    GlobalShortcuts(MainLoop& loop, Action action, const std::string& display = {});
    ~GlobalShortcuts();

    // Whether the desktop offers global keys at all (an X display answered).
    bool available() const { return keys_ != nullptr; }
    // How many of the three keys are registered.
    std::size_t registered() const;

    // Shown when fewer than three are registered.
    static const char* conflictNotice();

private:
    std::unique_ptr<GlobalKeys> keys_;
};

} // namespace velmo::ui
