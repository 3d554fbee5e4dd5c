#pragma once

// The writer of one screen take's screen.mov: receives the capture stream's frames, system
// sound and microphone sound on the capture thread and writes them on the take clock, where
// time 0 is the moment recording begins and paused stretches are cut out. It also counts the
// frames received (the setup waits for the first), holds the latest frame from before arming
// so the movie opens with a picture, turns changed-area rectangles into Activity entries and
// reports stream and writer failures through onError.
//
// Threads: stream callbacks on the capture thread; arm(), pause(), resume() and the readers on
// the main thread; finish() on a worker once the stream has stopped. `mutex_` guards every field
// marked below and is never held across an append or the rectangle arithmetic; `videoOrder_`
// keeps the armed first frame ahead of the stream's next frame and guards the changes noted
// since the last Activity entry.

#include "capture/lost_inputs.h"
#include "capture/mic_channel.h"
#include "model/folder_handle.h"
#include "model/geometry.h"
#include "model/recording.h"
#include "platform/capture/screen_stream.h"
#include "platform/media/image_buffer.h"
#include "platform/media/movie_writer.h"
#include "platform/process/clock.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmo {

class CaptureSink final : public StreamOutput {
public:
    struct Config {
        std::filesystem::path file; // screen.mov: with `folder` set, its name in that folder
        FolderHandle folder;        // the file's, opened; unset: opened by the writer
        Size pixelSize;             // the stream's output size
        Size pointSize;             // the captured area in points
        bool system = false;
        bool mic = false;
        int micChannels = 1; // channels of the chosen microphone
        MicChannel micChannel = MicChannel::asRecorded;
        int frameRate = 60; // capture rate
        // Pictures the writer holds before a new one must wait; 0 bounds the queue by memory
        // (24 MB of pictures), so a short stall of the encoder loses nothing.
        int queueFrames = 0;
        // Frees disk space held back for the end of the movie, when the disk is full: true when
        // there was some. The movie then ends with everything appended until then.
        std::function<bool()> makeRoom;
    };

    // Creates screen.mov and starts writing. Throws VelmoError.
    CaptureSink(const Config& config, const Clock& clock);
    ~CaptureSink() override;

    // The video encoding of a capture of this size (shared with the benchmark and tests).
    static VideoSettings videoSettings(Size pixelSize, int frameRate);
    // Disk space a recording keeps free, so that its last fragment and the movie's index are
    // always written whole: several seconds of its data and a fixed floor.
    static std::int64_t reserveBytes(const Config& config);
    // Disk space the end of the movie may need once the disk is full: what the encoder and the
    // muxer hold, a second or two of its data.
    static std::int64_t tailBytes(const Config& config);

    // Called at most once, from any thread, when the stream or the writer fails. Set before
    // capture starts.
    std::function<void(std::exception_ptr)> onError;

    // Begins writing. With `freshFrom`, no picture made before that host time opens the take (it
    // may show windows that were hidden for the recording).
    void arm(std::optional<HostTime> freshFrom = std::nullopt);
    void pause();
    void resume();
    // Sound heard after `end` (host time) is not the take's: the stream still delivers some
    // while it stops.
    void endAt(HostTime end);
    // Closes the movie so that it lasts to `end` (host time), or to where a pause still running
    // began (nothing of that pause is written), and returns its duration in seconds. Throws
    // VelmoError. Blocking: call off the main thread, after the stream stopped.
    double finish(HostTime end);
    // The take time the movie was to last to, once finish() ran.
    double length() const;
    // Stops writing, leaving screen.mov as far as it was written (a discarded or failed take).
    void abandon();
    // Whether writing failed because the disk was full; screen.mov then keeps its whole
    // fragments, up to shortly before that.
    bool outOfSpace() const { return writer_->outOfSpace(); }

    struct Timing {
        std::optional<HostTime> start;
        bool paused = false;
        HostTime offset = 0;
    };
    Timing timing() const;
    using InputEvent = velmo::InputEvent;
    std::vector<InputEvent> inputEvents() const;
    // Take time now, or nothing before the first frame is written and while paused.
    std::optional<double> takeTime(HostTime now) const;
    int frames() const;
    // Where the recorded window was at the newest frame, and where the picture shows it; unset
    // for a fixed area.
    std::optional<ShownPlace> shown() const;
    // Whether every sound track has been offered sound of a time already past: armed from then
    // on, the take's sound starts with its picture. An output's monitor hands a new reader only
    // what the output plays some time after that reader came, up to the output's latency.
    bool soundStarted() const;
    std::vector<Activity> activity() const;
    // The entries from index `from` on.
    std::vector<Activity> activitySince(std::size_t from) const;

    // StreamOutput
    void screenFrame(const CapturedFrame& frame) override;
    void audio(StreamOutputType type, const AudioSamples& samples) override;
    void streamFailed(std::exception_ptr error) override;
    void inputChanged(StreamOutputType type, bool available) override;

private:
    // Silence on the sound tracks whose input was gone at the end, up to take time `end`.
    void fillLostInputs(double end);
    enum class Written { yes, queueFull, refused };
    // Appends when the writer has room and takes a picture of that time. `picture` is `image`
    // (the `number`th picture received) converted for the writer, made here when null.
    Written write(const ImageBuffer& image, std::uint64_t number, MovieWriter::Picture& picture,
                  double t);
    // `image` converted, from the newest picture converted where only part of the screen changed
    // since. Under videoOrder_, or once the sink is closed.
    MovieWriter::Picture convert(const ImageBuffer& image, std::uint64_t number);
    // Notes where a new picture differs from the one before. Under videoOrder_.
    void noteChange(const CapturedFrame& frame);
    void appendFrame(const ImageBuffer& image, std::uint64_t number, double t);
    // Keeps a picture taken during a pause, to be written once the take goes on.
    void holdForResume(const CapturedFrame& frame);
    // Makes `image` the newest picture, not yet written, at take time `cut` or later. Under
    // mutex_.
    void keepNewest(const ImageBuffer& image, std::uint64_t number, double cut);
    // With the stream's clock at take time t and no new picture: writes the newest picture if
    // it never reached the writer, or repeats it after a still stretch. Under videoOrder_.
    void keepCurrent(double t);
    // Under videoOrder_.
    void noteActivity(const CapturedFrame& frame, double t);
    void report(std::exception_ptr error);
    // Logs what became of the stream's pictures; benchmarks read the line.
    void logCounts() const;

    const Clock& clock_;
    Size pointSize_;
    MicChannel micChannel_;
    int micTrackChannels_ = 1;
    int systemTrack_ = -1;
    int micTrack_ = -1;
    std::unique_ptr<MovieWriter> writer_;
    std::once_flag reported_;

    std::mutex videoOrder_;
    mutable std::mutex mutex_;
    bool armed_ = false;                // guarded
    bool closed_ = false;               // guarded: finished or abandoned
    std::optional<HostTime> start_;     // guarded
    std::optional<HostTime> end_;       // guarded: where the take ends, once Stop came
    bool paused_ = false;               // guarded
    HostTime pausedAt_ = 0;             // guarded
    HostTime offset_ = 0;               // guarded
    HostTime resumedAt_ = 0;            // guarded: the end of the last pause
    ImageBuffer lastFrame_;             // guarded
    std::uint64_t lastNumber_ = 0;      // guarded: lastFrame_'s place among the pictures received
    MovieWriter::Picture lastPicture_;  // guarded: lastFrame_ converted, once it was
    ImageBuffer held_;                  // guarded: the newest picture of the running pause
    std::uint64_t heldNumber_ = 0;      // guarded
    ImageBuffer preFrame_;              // guarded
    std::uint64_t preNumber_ = 0;       // guarded
    HostTime preFrameTime_ = 0;         // guarded
    std::optional<HostTime> freshFrom_; // guarded
    int frames_ = 0;                    // guarded
    std::optional<ShownPlace> shown_;   // guarded
    double lastT_ = 0;                  // guarded
    double length_ = 0;                 // guarded: set by finish()
    bool unwritten_ = false;            // guarded: lastFrame_ never reached the writer
    // The capture thread alone notes changes: these are kept under videoOrder_.
    std::uint64_t received_ = 0;  // pictures received
    MovieWriter::Picture base_;   // the newest picture converted when it was the newest received
    std::vector<Rect> sinceBase_; // where the pictures received since base_ changed
    bool baseUsable_ = false;     // sinceBase_ holds every change since base_
    double activityAt_ = -1;
    std::optional<Activity> pending_; // the box so far; t and a unused
    std::vector<Rect> pendingRects_;  // normalised, as reported since the last entry
    static constexpr std::size_t kMostPendingRects = 512;
    std::vector<Activity> activity_;       // guarded
    std::vector<InputEvent> inputs_;       // guarded
    double audioEnd_[2] = {0, 0};          // guarded: take time where each sound track ends
    std::optional<HostTime> soundFrom_[2]; // guarded: the time of each track's first sound
    // guarded: the event of an input that came back, until its first sound is written
    std::optional<std::size_t> awaitingSound_[2];

    // New pictures the writer took, found full, or refused (older than one it holds); pictures
    // that missed it and went in later; repeats of a still picture.
    std::atomic<std::uint64_t> queued_{0}, queueFull_{0}, refused_{0}, lateWritten_{0},
        repeated_{0};
};

} // namespace velmo
