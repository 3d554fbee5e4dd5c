/*
 * Holds the choices made for a new recording and converts them. They are read from and written to
 * the settings, turned into options for the recorder, and summed up as key strings that can be
 * compared for changes. The rest derives texts from the choices and from facts about the system:
 * window names, the hidden-apps title and the messages to show. Unknown stored names and
 * unreadable areas fall back to a default or to none.
 */
#include "ui/recording/capture_choices.h"

#include "capture/recorder.h"
#include "model/json.h"
#include "model/string_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace velmo::ui {

namespace {

// The sentence before the reason screen recording is blocked; the sheet offers its fix.
constexpr const char* kScreenBlocked = textKey("Screen Recording isn't possible in this session.");

// Serves both directions, name to mode and mode to name. The names are stored in the settings, so
// changing one makes older settings fall back to display.
constexpr std::pair<CaptureMode, const char*> kModes[] = {{CaptureMode::display, "display"},
                                                          {CaptureMode::window, "window"},
                                                          {CaptureMode::area, "area"},
                                                          {CaptureMode::camera, "camera"}};

// Larger than any screen: a stored number beyond it is damage, not an area.
constexpr double kHuge = 1'000'000;

// The whole piece must be a number: "12px" is refused, and so is leading white space, which strtod
// would skip. "nan" and "inf" pass here and are left to the caller's range checks.
std::optional<double> number(const std::string& piece) {
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece.front()))) return {};
    const char* begin = piece.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end != begin + piece.size()) return {};
    return value;
}

// Makes a whole number look like a decimal one, 300 as "300.0". Text that already has a point or
// an exponent stays as it is, and so do infinity and NaN.
std::string numberText(double v) {
    auto text = fmt::format("{}", v);
    if (text.find_first_of(".eE") == std::string::npos && std::isfinite(v)) text += ".0";
    return text;
}

std::string micChannelName(MicChannel c) {
    for (const auto& [value, name] : json::EnumTexts<MicChannel>::items)
        if (value == c) return std::string(name);
    return "asRecorded";
}

} // namespace

const char* modeName(CaptureMode mode) {
    for (const auto& [m, name] : kModes)
        if (m == mode) return name;
    return "display";
}

// An unknown or empty name gives display.
CaptureMode modeNamed(const std::string& name) {
    for (const auto& [m, n] : kModes)
        if (name == n) return m;
    return CaptureMode::display;
}

const char* micChannelLabel(MicChannel channel) {
    switch (channel) {
    case MicChannel::asRecorded:
        return textKey("As recorded");
    case MicChannel::mix:
        return textKey("Mono (both channels)");
    case MicChannel::left:
        return textKey("Mono (left channel)");
    case MicChannel::right:
        return textKey("Mono (right channel)");
    }
    return textKey("As recorded");
}

// Reads a display number followed by x, y, width and height: "7,0.0,0.0,800.0,600.0" is an 800 ×
// 600 area on display 7. Pieces that aren't numbers are skipped; what counts is that exactly five
// numbers remain.
std::optional<SavedArea> parseArea(const std::string& text) {
    std::vector<double> numbers;
    std::size_t at = 0;
    // The end itself is included, so the piece after a trailing comma is looked at too; with no
    // comma left, `at` moves past the end and stops the loop.
    while (at <= text.size()) {
        auto comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (auto n = number(text.substr(at, comma - at))) numbers.push_back(*n);
        at = comma + 1;
    }
    if (numbers.size() != 5) return {};
    double id = numbers[0];
    // Written as negated comparisons so that NaN fails as well. The limit is 2 to the power 32, so
    // the truncated number fits the 32-bit field; the cast would otherwise be undefined.
    if (!(id > -1) || !(id < 4294967296.0)) return {};
    for (int i = 1; i < 5; ++i)
        if (!std::isfinite(numbers[i]) || numbers[i] < 0 || numbers[i] > kHuge) return {};
    return SavedArea{static_cast<std::uint32_t>(std::trunc(id)),
                     {{numbers[1], numbers[2]}, {numbers[3], numbers[4]}}};
}

// Writes what parseArea() reads: display 1 with (10, 20) and 300 × 400 gives
// "1,10.0,20.0,300.0,400.0".
std::string formatArea(std::uint32_t display, const Rect& r) {
    return fmt::format("{},{},{},{},{}", display, numberText(r.origin.x), numberText(r.origin.y),
                       numberText(r.size.width), numberText(r.size.height));
}

// The display and window numbers aren't taken from the settings and keep their initial values.
CaptureChoices CaptureChoices::read(const Settings& s) {
    CaptureChoices c;
    c.mode = modeNamed(s.getString("velmo.mode", "display"));
    c.mic = s.getBool("velmo.mic", true);
    c.micID = s.getString("velmo.micID", "");
    auto channel = s.getString("velmo.micChannel", "asRecorded");
    // A name that matches no entry leaves the channel at its initial value.
    for (const auto& [value, name] : json::EnumTexts<MicChannel>::items)
        if (channel == name) c.micChannel = value;
    c.sys = s.getBool("velmo.sys", true);
    c.cam = s.getBool("velmo.cam", false);
    c.camID = s.getString("velmo.camID", "");
    c.countdown = s.getBool("velmo.countdown", true);
    c.savedArea = s.getString("velmo.area", "");
    c.hiddenApps = s.getString("velmo.hiddenApps", "");
    c.recordKeys = s.getBool("velmo.keys", false);
    // Accepts whole numbers only and limits them to 1 to 86400 seconds: 0 becomes 1. The limit is
    // applied in 64 bits, before the narrowing to int.
    if (auto v = s.get("velmo.countdownSeconds"); v && v->is_number_integer())
        c.countdownSeconds =
            static_cast<int>(std::clamp<std::int64_t>(v->get<std::int64_t>(), 1, 24 * 3600));
    return c;
}

// Touches only the keys whose stored value differs. The countdown's length is read but not written
// back, so a stored value survives.
void CaptureChoices::write(Settings& s) const {
    auto setIfChanged = [&s](const std::string& key, Json value) {
        if (s.get(key) != value) s.set(key, std::move(value));
    };
    setIfChanged("velmo.mode", modeName(mode));
    setIfChanged("velmo.mic", mic);
    setIfChanged("velmo.micID", micID);
    setIfChanged("velmo.micChannel", micChannelName(micChannel));
    setIfChanged("velmo.sys", sys);
    setIfChanged("velmo.cam", cam);
    setIfChanged("velmo.camID", camID);
    setIfChanged("velmo.countdown", countdown);
    setIfChanged("velmo.area", savedArea);
    setIfChanged("velmo.hiddenApps", hiddenApps);
    setIfChanged("velmo.keys", recordKeys);
}

RecordOptions::Source::Kind sourceKind(CaptureMode mode) {
    using Kind = RecordOptions::Source::Kind;
    switch (mode) {
    case CaptureMode::display:
        return Kind::display;
    case CaptureMode::window:
        return Kind::window;
    case CaptureMode::area:
        return Kind::area;
    case CaptureMode::camera:
        return Kind::camera;
    }
    return Kind::display;
}

// None means the choice is incomplete: window mode without a window, or area mode without a
// readable saved area.
std::optional<RecordOptions::Source> CaptureChoices::source() const {
    switch (mode) {
    case CaptureMode::display:
        return RecordOptions::Source::display(displayID);
    case CaptureMode::window:
        if (!windowID) return {};
        return RecordOptions::Source::window(*windowID);
    case CaptureMode::area:
        if (auto a = area()) return RecordOptions::Source::area(a->display, a->rect);
        return {};
    case CaptureMode::camera:
        return RecordOptions::Source::camera();
    }
    return {};
}

// None when there is no source. In camera mode the camera is the source itself, so the separate
// camera track and the system sound are off whatever their switches say, while the microphone and
// the chosen camera still apply.
std::optional<RecordOptions> CaptureChoices::options() const {
    auto from = source();
    if (!from) return {};
    bool cameraMode = mode == CaptureMode::camera;
    RecordOptions o;
    o.source = *from;
    o.mic = mic;
    // An empty ID means no particular device was chosen, so the option keeps its default.
    if (!micID.empty()) o.micID = micID;
    o.systemAudio = sys && !cameraMode;
    o.camera = cam && !cameraMode;
    if (!camID.empty()) o.cameraID = camID;
    o.countdown = countdown;
    o.micChannel = micChannel;
    return o;
}

// Equal keys mean the same mode, display, window, saved area and hidden apps. No window counts as
// 0: display 1 with nothing else set gives "display|1|0||".
std::string CaptureChoices::previewKey() const {
    return fmt::format("{}|{}|{}|{}|{}", modeName(mode), displayID, windowID.value_or(0), savedArea,
                       hiddenApps);
}

// Covers the microphone, the camera and the mode; the system sound switch doesn't change it.
std::string CaptureChoices::monitorKey() const {
    return fmt::format("{}|{}|{}|{}|{}", mic, micID, cam, camID, modeName(mode));
}

// App "Files" with title "Home" gives "Files — Home"; a title equal to the name isn't repeated.
std::string windowName(const WindowInfo& w) {
    std::string name = w.appName.empty() ? localized("Window") : w.appName;
    if (!w.title.empty() && w.title != name) name += " — " + w.title;
    return name;
}

// Keeps the current window while it is still listed, else takes the first; an empty list gives
// none.
std::optional<std::uint32_t> keptWindow(const std::vector<WindowInfo>& windows,
                                        std::optional<std::uint32_t> current) {
    if (current && std::any_of(windows.begin(), windows.end(),
                               [&](const WindowInfo& w) { return w.id == *current; }))
        return current;
    if (windows.empty()) return {};
    return windows.front().id;
}

int hiddenAppCount(const std::string& hiddenApps) {
    // Splitting is left to the recorder, so the number shown agrees with the pieces it sees.
    return static_cast<int>(Recorder::hiddenAppPieces(hiddenApps).size());
}

std::string hiddenAppsTitle(const std::string& hiddenApps) {
    int n = hiddenAppCount(hiddenApps);
    return n > 0 ? localized("Hidden apps: %1…", {std::to_string(n)})
                 : localized("Hide Windows from Recording…");
}

// Works on its own copy of the set, which keeps the IDs sorted and free of duplicates: adding "a"
// to "b" gives "a,b", and adding it again changes nothing. Removing the last one gives an empty
// text.
std::string withHiddenApp(std::set<std::string> hidden, const std::string& id, bool on) {
    if (on)
        hidden.insert(id);
    else
        hidden.erase(id);
    std::string text;
    for (const auto& h : hidden)
        text += (text.empty() ? "" : ",") + h;
    return text;
}

// Collects the messages in a fixed order: the given error, then screen, sound, camera and disk.
std::vector<std::string> captureMessages(const CaptureChoices& c, const CaptureFacts& f) {
    using Access = SetupReport::Access;
    std::vector<std::string> out;
    if (f.error) out.push_back(*f.error);
    bool cameraMode = c.mode == CaptureMode::camera;
    if (!cameraMode && !f.report.screen.usable())
        out.push_back(localized(kScreenBlocked) + " " + f.report.screen.fix);
    // Follows options(): system sound plays no part in camera mode, so there only the microphone
    // can raise the sound message.
    bool sound = c.mic || (c.sys && !cameraMode);
    if (sound && f.report.microphone.access == Access::notAllowed)
        out.push_back(localized("The sound server isn't running, so no sound can be recorded. "
                                "Start PulseAudio or PipeWire, then open New Recording again."));
    if ((c.cam || cameraMode) && f.report.camera.access == Access::notAllowed)
        out.push_back(localized("A camera is connected but Brisora Recorder may not open it. Add "
                                "yourself to the “video” group, then log in again."));
    // The stricter limit is tested first, so at most one disk message appears; with the free space
    // unknown there is none.
    if (f.freeBytes && *f.freeBytes <= kNoRoomBytes)
        out.push_back(localized(
            "The disk is full: there is no room for a recording. Free some space first."));
    else if (f.freeBytes && *f.freeBytes <= kLowSpaceBytes)
        out.push_back(
            localized("Less than 2 GB of disk space is left. A long recording may not fit."));
    return out;
}

// Tests whether the message starts with the blocked-screen sentence. It is localized the same way
// as in captureMessages(), so the test holds as long as the language hasn't changed in between.
bool offersFix(const std::string& message) {
    return message.rfind(localized(kScreenBlocked), 0) == 0;
}

} // namespace velmo::ui
