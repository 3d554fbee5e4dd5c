#pragma once

// Physical keys and modifiers of X11 key presses in the terms the keystroke labels use.

#include <cstdint>
#include <optional>

namespace velmo::x11 {

// The labels' key code of an evdev key code (the X key code minus 8); none for keys that have
// no place in that table.
std::optional<std::uint16_t> labelKeyCode(int evdevCode);

// key_flags bits of an X11 modifier mask: Control → Control, Mod1 (Alt) → Option,
// Shift → Shift, Mod4 (Super) → Command.
std::uint64_t labelFlags(std::uint16_t mask);

} // namespace velmo::x11
