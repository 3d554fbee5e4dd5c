#include "model/cancelled.h"
#include "model/file_mode.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/file_placement.h"
#include "platform/files/new_file.h"
#include "platform/media/gif_writer.h"
#include "platform/media/video_reader.h"
#include "render/composition/export_destination.h"
#include "tools/production_tools.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmo {

namespace {

constexpr double kLongestGif = 30.1; // seconds; a 30.05 s movie still passes
// Frames spread over the movie whose colours make the palette: enough to meet what shows up
// along the way, few enough to cost little beside the frames themselves.
constexpr std::int64_t kPaletteFrames = 16;
// Frames are asked for a hair after their time, so rounding of the movie's time stamps never picks
// the frame before.
constexpr double kHair = 1e-4;

std::int64_t centiseconds(std::int64_t frame, int fps) {
    return std::llround(double(frame) * 100.0 / fps);
}

} // namespace

void ProductionTools::gif(const std::filesystem::path& from, const std::filesystem::path& to,
                          int fps, double maxSize, const std::function<void(double)>& progress,
                          const Flag* cancel) {
    if (fps < 1) throw VelmoError("A GIF needs at least 1 frame per second.");
    checkExportDestination(to, {}, Edit{}, ExportFileKind::gif);
    VideoReader::Options options;
    if (maxSize > 0) options.maxSize = {maxSize, maxSize};
    VideoReader reader(from, options);
    const double seconds = reader.duration();
    if (!(seconds > 0 && seconds <= kLongestGif))
        throw VelmoError("GIF export supports up to 30 seconds. Trim the video first.");

    // Made new beside the destination and written only through its descriptor; removed unless
    // it was moved into place.
    const FolderHandle folder = FolderHandle::open(to.parent_path());
    NewFile temporary;
    const auto n = std::int64_t(std::ceil(seconds * fps));
    const Size size = reader.outputSize();
    std::optional<GifWriter> writer;
    try {
        temporary = NewFile::create(folder, ".velmo-" + Uuid::random().string() + ".gif");
        writer.emplace(temporary.fd(), to.parent_path() / temporary.name(), int(size.width),
                       int(size.height));
    } catch (const VelmoError&) {
        throw VelmoError("Couldn't create GIF.");
    }
    struct RemoveUnplaced {
        const NewFile& file;
        ~RemoveUnplaced() { file.removeName(); }
    } unplaced{temporary};
    for (std::int64_t k = 0; k < std::min(n, kPaletteFrames); ++k) {
        throwIfCancelled(cancel);
        const std::int64_t i = k * n / std::min(n, kPaletteFrames);
        writer->learnPalette(reader.frameAt(double(i) / fps + kHair).image.view());
    }
    std::int64_t shown = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        throwIfCancelled(cancel);
        const VideoFrame frame = reader.frameAt(double(i) / fps + kHair);
        // Above 100 frames a second two frames can fall on one hundredth, which GIF can't show.
        if (const std::int64_t at = centiseconds(i, fps); at > shown) {
            writer->add(frame.image.view(), at);
            shown = at;
        }
        progress(double(i + 1) / double(n));
    }
    try {
        writer->finish(centiseconds(n, fps));
    } catch (const VelmoError&) {
        throw VelmoError("Couldn't finish GIF export.");
    }
    writer.reset();
    if (!temporary.stillNamed()) throw VelmoError(kReplacedWhileWritten);
    if (!giveUserMode(temporary.fd())) throw VelmoError("Couldn't finish GIF export.");
    moveReplacing(folder, temporary.name(), to.filename().string());
    // The name is moved, not the file: another user may have swapped it just before.
    if (!temporary.isAt(folder, to.filename().string()))
        throw VelmoError(kSwappedWhilePlaced, {to.filename().string()});
}

} // namespace velmo
