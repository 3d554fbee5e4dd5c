#pragma once

// Acts on velmo://record/<verb> links handed to the application. Links control recording only
// while the user allows them ("velmo.allowLinks"); a refused one leaves a notice. Start and stop
// go through the recording commands; pause and resume act only in the matching recorder state.
// Any other text is ignored without a word.
//
// Threads: main thread.

#include <string>

namespace velmo::ui {

class AppState;
class RecordingCommands;

class RecordingLinks {
public:
    static constexpr const char* kAllowKey = "velmo.allowLinks";

    // Without commands (no recorder), start and stop do nothing.
    RecordingLinks(AppState& app, RecordingCommands* commands) : app_(app), commands_(commands) {}

    void handle(const std::string& link);

private:
    bool allowed() const;

    AppState& app_;
    RecordingCommands* commands_;
};

} // namespace velmo::ui
