#pragma once

// What was captured in a take: length, frame size, pointer, clicks, screen activity, keystrokes,
// camera and sound-track labels. Built by the recording engine, read everywhere, never edited.
// Times are take-clock seconds; positions are fractions of the captured area, y downwards.

#include "model/json.h"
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

    static CursorSample fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CursorSample&) const = default;
};

struct Click {
    double t = 0;
    double x = 0;
    double y = 0;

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

    static CursorShape fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CursorShape&) const = default;
};

struct KeyStroke {
    double t = 0;
    std::string label;

    static KeyStroke fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const KeyStroke&) const = default;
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

    static Recording fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Recording&) const = default;

    bool isStill() const { return still.value_or(false); }
    bool isCursorRendered() const { return cursorRendered.value_or(false); }
};

} // namespace velmo
