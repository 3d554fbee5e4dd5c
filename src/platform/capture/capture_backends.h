#pragma once

// The real capture services of a Linux desktop, made together: X11 screen and input, PulseAudio
// sound, V4L2 cameras (or the test pattern). The application and the end-to-end tests hand them
// to the recorder.
//
// Threads: made and destroyed on the main thread; each service says how it may be used.

#include "platform/sound/audio_source.h"
#include "platform/capture/camera.h"
#include "platform/capture/camera_session.h"
#include "platform/capture/input_monitor.h"
#include "platform/process/main_loop.h"
#include "platform/capture/screen_stream.h"
#include "platform/sound/sound_meter.h"

#include <memory>
#include <string>

namespace velmo {

class Settings;

struct CaptureBackends {
    std::shared_ptr<AudioSources> audio;
    std::shared_ptr<SoundMeters> meters;
    std::shared_ptr<ScreenCapture> screen;
    std::shared_ptr<Cameras> cameras;
    std::shared_ptr<CameraCapture> cameraCapture;
    std::shared_ptr<InputMonitor> input;

    // display: the X display name, empty for $DISPLAY. Throws VelmoError when the display
    // cannot be reached (input needs it at once; the sound server is reached when asked).
    static CaptureBackends make(MainLoop& loop, Settings& settings,
                                const std::string& display = {});
};

} // namespace velmo
