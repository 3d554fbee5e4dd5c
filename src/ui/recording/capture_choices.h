#pragma once

// The choices of the new-recording sheet and what follows from them, without widgets: the
// settings they live in, the stored area text, the recording request, the preview and monitor
// keys, the window list's names and choice, and the messages.
//
// Threads: any (plain values); Settings is thread-safe.

#include "capture/mic_channel.h"
#include "capture/record_options.h"
#include "platform/capture/screen_stream.h"
#include "platform/files/settings.h"
#include "platform/capture/setup_checks.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::ui {

enum class CaptureMode { display, window, area, camera };
const char* modeName(CaptureMode mode);
// A name that is no mode counts as display.
CaptureMode modeNamed(const std::string& name);
// The kind of source a take in this mode records.
RecordOptions::Source::Kind sourceKind(CaptureMode mode);
const char* micChannelLabel(MicChannel channel);

// velmo.area: display id, x, y, width, height.
struct SavedArea {
    std::uint32_t display = 0;
    Rect rect;
    bool operator==(const SavedArea&) const = default;
};
// None for the empty text and anything that isn't five usable numbers. Unreadable pieces are
// skipped before counting; numbers that are not finite, a negative or huge size or position
// give no area either, since nothing could be recorded or shown from them.
std::optional<SavedArea> parseArea(const std::string& text);
// Shortest text that reads back to the same numbers, always with a fraction: 1,120.0,80.0,...
std::string formatArea(std::uint32_t display, const Rect& rect);

// Every setting of the sheet, with the defaults of a fresh system.
struct CaptureChoices {
    CaptureMode mode = CaptureMode::display;
    bool mic = true;
    std::string micID;
    MicChannel micChannel = MicChannel::asRecorded;
    bool sys = true;
    bool cam = false;
    std::string camID;
    bool countdown = true;
    std::string savedArea;
    std::string hiddenApps;
    bool recordKeys = false;
    int countdownSeconds = 3;
    // View state: the display and window chosen now.
    std::uint32_t displayID = 0;
    std::optional<std::uint32_t> windowID;

    static CaptureChoices read(const Settings& settings);
    // Writes the settings-bound fields (the view state stays).
    void write(Settings& settings) const;

    std::optional<SavedArea> area() const { return parseArea(savedArea); }
    // What would be recorded; none while window or area mode has nothing chosen.
    std::optional<RecordOptions::Source> source() const;
    std::optional<RecordOptions> options() const;
    std::string previewKey() const;
    std::string monitorKey() const;
};

// "App — Title", or the application's name alone when the title is empty or the same; "Window"
// for a window of no application.
std::string windowName(const WindowInfo& window);
// The choice kept while that window is still listed, else the first window, else none.
std::optional<std::uint32_t> keptWindow(const std::vector<WindowInfo>& windows,
                                        std::optional<std::uint32_t> current);

// Hidden applications (velmo.hiddenApps): pieces between commas, empty ones dropped, untrimmed.
int hiddenAppCount(const std::string& hiddenApps);
// "Hidden apps: N…" while some are hidden, else "Hide Windows from Recording…".
std::string hiddenAppsTitle(const std::string& hiddenApps);
// The stored text once `id` is turned on or off: sorted, without duplicates, joined by ",".
std::string withHiddenApp(std::set<std::string> hidden, const std::string& id, bool on);

// The facts the messages depend on.
struct CaptureFacts {
    std::optional<std::string> error; // AppState::error
    SetupReport report;               // the desktop's answers
    std::optional<std::int64_t> freeBytes;
};
inline constexpr std::int64_t kLowSpaceBytes = 1'999'999'999;
// Below this not even a short recording fits beside the space a recording keeps free.
inline constexpr std::int64_t kNoRoomBytes = 100'000'000;
// AppState's error first, then the screen, sound, camera and disk-space warnings.
std::vector<std::string> captureMessages(const CaptureChoices& choices, const CaptureFacts& facts);
// Messages naming the screen get a "Fix This…" button that opens the permissions sheet.
bool offersFix(const std::string& message);

} // namespace velmo::ui
