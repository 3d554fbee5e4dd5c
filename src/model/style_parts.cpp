#include "model/style_parts.h"

namespace velmo {

RGB RGB::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "r"), json::required<double>(j, "g"),
            json::required<double>(j, "b")};
}

Json RGB::toJson() const {
    Json j = Json::object();
    json::put(j, "r", r);
    json::put(j, "g", g);
    json::put(j, "b", b);
    return j;
}

Insets Insets::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<double>(j, "l"), json::required<double>(j, "r"),
            json::required<double>(j, "t"), json::required<double>(j, "b")};
}

Json Insets::toJson() const {
    Json j = Json::object();
    json::put(j, "l", l);
    json::put(j, "r", r);
    json::put(j, "t", t);
    json::put(j, "b", b);
    return j;
}

CamStyle CamStyle::fromJson(const Json& j) {
    json::requireObject(j);
    const CamStyle d;
    return {json::value(j, "layout", d.layout),
            json::value(j, "removeBackground", d.removeBackground),
            json::value(j, "blurBackground", d.blurBackground),
            json::valueOptional<Point>(j, "spot"),
            json::value(j, "show", d.show),
            json::value(j, "shape", d.shape),
            json::value(j, "size", d.size),
            json::value(j, "corner", d.corner),
            json::value(j, "mirror", d.mirror),
            json::value(j, "dodge", d.dodge)};
}

Json CamStyle::toJson() const {
    Json j = Json::object();
    json::put(j, "layout", layout);
    json::put(j, "removeBackground", removeBackground);
    json::put(j, "blurBackground", blurBackground);
    json::put(j, "spot", spot);
    json::put(j, "show", show);
    json::put(j, "shape", shape);
    json::put(j, "size", size);
    json::put(j, "corner", corner);
    json::put(j, "mirror", mirror);
    json::put(j, "dodge", dodge);
    return j;
}

CursorStyle CursorStyle::fromJson(const Json& j) {
    json::requireObject(j);
    const CursorStyle d;
    return {json::value(j, "show", d.show),
            json::value(j, "size", d.size),
            json::value(j, "smoothing", d.smoothing),
            json::value(j, "hideIdle", d.hideIdle),
            json::value(j, "invert", d.invert),
            json::value(j, "circle", d.circle),
            json::value(j, "tilt", d.tilt)};
}

Json CursorStyle::toJson() const {
    Json j = Json::object();
    json::put(j, "show", show);
    json::put(j, "size", size);
    json::put(j, "smoothing", smoothing);
    json::put(j, "hideIdle", hideIdle);
    json::put(j, "invert", invert);
    json::put(j, "circle", circle);
    json::put(j, "tilt", tilt);
    return j;
}

LogoStyle LogoStyle::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<std::string>(j, "path"), json::required<CamStyle::Corner>(j, "corner"),
            json::required<double>(j, "size"), json::required<double>(j, "opacity")};
}

Json LogoStyle::toJson() const {
    Json j = Json::object();
    json::put(j, "path", path);
    json::put(j, "corner", corner);
    json::put(j, "size", size);
    json::put(j, "opacity", opacity);
    return j;
}

KeyStyle KeyStyle::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<Place>(j, "place"), json::required<double>(j, "size"),
            json::required<double>(j, "linger")};
}

Json KeyStyle::toJson() const {
    Json j = Json::object();
    json::put(j, "place", place);
    json::put(j, "size", size);
    json::put(j, "linger", linger);
    return j;
}

Card Card::fromJson(const Json& j) {
    json::requireObject(j);
    return {json::required<std::string>(j, "title"), json::required<std::string>(j, "subtitle"),
            json::required<double>(j, "duration")};
}

Json Card::toJson() const {
    Json j = Json::object();
    json::put(j, "title", title);
    json::put(j, "subtitle", subtitle);
    json::put(j, "duration", duration);
    return j;
}

} // namespace velmo
