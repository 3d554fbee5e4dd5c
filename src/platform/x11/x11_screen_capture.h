#pragma once

// The screen-capture service on an X11 desktop: RandR monitors, EWMH client windows, and capture
// streams whose pictures come from the X server and whose sound comes from the sound server
// (system sound: the default output's monitor; microphone: the chosen source).
//
// Display and area streams put their pictures together from the windows (Composite), leaving
// out the windows of the excluded processes and applications; where the server lacks Composite
// or Damage they copy the root as shown, with every window in it.

#include "platform/capture/screen_stream.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmo::pulse {
class PulseAudioSources;
}

namespace velmo::x11 {

class Connection;

class X11ScreenCapture final : public ScreenCapture {
public:
    // display: the X display name, empty for $DISPLAY. sound: where streams take their sound.
    X11ScreenCapture(std::string display, std::shared_ptr<pulse::PulseAudioSources> sound);
    ~X11ScreenCapture() override;

    ShareableContent content() override;
    std::unique_ptr<ScreenStream> makeStream(const CaptureFilter& filter,
                                             const StreamConfig& config) override;
    // Whether the display has Composite and Damage; asked once.
    bool canExcludeApplications() const override;

private:
    std::string display_;
    std::shared_ptr<pulse::PulseAudioSources> sound_;
    mutable std::mutex mutex_; // guards connection_, composites_
    std::unique_ptr<Connection> connection_;
    mutable std::optional<bool> composites_;
};

} // namespace velmo::x11
