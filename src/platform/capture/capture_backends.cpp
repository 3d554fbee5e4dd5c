/*
 * Picks the Wayland or the X11 pair of screen and input services and joins it to sound and cameras
 * made the same way for both. One sound object fills the audio and meters slots and also goes to
 * the cameras and the screen capture; one camera object fills both camera slots.
 */
#include "platform/capture/capture_backends.h"

#include "platform/pulse/pulse_audio_sources.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "platform/wayland/wayland_input_monitor.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "platform/x11/x11_input_monitor.h"
#include "platform/x11/x11_screen_capture.h"

namespace velmo {

CaptureBackends CaptureBackends::make(MainLoop& loop, Settings& settings,
                                      const std::string& display) {
    CaptureBackends b;
    auto sound = std::make_shared<pulse::PulseAudioSources>();
    auto cameras = std::make_shared<v4l2::V4l2Cameras>(settings, sound);
    // A named display means X11, even inside a Wayland session.
    if (display.empty() && wayland::isWaylandSession()) {
        // The portal shares the screen; the pointer comes with its stream.
        auto pointer = std::make_shared<wayland::PointerFeed>();
        b.input = std::make_shared<wayland::WaylandInputMonitor>(pointer);
        b.screen = std::make_shared<wayland::WaylandScreenCapture>(settings, sound, pointer);
    } else {
        b.input = std::make_shared<x11::X11InputMonitor>(loop, display);
        b.screen = std::make_shared<x11::X11ScreenCapture>(display, sound);
    }
    b.audio = sound;
    b.meters = sound;
    b.cameras = cameras;
    b.cameraCapture = cameras;
    return b;
}

} // namespace velmo
