/*
 * Translates the chosen recording options to and from JSON and keeps the last choice in the
 * settings. The source is stored as an object with a single key naming its kind, whose value holds
 * the numbered fields; reading and writing must agree on these keys. Decoding is strict about
 * required fields, while loading the last choice turns a decoding error into no choice. Whether an
 * area is usable is a separate question that decoding does not ask.
 */
#include "capture/record_options.h"

#include "model/json.h"
#include "model/string_table.h"

#include <cmath>
#include <limits>

namespace velmo {
namespace {

// Accepts 0 to 4294967295. Negative numbers fail the unsigned test and 4294967296 fails the limit,
// so an ID is never silently cut to 32 bits.
std::uint32_t readID(const Json& obj) {
    auto it = obj.find("_0");
    if (it == obj.end() || !it->is_number_integer()) json::fail("\"_0\": expected a whole number");
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
    }
    json::fail("\"_0\": out of range");
}

} // namespace

RecordOptions::Source RecordOptions::Source::fromJson(const Json& j) {
    json::requireObject(j);
    // Exactly one of the four kinds must be present; other keys are not counted.
    int count = 0;
    for (const char* key : {"display", "window", "area", "camera"})
        count += j.contains(key);
    if (count != 1) json::fail("Invalid number of keys found, expected one.");
    auto body = [&](const char* key) -> const Json& {
        const Json& v = j.at(key);
        if (!v.is_object()) json::fail(std::string("\"") + key + "\": expected an object");
        return v;
    };
    if (j.contains("camera")) {
        // Called only for its check: a camera carries no fields, but its value must still be an
        // object.
        body("camera");
        return camera();
    }
    if (j.contains("display")) return display(readID(body("display")));
    if (j.contains("window")) return window(readID(body("window")));
    const Json& a = body("area");
    return area(readID(a), json::required<Rect>(a, "_1"));
}

Json RecordOptions::Source::toJson() const {
    Json inner = Json::object();
    // A camera is written as an empty object, which is what reading it back expects. An area has
    // both fields, as in {"area": {"_0": 1, "_1": …}}.
    if (kind != Kind::camera) inner["_0"] = id;
    if (kind == Kind::area) json::put(inner, "_1", rect);
    const char* key = kind == Kind::display  ? "display"
                      : kind == Kind::window ? "window"
                      : kind == Kind::area   ? "area"
                                             : "camera";
    Json out = Json::object();
    out[key] = std::move(inner);
    return out;
}

std::optional<std::string> RecordOptions::Source::problem() const {
    if (kind != Kind::area) return std::nullopt;
    // Only a damaged or hand-edited saved area lies that far out: it is no area at all.
    constexpr double kFarOut = 1e6;
    // The finiteness test is needed because NaN compares false with the limit and would pass.
    // Exactly 1000000 is still accepted.
    for (double v : {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height})
        if (!std::isfinite(v) || std::fabs(v) > kFarOut)
            return textKey("That area is not valid. Choose the area again.");
    return std::nullopt;
}

RecordOptions RecordOptions::fromJson(const Json& j) {
    json::requireObject(j);
    RecordOptions o;
    o.source = json::required<Source>(j, "source");
    o.mic = json::required<bool>(j, "mic");
    // The two device IDs and the channel choice may be missing; every other field is required.
    o.micID = json::optional<std::string>(j, "micID");
    o.systemAudio = json::required<bool>(j, "systemAudio");
    o.camera = json::required<bool>(j, "camera");
    o.cameraID = json::optional<std::string>(j, "cameraID");
    o.countdown = json::required<bool>(j, "countdown");
    o.micChannel = json::optional<MicChannel>(j, "micChannel");
    return o;
}

Json RecordOptions::toJson() const {
    Json out = Json::object();
    // The keys must match those read in fromJson, or a stored choice can no longer be loaded.
    json::put(out, "source", source);
    json::put(out, "mic", mic);
    json::put(out, "micID", micID);
    json::put(out, "systemAudio", systemAudio);
    json::put(out, "camera", camera);
    json::put(out, "cameraID", cameraID);
    json::put(out, "countdown", countdown);
    json::put(out, "micChannel", micChannel);
    return out;
}

std::optional<RecordOptions> RecordOptions::last(const Settings& settings) {
    // The same settings key as in storeAsLast.
    auto stored = settings.get("velmo.lastCapture");
    if (!stored) return std::nullopt;
    try {
        return fromJson(*stored);
    } catch (const DecodeError&) {
        // A stored value that no longer decodes counts as nothing stored.
        return std::nullopt;
    }
}

void RecordOptions::storeAsLast(Settings& settings) const {
    settings.set("velmo.lastCapture", toJson());
}

} // namespace velmo
