#pragma once

// What the global shortcuts, links and the Recording menu ask of recording. The application's
// recording actions implement it.
//
// Threads: main thread.

namespace velmo::ui {

class RecordingActions {
public:
    enum Shortcut : int { start = 0, pauseOrResume = 1, stop = 2 };

    virtual ~RecordingActions() = default;

    // start: records with the last options, or opens the new-recording sheet, when idle;
    // pauseOrResume: toggles a running recording; stop: stops and saves the take.
    virtual void recordingShortcut(int id) = 0;
};

} // namespace velmo::ui
