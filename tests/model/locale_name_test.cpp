// Names of locale identifiers as the caption language picker and the transcription messages
// show them.

#include "model/locale_name.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(LocaleName, NamesInTheirOwnLanguageAndIdentifiersWithoutAName) {
    struct Case {
        std::string id;
        std::string own;
        bool named; // has a name in the current language
    } cases[] = {
        {"de_DE", "Deutsch (Deutschland)", true},
        {"de-DE", "Deutsch (Deutschland)", true},
        {"en_US", "English (United States)", true},
        {"C", "C", false},
        {"POSIX", "POSIX", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localeOwnName(c.id), c.own) << c.id;
        EXPECT_EQ(localeDisplayName(c.id).has_value(), c.named) << c.id;
    }
}

} // namespace
} // namespace velmo
