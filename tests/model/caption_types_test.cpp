/*
 * Checks which word of a caption is lit at a given time, and how captions, transcripts and caption
 * styles are stored as JSON. Captions and transcripts are strict, so a missing key is a
 * DecodeError, while a style fills in defaults for whatever it cannot use.
 */
#include "model/caption_types.h"
#include "model/json.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(Caption, ActiveWord) {
    const std::vector<Word> two = {{1.0, 0.4, "Hello"}, {2.0, 0.5, "there"}};
    struct Case {
        std::string text;
        std::optional<std::vector<Word>> words;
        double at;
        std::optional<std::size_t> active;
    };
    // The active word is the last one that has started, and it stays active through the gap after
    // it: at 1.5 s "Hello" has ended at 1.4 but is still index 0. The text must split into as many
    // words as there are timings, so three words against two timings give none. Extra blanks do
    // not count as words.
    const std::vector<Case> cases = {
        {"Hello  there", two, 1.5, 0},
        {"Hello  there", two, 2.0, 1},
        {" Hello there ", two, 99, 1},
        {"Hello  there", two, 0.5, std::nullopt},
        {"Hello there again", two, 2.5, std::nullopt},
        {"", std::vector<Word>{}, 1, std::nullopt},
        {"Hello there", std::nullopt, 1.5, std::nullopt},
    };
    for (const auto& c : cases) {
        Caption line{.start = 0, .end = 5, .text = c.text, .words = c.words};
        EXPECT_EQ(line.activeWord(c.at), c.active) << c.text << " @ " << c.at;
    }
}

TEST(Caption, WordsKeyOnlyWhenPresent) {
    Caption hand{.start = 1, .end = 2, .text = "typed"};
    EXPECT_EQ(test::keysOf(hand.toJson()),
              (std::vector<std::string>{"id", "start", "end", "text"}));
    Caption built = hand;
    // An empty list is not the same as no list: it is written as [] and makes the captions
    // unequal, although both have the same id.
    built.words = std::vector<Word>{};
    EXPECT_EQ(built.toJson()["words"], Json::array());
    EXPECT_NE(hand, built);
    EXPECT_EQ(json::decode<Caption>(json::encodeRecord(built)), built);
    // The record has no "end".
    EXPECT_THROW(json::decode<Caption>(R"({"id":")" + test::kId1 + R"(","start":1,"text":"a"})"),
                 DecodeError);
    Transcript t{"en_US", {{0.5, 0.25, "Hi,"}}};
    EXPECT_EQ(json::encodeRecord(t),
              R"({"locale":"en_US","words":[{"t":0.5,"d":0.25,"text":"Hi,"}]})");
    EXPECT_EQ(json::decode<Transcript>(json::encodeRecord(t)), t);
    // The word has no text, and one bad word fails the whole transcript.
    EXPECT_THROW(json::decode<Transcript>(R"({"locale":"en","words":[{"t":0,"d":1}]})"),
                 DecodeError);
}

TEST(CaptionStyle, LenientDefaults) {
    CaptionStyle d;
    EXPECT_EQ(json::decode<CaptionStyle>("{}"), d);
    EXPECT_EQ(json::encodeRecord(d),
              R"({"show":true,"size":1,"top":false,"boxed":true,"upper":false,"highlight":false,)"
              R"("ink":{"r":1,"g":1,"b":1},"accent":{"r":1,"g":0.84,"b":0.1},"boxOpacity":0.66,)"
              R"("align":"center","font":"system","bold":true,"outline":false,"motion":"rise",)"
              R"("mark":"colour"})");
    // An unknown align falls back to center without affecting the valid keys beside it. Only
    // something that is not an object, like the array below, is refused.
    CaptionStyle s = json::decode<CaptionStyle>(R"({"align":"justify","size":2,"mark":"block"})");
    EXPECT_EQ(s.size, 2);
    EXPECT_EQ(s.align, CaptionStyle::Align::center);
    EXPECT_EQ(s.mark, CaptionStyle::Mark::block);
    EXPECT_THROW(json::decode<CaptionStyle>("[]"), DecodeError);
}

} // namespace
} // namespace velmo
