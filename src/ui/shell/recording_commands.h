#pragma once

// What global shortcuts, links and the tray may ask of the recording: start, pause or resume,
// stop, and a still picture take. Each returns at once; the recorder's state decides whether
// anything happens (see RecordingActions).
//
// Threads: main thread.

#include "capture/record_options.h"

#include <functional>
#include <optional>
#include <string>

namespace velmo::ui {

class RecordingCommands {
public:
    // How a start or a stop ended, told once on the main thread: none when the recording began
    // (or the sheet opened), or was saved; else why not, as the window says it.
    using Outcome = std::function<void(const std::optional<std::string>& failure)>;

    virtual ~RecordingCommands() = default;
    // Replays the last recording's options, or opens the new-recording sheet without them.
    // Returns why the start fails at once, for the sender of a link (the window says it too);
    // else `done` hears how it ended.
    virtual std::optional<std::string> start(Outcome done) = 0;
    virtual void pauseOrResume() = 0;
    // `done` hears "Not recording." when nothing records.
    virtual void stop(Outcome done) = 0;
    virtual void screenshot(RecordOptions::Source source) = 0;
};

} // namespace velmo::ui
