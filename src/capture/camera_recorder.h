#pragma once

// Records the camera of one take into a movie of its own: camera.mov beside a screen take
// (picture only), or the screen.mov of a camera-only take (with the microphone when asked).
// Time 0 of the movie is the first camera frame at or after arming; paused stretches are cut
// out. Samples whose writer is not ready are dropped, never queued.
//
// Threads: created, armed, paused and resumed on the main thread, which also reads hasPicture()
// and last(); pictures and sound arrive on the camera session's threads; stop() on a worker.
// `mutex_` guards the timing fields and is never held across a copy, a channel rewrite or an
// append.

#include "capture/camera_recording.h"
#include "platform/capture/camera_session.h"
#include "platform/process/clock.h"
#include "platform/media/movie_writer.h"

#include <functional>
#include <memory>
#include <mutex>

namespace velmo {

class CameraRecorder final : public CameraRecording, public CameraOutput {
public:
    // Opens the camera and creates the movie. Throws VelmoError ("No camera found.", "The camera
    // is busy.", the movie writer's errors).
    CameraRecorder(CameraCapture& cameras, const CameraRequest& request, const Clock& clock);
    ~CameraRecorder() override;

    // The recorder's camera factory over these cameras.
    static std::function<std::unique_ptr<CameraRecording>(const CameraRequest&)>
    factory(CameraCapture& cameras, const Clock& clock);

    // The movie's video encoding for a camera of this size and rate.
    static VideoSettings videoSettings(Size size, double frameRate);

    void arm() override;
    void pause() override;
    void resume() override;
    bool hasPicture() const override;
    bool soundStarted() const override;
    double last() const override;
    std::optional<HostTime> first() const override;
    ImageBuffer latestPicture() const override;
    std::vector<InputEvent> inputEvents() const override;
    std::optional<HostTime> stop() override;

    // CameraOutput
    void cameraFrame(const CameraFrame& frame) override;
    void cameraSound(const AudioSamples& samples) override;
    void cameraInputChanged(bool available) override;

private:
    // The movie time of a sample, or none when it is dropped. Sets hasPicture and first for
    // pictures.
    std::optional<double> place(HostTime time, bool picture);

    const Clock& clock_;
    MicChannel micChannel_;
    int soundChannels_ = 0; // of the movie's sound track; 0 without one
    std::unique_ptr<MovieWriter> writer_;
    std::unique_ptr<CameraSession> session_;

    mutable std::mutex mutex_;
    bool hasPicture_ = false;        // guarded by mutex_
    std::optional<HostTime> from_;   // guarded by mutex_
    std::optional<HostTime> first_;  // guarded by mutex_
    bool paused_ = false;            // guarded by mutex_
    HostTime pausedAt_ = 0;          // guarded by mutex_
    HostTime offset_ = 0;            // guarded by mutex_
    double last_ = 0;                // guarded by mutex_
    ImageBuffer latest_;             // guarded by mutex_; shares the delivered bytes
    std::vector<InputEvent> inputs_; // guarded by mutex_
    double soundEnd_ = 0;            // guarded by mutex_: movie time where the sound track ends
    std::optional<HostTime> soundFrom_; // guarded by mutex_: the time of the first sound

    std::mutex stopMutex_; // guards stopped_ and result_
    bool stopped_ = false;
    std::optional<HostTime> result_;
};

} // namespace velmo
