#pragma once

// System-wide keys: key combinations that reach this program whichever window has the keyboard.
// Each key is grabbed with every combination of the lock keys (Caps, Num, Scroll Lock), so they
// work with Num Lock on. A key another program holds already is not registered; the others
// still are. A held key acts once per physical press (auto-repeat is ignored). The grabs are
// made again when the keyboard mapping changes.
//
// Threads: made and destroyed on the main thread; presses are delivered there through the
// MainLoop. The keys are watched on a thread of their own with a connection of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

class MainLoop;

struct GlobalKey {
    std::uint32_t id = 0;
    std::uint32_t keysym = 0;    // X keysym, e.g. 'r'
    std::uint16_t modifiers = 0; // X modifier mask without lock keys, e.g. Shift | Mod4
};

class GlobalKeys {
public:
    // With the press's X server time.
    using Pressed = std::function<void(std::uint32_t id, std::uint32_t time)>;

    virtual ~GlobalKeys() = default; // lets every grab go

    // The ids of the keys that are registered, in the order given.
    virtual std::vector<std::uint32_t> registered() const = 0;

    // Grabs `keys` on the X display (`display`, or $DISPLAY when empty). Throws VelmoError when
    // there is no display.
    static std::unique_ptr<GlobalKeys> x11(MainLoop& loop, std::vector<GlobalKey> keys,
                                           Pressed pressed, const std::string& display = {});
};

} // namespace velmo
