/*
 * Plain value records for what is laid on a take's timeline, each with a table that ties JSON keys
 * to members for json::readStrict and json::writeFields. A record comes in through fromJson, is
 * compared with == and goes out through toJson. Apart from Music, the records carry a Uuid, by
 * which the lane functions find and remove them, and either a start and end or, for Freeze, a
 * single time.
 */
#pragma once

// The records placed on a take's timeline. Every start, end and at is in source seconds;
// points and rectangles are fractions of the captured frame, y downwards. All read strictly.

#include "model/geometry.h"
#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/section_look.h"
#include "model/style_parts.h"
#include "model/uuid.h"

#include <optional>
#include <string>

namespace velmo {

// These enums stand outside the records so that their json::EnumTexts tables can be specialised
// before a record's field table needs them. Records then give them short aliases, such as
// Zoom::Pace for ZoomPace.
enum class ZoomPace { gentle, balanced, quick };
enum class MaskKind { blur, pixelate, solid, highlight };
enum class TextScreenLayout { center, left, quote };
enum class AnnotationKind { text, arrow, box, circle, highlight, image };
enum class AnnotationTint { red, yellow, blue, green, white, black };
enum class TextMotion { fade, rise, pop, slide, type };

// Pairs each pace with its text in JSON, so ZoomPace::quick is "quick". The texts are part of the
// saved format: changing one leaves existing edits with a word the table no longer knows. A new
// enumerator needs its own pair here, and the same goes for the tables below.
template <> struct json::EnumTexts<ZoomPace> {
    static constexpr std::array items = {std::pair{ZoomPace::gentle, "gentle"sv},
                                         std::pair{ZoomPace::balanced, "balanced"sv},
                                         std::pair{ZoomPace::quick, "quick"sv}};
};
template <> struct json::EnumTexts<MaskKind> {
    static constexpr std::array items = {
        std::pair{MaskKind::blur, "blur"sv}, std::pair{MaskKind::pixelate, "pixelate"sv},
        std::pair{MaskKind::solid, "solid"sv}, std::pair{MaskKind::highlight, "highlight"sv}};
};
template <> struct json::EnumTexts<TextScreenLayout> {
    static constexpr std::array items = {std::pair{TextScreenLayout::center, "center"sv},
                                         std::pair{TextScreenLayout::left, "left"sv},
                                         std::pair{TextScreenLayout::quote, "quote"sv}};
};
template <> struct json::EnumTexts<AnnotationKind> {
    static constexpr std::array items = {std::pair{AnnotationKind::text, "text"sv},
                                         std::pair{AnnotationKind::arrow, "arrow"sv},
                                         std::pair{AnnotationKind::box, "box"sv},
                                         std::pair{AnnotationKind::circle, "circle"sv},
                                         std::pair{AnnotationKind::highlight, "highlight"sv},
                                         std::pair{AnnotationKind::image, "image"sv}};
};
template <> struct json::EnumTexts<AnnotationTint> {
    static constexpr std::array items = {
        std::pair{AnnotationTint::red, "red"sv},     std::pair{AnnotationTint::yellow, "yellow"sv},
        std::pair{AnnotationTint::blue, "blue"sv},   std::pair{AnnotationTint::green, "green"sv},
        std::pair{AnnotationTint::white, "white"sv}, std::pair{AnnotationTint::black, "black"sv}};
};
// TextMotion has no alias in Annotation, which names it directly in its motion field.
template <> struct json::EnumTexts<TextMotion> {
    static constexpr std::array items = {
        std::pair{TextMotion::fade, "fade"sv}, std::pair{TextMotion::rise, "rise"sv},
        std::pair{TextMotion::pop, "pop"sv}, std::pair{TextMotion::slide, "slide"sv},
        std::pair{TextMotion::type, "type"sv}};
};

// A stretch during which the virtual camera moves in.
struct Zoom {
    using Pace = ZoomPace;

    // An absent pace and a stored balanced move alike, yet the two zooms are unequal under ==.
    std::optional<Pace> pace; // absent moves as balanced
    // A new record starts with a random id, so two default-built zooms differ even though their
    // other fields match. A copy keeps the id, and removeFromLane would then remove both the copy
    // and its source from a lane.
    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;
    double scale = 1;
    // When set, a fraction of the captured frame: y 0.25 lies a quarter of the way down.
    std::optional<Point> pinned; // absent: follow the focus track
    // Three states each for this and tilt: absent is kept apart from a stored false, both in ==
    // and as a value.
    std::optional<bool> spotlight;
    std::optional<bool> tilt;

    // The table of JSON keys and member pointers that reading and writing work from. A new member
    // must be added here to be saved and loaded; renaming a member is harmless as long as its key
    // text stays. The other records follow the same pattern.
    static constexpr auto fields() {
        return std::tuple{
            json::field("pace", &Zoom::pace),           json::field("id", &Zoom::id),
            json::field("start", &Zoom::start),         json::field("end", &Zoom::end),
            json::field("scale", &Zoom::scale),         json::field("pinned", &Zoom::pinned),
            json::field("spotlight", &Zoom::spotlight), json::field("tilt", &Zoom::tilt)};
    }
    static Zoom fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Zoom&) const = default;
};

// A source range left out of the finished video.
struct Cut {
    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;

    static constexpr auto fields() {
        return std::tuple{json::field("id", &Cut::id), json::field("start", &Cut::start),
                          json::field("end", &Cut::end)};
    }
    static Cut fromJson(const Json& j);
    Json toJson() const;
    // The id takes part in the comparison, so two cuts over the same range with different ids are
    // not equal.
    bool operator==(const Cut&) const = default;
};

// A source range played at its own rate: at rate 2, ten source seconds take five finished ones.
// Where speeds overlap, Edit::cutDip goes by the first in list order that covers the time.
struct Speed {
    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;
    // The stored rate, which need not be the one played: Edit::cutDip asks TimeMap::rate for that
    // instead of reading this field.
    double rate = 1;
    bool mute = false;

    static constexpr auto fields() {
        return std::tuple{json::field("id", &Speed::id), json::field("start", &Speed::start),
                          json::field("end", &Speed::end), json::field("rate", &Speed::rate),
                          json::field("mute", &Speed::mute)};
    }
    static Speed fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Speed&) const = default;
};

// One frame held still; duration is in finished seconds.
struct Freeze {
    Uuid id = Uuid::random();
    // The source moment of the held frame. A freeze takes up no source time, so itemRange reports
    // it as the empty range from at to at, and sortLane orders freezes by it.
    double at = 0;
    // Being in finished seconds, it must not be compared with or added to at, which is in source
    // seconds.
    double duration = 2;

    static constexpr auto fields() {
        return std::tuple{json::field("id", &Freeze::id), json::field("at", &Freeze::at),
                          json::field("duration", &Freeze::duration)};
    }
    static Freeze fromJson(const Json& j);
    // Limits the duration in place with boundedHold, which Music::bound also applies to its fade.
    void bound() { duration = boundedHold(duration); }
    Json toJson() const;
    bool operator==(const Freeze&) const = default;
};

// A rectangle of the frame that is covered or marked, in the way kind says, between start and end.
struct Mask {
    using Kind = MaskKind;

    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;
    Rect rect;
    Kind kind = Kind::blur;
    // An optional keeps "not set" apart from a chosen 0.5: both draw the same, but the masks
    // compare unequal.
    std::optional<double> strength; // absent draws as 0.5

    static constexpr auto fields() {
        return std::tuple{
            json::field("id", &Mask::id),     json::field("start", &Mask::start),
            json::field("end", &Mask::end),   json::field("rect", &Mask::rect),
            json::field("kind", &Mask::kind), json::field("strength", &Mask::strength)};
    }
    static Mask fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Mask&) const = default;
};

// A range with its own camera layout.
struct CamScene {
    Uuid id = Uuid::random();
    // Edit::cameraLayout eases over 0.3 s at each end inside the range, so the scene's layout
    // takes hold after start and lets go before end. Outside any scene the style's own layout
    // applies.
    double start = 0;
    double end = 0;
    CamStyle::Layout layout = CamStyle::Layout::bubble;

    static constexpr auto fields() {
        return std::tuple{json::field("id", &CamScene::id), json::field("start", &CamScene::start),
                          json::field("end", &CamScene::end),
                          json::field("layout", &CamScene::layout)};
    }
    static CamScene fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CamScene&) const = default;
};

// A full-frame headline.
struct TextScreen {
    using Layout = TextScreenLayout;

    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;
    std::string title;
    std::string subtitle;
    // The layout picks one of the TextScreenLayout arrangements and is saved as its text, for
    // example "quote".
    Layout layout = Layout::center;

    static constexpr auto fields() {
        return std::tuple{json::field("id", &TextScreen::id),
                          json::field("start", &TextScreen::start),
                          json::field("end", &TextScreen::end),
                          json::field("title", &TextScreen::title),
                          json::field("subtitle", &TextScreen::subtitle),
                          json::field("layout", &TextScreen::layout)};
    }
    static TextScreen fromJson(const Json& j);
    Json toJson() const;
    // Records that hold text directly compare through sameFields instead of a defaulted operator,
    // here and in SoundClip, Music and Annotation.
    bool operator==(const TextScreen& o) const { return sameFields(*this, o); }
};

// A range with its own look.
struct StyleSection {
    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;
    // Edit::styled copies these fields over the edit's style while the section is in force. The
    // change is not abrupt: Edit::styles cross-fades from 0.25 s before each boundary to 0.25 s
    // after it.
    SectionLook look;

    static constexpr auto fields() {
        return std::tuple{
            json::field("id", &StyleSection::id), json::field("start", &StyleSection::start),
            json::field("end", &StyleSection::end), json::field("look", &StyleSection::look)};
    }
    static StyleSection fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const StyleSection&) const = default;
};

// An audio file in the take folder, played from a source moment.
struct SoundClip {
    Uuid id = Uuid::random();
    // SoundClip::fromJson passes this through requireInsideTake; assigning the member directly
    // skips that check.
    std::string file; // inside the take folder
    std::string title;
    double start = 0;
    double end = 0;
    double volume = 1;

    static constexpr auto fields() {
        return std::tuple{
            json::field("id", &SoundClip::id),       json::field("file", &SoundClip::file),
            json::field("title", &SoundClip::title), json::field("start", &SoundClip::start),
            json::field("end", &SoundClip::end),     json::field("volume", &SoundClip::volume)};
    }
    static SoundClip fromJson(const Json& j);
    // Uses the same boundedGain as the music, so both volumes obey one limit.
    void bound() { volume = boundedGain(volume); }
    Json toJson() const;
    bool operator==(const SoundClip& o) const { return sameFields(*this, o); }
};

// The background music under the whole finished video.
struct Music {
    // Music has no id and no start or end, since it spans the whole video. It is therefore not a
    // lane, and the functions that look items up by id do not apply to it.
    std::string file; // inside the take folder
    std::string title;
    double volume = 1;
    double fade = 0; // finished seconds in and out

    static constexpr auto fields() {
        return std::tuple{json::field("file", &Music::file), json::field("title", &Music::title),
                          json::field("volume", &Music::volume), json::field("fade", &Music::fade)};
    }
    static Music fromJson(const Json& j);
    // Both values are replaced in place; title and file are left alone.
    void bound() {
        volume = boundedGain(volume);
        fade = boundedHold(fade);
    }
    Json toJson() const;
    bool operator==(const Music& o) const { return sameFields(*this, o); }
};

// A callout drawn over the screen picture.
struct Annotation {
    using Kind = AnnotationKind;
    using Tint = AnnotationTint;

    Uuid id = Uuid::random();
    double start = 0;
    double end = 0;
    Kind kind = Kind::text;
    // The order of the two points matters for an arrow: swapping them turns it round. For a box,
    // the swap names the same two corners.
    Point from; // the arrow's tail, else one corner
    Point to;   // the arrow's head, else the opposite corner
    std::string text;
    Tint tint = Tint::red;
    double size = 1;
    std::optional<std::string> path;  // absolute path of an image callout's picture
    // An optional, so an annotation with no chosen motion stays distinct from one that asks for
    // fade.
    std::optional<TextMotion> motion; // absent enters as fade

    static constexpr auto fields() {
        return std::tuple{
            json::field("id", &Annotation::id),        json::field("start", &Annotation::start),
            json::field("end", &Annotation::end),      json::field("kind", &Annotation::kind),
            json::field("from", &Annotation::from),    json::field("to", &Annotation::to),
            json::field("text", &Annotation::text),    json::field("tint", &Annotation::tint),
            json::field("size", &Annotation::size),    json::field("path", &Annotation::path),
            json::field("motion", &Annotation::motion)};
    }
    static Annotation fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Annotation& o) const { return sameFields(*this, o); }
};

} // namespace velmo
