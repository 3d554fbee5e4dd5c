#pragma once

// Labels of recorded shortcuts such as ⇧⌘R. Only presses with Control or Command held, on keys of
// a fixed table, count as shortcuts; ordinary typing gets no label and never reaches the take.

#include <cstdint>
#include <optional>
#include <string>

namespace velmo {

// Modifier bits of a key press, as the input layer reports them (X11 modifiers are mapped onto
// these: Control, Mod1 → Option, Shift, Mod4 → Command).
namespace key_flags {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
} // namespace key_flags

// The label of one key press, or nothing when it is no shortcut. keyCode is a physical key in the
// key-code table (the input layer maps evdev codes into it). Pure; any thread.
std::optional<std::string> keyStrokeLabel(std::uint16_t keyCode, std::uint64_t flags);

} // namespace velmo
