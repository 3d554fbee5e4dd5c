#pragma once

#include "platform/media/image_buffer.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "render/composition/composition.h"

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmo {

// Why an export stops: the movie `file` of the take can't be read after `after` seconds.
std::string damagedForExport(const std::string& file, double after);
// The sentence for a take's movie `file` found damaged after `after` seconds.
using DamageSentence = std::function<std::string(const std::string& file, double after)>;

// How much sooner than needed a movie may end or break before that counts as damage: rounding
// of the recorded length and the last frame's length.
inline constexpr double kDamageSlack = 0.25;

// One output frame to compose: its time, the instruction that covers it and the source frame of
// every track the instruction needs (a track with nothing at that time has no entry), converted
// or still as decoded.
struct FrameRequest {
    RationalTime time;
    std::size_t instruction = 0;
    std::map<std::int32_t, ImageBuffer> sources;
    // Left unconverted, so the compositor converts each on its own thread at the size it draws.
    std::map<std::int32_t, std::shared_ptr<const StoredPicture>> stored;
    // When set, the compositor may draw the frame straight into a picture of the encoder's and
    // finish with that picture instead of an image.
    std::function<MovieWriter::Canvas()> canvas;
};

// A composed output frame: an image, or a picture drawn straight for the encoder.
struct ComposedFrame {
    ComposedFrame(QImage frame) : image(std::move(frame)) {}
    ComposedFrame(MovieWriter::Picture drawn) : picture(std::move(drawn)) {}
    QImage image;
    MovieWriter::Picture picture;
};

// Something that composes output frames. startRequest is called on the reader's thread and must
// return at once; `finish` is called exactly once, on any thread, with the frame or with nothing
// when the frame cannot be made.
class VideoCompositing {
public:
    virtual ~VideoCompositing() = default;
    virtual void startRequest(FrameRequest request,
                              std::function<void(std::optional<ComposedFrame>)> finish) = 0;
};

// Reads the video of a composition frame by frame, in order, through compositors. Source frames
// are decoded on the reader's own thread and handed over unconverted (FrameRequest::stored); frames
// are handed to the compositors in turn so that several are drawn at once ahead of the consumer,
// and come out in order whatever order they finish in, so the output does not depend on how many
// compositors there are. Memory is bounded by the number of frames in flight.
//
// Threads: next(), cancel() and the status calls from the consumer's thread; the decoding runs on
// a thread of the reader's own; finish callbacks from any thread. mutex_ guards the slots and the
// status.
class CompositionVideoReader {
public:
    struct Instruction {
        TimeSpan range;
        std::vector<std::int32_t> tracks; // source tracks the compositor reads
    };
    struct Options {
        RationalTime frameDuration{1, 30};
        TimeSpan range; // output times to read; frames at multiples of frameDuration inside it
        int ahead = 0;  // frames in flight; 0: two per compositor
        // Runs on the compositor's thread as each frame is finished, e.g. converting it for the
        // encoder there rather than on the consumer's thread; the frame then carries the picture
        // and not the image. A throw fails the frame.
        std::function<MovieWriter::Picture(const QImage&)> prepare;
        // Handed to every request (FrameRequest::canvas): frames the compositors draw straight
        // into these pictures skip `prepare`.
        std::function<MovieWriter::Canvas()> canvas;
        // Set: fails the reading with its sentence where a source movie turns out damaged (a
        // stretch that can't be read or decoded) instead of showing what could be read around it.
        DamageSentence damaged;
    };
    struct Frame {
        double time = 0; // output seconds
        QImage image;    // null when prepared
        MovieWriter::Picture picture;
    };
    enum class Status { reading, completed, failed, cancelled };

    CompositionVideoReader(const Composition& composition, std::vector<Instruction> instructions,
                           std::vector<std::shared_ptr<VideoCompositing>> compositors,
                           const Options& options);
    ~CompositionVideoReader(); // cancels and waits for the frames in flight
    CompositionVideoReader(const CompositionVideoReader&) = delete;
    CompositionVideoReader& operator=(const CompositionVideoReader&) = delete;

    // The next frame in output order; nothing at the end, after a failure or a cancel.
    std::optional<Frame> next();
    void cancel();
    Status status() const;
    std::string error() const; // the failure as a sentence for the user
    std::int64_t frameCount() const { return count_; }

private:
    struct Finished {
        QImage image;
        MovieWriter::Picture picture;
    };
    // A finished frame, prepared when asked; nothing when preparing fails.
    std::optional<Finished> prepared(ComposedFrame frame);
    void decodeLoop();
    void failAt(std::int64_t index, const std::string& message);

    Composition composition_;
    std::vector<Instruction> instructions_;
    std::vector<std::shared_ptr<VideoCompositing>> compositors_;
    Options options_;
    std::int64_t first_ = 0; // index of the first frame: its time is first_ × frameDuration
    std::int64_t count_ = 0;
    int ahead_ = 2;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::int64_t, std::optional<Finished>> done_; // finished frames not yet handed out
    std::int64_t delivered_ = 0;                           // frames handed out by next()
    std::int64_t inFlight_ = 0;                            // requests started and not finished
    Status status_ = Status::reading;
    std::string error_;
    std::int64_t failedAt_ = -1; // the frame the decoding could not prepare
    std::string failure_;
    std::thread thread_;
};

} // namespace velmo
