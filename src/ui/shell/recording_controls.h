#pragma once

// The controls shown while a recording runs (the floating panel and what goes with it). The
// recording actions make one for every recording through a factory and close it when the
// recording ends; the panel itself lives in ui/recording.
//
// Threads: main thread.

#include <functional>
#include <memory>

namespace velmo {
class Recorder;
}

namespace velmo::ui {

class RecordingControls {
public:
    virtual ~RecordingControls() = default;
    virtual void show() = 0;
    virtual void close() = 0;
};

struct RecordingControlCalls {
    std::function<void()> stop, discard, restart;
};

using MakeRecordingControls =
    std::function<std::unique_ptr<RecordingControls>(Recorder&, RecordingControlCalls)>;

} // namespace velmo::ui
