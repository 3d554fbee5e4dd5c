/*
 * Translates evdev key codes by searching a fixed table of pairs, and X11 modifier masks by
 * testing bits one at a time. Both functions keep no state, so any thread may call them.
 */
#include "platform/x11/x11_key_map.h"

#include "model/key_stroke_label.h"

#include <array>
#include <utility>

namespace velmo::x11 {

namespace {

// evdev code → the labels' key code (positions of an ANSI keyboard).
constexpr std::array<std::pair<int, std::uint16_t>, 70> kKeys = {{
    {30, 0},  {31, 1},    {32, 2},    {33, 3},    {35, 4},    {34, 5},    {44, 6},    {45, 7},
    {46, 8},  {47, 9},    {48, 11},   {16, 12},   {17, 13},   {18, 14},   {19, 15},   {21, 16},
    {20, 17}, {2, 18},    {3, 19},    {4, 20},    {5, 21},    {7, 22},    {6, 23},    {13, 24},
    {10, 25}, {8, 26},    {12, 27},   {9, 28},    {11, 29},   {27, 30},   {24, 31},   {22, 32},
    {26, 33}, {23, 34},   {25, 35},   {28, 36},   {38, 37},   {36, 38},   {40, 39},   {37, 40},
    {39, 41}, {43, 42},   {51, 43},   {53, 44},   {49, 45},   {50, 46},   {52, 47},   {15, 48},
    {57, 49}, {41, 50},   {14, 51},   {1, 53},    {105, 123}, {106, 124}, {108, 125}, {103, 126},
    {96, 76}, {111, 117}, {102, 115}, {107, 119}, {104, 116}, {109, 121}, {59, 122},  {60, 120},
    {61, 99}, {62, 118},  {63, 96},   {64, 97},   {65, 98},   {66, 100},
}};

} // namespace

// Not found is an empty optional rather than 0, since 0 is a valid result: evdev 30 maps to it.
std::optional<std::uint16_t> labelKeyCode(int evdevCode) {
    for (auto [evdev, code] : kKeys)
        if (evdev == evdevCode) return code;
    return std::nullopt;
}

// Bits without a label flag are ignored: 0x15 gives shift and control, and its 0x10 adds nothing.
std::uint64_t labelFlags(std::uint16_t mask) {
    std::uint64_t flags = 0;
    if (mask & 0x01) flags |= key_flags::shift;   // ShiftMask
    if (mask & 0x04) flags |= key_flags::control; // ControlMask
    if (mask & 0x08) flags |= key_flags::option;  // Mod1Mask
    if (mask & 0x40) flags |= key_flags::command; // Mod4Mask
    return flags;
}

} // namespace velmo::x11
