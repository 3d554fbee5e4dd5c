#pragma once

// What was captured in a take: length, frame size, pointer, clicks, screen activity, keystrokes,
// camera and sound-track labels. Built by the recording engine, read everywhere, never edited.
// Times are take-clock seconds; positions are fractions of the captured area, y downwards.

#include "model/geometry.h"
#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/style_parts.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct CursorSample {
    double t = 0;
    double x = 0; // not clamped: a pointer outside the area stays in the list
    double y = 0;
    std::optional<int> s; // index into cursorShapes, in force from this sample on

    static constexpr auto fields() {
        return std::tuple{json::field("t", &CursorSample::t), json::field("x", &CursorSample::x),
                          json::field("y", &CursorSample::y), json::field("s", &CursorSample::s)};
    }
    static CursorSample fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CursorSample&) const = default;
};

struct Click {
    double t = 0;
    double x = 0;
    double y = 0;

    static constexpr auto fields() {
        return std::tuple{json::field("t", &Click::t), json::field("x", &Click::x),
                          json::field("y", &Click::y)};
    }
    static Click fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Click&) const = default;
};

// The box around the screen regions that changed since the previous entry.
struct Activity {
    double t = 0;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double a = 0; // summed changed area as a share of the frame

    static constexpr auto fields() {
        return std::tuple{json::field("t", &Activity::t),   json::field("x0", &Activity::x0),
                          json::field("y0", &Activity::y0), json::field("x1", &Activity::x1),
                          json::field("y1", &Activity::y1), json::field("a", &Activity::a)};
    }
    static Activity fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Activity&) const = default;
};

struct CursorShape {
    std::string file; // "cursors/<n>.png", inside the take folder
    double hotX = 0;  // points from the picture's top-left corner
    double hotY = 0;
    double w = 0;
    double h = 0;

    static constexpr auto fields() {
        return std::tuple{json::field("file", &CursorShape::file),
                          json::field("hotX", &CursorShape::hotX),
                          json::field("hotY", &CursorShape::hotY),
                          json::field("w", &CursorShape::w), json::field("h", &CursorShape::h)};
    }
    static CursorShape fromJson(const Json& j); // the file must lie inside the take
    Json toJson() const;
    bool operator==(const CursorShape& o) const { return sameFields(*this, o); }
};

struct KeyStroke {
    double t = 0;
    std::string label;

    static constexpr auto fields() {
        return std::tuple{json::field("t", &KeyStroke::t), json::field("label", &KeyStroke::label)};
    }
    static KeyStroke fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const KeyStroke& o) const { return sameFields(*this, o); }
};

struct Recording {
    double duration = 0;
    Size pixelSize;
    std::vector<CursorSample> cursor;
    std::vector<Click> clicks;
    std::vector<Activity> activity;
    std::optional<Insets> osInsets; // menu bar and dock of a whole-display take
    bool hasCamera = false;
    double cameraOffset = 0; // camera.mov's first sample on the take clock
    std::optional<Size> pointSize;
    std::optional<bool> cursorRendered;
    std::optional<std::vector<CursorShape>> cursorShapes;
    std::optional<std::vector<KeyStroke>> keystrokes;
    std::optional<std::vector<std::string>> audioTracks;
    std::optional<bool> still;
    // The share of its display the captured frame covers, when less than all of it (a window or
    // an area): a change of the whole frame is then no whole-screen change.
    std::optional<double> screenShare;
    // Not stored: cursor, clicks and activity were left out when the document was read (a
    // library's summary), so they are empty here but not on disk. A save fills them in from
    // the document on disk.
    bool tracksLeftOut = false;

    static constexpr auto fields() {
        return std::tuple{json::field("duration", &Recording::duration),
                          json::field("pixelSize", &Recording::pixelSize),
                          json::field("cursor", &Recording::cursor),
                          json::field("clicks", &Recording::clicks),
                          json::field("activity", &Recording::activity),
                          json::field("osInsets", &Recording::osInsets),
                          json::field("hasCamera", &Recording::hasCamera),
                          json::field("cameraOffset", &Recording::cameraOffset),
                          json::field("pointSize", &Recording::pointSize),
                          json::field("cursorRendered", &Recording::cursorRendered),
                          json::field("cursorShapes", &Recording::cursorShapes),
                          json::field("keystrokes", &Recording::keystrokes),
                          json::field("audioTracks", &Recording::audioTracks),
                          json::field("still", &Recording::still),
                          json::field("screenShare", &Recording::screenShare)};
    }
    static Recording fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Recording& o) const { return sameFields(*this, o); }

    bool isStill() const { return still.value_or(false); }
    // The recorded shape at a sample's index, or null when it names none (a damaged document, or
    // no recorded shapes): the built-in arrow is drawn then.
    const CursorShape* shape(int index) const {
        if (!cursorShapes || index < 0 || std::size_t(index) >= cursorShapes->size())
            return nullptr;
        return &(*cursorShapes)[std::size_t(index)];
    }
    // The label of each of screen.mov's trackCount sound tracks, in track order; an empty text is
    // unlabelled sound. Without stored labels exactly two tracks are "system" and "mic".
    std::vector<std::string> audioTrackLabels(std::size_t trackCount) const;
    // Which of those tracks carry the voice: the ones labelled "mic", else all of them.
    std::vector<std::size_t> voiceTracks(std::size_t trackCount) const;
    bool isCursorRendered() const { return cursorRendered.value_or(false); }
};

} // namespace velmo
