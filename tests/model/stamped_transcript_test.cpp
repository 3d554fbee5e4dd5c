#include "model/stamped_transcript.h"
#include "model/unicode_text.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TimeMap mapOf(double duration, const std::vector<Cut>& cuts, double intro = 0) {
    return TimeMap(duration, cuts, {}, {}, intro, 0);
}

TEST(StampedTranscript, StampsKeptWordsOnTheFinishedTimeline) {
    std::vector<Word> words{{0.2, 0.3, "So"}, {0.6, 0.3, "today"}, {1.1, 0.3, "we"}};
    EXPECT_EQ(stampedTranscript(words, {}, mapOf(30, {})), "0:00: So 0:00: today 0:01: we");
    EXPECT_EQ(stampedTranscript({}, {}, mapOf(30, {})), "");

    // A cut of the first 10 s moves a word spoken at 12 s to 0:02; an intro card adds its length.
    std::vector<Cut> first{Cut{Uuid::random(), 0, 10}};
    std::vector<Word> late{{12, 0.4, "there"}, {75.5, 0.4, "later"}};
    EXPECT_EQ(stampedTranscript(late, first, mapOf(100, first)), "0:02: there 1:05: later");
    EXPECT_EQ(stampedTranscript(late, {}, mapOf(100, {}, 3)), "0:15: there 1:18: later");
}

TEST(StampedTranscript, CutsTestTheWordStartWithTheEndExcluded) {
    std::vector<Cut> cuts{Cut{Uuid::random(), 2, 4}};
    struct Case {
        double start;
        bool kept;
    } cases[] = {{1.99, true}, {2.0, false}, {3.0, false}, {3.99, false}, {4.0, true}};
    for (const auto& c : cases) {
        std::vector<Word> words{{c.start, 0.5, "w"}};
        EXPECT_EQ(!stampedTranscript(words, cuts, mapOf(10, cuts)).empty(), c.kept) << c.start;
    }
    // Starting inside a cut and reaching past its end still leaves the word out.
    std::vector<Word> straddling{{3.8, 1.0, "long"}};
    EXPECT_EQ(stampedTranscript(straddling, cuts, mapOf(10, cuts)), "");
}

TEST(StampedTranscript, DraftIsCutAtExactlyTheLimitInCharacters) {
    // "ébcd" with a decomposed é is 4 characters of 5 code points; with its stamp "0:00: " and
    // the joining space a word takes 11 characters.
    std::vector<Word> words(1200, Word{0, 0.1, "e\u0301bcd"});
    std::string full = stampedTranscript(words, {}, mapOf(30, {}));
    ASSERT_GT(text::graphemeCount(full), kDraftTranscriptLimit);
    std::string draft = draftTranscript(words, {}, mapOf(30, {}));
    EXPECT_EQ(text::graphemeCount(draft), kDraftTranscriptLimit);
    EXPECT_EQ(full.compare(0, draft.size(), draft), 0);
    // 8,000 = 727 words of 11 characters and 3 more: the draft ends inside a stamp.
    EXPECT_EQ(draft.substr(draft.size() - 5), "d 0:0");

    std::vector<Word> few{{0, 0.1, "short"}};
    EXPECT_EQ(draftTranscript(few, {}, mapOf(30, {})), "0:00: short");
}

TEST(UnicodeText, GraphemesCountAndPrefix) {
    EXPECT_EQ(text::graphemeCount(""), 0u);
    EXPECT_EQ(text::graphemeCount("abc"), 3u);
    EXPECT_EQ(text::graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(text::graphemeCount("\U0001F469\u200D\U0001F4BB!"), 2u); // a joined emoji and "!"
    EXPECT_EQ(text::graphemePrefix("e\u0301xyz", 2), "e\u0301x");
    EXPECT_EQ(text::graphemePrefix("abc", 0), "");
    EXPECT_EQ(text::graphemePrefix("abc", 5), "abc");
}

} // namespace
} // namespace velmo
