#pragma once

// Acts on velmo://record/<verb> links handed to the application. Links control recording only
// while the user allows them ("velmo.allowLinks"); a refused one leaves a notice, and its sender
// hears why. Start and stop go through the recording commands; pause and resume act only in the
// matching recorder state. Any other text is ignored without a word.
//
// Threads: main thread.

#include <optional>
#include <string>

namespace velmo::ui {

class AppState;
class RecordingCommands;

class RecordingLinks {
public:
    // Without commands (no recorder), start and stop do nothing.
    RecordingLinks(AppState& app, RecordingCommands* commands) : app_(app), commands_(commands) {}

    // Why the link was refused; nothing when it was acted on (or ignored).
    std::optional<std::string> handle(const std::string& link);

private:
    AppState& app_;
    RecordingCommands* commands_;
};

} // namespace velmo::ui
