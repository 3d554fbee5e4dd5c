#pragma once

// What global shortcuts, links and the tray may ask of the recording: start, pause or resume,
// stop, and a still picture take. Each returns at once; the recorder's state decides whether
// anything happens (see RecordingActions).
//
// Threads: main thread.

#include "capture/record_options.h"

namespace velmo::ui {

class RecordingCommands {
public:
    virtual ~RecordingCommands() = default;
    // Replays the last recording's options, or opens the new-recording sheet without them.
    virtual void start() = 0;
    virtual void pauseOrResume() = 0;
    virtual void stop() = 0;
    virtual void screenshot(RecordOptions::Source source) = 0;
};

} // namespace velmo::ui
