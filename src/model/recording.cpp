#include "model/recording.h"

#include "model/take_path.h"

namespace velmo {

CursorSample CursorSample::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "t"), json::required<double>(j, "x"),
            json::required<double>(j, "y"), json::optional<int>(j, "s")};
}

Json CursorSample::toJson() const {
    Json j = Json::object();
    json::put(j, "t", t);
    json::put(j, "x", x);
    json::put(j, "y", y);
    json::put(j, "s", s);
    return j;
}

Click Click::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "t"), json::required<double>(j, "x"),
            json::required<double>(j, "y")};
}

Json Click::toJson() const {
    Json j = Json::object();
    json::put(j, "t", t);
    json::put(j, "x", x);
    json::put(j, "y", y);
    return j;
}

Activity Activity::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "t"),  json::required<double>(j, "x0"),
            json::required<double>(j, "y0"), json::required<double>(j, "x1"),
            json::required<double>(j, "y1"), json::required<double>(j, "a")};
}

Json Activity::toJson() const {
    Json j = Json::object();
    json::put(j, "t", t);
    json::put(j, "x0", x0);
    json::put(j, "y0", y0);
    json::put(j, "x1", x1);
    json::put(j, "y1", y1);
    json::put(j, "a", a);
    return j;
}

CursorShape CursorShape::fromJson(const Json& j) {
    json::requireObject(j);
    return {requiredTakePath(j, "file"), json::required<double>(j, "hotX"),
            json::required<double>(j, "hotY"), json::required<double>(j, "w"),
            json::required<double>(j, "h")};
}

Json CursorShape::toJson() const {
    Json j = Json::object();
    json::put(j, "file", file);
    json::put(j, "hotX", hotX);
    json::put(j, "hotY", hotY);
    json::put(j, "w", w);
    json::put(j, "h", h);
    return j;
}

KeyStroke KeyStroke::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "t"), json::required<std::string>(j, "label")};
}

Json KeyStroke::toJson() const {
    Json j = Json::object();
    json::put(j, "t", t);
    json::put(j, "label", label);
    return j;
}

Recording Recording::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "duration"),
            json::required<Size>(j, "pixelSize"),
            json::required<std::vector<CursorSample>>(j, "cursor"),
            json::required<std::vector<Click>>(j, "clicks"),
            json::required<std::vector<Activity>>(j, "activity"),
            json::optional<Insets>(j, "osInsets"),
            json::required<bool>(j, "hasCamera"),
            json::required<double>(j, "cameraOffset"),
            json::optional<Size>(j, "pointSize"),
            json::optional<bool>(j, "cursorRendered"),
            json::optional<std::vector<CursorShape>>(j, "cursorShapes"),
            json::optional<std::vector<KeyStroke>>(j, "keystrokes"),
            json::optional<std::vector<std::string>>(j, "audioTracks"),
            json::optional<bool>(j, "still")};
}

Json Recording::toJson() const {
    Json j = Json::object();
    json::put(j, "duration", duration);
    json::put(j, "pixelSize", pixelSize);
    json::put(j, "cursor", cursor);
    json::put(j, "clicks", clicks);
    json::put(j, "activity", activity);
    json::put(j, "osInsets", osInsets);
    json::put(j, "hasCamera", hasCamera);
    json::put(j, "cameraOffset", cameraOffset);
    json::put(j, "pointSize", pointSize);
    json::put(j, "cursorRendered", cursorRendered);
    json::put(j, "cursorShapes", cursorShapes);
    json::put(j, "keystrokes", keystrokes);
    json::put(j, "audioTracks", audioTracks);
    json::put(j, "still", still);
    return j;
}

} // namespace velmo
