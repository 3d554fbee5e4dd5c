#include "model/unicode_text.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(UnicodeText, TrimCompareContain) {
    EXPECT_EQ(text::trimmed("  Demo \n\t"), "Demo");
    EXPECT_EQ(text::trimmed("\u00a0\u3000Demo take\u2028"), "Demo take");
    EXPECT_EQ(text::trimmed(" \n "), "");
    EXPECT_EQ(text::trimmed("a"), "a");

    EXPECT_TRUE(text::canonicallyEqual("Caf\u00e9", "Cafe\u0301"));
    EXPECT_FALSE(text::canonicallyEqual("Cafe", "Caf\u00e9"));
    EXPECT_FALSE(text::canonicallyEqual("demo", "Demo"));

    EXPECT_TRUE(text::containsIgnoringCase("Velmo 2026-12-13 at 15.48.36", "velmo 2026"));
    EXPECT_TRUE(text::containsIgnoringCase("Straße Demo", "STRASSE"));
    EXPECT_TRUE(text::containsIgnoringCase("CAF\u00c9", "cafe\u0301"));
    EXPECT_FALSE(text::containsIgnoringCase("Demo", "demos"));
}

} // namespace
} // namespace velmo
