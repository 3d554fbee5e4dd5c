#pragma once

// The screen-capture service on an X11 desktop: RandR monitors, EWMH client windows, and capture
// streams whose pictures come from the X server and whose sound comes from the sound server
// (system sound: the default output's monitor; microphone: the chosen source).
//
// X11 cannot leave applications out of a picture of the root window: a display stream shows
// every window, so CaptureFilter::excludedApplications is not honoured.

#include "platform/screen_stream.h"

#include <memory>
#include <mutex>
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

private:
    std::string display_;
    std::shared_ptr<pulse::PulseAudioSources> sound_;
    std::mutex mutex_; // guards connection_
    std::unique_ptr<Connection> connection_;
};

} // namespace velmo::x11
