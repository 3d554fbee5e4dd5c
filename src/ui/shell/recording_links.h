#pragma once

// Acts on velmo://record/<verb> links handed to the application. Links control recording only
// while the user allows them ("velmo.allowLinks"); a refused one leaves a notice, and its sender
// hears why; so it does while the settings file can't be read, as the user may have turned them
// off in it. Start and stop go through the recording commands, and their sender hears how they
// ended; pause and resume act only in the matching recorder state. A stop, pause or resume with
// nothing recording is refused with "Not recording." for its sender only. Any other text is
// ignored without a word.
//
// Threads: main thread.

#include "platform/desktop/instance_link.h"

#include <optional>
#include <string>

namespace velmo::ui {

class AppState;
class RecordingCommands;

class RecordingLinks {
public:
    // Without commands (no recorder), a start does nothing and a stop is not recording.
    RecordingLinks(AppState& app, RecordingCommands* commands) : app_(app), commands_(commands) {}

    // Why the link was refused, or nothing when it was acted on (or ignored); `later` when the
    // outcome of a start or a stop is told through `outcome`.
    InstanceLink::Verdict handle(const std::string& link, const InstanceLink::Outcome& outcome);

private:
    AppState& app_;
    RecordingCommands* commands_;
};

} // namespace velmo::ui
