#pragma once

// Mouse-down and key-down anywhere on the desktop, from XInput 2 raw events on a connection of
// its own. Raw events reach every client whatever window has the focus; scroll-wheel "buttons"
// are not presses.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <xcb/xcb.h>

namespace velmo::x11 {

class Connection;

class InputWatcher {
public:
    // button: 1 left, 2 middle, 3 right, 8 and 9 the side buttons.
    using ButtonHandler = std::function<void(int button)>;
    // evdev key code (the X key code minus 8) and the X11 modifier mask held at the press
    // (Shift, Control, Mod1 ... Mod5 bits; Lock is not tracked).
    using KeyHandler = std::function<void(int keyCode, std::uint16_t mask)>;

    // Throws VelmoError when the display cannot be reached or lacks XInput 2.
    InputWatcher(const std::string& display, ButtonHandler onButton, KeyHandler onKey);
    ~InputWatcher(); // stops; no handler runs once it returns
    InputWatcher(const InputWatcher&) = delete;
    InputWatcher& operator=(const InputWatcher&) = delete;

private:
    void run();
    void readModifierMap();

    // Modifier bits of each modifier key, and the modifier keys held now (watcher thread only).
    // Raw events carry no modifier state, and asking the server later would see a newer one.
    std::unordered_map<std::uint8_t, std::uint16_t> modifierBits_;
    std::unordered_set<std::uint8_t> held_;

    std::unique_ptr<Connection> connection_;
    ButtonHandler onButton_;
    KeyHandler onKey_;
    std::uint8_t opcode_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

} // namespace velmo::x11
