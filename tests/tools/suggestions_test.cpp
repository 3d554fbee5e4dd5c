/*
 * Checks which cuts are suggested for a list of timed words, and how a suggestion forms its
 * identity and compares. A word is given as start, length and text, a suggestion as start, end and
 * reason.
 */
#include "tools/production_tools.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Suggestions = std::vector<EditSuggestion>;

// A pause counts only when the gap between words is longer than 1.2 s, and the cut leaves 0.15 s
// at either side: words ending at 0.5 and starting at 1.8 give 0.65 to 1.65. Words are taken by
// start time, whatever their order in the list.
TEST(Suggestions, PausesAndFillers) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        Suggestions expected;
    };
    const Case cases[] = {
        {"no words", {}, {}},
        {"one word", {{0, 0.5, "hello"}}, {}},
        {"gap of exactly 1.2 s", {{0, 0.5, "a"}, {1.7, 0.3, "b"}}, {}},
        {"gap of 1.3 s", {{0, 0.5, "a"}, {1.8, 0.3, "b"}}, {{0.65, 1.65, "Long pause"}}},
        {"out of order", {{1.8, 0.3, "b"}, {0, 0.5, "a"}}, {{0.65, 1.65, "Long pause"}}},
        {"overlapping words", {{0, 2, "a"}, {1, 0.5, "b"}}, {}},
        {"fillers keep their spelling",
         {{1, 0.2, "UM."}, {2, 0.2, "Uh,"}, {3, 0.2, "erm!"}},
         {{1, 1.2, "Possible filler: UM."},
          {2, 2.2, "Possible filler: Uh,"},
          {3, 3.2, "Possible filler: erm!"}}},
        {"not fillers", {{1, 0.2, "umm"}, {2, 0.2, "hmm"}, {3, 0.2, " um"}, {4, 0.2, "uhm"}}, {}},
        {"pauses and fillers ordered by start",
         {{0, 0.5, "so"}, {5, 0.3, "um"}, {2.0, 0.5, "well"}, {2.65, 0.2, "uh"}},
         {{0.65, 1.85, "Long pause"},
          {2.65, 2.85, "Possible filler: uh"},
          {3.0, 4.85, "Long pause"},
          {5, 5.3, "Possible filler: um"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Suggestions got = ProductionTools::suggestions(c.words);
        // Stops here on a wrong count, as the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-9);
            EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-9);
            EXPECT_EQ(got[i].reason, c.expected[i].reason);
        }
    }
}

TEST(Suggestions, PauseAndFillerWithEqualStartsKeepThePauseFirst) {
    // A filler with a negative length ends 0.15 s before its own start, so the pause after it
    // starts exactly where the filler does.
    const Suggestions got = ProductionTools::suggestions({{2.0, 0.2, "b"}, {0.5, -0.15, "um"}});
    ASSERT_EQ(got.size(), 2u);
    // Exact equality is needed: 0.5 - 0.15 + 0.15 must meet 0.5, or the order of equal starts
    // wouldn't be tested.
    ASSERT_EQ(got[0].start, got[1].start);
    EXPECT_EQ(got[0].reason, "Long pause");
    EXPECT_EQ(got[1].reason, "Possible filler: um");
}

TEST(Suggestions, Identity) {
    // Numbers in an identity keep enough digits to tell close values apart, and whole ones keep
    // their ".0".
    const struct {
        EditSuggestion s;
        const char* id;
    } cases[] = {
        {{12.35, 13.9, "Long pause"}, "12.35-13.9-Long pause"},
        {{4, 5, "Possible filler: Um,"}, "4.0-5.0-Possible filler: Um,"},
        {{0.1 + 0.2, 1e-7, "Long pause"}, "0.30000000000000004-1e-07-Long pause"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.s.id(), c.id);
    EXPECT_EQ((EditSuggestion{1, 2, "Long pause"}), (EditSuggestion{1, 2, "Long pause"}));
    EXPECT_NE((EditSuggestion{1, 2, "Long pause"}), (EditSuggestion{1, 2.5, "Long pause"}));
}

} // namespace
} // namespace velmo
