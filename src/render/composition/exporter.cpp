#include "render/composition/exporter.h"

#include "model/aspect.h"
#include "model/project.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/export_temporaries.h"
#include "platform/files/file_placement.h"
#include "platform/files/new_file.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pixel_memory.h"
#include "platform/process/serial_queue.h"
#include "platform/sound/audio_mixdown.h"
#include "render/composition/composition_builder.h"
#include "render/composition/composition_video_reader.h"
#include "render/composition/export_destination.h"
#include "render/composition/export_name.h"
#include "render/composition/velmo_compositor.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <latch>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// The smallest recording an export takes, in pixels each way.
constexpr double kMinRecordingSide = 16;

// How far the sound may run ahead of the picture, so the file interleaves without a large queue.
constexpr double kAudioLead = 1.0;

// Memory for decoded screen frames in flight and for converted frames waiting for the encoder:
// a 5K recording's frame is 59 MB, so counts alone would not bound them.
constexpr double kSourceBytes = 128.0 * 1024 * 1024;
constexpr std::int64_t kWriterQueueBytes = 8LL * 1024 * 1024;

// Frames decoded ahead: one per compositor and the next one ready, fewer for large recordings,
// never fewer than two so decoding and drawing overlap.
int framesAhead(int compositors, Size recorded) {
    const double frameBytes = recorded.width * recorded.height * 4;
    const int fit = int(std::min(kSourceBytes / std::max(frameBytes, 1.0), 64.0));
    return std::clamp(fit, 2, compositors + 1);
}

// Removes the temporary file when the export ends, whatever the outcome.
struct RemoveOnExit {
    FolderHandle folder;
    std::string name;
    fs::path path() const { return folder.path() / name; }
    ~RemoveOnExit() { ::unlinkat(folder.fd(), name.c_str(), 0); }
};

// The writer names the hidden file it writes; the user knows the movie by its destination.
std::string aboutDestination(std::string message, const fs::path& temporary, const fs::path& to) {
    const std::string hidden = temporary.filename().string();
    const std::string prefix = hidden.substr(0, hidden.find('-', hidden.find("export")));
    const std::string name = to.filename().string();
    for (std::size_t at = message.find(prefix); at != std::string::npos;
         at = message.find(prefix, at + name.size())) {
        const std::size_t end = message.find("”", at);
        if (end == std::string::npos) break;
        message.replace(at, end - at, name);
    }
    return message;
}

int compositorCount() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::clamp(cores / 2, 1u, 3u));
}

// The encoder holds a few whole pictures per thread and per frame of lookahead: more of either
// costs memory and, beside the compositors, buys no speed.
constexpr int kLookahead = 10;
int encoderThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::clamp(cores / 2, 1u, 4u));
}

// A recording of a few pixels scales everything drawn to its size by thousands.
void checkRecordingSize(Size recorded) {
    if (!(recorded.width >= kMinRecordingSide && recorded.height >= kMinRecordingSide &&
          std::isfinite(recorded.width) && std::isfinite(recorded.height)))
        throw VelmoError(
            "The recording is too small to export: at least %1 × %2 pixels are needed.",
            {std::to_string(int(kMinRecordingSide)), std::to_string(int(kMinRecordingSide))});
}

// The part of the composition the movie holds: the range clipped to it, or all of it.
TimeSpan exportSpan(const Composition& composition, const std::optional<Exporter::Range>& range) {
    const double duration = composition.duration().seconds();
    double start = 0, end = duration;
    if (range) {
        start = std::max(range->start, 0.0);
        end = std::min(range->start + range->duration, duration);
    }
    if (!(end - start > 0) || !std::isfinite(start) || !std::isfinite(end))
        throw VelmoError("The export range is empty.");
    return {RationalTime::fromSeconds(start, Composition::kTimescale),
            RationalTime::fromSeconds(end - start, Composition::kTimescale)};
}

// Several compositors draw frames side by side ahead of the encoder, sharing one renderer.
std::vector<std::shared_ptr<VideoCompositing>>
makeCompositors(const std::shared_ptr<const VideoComposition>& video) {
    std::vector<std::shared_ptr<VideoCompositing>> compositors;
    auto renderer = std::make_shared<SceneRenderer>();
    for (int i = 0; i < compositorCount(); ++i)
        compositors.push_back(std::make_shared<VelmoCompositor>(
            video, renderer, VelmoCompositor::Kernels::ownThread));
    return compositors;
}

// The sound, unless the export holds the cursor alone or the composition has none.
std::unique_ptr<AudioMixdown> makeSound(const CompositionBuilder::Built& built,
                                        const RenderScene& scene, const TimeSpan& span) {
    if (scene.cursorOnly || built.asset->tracks(Composition::Kind::audio).empty()) return nullptr;
    auto sound = std::make_unique<AudioMixdown>(soundLanes(*built.asset, built.mix(scene.edit)),
                                                span.start.convert(48000).value,
                                                span.duration.convert(48000).value);
    // The composition holds only what read when it was built: a file of it that no longer
    // reads (swapped or removed since) fails the export rather than going silent unsaid.
    sound->refuseUnreadable();
    return sound;
}

MovieWriter::Options writerOptions(const FolderHandle& folder, const fs::path& file, Size size,
                                   std::int32_t fps, const Exporter::Request& request,
                                   bool withSound) {
    const bool alpha = request.alpha;
    const Exporter::Codec codec = request.codec;
    MovieWriter::Options options;
    options.destination = file;
    options.folder = folder;
    options.forUser = !request.scratch;
    options.container = alpha ? MovieContainer::quickTime : MovieContainer::mpeg4;
    options.queueBytes = kWriterQueueBytes;
    VideoSettings v;
    v.width = int(size.width);
    v.height = int(size.height);
    v.frameRate = fps;
    if (alpha) {
        v.codec = VideoCodec::prores4444;
    } else {
        v.codec = codec == Exporter::Codec::h264 ? VideoCodec::h264 : VideoCodec::hevc;
        // The ceiling keeps the file within the size the export sheet promises. The encoders
        // count in kbit/s, and at an average equal to the ceiling x264 would spend the whole
        // rate on still screens: the average is aimed one kbit/s under it.
        const ExportVideoCeiling ceiling = exportVideoCeiling(size, fps, codec);
        v.bitRate = std::max<std::int64_t>(ceiling.rate - 1000, ceiling.rate / 2);
        v.maxRate = ceiling.rate;
        v.bufferBits = ceiling.buffer;
        v.keyframeInterval = 2 * fps;
        v.threads = encoderThreads();
        v.lookahead = kLookahead;
    }
    options.video = v;
    if (withSound)
        options.audio = {
            AudioTrackSettings{kExportSoundRate, kExportSoundChannels, kExportSoundBitrate}};
    return options;
}

void openWriter(std::optional<MovieWriter>& writer, const MovieWriter::Options& options,
                const fs::path& to) {
    try {
        writer.emplace(options);
    } catch (const VelmoError& e) {
        const std::string message = aboutDestination(e.what(), options.destination, to);
        throw VelmoError(message.empty() ? textKey("Couldn't create the export file.") : message);
    } catch (const std::exception&) {
        // Not the media layer's own sentence (its thread couldn't start, say): ours instead.
        throw VelmoError("Couldn't create the export file.");
    }
}

// The compositors convert their frames for the encoder as they finish them, so the writer's
// thread only encodes.
CompositionVideoReader::Options readerOptions(const VideoComposition& video, const TimeSpan& span,
                                              int compositors, Size recorded, MovieWriter& writer,
                                              DamageSentence damaged) {
    CompositionVideoReader::Options options;
    options.frameDuration = video.frameDuration;
    options.range = span;
    options.ahead = framesAhead(compositors, recorded);
    options.damaged = std::move(damaged);
    options.prepare = [&writer](const QImage& frame) {
        const QImage image = frame.format() == QImage::Format_ARGB32_Premultiplied
                                 ? frame
                                 : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return writer.prepareVideo(
            {image.constBits(), image.width(), image.height(), int(image.bytesPerLine())});
    };
    // Frames that hold only the screen on its backdrop and the pointer are drawn straight into
    // the encoder's pictures, when it takes the form they are drawn in.
    if (!writer.videoCanvas().planes[0]) return options;
    options.canvas = [&writer] { return writer.videoCanvas(); };
    return options;
}

std::vector<CompositionVideoReader::Instruction> readerInstructions(const VideoComposition& video) {
    std::vector<CompositionVideoReader::Instruction> instructions;
    for (const VelmoInstruction& i : video.instructions)
        instructions.push_back({i.timeRange, i.requiredSourceTrackIDs});
    return instructions;
}

// Where the picture pump has got to, so the sound keeps pace, and the first failure of either.
class Pace {
public:
    void pictureAt(double t) {
        std::lock_guard lock(lock_);
        pictureAt_ = t;
        paced_.notify_all();
    }
    // A picture came: reading had started.
    void pictureCame() {
        std::lock_guard lock(lock_);
        anyPicture_ = true;
    }
    bool anyPicture() {
        std::lock_guard lock(lock_);
        return anyPicture_;
    }
    void pictureDone() {
        std::lock_guard lock(lock_);
        pictureDone_ = true;
        paced_.notify_all();
    }
    // Waits until the picture is near enough to sound at `t`.
    void waitForPicture(double t) {
        std::unique_lock lock(lock_);
        paced_.wait(lock, [&] { return pictureDone_ || t <= pictureAt_ + kAudioLead; });
    }
    // Stops both pumps; the first message is kept.
    void fail(const std::string& message) {
        std::lock_guard lock(lock_);
        if (!failed_) error_ = message;
        failed_ = true;
        stop_.set();
    }
    void stop() { stop_.set(); }
    bool stopped() const { return stop_.on(); }
    // The failure, if a pump failed (its message may be empty).
    std::optional<std::string> failure() {
        std::lock_guard lock(lock_);
        return failed_ ? std::optional(error_) : std::nullopt;
    }

private:
    Flag stop_;
    std::mutex lock_;
    std::condition_variable paced_;
    double pictureAt_ = 0; // guarded by lock_, like the fields below
    bool pictureDone_ = false;
    bool anyPicture_ = false;
    bool failed_ = false;
    std::string error_;
};

// Hands the finished frames to the writer in order, stamped from the movie's start.
void pumpPicture(CompositionVideoReader& reader, MovieWriter& writer, Pace& pace,
                 const TimeSpan& span, const std::function<void(double)>& report,
                 const std::function<bool()>& isCancelled) {
    const double origin = span.start.seconds(); // the movie's time 0
    try {
        while (!isCancelled() && !pace.stopped()) {
            auto frame = reader.next();
            if (!frame) {
                if (reader.status() != CompositionVideoReader::Status::completed) pace.stop();
                break;
            }
            pace.pictureCame();
            report(Exporter::progressAt(frame->time, origin, span.duration.seconds()));
            if (!writer.appendVideo(std::move(frame->picture), frame->time - origin)) {
                pace.fail("");
                break;
            }
            pace.pictureAt(frame->time - origin);
        }
    } catch (const std::exception& e) {
        pace.fail(e.what());
    }
    pace.pictureDone();
}

// Hands the mixed sound to the writer, never far ahead of the picture, so the file interleaves
// without a large queue.
void pumpSound(AudioMixdown& sound, MovieWriter& writer, Pace& pace,
               const std::function<bool()>& isCancelled) {
    try {
        while (!isCancelled() && !pace.stopped()) {
            auto chunk = sound.read();
            if (!chunk) break;
            pace.waitForPicture(chunk->time);
            if (!writer.appendAudio(0, chunk->floats.data(), int(chunk->frames), chunk->time)) {
                pace.fail("");
                break;
            }
        }
    } catch (const std::exception& e) {
        pace.fail(e.what());
    }
}

struct PumpOutcome {
    std::optional<std::string> failure; // a pump's failure, its message possibly empty
    bool readAny = false;               // a picture came from the reader
};

// Runs the picture and the sound pumps each on its own queue until both end.
PumpOutcome pump(CompositionVideoReader& reader, MovieWriter& writer, AudioMixdown* sound,
                 const TimeSpan& span, const std::function<void(double)>& report,
                 const std::function<bool()>& isCancelled) {
    Pace pace;
    std::latch done(sound ? 2 : 1);
    SerialQueue videoQueue("velmo.export.vide");
    SerialQueue audioQueue("velmo.export.soun");
    videoQueue.async([&] {
        pumpPicture(reader, writer, pace, span, report, isCancelled);
        done.count_down();
    });
    if (sound)
        audioQueue.async([&] {
            pumpSound(*sound, writer, pace, isCancelled);
            done.count_down();
        });
    done.wait();
    return {pace.failure(), pace.anyPicture()};
}

// Finishes the file, or stops and says why.
void finish(CompositionVideoReader& reader, MovieWriter& writer, const PumpOutcome& pumped,
            bool cancelled, const fs::path& temporary, const fs::path& to) {
    const bool readerFailed = reader.status() == CompositionVideoReader::Status::failed;
    if (!cancelled && pumped.failure) {
        // A refused sample or a failed step: the writer's own error says most.
        reader.cancel();
        std::string message = aboutDestination(writer.errorMessage(), temporary, to);
        if (message.empty()) message = *pumped.failure;
        writer.cancel();
        throw VelmoError(message.empty() ? textKey("Export failed while writing the file.")
                                         : message);
    }
    if (!cancelled && !readerFailed) {
        if (writer.finish() != MovieWriter::Status::completed) {
            const std::string message = aboutDestination(writer.errorMessage(), temporary, to);
            throw VelmoError(message.empty() ? textKey("Export failed while writing the file.")
                                             : message);
        }
        return;
    }
    reader.cancel();
    writer.cancel();
    if (cancelled) throw Cancelled();
    std::string message = reader.error();
    if (message.empty())
        message = pumped.readAny ? textKey("Export failed while reading the recording.")
                                 : textKey("Couldn't read the recording.");
    throw VelmoError(message);
}

// Moves the finished file to its destination, or beside it under a free name, relative to the
// folder's descriptor. Only the file written: whatever another user put under the hidden name,
// before the move or as it happens, is refused.
fs::path putInPlace(const RemoveOnExit& temporary, const MovieWriter& writer, const fs::path& to,
                    const Exporter::Request& request) {
    if (!writer.wrote(temporary.folder, temporary.name)) throw VelmoError(kReplacedWhileWritten);
    if (request.beforePlacing) request.beforePlacing(temporary.path());
    fs::path placed = to;
    if (request.placement == Exporter::Placement::replace)
        moveReplacing(temporary.folder, temporary.name, to.filename().string());
    else
        placed = to.parent_path() / placeUnderFreeName(temporary.folder, temporary.name,
                                                       to.stem().string(), to.extension().string())
                                        .filename();
    // The name is moved, not the file: the check above can't rule out a swap just after it.
    if (!writer.wrote(temporary.folder, placed.filename().string()))
        throw VelmoError(kSwappedWhilePlaced, {placed.filename().string()});
    return placed;
}

} // namespace

double Exporter::progressAt(double t, double start, double duration) {
    double p = duration > 0.01 ? (t - start) / duration : (t - start) / 0.01;
    if (!(p > 0)) p = 0;
    return std::min(p, 0.99);
}

fs::path Exporter::exportMovie(const FolderHandle& take, const Recording& recording,
                               const Edit& edit, const RenderScene& scene, const Request& request) {
    // First, so that once the export ends and everything below is freed, the memory its threads
    // freed goes back to the system instead of staying with the process.
    const FreeHeapReturner trim;
    const fs::path& to = request.to;
    const double shortSide = request.shortSide;
    const std::int32_t fps = request.fps;
    const bool alpha = request.alpha;
    const Flag* cancelled = request.cancelled;
    const std::function<void(double)>& progress = request.progress;
    const std::function<bool()> isCancelled = [&] { return cancelled && cancelled->on(); };
    const std::function<void(double)> report = [&](double p) {
        if (progress) progress(p);
    };

    // Before any work: a destination that can't or mustn't be written is refused as it stands.
    checkExportDestination(to, take.path(), edit, alpha, request.placement == Placement::replace);
    checkRecordingSize(recording.pixelSize);

    // The composition with export timing, drawn from a box of the export's own.
    const Size size = aspectSize(edit.style.aspect, shortSide);
    const CompositionBuilder::Built built = CompositionBuilder::make(
        take, recording, edit, std::make_shared<SceneBox>(scene), size, fps, /*exportTiming=*/true);
    // A movie of the take that stops early or has a stretch that can't be read would make a
    // shorter movie than the take: refused, as nothing of the take may go missing unsaid.
    const DamageSentence damaged = request.damaged ? request.damaged : damagedForExport;
    if (built.damage) throw VelmoError(damaged(built.damage->file, built.damage->after));
    if (request.notice)
        for (const std::string& note : built.leftOut)
            request.notice(note);
    if (request.composed) request.composed(*built.asset);
    const TimeSpan span = exportSpan(*built.asset, request.range);
    auto video = std::make_shared<const VideoComposition>(built.video);
    const auto compositors = makeCompositors(video);
    const std::unique_ptr<AudioMixdown> sound = makeSound(built, scene, span);

    // The writer fills a hidden file beside the destination.
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    removeStaleExports(folder); // what killed exports left there
    const RemoveOnExit temporary{FolderHandle::open(folder), ".velmo-export-" +
                                                                 Uuid::random().string() +
                                                                 (alpha ? ".mov" : ".mp4")};
    std::optional<MovieWriter> writer;
    openWriter(
        writer,
        writerOptions(temporary.folder, temporary.path(), size, fps, request, sound != nullptr),
        to);
    // Declared after the writer: its frames in flight use the writer.
    CompositionVideoReader reader(*built.asset, readerInstructions(*video), compositors,
                                  readerOptions(*video, span, int(compositors.size()),
                                                recording.pixelSize, *writer, damaged));

    const PumpOutcome pumped = pump(reader, *writer, sound.get(), span, report, isCancelled);
    finish(reader, *writer, pumped, isCancelled(), temporary.path(), to);
    const fs::path written = putInPlace(temporary, *writer, to, request);
    report(1.0);
    return written;
}

fs::path Exporter::exportMovie(const Project& project, const RenderScene& scene,
                               const Request& request) {
    return exportMovie(project.folderHandle(), project.recording, project.edit(), scene, request);
}

} // namespace velmo
