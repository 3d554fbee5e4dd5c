#pragma once

// Acts on velmo://record/<verb> links handed to the application. Links control recording only
// while the user allows them ("velmo.allowLinks"); a refused one leaves a notice. Start and stop
// go through the recording actions; pause and resume act only in the matching recorder state.
// Any other text is ignored without a word.
//
// Threads: main thread.

#include <string>

namespace velmo::ui {

class AppState;
class RecordingActions;

class RecordingLinks {
public:
    static constexpr const char* kAllowKey = "velmo.allowLinks";

    // Without actions, start and stop do nothing (pause and resume still work).
    RecordingLinks(AppState& app, RecordingActions* actions) : app_(app), actions_(actions) {}

    void handle(const std::string& link);

private:
    bool allowed() const;

    AppState& app_;
    RecordingActions* actions_;
};

} // namespace velmo::ui
