#include "render/composition/sequence.h"

#include "model/auto_zoom.h"
#include "model/folder_copy.h"
#include "model/folder_removal.h"
#include "model/time_map.h"
#include "model/timecode.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/files/file_placement.h"
#include "platform/files/paths.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_transcode.h"
#include "render/composition/exporter.h"
#include "render/composition/new_take_folder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

// The clip's take folder, opened once, one name at a time below the library and never through a
// link: the take that is checked is the one copied, whatever is put under its names meanwhile.
FolderHandle openClipTake(const SequenceClip& clip, const fs::path& source,
                          const fs::path& library) {
    std::error_code ec;
    const fs::path realLibrary = fs::canonical(library, ec);
    const fs::path relative =
        ec ? fs::path() : fs::weakly_canonical(source, ec).lexically_relative(realLibrary);
    if (ec || relative.empty() || *relative.begin() == "..")
        throw VelmoError("The take of the clip “%1” is not in the library.", {clip.name});
    FolderHandle folder = FolderHandle::open(realLibrary);
    for (const fs::path& name : relative)
        folder = folder.subfolder(name.string());
    return folder;
}

// Copies the open take `from` into the new take's sources folder, relative to the folder that
// was made; the copy, opened.
FolderHandle copyTake(const FolderHandle& from, const FolderHandle& sources,
                      const std::string& name) {
    FolderHandle to = sources.newSubfolder(name);
    if (!to.valid())
        throw VelmoError("Couldn't copy “%1”: %2.",
                         {from.path().filename().string(), std::strerror(EEXIST)});
    copyFolderContents(from, to);
    return to;
}

// A clip's take whose movie can't be read as far as the clip needs: the take is named, as
// every take's movie has the same file name.
std::string damagedClip(const std::string& file, const std::string& take, double after) {
    return localized("The video %1 of the take %2 is damaged from %3 on, so the sequence can't be "
                     "built.",
                     {"\u201c" + file + "\u201d", "\u201c" + take + "\u201d", timecode(after)});
}

// Removes the work folder when the build ends, whatever the outcome.
struct RemoveOnExit {
    FolderHandle folder;
    ~RemoveOnExit() { removeFolder(folder); }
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

    NewTakeFolder take(library, "Sequence " + Uuid::random().string());
    // Everything below is reached through the folders that were made, never through their names,
    // which another user who can write the library could point elsewhere.
    const RemoveOnExit workGone{take.folder().newSubfolder(".build-" + Uuid::random().string())};
    if (!workGone.folder.valid())
        throw VelmoError("Couldn't create the work folder: %1.", {std::strerror(EEXIST)});
    const fs::path work = workGone.folder.pathThrough();
    // Clips of a rebuilt sequence point into its folder; others are found in the library.
    const fs::path base = replacing ? replacing->folder() : library;

    std::vector<MoviePart> parts;
    std::vector<SequenceClip> stored;
    double join = 0;
    for (const SequenceClip& clip : clips) {
        checkCancel();
        const FolderHandle source = openClipTake(clip, clip.takeFolder(base, library), library);
        {
            const Project::Ptr original = Project::load(source);
            clip.validate(finishedLength(original->recording, original->edit()));
        }

        const FolderHandle copied = copyTake(
            source, take.folder().ownSubfolder(SequenceClip::sourcesFolder), clip.id.string());
        const Project::Ptr p = Project::load(copied);

        Edit edit = p->edit();
        edit.style.aspect = Aspect::wide;
        RenderScene scene;
        scene.edit = edit;
        scene.recording = p->recording;
        scene.track = AutoZoom::track(p->recording);
        scene.folder = p->folderHandle();

        const double start = onTicks(clip.start);
        const double length = onTicks(clip.end - clip.start);
        const fs::path rendered = work / (clip.id.string() + ".mp4");
        Exporter::exportMovie(scene.folder, p->recording, edit, scene,
                              {.to = rendered,
                               .shortSide = kClipShortSide,
                               .fps = kClipFps,
                               .codec = ExportCodec::h264,
                               .range = Exporter::Range{start, length},
                               .scratch = true,
                               .cancelled = cancelled,
                               .damaged = [&](const std::string& file, double after) {
                                   return damagedClip(file, p->displayName(), after);
                               }});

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
    joining.folder = workGone.folder;
    joining.unreadable = textKey("Couldn't assemble the clips.");
    if (!transcodeMovie(joining, cancelled)) throw Exporter::Cancelled();
    checkCancel();
    moveReplacing(workGone.folder, "screen.mov", take.folder(), "screen.mov");

    Style style = replacing ? replacing->edit().style : Style{};
    auto project = std::make_shared<Project>(take.path(), plainRecording(join, kSequenceSize),
                                             plainEdit(std::move(style)));
    project->title =
        replacing ? localized("%1 revised", {replacing->displayName()}) : localized("New sequence");
    writeFileAtomically(take.folder().fd(), "sequence.json", SequenceClip::encodeList(stored));
    project->saveThrough(take.folder());
    project->save();
    take.keep();
    return project;
}

} // namespace velmo
