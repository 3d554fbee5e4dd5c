#include "model/timecode.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/paths.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_transcode.h"
#include "render/composition/exporter.h"
#include "render/composition/new_take_folder.h"
#include "render/composition/sequence.h"

namespace velmo {

namespace fs = std::filesystem;

namespace {
constexpr const char* kDamagedImport =
    textKey("The video %1 is damaged from %2 on, so it can't be imported.");
} // namespace

Project::Ptr Sequence::importVideo(const fs::path& movie, const Flag* cancelled) {
    return importVideo(movie, paths::libraryDir(), cancelled);
}

Project::Ptr Sequence::importVideo(const fs::path& movie, const fs::path& library,
                                   const Flag* cancelled) {
    // Only local files are opened: the media layer refuses other protocols, devices, pipes and
    // playlists, so a chosen file can never make us read another.
    const MediaInfo info = probeMedia(movie);
    if (!info.hasVideo() || !(info.duration > 0)) throw VelmoError("Choose a readable video file.");
    // A movie cut off or overwritten in part would come in shorter than it is, without a word.
    if (info.damagedAfter)
        throw VelmoError(kDamagedImport, {"\u201c" + movie.filename().string() + "\u201d",
                                          timecode(*info.damagedAfter)});

    NewTakeFolder take(library, "Imported " + Uuid::random().string());
    // The picture is turned upright while it is copied, so the stored frames have the size the
    // take records.
    TranscodeOptions copy;
    copy.parts = {MoviePart{movie, std::nullopt}};
    copy.destination = "screen.mov";
    copy.folder = take.folder();
    copy.everyAudioTrack = true;
    // It probed as a movie, so what can't be read further is a format we can't take.
    copy.unreadable = textKey("This video format can't be imported.");
    copy.damaged = kDamagedImport;
    if (!transcodeMovie(copy, cancelled)) throw Exporter::Cancelled();
    if (cancelled && cancelled->on()) throw Exporter::Cancelled();

    const MediaInfo copied = probeMedia(MediaFile::inTake(take.folder(), "screen.mov"));
    if (!copied.hasVideo()) throw VelmoError("Imported video has no readable picture.");

    Style style;
    style.cam.show = false;
    auto project = std::make_shared<Project>(
        take.path(), plainRecording(copied.duration, copied.displaySize()), plainEdit(style));
    project->title = movie.filename().stem().string();
    project->saveThrough(take.folder());
    project->save();
    take.keep();
    return project;
}

} // namespace velmo
