/*
 * Checks the path from timed words to subtitle files. Words are grouped into caption lines by
 * length, punctuation, pauses and duration; captions then pass through a TimeMap to become cues,
 * which are written as SubRip or WebVTT. Most helpers build words of exact length and timing, so
 * that a test can reach one limit without touching the others. The tests share only `plain`, a
 * constant map.
 */
#include "model/captions.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace velmo {
namespace {

Word word(double t, double d, std::string text) {
    return Word{t, d, std::move(text)};
}

// Words of the given texts, 0.2 s each, back to back from `from`.
std::vector<Word> run(const std::vector<std::string>& texts, double from = 0) {
    // With no gaps between words, the pause rule cannot interfere. The longest list in the Breaks
    // table has seven words, 1.4 s, which also stays below the 4 s limit.
    std::vector<Word> out;
    for (const auto& text : texts) {
        out.push_back(word(from, 0.2, text));
        from += 0.2;
    }
    return out;
}

// A word of n letters.
std::string letters(std::size_t n) {
    return std::string(n, 'a');
}

// Reduces the lines to their text, since ids and times would get in the way of comparing.
std::vector<std::string> texts(const std::vector<Caption>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.text);
    return out;
}

Caption caption(double start, double end, std::string text) {
    Caption c;
    c.start = start;
    c.end = end;
    c.text = std::move(text);
    return c;
}

// A recording of 100 s without cuts, so captions keep their own times.
const TimeMap plain(100, {}, {}, {}, 0, 0);

// The limit is 42 characters, and blanks between words count.
TEST(CaptionLines, Breaks) {
    // A 40-character line of four words.
    const std::vector<std::string> forty{letters(10), letters(9), letters(9), letters(9)};
    // Appends words to the full 40-character line, so that even a two-letter word passes the limit
    // (40 + 1 + 2 = 43).
    auto with = [&](std::vector<std::string> tail) {
        auto all = forty;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const std::string line40 = letters(10) + " " + letters(9) + " " + letters(9) + " " + letters(9);
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::string> lines;
    };
    // A sentence end closes a line of 14 + 1 + 15 = 30 characters but not one of 16. A comma
    // closes at 26 but not at exactly 24. A line may exceed 42 to finish a sentence: "ab abcde?"
    // brings it to 50. The very last word may also join, giving 44, but without an end in reach
    // the line breaks before "ab".
    const Case cases[] = {
        {"nothing", {}, {}},
        {"only blanks", {" ", "\t", ""}, {}},
        {"trimmed words", {"  Hello\t", "world "}, {"Hello world"}},
        {"long sentence end closes",
         {letters(14), letters(14) + ".", "next"},
         {letters(14) + " " + letters(14) + ".", "next"}},
        {"short sentence continues",
         {letters(7), letters(7) + ".", "next"},
         {letters(7) + " " + letters(7) + ". next"}},
        {"clause past 24 closes",
         {letters(12), letters(12) + ",", "next"},
         {letters(12) + " " + letters(12) + ",", "next"}},
        {"clause within 24 continues",
         {letters(11), letters(11) + ",", "next"},
         {letters(11) + " " + letters(11) + ", next"}},
        {"quote is no sentence end",
         {letters(14), letters(14) + ".\"", "next"},
         {letters(14) + " " + letters(14) + ".\" next"}},
        {"sentence end within reach joins", with({"abc.", "more"}), {line40 + " abc.", "more"}},
        {"two words to the question", with({"ab", "abcde?"}), {line40 + " ab abcde?"}},
        {"no sentence end in reach", with({"ab", "cd", "ef"}), {line40, "ab cd ef"}},
        {"last word joins", with({"abc"}), {line40 + " abc"}},
        {"reaching maxChars exactly",
         {letters(20), letters(21)},
         {letters(20) + " " + letters(21)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(Captions::lines(run(c.words), 42, 4, 0.7)), c.lines);
    }
}

TEST(CaptionLines, CountsGraphemesNotBytes) {
    // "é" as e + combining accent, a flag and a family emoji each count as one character.
    const std::string e = "e\xCC\x81";
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // Each round adds two characters in 11 bytes, so w20 is 20 characters but 110 bytes.
    std::string w20;
    for (int i = 0; i < 10; ++i)
        w20 += e + flag;
    std::string w21 = w20 + family;
    // 20 + 1 + 21 = 42 characters: one line, although far more bytes.
    EXPECT_EQ(Captions::lines(run({w20, w21}), 42, 4, 0.7).size(), 1u);
    // One more letter makes 20 + 1 + 22 = 43, which must break. The "z" is needed because a last
    // word may join a line that is already full.
    EXPECT_EQ(Captions::lines(run({w20, w21 + "x", "z"}), 42, 4, 0.7).size(), 2u);
}

TEST(CaptionLines, PausesAndDuration) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        double pause;
        std::size_t lines;
    };
    // Both limits must be exceeded, not just reached: a gap of 0.5 s with a pause of 0.5 and a
    // line of exactly 4 s stay whole. In the two-line rows "b" is the last word, so the allowance
    // for a last word does not override a pause or the duration.
    const Case cases[] = {
        {"gap over pause", {word(0, 0.2, "a"), word(1.0, 0.2, "b")}, 0.7, 2},
        {"gap equal to pause", {word(0.5, 0.5, "a"), word(1.5, 0.2, "b")}, 0.5, 1},
        {"exactly maxDuration", {word(0, 1, "a"), word(1, 3, "b")}, 0.7, 1},
        {"over maxDuration", {word(0, 1, "a"), word(1, 3.01, "b")}, 0.7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Captions::lines(c.words, 42, 4, c.pause).size(), c.lines);
    }
}

TEST(CaptionLines, TimesAndWords) {
    auto one = Captions::lines({word(10, 0.3, " hi ")}, 42, 4, 0.7);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].start, 10);
    // The word ends at 10.3, but a line stays up for at least one second. The word's own timing is
    // kept, and only its text is trimmed.
    EXPECT_DOUBLE_EQ(one[0].end, 11);
    ASSERT_TRUE(one[0].words);
    EXPECT_EQ(*one[0].words, (std::vector<Word>{word(10, 0.3, "hi")}));

    // The second word would stretch the line to 0.9 s, past the limit of 0.3, so it starts a new
    // one. The first line's full second is then cut short at 10.6, where the next begins, which
    // keeps captions from overlapping.
    auto two = Captions::lines({word(10, 0.3, "hi"), word(10.6, 0.3, "there")}, 42, 0.3, 0.7);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].end, 10.6);
    EXPECT_DOUBLE_EQ(two[1].end, 11.6);
    EXPECT_NE(two[0].id, two[1].id);
}

TEST(CaptionStamp, Table) {
    struct Case {
        double t;
        const char* text;
    };
    // Rounding to milliseconds comes before splitting into fields; otherwise 59.9996 would give 60
    // in the seconds place instead of carrying into the minute. Half a millisecond rounds up,
    // hours grow past two digits, and negative or NaN times read as zero.
    const Case cases[] = {
        {3725.5004, "01:02:05,500"}, {0.0005, "00:00:00,001"},
        {360000, "100:00:00,000"},   {86400 + 61.25, "24:01:01,250"},
        {0, "00:00:00,000"},         {59.9996, "00:01:00,000"},
        {-3, "00:00:00,000"},        {std::nan(""), "00:00:00,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Captions::stamp(c.t), c.text) << c.t;
}

TEST(Subtitles, OneCaption) {
    std::vector<Caption> one{caption(1, 2.5, "Hello")};
    // SubRip numbers its cues and puts a comma before the milliseconds; WebVTT uses a point and
    // needs its header even when there are no cues.
    EXPECT_EQ(Captions::srt(one, plain), "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n");
    EXPECT_EQ(Captions::vtt(one, plain), "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n");
    EXPECT_EQ(Captions::srt({}, plain), "");
    EXPECT_EQ(Captions::vtt({}, plain), "WEBVTT\n\n");
}

TEST(Subtitles, CuesSortedFilteredAndNumberedWithoutGaps) {
    // The cut removes ten seconds, so whatever comes after 20 moves back by 10.
    TimeMap map(100, {Cut{Uuid::random(), 10, 20}}, {}, {}, 0, 0);
    std::vector<Caption> captions{
        caption(30, 31, "third"),                         // lands at 20...21
        caption(12, 18, "in the cut"),                    // length 0 after mapping
        caption(1, 2, "first"),        caption(5, 6, ""), // no text
        caption(8, 12, "overlapping"),                    // shortened to 8...10
        caption(40, 40.05, "short"),                      // under 0.1 s
        caption(50, 51, "   "),                           // spaces still make a cue
    };
    auto cues = Captions::cues(captions, map);
    // Numbers are given after sorting and dropping, which is why the four cues left count from 1
    // to 4.
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues[1], (Captions::Cue{8, 10, "overlapping"}));
    EXPECT_EQ(Captions::srt(captions, map), "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                                            "2\n00:00:08,000 --> 00:00:10,000\noverlapping\n\n"
                                            "3\n00:00:20,000 --> 00:00:21,000\nthird\n\n"
                                            "4\n00:00:40,000 --> 00:00:41,000\n   \n\n");
}

TEST(Subtitles, TextStaysWellFormed) {
    std::vector<Caption> captions{caption(1, 2, "one\n\ntwo\r\nthree\n"), caption(3, 4, "\n\n")};
    // A blank line ends a cue in both formats, so empty lines inside the text are removed and CRLF
    // becomes a plain line break. The second caption has nothing left and makes no cue.
    EXPECT_EQ(Captions::srt(captions, plain),
              "1\n00:00:01,000 --> 00:00:02,000\none\ntwo\nthree\n\n");
    std::vector<Caption> markup{caption(1, 2, "a <b> & c --> d")};
    // The ampersand, the opening bracket and the arrow are escaped, because WebVTT would read them
    // as markup or timing. A lone > stays as it is.
    EXPECT_EQ(Captions::vtt(markup, plain),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na &lt;b> &amp; c --&gt; d\n\n");
    // SubRip has no markup to protect; its text is written as it stands.
    EXPECT_EQ(Captions::srt(markup, plain),
              "1\n00:00:01,000 --> 00:00:02,000\na <b> & c --> d\n\n");
}

} // namespace
} // namespace velmo
