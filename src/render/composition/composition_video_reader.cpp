/*
 * Turns a composition into output frames with one decoding thread, a set of compositors and a
 * consumer. The decoding thread walks the frame times in order, gathers the stored source pictures
 * of each and starts a request; the finish callback files the result in done_ under its frame
 * index, and next() takes the indices out one by one. Both sides sleep on changed_, and delivered_
 * bounds how far decoding runs ahead. A failure becomes the reader's status only when next()
 * reaches its frame.
 */
#include "render/composition/composition_video_reader.h"

#include "model/string_table.h"
#include "model/timecode.h"
#include "model/velmo_error.h"
#include "platform/media/video_reader.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Said when a frame of the finished video can't be drawn; never an engine's own words.
constexpr const char* kMissingFrame = textKey("A frame of the finished video couldn't be drawn.");

// Decodes one composition track's sources; reopens when the track moves to another file.
struct TrackDecoder {
    std::optional<MediaFile> file;
    std::unique_ptr<VideoReader> reader;
    DamageSentence damaged;

    // With damage found after 10.0 s, a request for 10.2 s still gets its picture, as 10.0 + 0.25
    // is not below 10.2; one for 10.3 s throws. Without a sentence in `damaged` the picture is
    // returned whatever damagedAfter() would say.
    std::shared_ptr<const StoredPicture> frame(const MediaFile& path, double seconds) {
        if (!reader || file != path) {
            VideoReader::Options options;
            options.cacheFrames = 1; // a frame shown twice (a slower source) is decoded once
            options.threads =
                1; // decoding a frame is quicker than drawing it; threads hold pictures
            reader = std::make_unique<VideoReader>(path, options);
            // Set only once the new reader exists: if opening throws, `file` and `reader` still
            // belong together.
            file = path;
        }
        // A hair later than the exact time, so a time that lands on a frame boundary through
        // rounding shows the frame that starts there.
        auto stored = reader->frameAt(seconds + 1e-6, VideoReader::Output::stored).stored;
        // A picture asked for past a damaged stretch would show one from before it.
        if (damaged)
            if (const auto after = reader->damagedAfter(); after && *after + kDamageSlack < seconds)
                throw VelmoError(damaged(path.path().filename().string(), *after));
        return stored;
    }
};

} // namespace

std::string damagedForExport(const std::string& file, double after) {
    return localized("The video %1 is damaged from %2 on, so the take can't be exported.",
                     {"\u201c" + file + "\u201d", timecode(after)});
}

CompositionVideoReader::CompositionVideoReader(
    const Composition& composition, std::vector<Instruction> instructions,
    std::vector<std::shared_ptr<VideoCompositing>> compositors, const Options& options)
    : composition_(composition), instructions_(std::move(instructions)),
      compositors_(std::move(compositors)), options_(options) {
    const std::int64_t step = options.frameDuration.convert(Composition::kTimescale).value;
    const std::int64_t start = options.range.start.convert(Composition::kTimescale).value;
    const std::int64_t end = start + options.range.duration.convert(Composition::kTimescale).value;
    // Rounds both ends up to a frame index. With a step of 20 and a range from 50 to 150, first_
    // is 69 / 20 = 3 (time 60) and last is 169 / 20 = 8, so count_ is 5: times 60 to 140. An empty
    // range or a step of zero leaves count_ at 0, and next() completes at once.
    if (step > 0 && end > start) {
        first_ = (start + step - 1) / step; // the first frame time at or after the start
        const std::int64_t last = (end + step - 1) / step; // frames strictly before the end
        count_ = std::max<std::int64_t>(last - first_, 0);
    }
    ahead_ =
        options.ahead > 0 ? options.ahead : 2 * int(std::max<std::size_t>(compositors_.size(), 1));
    // No thread is started; the failure waits at index 0 for next() to report it.
    if (compositors_.empty()) {
        failedAt_ = 0;
        failure_ = kMissingFrame;
        return;
    }
    thread_ = std::thread([this] { decodeLoop(); });
}

// The order matters: cancelling wakes a loop that waits for room, joining it means no more
// requests start, and only then can inFlight_ fall to zero for good. The finish callbacks use this
// object, so it must outlive them.
CompositionVideoReader::~CompositionVideoReader() {
    cancel();
    if (thread_.joinable()) thread_.join();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inFlight_ == 0; });
}

void CompositionVideoReader::failAt(std::int64_t index, const std::string& message) {
    // Frames before the failing one are still handed out; the failure shows in its place.
    std::lock_guard lock(mutex_);
    failedAt_ = index;
    failure_ = message;
    changed_.notify_all();
}

// Called from the finish callback before it takes mutex_, so a slow conversion doesn't hold up the
// other threads.
std::optional<CompositionVideoReader::Finished>
CompositionVideoReader::prepared(ComposedFrame frame) {
    if (!frame.picture.isNull()) return Finished{{}, std::move(frame.picture)};
    if (!options_.prepare) return Finished{std::move(frame.image), {}};
    try {
        MovieWriter::Picture picture = options_.prepare(frame.image);
        if (picture.isNull()) return std::nullopt;
        return Finished{{}, std::move(picture)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CompositionVideoReader::decodeLoop() {
    std::map<std::int32_t, TrackDecoder> decoders;
    std::size_t instruction = 0;
    const std::int64_t step = options_.frameDuration.convert(Composition::kTimescale).value;
    for (std::int64_t k = 0; k < count_; ++k) {
        {
            // Frames finished but not yet handed out count too. With ahead_ at 4 and nothing
            // delivered, frames 0 to 3 start and frame 4 waits until next() hands out frame 0.
            std::unique_lock lock(mutex_);
            changed_.wait(lock,
                          [&] { return status_ != Status::reading || k - delivered_ < ahead_; });
            if (status_ != Status::reading) return;
        }
        const RationalTime t{(first_ + k) * step, Composition::kTimescale};
        // The end is exclusive: a time equal to it belongs to the next instruction. The index
        // never goes back, so the instructions must be in time order.
        while (instruction < instructions_.size()) {
            const auto& r = instructions_[instruction].range;
            const RationalTime end{r.start.convert(Composition::kTimescale).value +
                                       r.duration.convert(Composition::kTimescale).value,
                                   Composition::kTimescale};
            if (t < end) break;
            ++instruction;
        }
        if (instruction >= instructions_.size() || t < instructions_[instruction].range.start) {
            failAt(k, kMissingFrame);
            return;
        }
        FrameRequest request;
        request.time = t;
        request.instruction = instruction;
        request.canvas = options_.canvas;
        try {
            for (std::int32_t id : instructions_[instruction].tracks) {
                const Composition::Track* track = composition_.track(id);
                const Composition::Segment* segment = track ? track->segmentAt(t) : nullptr;
                if (!segment || segment->isEmpty()) continue;
                decoders[id].damaged = options_.damaged;
                request.stored[id] =
                    decoders[id].frame(segment->source->file, segment->sourceSeconds(t));
            }
        } catch (const VelmoError& e) {
            failAt(k, e.message());
            return;
        }
        {
            // Counted before the request starts, as its callback may run before startRequest
            // returns. The lock is let go again first because that callback takes mutex_.
            std::lock_guard lock(mutex_);
            ++inFlight_;
        }
        const std::int64_t index = k;
        compositors_[std::size_t(k) % compositors_.size()]->startRequest(
            std::move(request), [this, index](std::optional<ComposedFrame> frame) {
                std::optional<Finished> finished;
                if (frame) finished = prepared(std::move(*frame));
                std::lock_guard lock(mutex_);
                // An empty entry marks a frame that couldn't be made; next() turns it into the
                // failure when its turn comes.
                done_[index] = std::move(finished);
                --inFlight_;
                changed_.notify_all();
            });
    }
}

std::optional<CompositionVideoReader::Frame> CompositionVideoReader::next() {
    std::unique_lock lock(mutex_);
    if (status_ == Status::reading && delivered_ >= count_) status_ = Status::completed;
    changed_.wait(lock, [&] {
        return status_ != Status::reading || done_.count(delivered_) > 0 || failedAt_ == delivered_;
    });
    if (status_ == Status::reading && failedAt_ == delivered_) {
        status_ = Status::failed;
        error_ = failure_;
        changed_.notify_all();
    }
    // Also reached when a cancel ends the wait: frames already in done_ are then not handed out.
    if (status_ != Status::reading) return std::nullopt;
    auto node = done_.extract(delivered_);
    if (!node.mapped()) {
        status_ = Status::failed;
        error_ = kMissingFrame;
        changed_.notify_all();
        return std::nullopt;
    }
    Frame frame;
    const std::int64_t step = options_.frameDuration.convert(Composition::kTimescale).value;
    // Counted from the composition's zero, not from the start of the range.
    frame.time = double((first_ + delivered_) * step) / Composition::kTimescale;
    frame.image = std::move(node.mapped()->image);
    frame.picture = std::move(node.mapped()->picture);
    ++delivered_;
    changed_.notify_all();
    return frame;
}

// A completed or failed status stays as it is.
void CompositionVideoReader::cancel() {
    std::lock_guard lock(mutex_);
    if (status_ == Status::reading) status_ = Status::cancelled;
    changed_.notify_all();
}

CompositionVideoReader::Status CompositionVideoReader::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string CompositionVideoReader::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace velmo
