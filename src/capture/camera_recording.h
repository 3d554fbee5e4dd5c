#pragma once

// The recorder's view of a camera being recorded: camera.mov beside a screen take, or the
// screen.mov of a camera-only take. The camera backend implements it.
//
// Threads: arm(), pause(), resume() and the readers on the main thread; stop() on a worker.
// Implementations guard their timing with a lock of their own.

#include "capture/lost_inputs.h"
#include "capture/mic_channel.h"
#include "model/folder_handle.h"
#include "platform/media/image_buffer.h"
#include "platform/process/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct CameraRequest {
    std::filesystem::path file;          // with `folder` set, its name in that folder
    std::optional<std::string> deviceID; // none: the default camera
    std::optional<std::string> micID;    // none: no sound; empty: the default microphone
    MicChannel micChannel = MicChannel::asRecorded;
    FolderHandle folder; // file's folder, opened; unset: opened by the recorder
};

class CameraRecording {
public:
    virtual ~CameraRecording() = default;

    // Samples from now on are written; the first camera frame fixes time 0.
    virtual void arm() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;

    virtual bool hasPicture() const = 0;
    // Whether the microphone, when recorded, has delivered sound of a time already past: armed
    // from then on, the movie's sound starts with its picture.
    virtual bool soundStarted() const { return true; }
    // Movie time of the latest written sample, in seconds.
    virtual double last() const = 0;
    // Host time of the first written frame, once known.
    virtual std::optional<HostTime> first() const = 0;
    // The camera's latest picture, for the live view while recording; null before the first.
    virtual ImageBuffer latestPicture() const { return {}; }
    // The microphone going away and coming back, in movie time.
    virtual std::vector<InputEvent> inputEvents() const { return {}; }

    // Ends the session and closes the movie; the host time of its first frame, or nothing when
    // nothing usable was written. Never throws; a second call answers the same. Blocking.
    virtual std::optional<HostTime> stop() = 0;
};

} // namespace velmo
