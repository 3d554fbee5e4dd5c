/*
 * Checks the text helpers on input beyond ASCII: trimming, comparing, searching, and making text
 * fit to display.
 */
#include "model/unicode_text.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(UnicodeText, TrimCompareContain) {
    EXPECT_EQ(text::trimmed("  Demo \n\t"), "Demo");
    // Trimming covers Unicode white space too: no-break space, ideographic space and line
    // separator. The inner space stays.
    EXPECT_EQ(text::trimmed("\u00a0\u3000Demo take\u2028"), "Demo take");
    EXPECT_EQ(text::trimmed(" \n "), "");
    EXPECT_EQ(text::trimmed("a"), "a");

    // A precomposed é equals e followed by a combining accent, but case and a missing accent still
    // count.
    EXPECT_TRUE(text::canonicallyEqual("Caf\u00e9", "Cafe\u0301"));
    EXPECT_FALSE(text::canonicallyEqual("Cafe", "Caf\u00e9"));
    EXPECT_FALSE(text::canonicallyEqual("demo", "Demo"));

    EXPECT_TRUE(text::containsIgnoringCase("Velmo 2026-12-13 at 15.48.36", "velmo 2026"));
    // Needs full case folding, where ß becomes ss; mapping one character to one character would
    // not match.
    EXPECT_TRUE(text::containsIgnoringCase("Straße Demo", "STRASSE"));
    EXPECT_TRUE(text::containsIgnoringCase("CAF\u00c9", "cafe\u0301"));
    EXPECT_FALSE(text::containsIgnoringCase("Demo", "demos"));
}

// What a terminal or a label would act on shows as U+FFFD; everything else stays as it is.
TEST(UnicodeText, PrintableShowsControlsAndDirectionMarks) {
    const std::string shown = "\uFFFD";
    // Each offending character, or invalid byte, becomes one U+FFFD. The zero-width joiner inside
    // the emoji and the Hebrew letters must pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"Demo \u202Egpj.mp4", "Demo " + shown + "gpj.mp4"},
        {"\u2067x\u2069\u200E\u061C", shown + "x" + shown + shown + shown},
        {"a\u2028b\x1b[2J\x7f", "a" + shown + "b" + shown + "[2J" + shown},
        {"caf\u00e9 \U0001F469\u200D\U0001F4BB \u05E9\u05DC\u05D5\u05DD",
         "caf\u00e9 \U0001F469\u200D\U0001F4BB \u05E9\u05DC\u05D5\u05DD"},
        {"bad \xff byte", "bad " + shown + " byte"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(text::printable(in), out) << in;
    // Here the marks are removed, not replaced.
    EXPECT_EQ(text::withoutDirectionControls("\u202Eab\u2066c\u2069"), "abc");
    EXPECT_EQ(text::withPlainSpaces("3:48\u202FPM\u00A0x"), "3:48 PM x");
}

} // namespace
} // namespace velmo
