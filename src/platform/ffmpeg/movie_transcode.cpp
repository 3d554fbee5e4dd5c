/*
 * Encodes one or more movies anew, joined end to end, into a single H.264 QuickTime file with 48
 * kHz stereo sound. Every part is probed before the writer is created, so a part found damaged or
 * without a picture there stops the job early. Each part's frames are then decoded and appended at
 * the part's offset, and after each frame the sound is brought up to just ahead of it, so both
 * advance together. Cancelling makes the run return false; a part that can't be read or a writer
 * that stops is thrown as VelmoError.
 */
#include "platform/media/movie_transcode.h"

#include "model/timecode.h"
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "platform/sound/audio_reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNotWritten = textKey("The movie couldn't be written.");

// How far the sound may run ahead of the picture, so the file interleaves without a large queue.
constexpr double kAudioLead = 1.0;
// Every reader is asked for this one format, so parts recorded at different rates can share an
// output track.
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;

// Bits per pixel of a frame: twice what an export spends, since the copy is encoded again
// whenever the take is exported; within bounds for tiny and huge pictures.
constexpr double kBitsPerPixel = 0.2;
constexpr std::int64_t kMinBitRate = 2'000'000;
constexpr std::int64_t kMaxBitRate = 100'000'000;

// One source track on its way to the output. A chunk too far ahead of the picture waits in pending
// until a later pump reaches it.
struct Sound {
    int track = 0; // output audio track
    std::unique_ptr<AudioReader> reader;
    std::optional<AudioChunk> pending;
    bool done = false;
};

// Holds the state of a single run: the writer is created in run() after probing, and the helpers
// that report errors or append depend on it.
class Transcoder {
public:
    Transcoder(const TranscodeOptions& options, const Flag* cancelled)
        : options_(options), cancelled_(cancelled) {}

    bool run() {
        if (options_.parts.empty()) throw VelmoError("There is no movie to copy.");
        std::vector<MediaInfo> infos;
        for (const MoviePart& part : options_.parts) {
            // Kept in the order of the parts, since the copy loop looks each one up by the part's
            // index.
            infos.push_back(reading([&] { return probeMedia(part.file); }));
            if (infos.back().damagedAfter) damaged(part.file, *infos.back().damagedAfter);
            if (!infos.back().hasVideo())
                unreadable(localized("“%1” has no picture.", {part.file.filename().string()}));
        }
        int audioTracks = 0;
        // The writer takes its tracks up front, so they are counted first. With several parts, one
        // that has sound is enough for an output track; silent parts append nothing to it.
        if (options_.everyAudioTrack && options_.parts.size() == 1)
            audioTracks = int(infos.front().audioTracks().size());
        else
            for (const MediaInfo& info : infos)
                if (info.hasAudio()) audioTracks = 1;

        const auto first =
            reading([&] { return std::make_unique<VideoReader>(options_.parts.front().file); });
        const Size size = first->outputSize();
        // The first part sets size and rate for the whole output. An unknown rate counts as 30,
        // and anything above 240 is capped.
        const double rate = first->frameRate() > 0 ? std::min(first->frameRate(), 240.0) : 30;
        MovieWriter::Options w;
        w.destination = options_.destination;
        w.folder = options_.folder;
        w.container = MovieContainer::quickTime;
        VideoSettings v;
        v.codec = VideoCodec::h264;
        // Clearing the lowest bit makes the size even, as H.264 with halved colour planes needs:
        // 1081 becomes 1080. The minimum of 2 keeps a one-pixel side from becoming 0.
        v.width = std::max(2, int(size.width) & ~1);
        v.height = std::max(2, int(size.height) & ~1);
        v.frameRate = rate;
        // 1920 x 1080 at 30 frames gives 12,441,600 bits a second; 320 x 240 would give 460,800
        // and is raised to 2,000,000.
        v.bitRate = std::clamp<std::int64_t>(
            std::llround(v.width * double(v.height) * rate * kBitsPerPixel), kMinBitRate,
            kMaxBitRate);
        w.video = v;
        for (int i = 0; i < audioTracks; ++i)
            w.audio.push_back(AudioTrackSettings{kSampleRate, kChannels, 256000});
        writer_ = std::make_unique<MovieWriter>(w);

        double offset = 0;
        for (std::size_t i = 0; i < options_.parts.size(); ++i) {
            const MoviePart& part = options_.parts[i];
            const double length = part.length ? *part.length : infos[i].duration;
            if (!copyPart(part.file, infos[i], offset, length)) {
                writer_->cancel();
                return false;
            }
            // The next part starts after the stated length, not after the last frame copied, so
            // lengths of 10 and 5 seconds put a third part at 15.
            offset += length;
        }
        if (writer_->finish() != MovieWriter::Status::completed) {
            const std::string message = writer_->errorMessage();
            throw VelmoError(message.empty() ? kNotWritten : message);
        }
        return true;
    }

private:
    bool isCancelled() const { return cancelled_ && cancelled_->on(); }

    [[noreturn]] void unreadable(const std::string& own) const {
        throw VelmoError(options_.unreadable.empty() ? own : options_.unreadable);
    }

    // During probing there is no writer yet, hence the test; later the output is cancelled before
    // the error leaves.
    [[noreturn]] void damaged(const fs::path& file, double after) {
        if (writer_) writer_->cancel();
        throw VelmoError(localized(
            options_.damaged, {"\u201c" + file.filename().string() + "\u201d", timecode(after)}));
    }

    // Runs a step that reads a part; its failure is said in the caller's words when it gave any.
    template <class Step> std::invoke_result_t<Step> reading(Step step) const {
        // Only VelmoError is reworded; other exceptions pass through unchanged. unreadable() never
        // returns, so no value is needed after the catch.
        try {
            return step();
        } catch (const VelmoError& e) {
            unreadable(e.message());
        }
    }

    void check(bool appended) {
        // A frame that is not later than the one before is passed over; anything else is a
        // writer that stopped.
        if (!appended && writer_->status() != MovieWriter::Status::writing) {
            // Read before cancel(), while the writer is still as the failed append left it.
            const std::string message = writer_->errorMessage();
            writer_->cancel();
            throw VelmoError(message.empty() ? kNotWritten : message);
        }
    }

    // Returns false only when cancelled. Times inside the file start near 0 and are moved by
    // offset into output time.
    bool copyPart(const fs::path& file, const MediaInfo& info, double offset, double length) {
        std::vector<Sound> sounds;
        std::vector<const MediaTrack*> tracks = info.audioTracks();
        if (!options_.everyAudioTrack && tracks.size() > 1) tracks.resize(1);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            AudioReader::Options o;
            o.format = AudioFormat{kSampleRate, kChannels, SampleType::float32};
            o.trackIds = {tracks[t]->id};
            o.length = length;
            sounds.push_back(Sound{int(t),
                                   reading([&] { return std::make_unique<AudioReader>(file, o); }),
                                   {},
                                   false});
        }

        const auto video = reading([&] { return std::make_unique<VideoReader>(file); });
        bool firstFrame = true;
        while (auto frame = reading([&] { return video->next(); })) {
            if (isCancelled()) return false;
            // The first frame is exempt, so even a very short part shows a picture if its file
            // yields one.
            if (!firstFrame && frame->time >= length) break;
            // The first picture shows from the part's start even when the file's first frame
            // comes a little later.
            const double at = offset + (firstFrame ? 0.0 : std::max(frame->time, 0.0));
            firstFrame = false;
            if (const auto after = video->damagedAfter()) damaged(file, *after);
            check(writer_->appendVideo(frame->image.view(), at));
            if (!pumpSound(sounds, offset, at + kAudioLead)) return false;
        }
        // Damage can also be what ended the frames, so it is asked for again after the loop.
        if (const auto after = video->damagedAfter()) damaged(file, *after);
        // No more frames of this part will come to pull the sound along, so whatever its readers
        // still hold is appended now.
        return pumpSound(sounds, offset, INFINITY);
    }

    // Appends the sound of the part up to output time `until`.
    bool pumpSound(std::vector<Sound>& sounds, double offset, double until) {
        for (Sound& s : sounds) {
            while (!s.done) {
                if (isCancelled()) return false;
                if (!s.pending) {
                    s.pending = reading([&] { return s.reader->read(); });
                    if (!s.pending) {
                        s.done = true;
                        break;
                    }
                }
                // For a frame at 12.0 the limit is 13.0: a chunk at 13.02 stays pending and goes
                // out with the frame at 12.04.
                if (offset + s.pending->time > until) break;
                check(writer_->appendAudio(s.track, s.pending->floats.data(),
                                           int(s.pending->frames), offset + s.pending->time));
                s.pending.reset();
            }
        }
        return true;
    }

    // A reference, not a copy: the caller's options must outlive the run, which they do because
    // transcodeMovie() returns only once it has ended.
    const TranscodeOptions& options_;
    const Flag* cancelled_;
    std::unique_ptr<MovieWriter> writer_;
};

} // namespace

bool transcodeMovie(const TranscodeOptions& options, const Flag* cancelled) {
    return Transcoder(options, cancelled).run();
}

} // namespace velmo
