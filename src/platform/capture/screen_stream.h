#pragma once

// Screen capture: what can be captured (displays, windows) and a capture stream that delivers
// screen frames, system sound and microphone sound to one output on a capture thread.

#include "model/geometry.h"
#include "model/style_parts.h"
#include "platform/media/image_buffer.h"
#include "platform/process/clock.h"
#include "platform/sound/audio_source.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// Whether a delivered frame holds a new, complete picture.
enum class FrameStatus { complete, idle, blank, suspended, started, stopped };

// Where a window stream's picture shows its window, which may have moved or changed its size since
// the stream began: the window's place on the screen (points, global) and the part of the picture
// it fills (pixels of the picture).
struct ShownPlace {
    Rect screen;
    Rect picture;
    bool operator==(const ShownPlace&) const = default;
};

struct CapturedFrame {
    HostTime time = 0; // host-clock time at which the picture was taken
    FrameStatus status = FrameStatus::complete;
    ImageBuffer image; // premultiplied BGRA at the stream's size; null unless complete
    // Changed regions since the previous frame, in points or in pixels of the frame (the
    // backend's choice), y downwards.
    std::vector<Rect> dirtyRects;
    // Where the window is, also on a frame without a picture; unset for a fixed area.
    std::optional<ShownPlace> shown;
};

enum class StreamOutputType { screen, systemAudio, microphone };

// Receives a stream's samples. Called on the stream's capture thread, one call at a time.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void screenFrame(const CapturedFrame& frame) = 0;
    virtual void audio(StreamOutputType type, const AudioSamples& samples) = 0;
    // The stream stopped by itself with an error (the display or the sound server died). Any
    // thread.
    virtual void streamFailed(std::exception_ptr error) = 0;
    // A sound input went away (false) or came back (true) while the rest of the stream goes on.
    // Any thread.
    virtual void inputChanged(StreamOutputType, bool /*available*/) {}
};

struct Display {
    std::uint32_t id = 0;
    std::string name;
    Rect frame;       // points, global screen coordinates (origin top-left, y down)
    double scale = 1; // pixels per point
    // Shares of the display along each edge taken by panels and docks; none when all are 0.
    std::optional<Insets> systemInsets;
};

struct WindowInfo {
    std::uint32_t id = 0;
    Rect frame; // points, global screen coordinates
    int layer = 0;
    std::int64_t pid = 0;
    std::string appID;   // the application's identifier (desktop file or WM_CLASS)
    std::string appName; // shown to the user
    std::string title;   // the window's own title, as its program set it; may be empty
};

struct Application {
    std::int64_t pid = 0;
    std::string appID;
    std::string appName;
};

struct ShareableContent {
    std::vector<Display> displays;
    std::vector<WindowInfo> windows;
    std::vector<Application> applications;
};

// A source the desktop's own dialog chose (a Wayland portal session), held open until the stream
// that records it lets go.
class DesktopChoice {
public:
    virtual ~DesktopChoice() = default;
};

struct WindowChoice {
    WindowInfo window; // its frame: the shared picture's size, at the origin
    std::shared_ptr<DesktopChoice> choice;
};

// What a stream shows.
struct CaptureFilter {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    std::uint32_t id = 0;                           // display or window
    std::vector<std::int64_t> excludedApplications; // pids left out, where the backend can
    // Applications left out by identifier (WindowInfo::appID), windows opened later included.
    std::vector<std::string> excludedAppIDs;
    // The desktop's window choice this window stream records, where the desktop lists windows.
    std::shared_ptr<DesktopChoice> chosen;
};

struct StreamConfig {
    int width = 0; // pixels, even
    int height = 0;
    std::optional<Rect> sourceRect; // display-local points
    int frameRate = 60;             // at most this many frames a second
    int queueDepth = 8;
    bool showsCursor = false;
    bool capturesAudio = false; // system sound, without this process's own sound
    int sampleRate = 48000;
    int channelCount = 2;
    bool captureMicrophone = false;
    std::string microphoneID;
};

// How far a started stream has got towards its pictures.
enum class StreamProgress {
    connecting, // not reading the screen yet: the desktop is still setting the cast up
    reading,    // reading the screen: pictures are on their way, however slowly
    stopped,    // ended before or after its pictures came
};

class ScreenStream {
public:
    virtual ~ScreenStream() = default; // stops when still running
    // Before start(): where each output type goes. Throws VelmoError when refused.
    virtual void addOutput(StreamOutput* output, StreamOutputType type) = 0;
    // Throws VelmoError when capture cannot start.
    virtual void start() = 0;
    // Blocks until no callback runs and none will follow. Safe to call twice.
    virtual void stop() = 0;
    // Asks for a picture of the screen as it is now, also when nothing on it changes (a desktop
    // that sends pictures only on change). Any thread, while started.
    virtual void refresh() {}
    // Any thread, after start().
    virtual StreamProgress progress() const { return StreamProgress::reading; }
};

// How this process may see the screen.
enum class ScreenAccess {
    direct,     // it reads the screen itself (X11)
    keptChoice, // through the desktop, which shares without asking: the user chose before
    asks,       // through the desktop, which asks the user first
};

// The capture service. Any thread, blocking.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Throws VelmoError when nothing can be captured (no display server).
    virtual ShareableContent content() = 0;
    virtual std::unique_ptr<ScreenStream> makeStream(const CaptureFilter& filter,
                                                     const StreamConfig& config) = 0;
    // Whether display streams really leave the excluded applications out. A root capture (X11
    // without Composite) cannot, so nothing should offer to hide applications there.
    virtual bool canExcludeApplications() const { return false; }
    // Whether the desktop lists the windows itself and asks for one when a recording starts
    // (Wayland); content() then lists none.
    virtual bool desktopChoosesWindows() const { return false; }
    // Whether a display stream would have the desktop ask the user first. Any thread.
    virtual ScreenAccess screenAccess() const { return ScreenAccess::direct; }
    // Asks the desktop for a window; blocks while the user chooses. Throws VelmoError when the
    // user declines or the desktop can't share windows.
    virtual WindowChoice chooseWindow();
    // The window that asks for the recordings from now on (the new-recording sheet), as
    // x11WindowHandle() names it: the desktop's dialogs (which screen or window to share) open
    // over it. Empty: no window asks. Any thread.
    virtual void setDialogParent(const std::string& /*handle*/) {}
};

// How a desktop portal names an X window (ours run through XWayland on a Wayland desktop):
// "x11:" and its id in hexadecimal.
std::string x11WindowHandle(std::uint64_t window);

} // namespace velmo
