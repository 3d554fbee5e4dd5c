#include "render/composition/sequence.h"

#include "model/auto_zoom.h"
#include "model/time_map.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/file_placement.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_transcode.h"
#include "platform/files/paths.h"
#include "render/composition/exporter.h"
#include "render/composition/new_take_folder.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

namespace {

constexpr double kClipShortSide = 1080;
constexpr std::int32_t kClipFps = 30;
const Size kSequenceSize{1920, 1080};

// The length of a take's finished video, cards included.
double finishedLength(const Recording& recording, const Edit& edit) {
    return TimeMap::finished(recording.duration, edit).length();
}

// Trims are held as media times of 1/600 s.
double onTicks(double seconds) {
    return std::round(seconds * 600) / 600;
}

void copyFolder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) throw VelmoError("Couldn't copy “%1”: %2.", {from.filename().string(), ec.message()});
}

// Removes the work folder when the build ends, whatever the outcome.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

Edit Sequence::plainEdit(Style style) {
    Edit edit;
    style.padding = 0;
    style.radius = 0;
    style.shadow = 0;
    style.crop = Insets{};
    edit.style = std::move(style);
    return edit;
}

Recording Sequence::plainRecording(double duration, Size pixelSize) {
    Recording recording;
    recording.duration = duration;
    recording.pixelSize = pixelSize;
    return recording;
}

Project::Ptr Sequence::build(const std::vector<SequenceClip>& clips, const Project* replacing,
                             const Flag* cancelled) {
    return build(clips, replacing, paths::libraryDir(), cancelled);
}

Project::Ptr Sequence::build(const std::vector<SequenceClip>& given, const Project* replacing,
                             const fs::path& library, const Flag* cancelled) {
    if (given.empty()) throw VelmoError("Add at least one clip.");
    auto checkCancel = [&] {
        if (cancelled && cancelled->on()) throw Exporter::Cancelled();
    };
    std::vector<SequenceClip> clips = given;
    SequenceClip::renumberRepeatedIds(clips);

    NewTakeFolder take(library / ("Sequence " + Uuid::random().string()));
    const fs::path work = take.path() / (".build-" + Uuid::random().string());
    const RemoveOnExit workGone{work};
    {
        std::error_code ec;
        fs::create_directories(work, ec);
        if (ec) throw VelmoError("Couldn't create the work folder: %1.", {ec.message()});
    }
    // Clips of a rebuilt sequence point into its folder; others are found in the library.
    const fs::path base = replacing ? replacing->folder() : library;

    std::vector<MoviePart> parts;
    std::vector<SequenceClip> stored;
    double join = 0;
    for (const SequenceClip& clip : clips) {
        checkCancel();
        const fs::path source = clip.takeFolder(base, library);
        {
            const Project::Ptr original = Project::load(source);
            clip.validate(finishedLength(original->recording, original->edit()));
        }

        const fs::path copy = take.path() / clip.sourcesPath();
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(copy, ec))) copyFolder(source, copy);
        const Project::Ptr p = Project::load(copy);

        Edit edit = p->edit();
        edit.style.aspect = Aspect::wide;
        RenderScene scene;
        scene.edit = edit;
        scene.recording = p->recording;
        scene.track = AutoZoom::track(p->recording);
        scene.folder = copy;

        const double start = onTicks(clip.start);
        const double length = onTicks(clip.end - clip.start);
        const fs::path rendered = work / (clip.id.string() + ".mp4");
        Exporter::exportMovie(copy, p->recording, edit, scene,
                              {.to = rendered,
                               .shortSide = kClipShortSide,
                               .fps = kClipFps,
                               .codec = ExportCodec::h264,
                               .range = Exporter::Range{start, length},
                               .cancelled = cancelled});

        const MediaInfo info = probeMedia(rendered);
        if (!info.hasVideo()) throw VelmoError("A clip has no video.");
        const double d = std::min(length, info.duration);
        parts.push_back(MoviePart{rendered, d});
        join += d;

        SequenceClip kept = clip;
        kept.folder = clip.sourcesPath();
        stored.push_back(std::move(kept));
    }

    const fs::path joined = work / "screen.mov";
    TranscodeOptions joining;
    joining.parts = parts;
    joining.destination = joined;
    joining.unreadable = textKey("Couldn't assemble the clips.");
    if (!transcodeMovie(joining, cancelled)) throw Exporter::Cancelled();
    checkCancel();
    moveReplacing(joined, take.path() / "screen.mov");

    Style style = replacing ? replacing->edit().style : Style{};
    auto project = std::make_shared<Project>(take.path(), plainRecording(join, kSequenceSize),
                                             plainEdit(std::move(style)));
    project->title =
        replacing ? localized("%1 revised", {replacing->displayName()}) : localized("New sequence");
    writeFileAtomically(take.path() / "sequence.json", SequenceClip::encodeList(stored));
    project->save();
    take.keep();
    return project;
}

} // namespace velmo
