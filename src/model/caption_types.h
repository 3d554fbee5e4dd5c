/*
 * Carries speech from timed words to styled caption lines. A Transcript holds the words of a whole
 * take, a Caption holds one line with its own copy of the words it came from, and CaptionStyle
 * holds the look separately, so changing one leaves the others as they are. Each of these types
 * lists its stored members in fields(), which toJson and fromJson work from; the enums give their
 * stored spellings through EnumTexts, declared ahead of the style that uses them.
 */
#pragma once

// Timed words from transcription, caption lines and their look. Times are source seconds.
// Word, Transcript and Caption read strictly; CaptionStyle leniently.

#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/style_parts.h"
#include "model/uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct Word {
    double t = 0; // start
    double d = 0; // duration
    std::string text;

    // Pairs each stored key with its member. A member missing from this list is neither written
    // nor read, and renaming a key makes records stored under the old one fail the strict reading.
    static constexpr auto fields() {
        return std::tuple{json::field("t", &Word::t), json::field("d", &Word::d),
                          json::field("text", &Word::text)};
    }
    static Word fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Word& o) const { return sameFields(*this, o); }
};

// One transcription, stored as transcript.json in the take folder.
struct Transcript {
    std::string locale;
    std::vector<Word> words;

    static constexpr auto fields() {
        return std::tuple{json::field("locale", &Transcript::locale),
                          json::field("words", &Transcript::words)};
    }
    static Transcript fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Transcript& o) const { return sameFields(*this, o); }
};

// One caption line.
struct Caption {
    // A newly made caption already has its own id, while one read from JSON takes the stored id
    // and so keeps its identity across saving.
    Uuid id = Uuid::random();
    double start = 0;
    // Lines made by Captions::lines may end after their last word, which leaves time to read them.
    double end = 0;
    std::string text;
    // The entries are meant to stay in step with the space-separated words of the text; activeWord
    // checks this by count alone and gives nothing when the counts differ.
    std::optional<std::vector<Word>> words; // absent on lines typed by hand

    static constexpr auto fields() {
        return std::tuple{json::field("id", &Caption::id), json::field("start", &Caption::start),
                          json::field("end", &Caption::end), json::field("text", &Caption::text),
                          json::field("words", &Caption::words)};
    }
    static Caption fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Caption& o) const { return sameFields(*this, o); }

    // The index in `words` of the word being spoken at source time t: the last word started at
    // or before t. None when the line has no words, when the text was retyped into a different
    // number of space-separated words, or before the first word.
    std::optional<std::size_t> activeWord(double t) const;
};

enum class CaptionAlign { left, center, right };
enum class CaptionFace { system, rounded, serif, mono };
enum class CaptionMotion { none, fade, rise, pop };
enum class CaptionMark { colour, block, reveal };

// The stored text of each value. A new enum value needs a pair here, and changing a text cuts off
// the records already saved with it. A specialisation like this must come before the first use
// that would instantiate the template.
template <> struct json::EnumTexts<CaptionAlign> {
    static constexpr std::array items = {std::pair{CaptionAlign::left, "left"sv},
                                         std::pair{CaptionAlign::center, "center"sv},
                                         std::pair{CaptionAlign::right, "right"sv}};
};
template <> struct json::EnumTexts<CaptionFace> {
    static constexpr std::array items = {
        std::pair{CaptionFace::system, "system"sv}, std::pair{CaptionFace::rounded, "rounded"sv},
        std::pair{CaptionFace::serif, "serif"sv}, std::pair{CaptionFace::mono, "mono"sv}};
};
template <> struct json::EnumTexts<CaptionMotion> {
    static constexpr std::array items = {
        std::pair{CaptionMotion::none, "none"sv}, std::pair{CaptionMotion::fade, "fade"sv},
        std::pair{CaptionMotion::rise, "rise"sv}, std::pair{CaptionMotion::pop, "pop"sv}};
};
template <> struct json::EnumTexts<CaptionMark> {
    static constexpr std::array items = {std::pair{CaptionMark::colour, "colour"sv},
                                         std::pair{CaptionMark::block, "block"sv},
                                         std::pair{CaptionMark::reveal, "reveal"sv}};
};

// The defaults match the Classic preset in each field that preset sets, so applying Classic to a
// new style changes nothing.
struct CaptionStyle {
    using Align = CaptionAlign;
    using Face = CaptionFace;
    using Motion = CaptionMotion;
    using Mark = CaptionMark;

    bool show = true;
    double size = 1.0;
    bool top = false;
    bool boxed = true;
    bool upper = false;
    bool highlight = false; // mark the spoken word
    RGB ink{1, 1, 1};
    RGB accent{1, 0.84, 0.1};
    double boxOpacity = 0.66;
    Align align = Align::center;
    Face font = Face::system;
    bool bold = true;
    bool outline = false;
    Motion motion = Motion::rise;
    Mark mark = Mark::colour;

    // The lenient reading goes through this list too. A new setting needs a line here and a
    // sensible default above, since records saved before it have no value for it.
    static constexpr auto fields() {
        return std::tuple{json::field("show", &CaptionStyle::show),
                          json::field("size", &CaptionStyle::size),
                          json::field("top", &CaptionStyle::top),
                          json::field("boxed", &CaptionStyle::boxed),
                          json::field("upper", &CaptionStyle::upper),
                          json::field("highlight", &CaptionStyle::highlight),
                          json::field("ink", &CaptionStyle::ink),
                          json::field("accent", &CaptionStyle::accent),
                          json::field("boxOpacity", &CaptionStyle::boxOpacity),
                          json::field("align", &CaptionStyle::align),
                          json::field("font", &CaptionStyle::font),
                          json::field("bold", &CaptionStyle::bold),
                          json::field("outline", &CaptionStyle::outline),
                          json::field("motion", &CaptionStyle::motion),
                          json::field("mark", &CaptionStyle::mark)};
    }
    static CaptionStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CaptionStyle&) const = default;
};

} // namespace velmo
