/*
 * Runs keyStrokeLabel over a table of key codes and modifier flags, then counts the labels over
 * the whole 16-bit range of codes.
 */
#include "model/key_stroke_label.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace key_flags;

TEST(KeyStrokeLabel, ShortcutsAndOrdinaryTyping) {
    // These bits may come along with a key press and must not change its label.
    constexpr std::uint64_t capsLock = 0x10000;
    constexpr std::uint64_t function = 0x800000;
    struct Case {
        std::uint16_t code;
        std::uint64_t flags;
        const char* label; // nullptr: no label
    };
    // Modifiers are written as control, option, shift, command, whatever the order in which the
    // flags are joined. Shift or option alone gives no label, since that is ordinary typing.
    const Case cases[] = {
        {15, shift | command, "⇧⌘R"},
        {15, command, "⌘R"},
        {49, control | option, "⌃⌥Space"},
        {126, command | shift | option | control, "⌃⌥⇧⌘↑"},
        {0, shift, nullptr},
        {0, option, nullptr},
        {0, 0, nullptr},
        {43, command, nullptr}, // comma has no name
        {10, command, nullptr},
        {24, command, "⌘+"},
        {8, command | capsLock, "⌘C"},
        {8, control | function | 0xff, "⌃C"},
        {36, control, "⌃Return"},
        {53, command, "⌘Esc"},
        {51, control | shift, "⌃⇧Delete"},
        {123, command, "⌘←"},
        {29, command, "⌘0"},
        {127, command, nullptr},
    };
    for (const auto& c : cases) {
        auto label = keyStrokeLabel(c.code, c.flags);
        if (c.label) {
            ASSERT_TRUE(label) << c.code;
            EXPECT_EQ(*label, c.label) << c.code;
        } else {
            EXPECT_FALSE(label) << c.code << " " << label.value_or("");
        }
    }
}

TEST(KeyStrokeLabel, EveryNamedKeyHasALabel) {
    int named = 0;
    // An int counter, because a 16-bit one would wrap to 0 and never reach the end.
    for (int code = 0; code < 65536; ++code)
        if (keyStrokeLabel(std::uint16_t(code), command)) ++named;
    // Naming a further key, or dropping one, changes this count.
    EXPECT_EQ(named, 49);
}

} // namespace
} // namespace velmo
