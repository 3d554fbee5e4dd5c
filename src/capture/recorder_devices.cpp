// Devices, hidden applications and relaunching.

#include "capture/recorder.h"
#include "platform/desktop/app_launcher.h"

namespace velmo {

// Answers questions about displays, microphones, cameras and hidden applications straight from the
// services and settings, keeping nothing between calls, and restarts the program only while the
// recorder is idle.
std::vector<std::string> Recorder::hiddenAppPieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // For "a,,b" the pieces start at 0, 2 and 3; the last ends at the size, 4, so from becomes 5
    // and the loop ends.
    while (from <= text.size()) {
        auto comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        if (comma > from) out.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

std::set<std::string> Recorder::hiddenApps(const Settings& settings) {
    auto pieces = hiddenAppPieces(settings.getString("velmo.hiddenApps", ""));
    return {pieces.begin(), pieces.end()};
}

std::vector<Recorder::DisplayEntry> Recorder::displays() {
    std::vector<DisplayEntry> out;
    try {
        // A listing that throws is swallowed, so callers can't tell it from having no displays.
        for (const auto& d : services_.screen.content().displays)
            out.push_back({d.id, d.name});
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<AudioDevice> Recorder::microphones() {
    return services_.audio.inputs();
}

std::vector<CameraDevice> Recorder::cameraDevices() {
    return services_.cameras.devices();
}

void Recorder::relaunch(const std::function<void()>& flushEdits,
                        const std::function<void(int)>& exitProcess) {
    if (!state_.is(State::Kind::idle))
        throw VelmoError("Stop the recording before restarting Brisora Recorder.");
    if (flushEdits) flushEdits(); // a failed save throws and nothing restarts
    launchNewInstance();
    // The posted function holds its own copy of exitProcess, as the caller's reference may be gone
    // when the loop runs it.
    services_.loop.post([exitProcess] { exitProcess(0); });
}

} // namespace velmo
