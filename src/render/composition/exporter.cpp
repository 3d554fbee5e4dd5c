#include "render/composition/exporter.h"

#include "model/aspect.h"
#include "model/project.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/audio_mixdown.h"
#include "platform/export_temporaries.h"
#include "platform/file_placement.h"
#include "platform/movie_writer.h"
#include "platform/serial_queue.h"
#include "render/composition/composition_builder.h"
#include "render/composition/composition_video_reader.h"
#include "render/composition/export_destination.h"
#include "render/composition/export_name.h"
#include "render/composition/velmo_compositor.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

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
constexpr std::int64_t kWriterQueueBytes = 48LL * 1024 * 1024;

// Frames decoded ahead: one per compositor and the next one ready, fewer for large recordings,
// never fewer than two so decoding and drawing overlap.
int framesAhead(int compositors, Size recorded) {
    const double frameBytes = recorded.width * recorded.height * 4;
    const int fit = int(std::min(kSourceBytes / std::max(frameBytes, 1.0), 64.0));
    return std::clamp(fit, 2, compositors + 1);
}

// Removes the temporary file when the export ends, whatever the outcome.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        std::error_code ec;
        fs::remove(path, ec);
    }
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

} // namespace

double Exporter::progressAt(double t, double start, double duration) {
    double p = duration > 0.01 ? (t - start) / duration : (t - start) / 0.01;
    if (!(p > 0)) p = 0;
    return std::min(p, 0.99);
}

fs::path Exporter::exportMovie(const fs::path& takeFolder, const Recording& recording,
                               const Edit& edit, const RenderScene& scene, double shortSide,
                               std::int32_t fps, Codec codec, bool alpha,
                               std::optional<Range> range, const fs::path& to,
                               const std::function<void(double)>& progress, const Flag* cancelled,
                               Placement placement) {
    auto isCancelled = [&] { return cancelled && cancelled->on(); };
    auto report = [&](double p) {
        if (progress) progress(p);
    };

    // Before any work: a destination that can't or mustn't be written is refused as it stands.
    checkExportDestination(to, takeFolder, edit, alpha, placement == Placement::replace);

    // A recording of a few pixels scales everything drawn to its size by thousands.
    const Size recorded = recording.pixelSize;
    if (!(recorded.width >= kMinRecordingSide && recorded.height >= kMinRecordingSide &&
          std::isfinite(recorded.width) && std::isfinite(recorded.height)))
        throw VelmoError("The recording is too small to export: at least " +
                         std::to_string(int(kMinRecordingSide)) + " × " +
                         std::to_string(int(kMinRecordingSide)) + " pixels are needed.");

    // 1-3. Output size, a box of the export's own and the composition with export timing.
    const Size size = aspectSize(edit.style.aspect, shortSide);
    auto box = std::make_shared<SceneBox>(scene);
    const CompositionBuilder::Built built = CompositionBuilder::make(
        takeFolder, recording, edit, box, size, fps, /*exportTiming=*/true);

    // 4-5. The range, clipped to the composition.
    const double duration = built.asset->duration().seconds();
    double start = 0, end = duration;
    if (range) {
        start = std::max(range->start, 0.0);
        end = std::min(range->start + range->duration, duration);
    }
    if (!(end - start > 0) || !std::isfinite(start) || !std::isfinite(end))
        throw VelmoError("The export range is empty.");
    const TimeSpan span{RationalTime::fromSeconds(start, Composition::kTimescale),
                        RationalTime::fromSeconds(end - start, Composition::kTimescale)};
    const double origin = span.start.seconds(); // the movie's time 0

    // 6-7. The picture, drawn by several compositors ahead of the encoder.
    auto video = std::make_shared<const VideoComposition>(built.video);
    std::vector<CompositionVideoReader::Instruction> instructions;
    for (const VelmoInstruction& i : video->instructions)
        instructions.push_back({i.timeRange, i.requiredSourceTrackIDs});
    std::vector<std::shared_ptr<VideoCompositing>> compositors;
    const int count = compositorCount();
    auto renderer = std::make_shared<SceneRenderer>();
    for (int i = 0; i < count; ++i)
        compositors.push_back(std::make_shared<VelmoCompositor>(video, renderer));

    // 8. The sound, unless the export holds the cursor alone.
    std::unique_ptr<AudioMixdown> sound;
    if (!scene.cursorOnly && !built.asset->tracks(Composition::Kind::audio).empty()) {
        sound = std::make_unique<AudioMixdown>(soundLanes(*built.asset, built.mix(scene.edit)),
                                               span.start.convert(48000).value,
                                               span.duration.convert(48000).value);
    }

    // 9-11. The temporary file and the writer.
    const std::string ext = alpha ? ".mov" : ".mp4";
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    removeStaleExports(folder); // what killed exports left there
    const RemoveOnExit temporary{folder / (".velmo-export-" + Uuid::random().string() + ext)};
    MovieWriter::Options options;
    options.destination = temporary.path;
    options.container = alpha ? MovieContainer::quickTime : MovieContainer::mpeg4;
    options.queueBytes = kWriterQueueBytes;
    VideoSettings v;
    v.width = int(size.width);
    v.height = int(size.height);
    v.frameRate = fps;
    if (alpha) {
        v.codec = VideoCodec::prores4444;
    } else {
        v.codec = codec == Codec::h264 ? VideoCodec::h264 : VideoCodec::hevc;
        v.bitRate = videoBitrate(size, fps, codec);
        v.keyframeInterval = 2 * fps;
        v.threads = encoderThreads();
        v.lookahead = kLookahead;
    }
    options.video = v;
    if (sound) options.audio = {AudioTrackSettings{48000, 2, 192000}};
    std::optional<MovieWriter> created;
    try {
        created.emplace(options);
    } catch (const VelmoError& e) {
        throw VelmoError(aboutDestination(e.what(), temporary.path, to));
    }
    MovieWriter& writer = *created;

    // The compositors convert their frames for the encoder as they finish them, so the writer's
    // thread only encodes. Declared after the writer: its frames in flight use the writer.
    CompositionVideoReader::Options readOptions;
    readOptions.frameDuration = video->frameDuration;
    readOptions.range = span;
    readOptions.ahead = framesAhead(count, recorded);
    readOptions.prepare = [&writer](const QImage& frame) {
        const QImage image = frame.format() == QImage::Format_ARGB32_Premultiplied
                                 ? frame
                                 : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return writer.prepareVideo(
            {image.constBits(), image.width(), image.height(), int(image.bytesPerLine())});
    };
    CompositionVideoReader reader(*built.asset, instructions, compositors, readOptions);

    // 14-15. The two pumps, each on its own queue; the sound keeps pace with the picture.
    Flag stop; // set when either pump meets a failure, so the other ends too
    std::mutex paceLock;
    std::condition_variable paced;
    double pictureAt = 0;
    bool pictureDone = false;
    std::latch done(sound ? 2 : 1);
    bool pumpFailed = false; // guarded by paceLock, like pumpError
    std::string pumpError;
    auto failPump = [&](const std::string& message) {
        std::lock_guard lock(paceLock);
        if (!pumpFailed) pumpError = message;
        pumpFailed = true;
        stop.set();
    };
    SerialQueue videoQueue("velmo.export.vide");
    SerialQueue audioQueue("velmo.export.soun");
    videoQueue.async([&] {
        try {
            while (!isCancelled() && !stop.on()) {
                auto frame = reader.next();
                if (!frame) {
                    if (reader.status() != CompositionVideoReader::Status::completed) stop.set();
                    break;
                }
                report(progressAt(frame->time, start, end - start));
                if (!writer.appendVideo(std::move(frame->picture), frame->time - origin)) {
                    failPump("");
                    break;
                }
                std::lock_guard lock(paceLock);
                pictureAt = frame->time - origin;
                paced.notify_all();
            }
        } catch (const std::exception& e) {
            failPump(e.what());
        }
        {
            std::lock_guard lock(paceLock);
            pictureDone = true;
            paced.notify_all();
        }
        done.count_down();
    });
    if (sound)
        audioQueue.async([&] {
            try {
                while (!isCancelled() && !stop.on()) {
                    auto chunk = sound->read();
                    if (!chunk) break;
                    {
                        std::unique_lock lock(paceLock);
                        paced.wait(lock, [&] {
                            return pictureDone || chunk->time <= pictureAt + kAudioLead;
                        });
                    }
                    if (!writer.appendAudio(0, chunk->floats.data(), int(chunk->frames),
                                            chunk->time)) {
                        failPump("");
                        break;
                    }
                }
            } catch (const std::exception& e) {
                failPump(e.what());
            }
            done.count_down();
        });
    done.wait();

    // 16-18. Finish, or stop and say why.
    const bool readerFailed = reader.status() == CompositionVideoReader::Status::failed;
    if (!isCancelled() && pumpFailed) {
        // A refused sample or a failed step: the writer's own error says most.
        reader.cancel();
        std::string message = aboutDestination(writer.errorMessage(), temporary.path, to);
        if (message.empty()) message = pumpError;
        writer.cancel();
        throw VelmoError(message.empty() ? "Export failed while writing the file." : message);
    }
    if (!isCancelled() && !readerFailed) {
        if (writer.finish() != MovieWriter::Status::completed) {
            const std::string message = aboutDestination(writer.errorMessage(), temporary.path, to);
            throw VelmoError(message.empty() ? "Export failed while writing the file." : message);
        }
    } else {
        reader.cancel();
        writer.cancel();
        if (isCancelled()) throw Cancelled();
        const std::string message = reader.error();
        throw VelmoError(message.empty() ? "Export failed while reading the recording." : message);
    }

    // 19-20. Into place, then the last progress.
    fs::path written = to;
    if (placement == Placement::replace)
        moveReplacing(temporary.path, to);
    else
        written =
            placeUnderFreeName(temporary.path, folder, to.stem().string(), to.extension().string());
    report(1.0);
    return written;
}

fs::path Exporter::exportMovie(const Project& project, const RenderScene& scene, double shortSide,
                               std::int32_t fps, Codec codec, bool alpha,
                               std::optional<Range> range, const fs::path& to,
                               const std::function<void(double)>& progress, const Flag* cancelled,
                               Placement placement) {
    return exportMovie(project.folder(), project.recording, project.edit(), scene, shortSide, fps,
                       codec, alpha, range, to, progress, cancelled, placement);
}

} // namespace velmo
