/*
 * Finds which instruction covers an output time and collects a frame for each source track it
 * requires that has media there. sourcesAt() maps the time through the track's segment to a time
 * in the source file, then asks the decoder kept for that file and track. keepOnly() drops
 * decoders by file.
 */
#include "render/preview/preview_frames.h"

#include <set>

namespace velmo {

std::optional<std::size_t> instructionAt(const VideoComposition& video, RationalTime t) {
    for (std::size_t i = 0; i < video.instructions.size(); ++i) {
        const TimeSpan& r = video.instructions[i].timeRange;
        const RationalTime end{r.start.convert(Composition::kTimescale).value +
                                   r.duration.convert(Composition::kTimescale).value,
                               Composition::kTimescale};
        // The end is excluded: with spans of 0 to 2 s and 2 to 4 s, t = 2 s falls in the second.
        // Where spans overlap, the first wins.
        if (r.start <= t && t < end) return i;
    }
    return std::nullopt;
}

VideoReader& PreviewFrames::decoder(const MediaFile& file, std::int32_t track) {
    auto& reader = decoders_[{file, track}];
    // The entry is null when new, and also when an earlier open threw, so the next call tries
    // again.
    if (!reader) {
        VideoReader::Options options;
        options.cacheFrames = 8; // a step back is served from here
        reader = std::make_unique<VideoReader>(file, options);
    }
    return *reader;
}

std::optional<SourceFrames> PreviewFrames::sourcesAt(const Composition& asset,
                                                     const VideoComposition& video, RationalTime t,
                                                     VideoReader::Output output) {
    const auto instruction = instructionAt(video, t);
    if (!instruction) return std::nullopt;
    SourceFrames sources;
    sources.time = t;
    for (std::int32_t id : video.instructions[*instruction].requiredSourceTrackIDs) {
        const Composition::Track* track = asset.track(id);
        const Composition::Segment* segment = track ? track->segmentAt(t) : nullptr;
        // A gap leaves the track out of all three maps; if every track has one, the result is
        // empty maps, not nothing.
        if (!segment || segment->isEmpty()) continue;
        // A hair later than the exact time, so a time on a frame boundary shows the frame that
        // starts there.
        VideoFrame frame =
            decoder(segment->source->file, id).frameAt(segment->sourceSeconds(t) + 1e-6, output);
        if (frame.planes)
            sources.planes[id] =
                std::make_shared<const VideoPlanes>(VideoPlanes::fromDecoded(*frame.planes));
        else if (frame.stored)
            sources.stored[id] = std::move(frame.stored);
        else
            sources.images[id] = std::move(frame.image);
    }
    return sources;
}

void PreviewFrames::keepOnly(const Composition& asset) {
    std::set<MediaFile> files;
    for (const auto& track : asset.tracks())
        for (const auto& s : track.segments())
            if (s.source) files.insert(s.source->file);
    // The key's first half is the file, so decoders for all tracks of a used file stay.
    std::erase_if(decoders_, [&](const auto& d) { return !files.count(d.first.first); });
}

} // namespace velmo
