/*
 * Gives recovery the facts of an interrupted take's movie and the library a still from screen.mov,
 * turning any std::exception on the way into an empty result.
 */
#include "app/take_media.h"

#include "platform/media/media_probe.h"
#include "platform/media/movie_fragments.h"
#include "platform/media/video_reader.h"

namespace velmo {

Project::MovieProbe movieProbe() {
    return [](const FolderHandle& folder,
              const std::string& movie) -> std::optional<Project::MovieFacts> {
        try {
            // The restored take then decodes cleanly to its last whole fragment.
            cutToWholeFragments(folder, movie);
            MediaInfo info = probeMedia(MediaFile::inTake(folder, movie));
            Project::MovieFacts facts;
            // A movie without a picture still yields facts: videoSize stays as constructed and the
            // duration is filled in.
            if (info.hasVideo()) facts.videoSize = info.naturalSize();
            facts.duration = info.duration;
            return facts;
        } catch (const std::exception&) {
            // A failed cut lands here too, so the movie is then not probed at all.
            return std::nullopt;
        }
    };
}

std::optional<ImageBuffer> takeThumbnail(const Project& take, int maxSize) {
    if (maxSize <= 0) return std::nullopt;
    try {
        const double side = maxSize;
        return takeFrame(take.openFolder(), take.thumbnailTime(), Size{side, side});
    } catch (const std::exception&) {
        // takeFrame catches its own exceptions; this covers openFolder() and thumbnailTime(),
        // evaluated before it runs.
        return std::nullopt;
    }
}

std::optional<ImageBuffer> takeFrame(const FolderHandle& folder, double seconds, Size maxSize) {
    try {
        ImageBuffer frame = frameAtTime(MediaFile::inTake(folder, "screen.mov"), seconds, maxSize);
        if (frame.isNull()) return std::nullopt;
        return frame;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace velmo
