#pragma once

// A camera opened for capture: its pictures and, when asked for, microphone sound, delivered on
// threads of the session's own. The camera recorder and the setup preview each open one.

#include "model/geometry.h"
#include "platform/media/image_buffer.h"
#include "platform/process/clock.h"
#include "platform/sound/audio_source.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace velmo {

struct CameraFrame {
    HostTime time = 0; // host-clock time at which the picture was taken
    ImageBuffer image; // premultiplied BGRA
};

// Receives a session's samples: pictures on the camera thread, sound on the sound thread.
class CameraOutput {
public:
    virtual ~CameraOutput() = default;
    virtual void cameraFrame(const CameraFrame& frame) = 0;
    virtual void cameraSound(const AudioSamples& samples) = 0;
    // The microphone went away (false) or delivers again (true), on the sound thread. Only the
    // microphone opened is recorded: while it is gone the session delivers no sound.
    virtual void cameraInputChanged(bool /*available*/) {}
};

struct CameraSettings {
    std::optional<std::string> deviceID; // none, or an unknown one: the default camera
    // An unknown deviceID is an error ("The chosen camera isn't connected."), not the default
    // camera: a recording never films through a camera the user didn't choose.
    bool chosenOnly = false;
    int width = 1280; // asked for; the device may give the nearest it has
    int height = 720;
    int frameRate = 30;
    // None: no sound; empty: the default microphone; another: that one, recorded once connected.
    std::optional<std::string> micID;
};

class CameraSession {
public:
    virtual ~CameraSession() = default; // stops
    // Channels of the sound that will be delivered; 0 when no microphone could be opened.
    virtual int soundChannels() const = 0;
    virtual Size size() const = 0;        // pixels of the delivered pictures
    virtual double frameRate() const = 0; // pictures a second
    // Blocks until no delivery runs and none will follow. Safe to call twice.
    virtual void stop() = 0;
};

class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    // Opens and starts the camera. Throws VelmoError: "No camera found." when there is none,
    // "The camera is busy." when another program holds it.
    virtual std::unique_ptr<CameraSession> open(const CameraSettings& settings,
                                                CameraOutput* output) = 0;
};

} // namespace velmo
