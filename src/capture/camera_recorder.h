#pragma once

// Records the camera of one take into a movie of its own: camera.mov beside a screen take
// (picture only), or the screen.mov of a camera-only take (with the microphone when asked).
// Time 0 of the movie is the first camera frame at or after arming; paused stretches are cut
// out by the time a sample was taken, not when it arrives, so a picture taken during a pause
// never shows. Pictures wait for the encoder converted, a short queue of them; when it is full
// the newest picture waits alone and goes in once there is room. Sound whose writer is not
// ready is dropped.
//
// Threads: created, armed, paused and resumed on the main thread, which also reads hasPicture()
// and last(); pictures and sound arrive on the camera session's threads; stop() on a worker.
// `mutex_` guards the timing fields and is never held across a copy, a channel rewrite or an
// append.

#include "capture/camera_recording.h"
#include "platform/capture/camera_session.h"
#include "platform/media/movie_writer.h"
#include "platform/process/clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    // Under mutex_: whether `time` falls in a pause, and the paused time before it.
    bool pausedAt(HostTime time) const;
    HostTime pausedBefore(HostTime time) const;
    // Writes the picture that found the writer full, once it has room.
    void writeWaiting();
    bool hasWaiting() const;
    // Appends a picture; under videoOrder_.
    void append(const MovieWriter::Picture& picture, double t);
    // Shows the newest picture until the sound ends, when the sound went on past it.
    void holdPictureToTheSoundsEnd();

    const Clock& clock_;
    MicChannel micChannel_;
    int soundChannels_ = 0; // of the movie's sound track; 0 without one
    std::unique_ptr<MovieWriter> writer_;
    std::unique_ptr<CameraSession> session_;

    mutable std::mutex mutex_;
    bool hasPicture_ = false;       // guarded by mutex_
    std::optional<HostTime> from_;  // guarded by mutex_
    std::optional<HostTime> first_; // guarded by mutex_
    struct Pause {
        HostTime from = 0;
        std::optional<HostTime> to; // none while paused
    };
    std::vector<Pause> pauses_;      // guarded by mutex_; in order
    double last_ = 0;                // guarded by mutex_
    ImageBuffer latest_;             // guarded by mutex_; shares the delivered bytes
    std::vector<InputEvent> inputs_; // guarded by mutex_
    // guarded by mutex_: the event of a microphone that came back, until its first sound
    std::optional<std::size_t> awaitingSound_;
    double soundEnd_ = 0;               // guarded by mutex_: movie time where the sound track ends
    std::optional<HostTime> soundFrom_; // guarded by mutex_: the time of the first sound
    // The newest picture, converted, when the writer had no room for it; and its movie time.
    MovieWriter::Picture waiting_; // guarded by mutex_
    double waitingAt_ = 0;         // guarded by mutex_
    // The newest picture the writer took, and its movie time.
    MovieWriter::Picture written_; // guarded by mutex_
    double writtenAt_ = 0;         // guarded by mutex_
    std::mutex videoOrder_;        // pictures reach the writer one at a time, in order

    std::mutex stopMutex_; // guards stopped_ and result_
    bool stopped_ = false;
    std::optional<HostTime> result_;
};

} // namespace velmo
