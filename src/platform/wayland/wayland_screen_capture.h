#pragma once

// The screen-capture service on a Wayland desktop: monitors from wl_output, pictures through the
// desktop portal's screen cast and PipeWire, sound from the sound server. The desktop decides
// what is shared (its own dialog, or the monitor remembered by a restore token kept in settings);
// Wayland offers no list of other applications' windows, so the desktop's dialog lists them, and
// it cannot leave applications out.

#include "platform/capture/screen_stream.h"
#include "platform/wayland/pointer_feed.h"

#include <memory>
#include <mutex>
#include <string>

namespace velmo {
class Settings;
}
namespace velmo::pulse {
class PulseAudioSources;
}

namespace velmo::wayland {

class WaylandScreenCapture final : public ScreenCapture {
public:
    // The settings key that keeps the portal's restore token.
    static constexpr const char* kRestoreTokenSetting = "velmo.screenCastRestoreToken";
    // The settings key that keeps how the last screen cast went: kShared once its first picture
    // came, else the sentence it failed with (a user's refusal is no failure); absent before
    // the first.
    static constexpr const char* kResultSetting = "velmo.screenCastResult";
    static constexpr const char* kShared = "shared";

    WaylandScreenCapture(Settings& settings, std::shared_ptr<pulse::PulseAudioSources> sound,
                         std::shared_ptr<PointerFeed> pointer);

    ShareableContent content() override;
    std::unique_ptr<ScreenStream> makeStream(const CaptureFilter& filter,
                                             const StreamConfig& config) override;
    bool desktopChoosesWindows() const override { return true; }
    // Asks unless the portal keeps an earlier choice of a display (a restore token).
    ScreenAccess screenAccess() const override;
    WindowChoice chooseWindow() override;
    void setDialogParent(const std::string& handle) override;

private:
    std::string dialogParent() const;

    Settings& settings_;
    std::shared_ptr<pulse::PulseAudioSources> sound_;
    std::shared_ptr<PointerFeed> pointer_;
    mutable std::mutex mutex_;
    std::string dialogParent_; // guarded by mutex_
};

// Whether this process runs in a Wayland session (and should capture through the portal).
bool isWaylandSession();

} // namespace velmo::wayland
