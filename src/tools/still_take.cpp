#include "capture/recorder.h"
#include "model/date_text.h"
#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/media/movie_writer.h"
#include "render/composition/new_take_folder.h"
#include "tools/production_tools.h"

#include <chrono>

namespace velmo {

namespace fs = std::filesystem;

namespace {

constexpr double kStillSeconds = 3;
const char* const kSaveFailed = textKey("Couldn't save the screenshot.");

// The picture at even sizes: an odd width loses its rightmost column, an odd height its top row.
BgraView evenPart(const ImageBuffer& picture) {
    const int w = picture.width() & ~1, h = picture.height() & ~1;
    const int skipRows = picture.height() - h;
    return {picture.data() + std::ptrdiff_t(skipRows) * picture.stride(), w, h, picture.stride()};
}

void writeStillMovie(const FolderHandle& folder, const BgraView& picture) {
    MovieWriter::Options options;
    options.destination = "screen.mov"; // in `folder`
    options.folder = folder;
    options.container = MovieContainer::quickTime;
    VideoSettings video;
    video.codec = VideoCodec::prores422;
    video.width = picture.width;
    video.height = picture.height;
    video.frameRate = 60; // only the last frame's length: the movie ends just after 3 s
    video.color = ColorTags::srgb;
    options.video = video;
    MovieWriter writer(options);
    writer.appendVideo(picture, 0);
    writer.appendVideo(picture, kStillSeconds);
    if (writer.finish() != MovieWriter::Status::completed) {
        const std::string message = writer.errorMessage();
        throw VelmoError(message.empty() ? kSaveFailed : message);
    }
}

} // namespace

Project::Ptr ProductionTools::stillTake(const ImageBuffer& picture,
                                        const std::optional<Insets>& insets, const Style& style,
                                        const fs::path& library) {
    return stillTake(picture, insets, style, library, [](const Project& p) { p.save(); });
}

Project::Ptr ProductionTools::stillTake(const ImageBuffer& picture,
                                        const std::optional<Insets>& insets, const Style& style,
                                        const fs::path& library, const Save& save) {
    // A picture one pixel across has no even size to keep.
    if (picture.width() < 2 || picture.height() < 2)
        throw VelmoError("The screenshot is too small to become a take.");
    const BgraView even = evenPart(picture);
    // makeFolder never hands out a folder that exists, so the clean-up can't reach another take.
    NewTakeFolder folder(Project::makeFolder(library));
    writeStillMovie(folder.folder(), even);

    Recording recording;
    recording.duration = kStillSeconds;
    recording.pixelSize = {double(even.width), double(even.height)};
    recording.osInsets = insets;
    recording.still = true;
    Edit edit = Recorder::initialEdit(recording, style);
    auto project = std::make_shared<Project>(folder.path(), recording, std::move(edit));
    project->saveThrough(folder.folder());
    project->title = "Screenshot " + dateTimeText(std::chrono::system_clock::now());
    save(*project);
    folder.keep();
    return project;
}

} // namespace velmo
