/*
 * Turns timed words into caption lines, and caption lines into subtitle text. lines() trims and
 * measures the words, grows a line word by word until a limit or a natural break closes it, then
 * adjusts the ends so that lines stay readable without running into the next. cues() is the shared
 * step behind srt() and vtt(): it sorts the lines, maps them from source to finished time and
 * drops what is too short or empty, after which each format adds its own stamps and escaping.
 */
#include "model/captions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <string_view>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace velmo {

namespace {

constexpr int kAllowance = 14; // a line may run this far past maxChars to end a sentence
// Lengths a line must exceed before a sentence end or a comma may close it; the comma, a weaker
// break, asks for more.
constexpr std::size_t kSentenceBreak = 18;
constexpr std::size_t kClauseBreak = 24;
constexpr double kMinReading = 0.8;
constexpr double kTail = 0.2;
constexpr double kMinCue = 0.1;

// Counts extended grapheme clusters; falls back to code points when ICU has no break data.
class GraphemeCounter {
public:
    GraphemeCounter() {
        UErrorCode status = U_ZERO_ERROR;
        iterator_.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator_.reset();
    }

    // The first boundary is at 0, so each further next() passes one cluster: a letter with a
    // separate combining accent counts 1, where counting code points gives 2. An ICU failure on
    // the way ends in the fallback.
    std::size_t count(std::string_view text) {
        if (text.empty()) return 0;
        UErrorCode status = U_ZERO_ERROR;
        UText* ut =
            utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        std::size_t n = 0;
        if (iterator_ && U_SUCCESS(status)) {
            iterator_->setText(ut, status);
            if (U_SUCCESS(status)) {
                iterator_->first();
                while (iterator_->next() != icu::BreakIterator::DONE)
                    ++n;
            }
        }
        utext_close(ut);
        if (U_FAILURE(status) || !iterator_) n = codePoints(text);
        return n;
    }

private:
    static std::size_t codePoints(std::string_view text) {
        std::size_t n = 0;
        // Continuation bytes have the form 10xxxxxx, so skipping them counts one per code point:
        // the bytes C3 A9 count 1.
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) ++n;
        return n;
    }

    std::unique_ptr<icu::BreakIterator> iterator_;
};

// Trims blank characters (spaces, tabs and other horizontal space, not line breaks).
std::string trimBlanks(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    auto len = static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    int32_t begin = 0;
    while (begin < len) {
        int32_t next = begin;
        UChar32 c;
        // U8_NEXT moves next past a whole code point and gives a negative c for malformed bytes,
        // which stop the trimming and stay in the text.
        U8_NEXT(p, next, len, c);
        if (c < 0 || !u_isblank(c)) break;
        begin = next;
    }
    int32_t end = len;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, begin, prev, c);
        if (c < 0 || !u_isblank(c)) break;
        end = prev;
    }
    return std::string(
        s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool endsWith(const std::string& s, char c) {
    return !s.empty() && s.back() == c;
}
bool endsSentence(const std::string& s) {
    return endsWith(s, '.') || endsWith(s, '?') || endsWith(s, '!');
}
bool endsClause(const std::string& s) {
    return endsWith(s, ',');
}

struct CleanWord {
    Word word;
    std::size_t chars = 0;
};

// Line breaks become line feeds and empty lines are dropped: an empty line ends a subtitle cue.
std::string withoutEmptyLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find_first_of("\r\n", i);
        std::string_view line =
            text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (!line.empty()) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        if (j == std::string_view::npos) break;
        i = j + 1;
        if (text[j] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
    return out;
}

} // namespace

std::vector<Captions::Cue> Captions::cues(const std::vector<Caption>& captions,
                                          const TimeMap& map) {
    std::vector<const Caption*> order;
    order.reserve(captions.size());
    for (const auto& c : captions)
        order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const Caption* a, const Caption* b) { return a->start < b->start; });
    std::vector<Cue> out;
    for (const Caption* c : order) {
        Cue cue{map.output(c->start), map.output(c->end), withoutEmptyLines(c->text)};
        // Both tests come after mapping and cleaning: a 3 s line of which a cut leaves 0.05 s is
        // dropped, and so is one holding nothing but line breaks.
        if (cue.end - cue.start >= kMinCue && !cue.text.empty()) out.push_back(std::move(cue));
    }
    return out;
}

namespace {

std::string webStamp(double seconds) {
    std::string s = Captions::stamp(seconds);
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

// WebVTT cue text is markup: ampersands and angle brackets must be escaped, and the arrow may
// not appear at all.
std::string webText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Looks back in the input, not in the output, so the test for two hyphens is not disturbed by
    // escapes already added. A lone closing bracket stays as it is; after two hyphens it is
    // escaped, which breaks up the arrow.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && i >= 2 && text.substr(i - 2, 2) == "--")
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

std::vector<Caption> Captions::lines(const std::vector<Word>& words, int maxChars,
                                     double maxDuration, double pause) {
    GraphemeCounter graphemes;
    std::vector<CleanWord> w;
    w.reserve(words.size());
    for (const auto& word : words) {
        CleanWord cw{word, 0};
        cw.word.text = trimBlanks(word.text);
        // A blank word would count in the line's words but not as a piece of its text, and
        // activeWord would then reject the line.
        if (cw.word.text.empty()) continue;
        cw.chars = graphemes.count(cw.word.text);
        w.push_back(std::move(cw));
    }
    const std::size_t n = w.size();

    // sentenceFrom[i]: the first index at or after i whose word ends a sentence, or n.
    std::vector<std::size_t> sentenceFrom(n + 1, n);
    // Walks backwards so that each entry can reuse the one after it; the extra entry at n means no
    // sentence end follows.
    for (std::size_t i = n; i-- > 0;)
        sentenceFrom[i] = endsSentence(w[i].word.text) ? i : sentenceFrom[i + 1];

    std::vector<Caption> out;
    std::size_t lineBegin = 0, lineEnd = 0; // the current line is w[lineBegin, lineEnd)
    std::size_t length = 0;                 // its texts joined by single spaces, in characters

    auto close = [&] {
        if (lineBegin == lineEnd) return;
        Caption c; // a new id
        const Word& first = w[lineBegin].word;
        const Word& last = w[lineEnd - 1].word;
        c.start = first.t;
        c.end = last.t + last.d;
        std::vector<Word> lineWords;
        for (std::size_t k = lineBegin; k < lineEnd; ++k) {
            if (k > lineBegin) c.text += ' ';
            c.text += w[k].word.text;
            lineWords.push_back(w[k].word);
        }
        c.words = std::move(lineWords);
        out.push_back(std::move(c));
        lineBegin = lineEnd;
        length = 0;
    };

    const auto limit = static_cast<double>(maxChars);
    for (std::size_t i = 0; i < n; ++i) {
        // The tests need a line already begun, so a single word beyond the limits still forms a
        // line of its own.
        if (lineBegin != lineEnd) {
            const Word& first = w[lineBegin].word;
            const Word& last = w[lineEnd - 1].word;
            const Word& word = w[i].word;
            const auto L = static_cast<double>(length);
            bool tooLong = L + 1 + static_cast<double>(w[i].chars) > limit;
            if (tooLong) {
                // A word past the limit is kept if it or the word after it ends the sentence
                // within kAllowance: with limit 42 and length 38, a closing word of 5 characters
                // gives 44, which is over 42 but within 56.
                std::size_t s = sentenceFrom[i];
                if (s - i <= 1) {
                    // Starts at the number of spaces between these words, 0 or 1. When no sentence
                    // end follows, s can be n, so the loop is held to the last word.
                    double reach = static_cast<double>(s - i);
                    for (std::size_t k = i; k <= std::min(s, n - 1); ++k)
                        reach += static_cast<double>(w[k].chars);
                    if (L + 1 + reach <= limit + kAllowance) tooLong = false;
                }
            }
            bool gap = word.t - (last.t + last.d) > pause;
            bool sentence = endsSentence(last.text) && length > kSentenceBreak;
            bool clause = endsClause(last.text) && length > kClauseBreak;
            // Measured with the new word included, so the line closes before it would run over.
            bool overTime = (word.t + word.d) - first.t > maxDuration;
            if (tooLong || gap || sentence || clause || overTime) close();
        }
        length += (lineBegin == lineEnd ? 0 : 1) + w[i].chars;
        lineEnd = i + 1;
    }
    close();

    for (std::size_t k = 0; k < out.size(); ++k) {
        double next =
            k + 1 < out.size() ? out[k + 1].start : std::numeric_limits<double>::infinity();
        // A line from 2.0 to 2.3 is raised to 2.8 and gets its tail to 3.0; if the next line
        // starts at 2.6, it ends at 2.6 instead.
        out[k].end = std::min(std::max(out[k].end, out[k].start + kMinReading) + kTail, next);
    }
    return out;
}

std::string Captions::stamp(double seconds) {
    // Up to 10^15 ms fits in int64 with room to spare; no subtitle runs anywhere near that.
    constexpr double kMaxMs = 1e15;
    // Rounding comes before splitting, so 1.9996 s carries over to 00:00:02,000 and cannot give
    // 1000 milliseconds.
    double ms = std::round(seconds * 1000.0); // halves away from zero
    // Written as a negated test so that NaN is caught too.
    if (!(ms > 0)) ms = 0;
    ms = std::min(ms, kMaxMs);
    auto total = static_cast<int64_t>(ms);
    int64_t hours = total / 3600000;
    int64_t minutes = total / 60000 - hours * 60;
    int64_t secs = total / 1000 - (total / 60000) * 60;
    int64_t millis = total % 1000;
    return fmt::format("{:02}:{:02}:{:02},{:03}", hours, minutes, secs, millis);
}

std::string Captions::srt(const std::vector<Caption>& captions, const TimeMap& map) {
    std::string out;
    // Counts the cues kept, not the captions, so dropped lines leave no gaps in the numbering.
    std::size_t number = 0;
    for (const Cue& cue : cues(captions, map))
        out += fmt::format("{}\n{} --> {}\n{}\n\n", ++number, stamp(cue.start), stamp(cue.end),
                           cue.text);
    return out;
}

std::string Captions::vtt(const std::vector<Caption>& captions, const TimeMap& map) {
    std::string out = "WEBVTT\n\n";
    for (const Cue& cue : cues(captions, map))
        out += fmt::format("{} --> {}\n{}\n\n", webStamp(cue.start), webStamp(cue.end),
                           webText(cue.text));
    return out;
}

} // namespace velmo
