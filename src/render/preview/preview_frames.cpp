#include "render/preview/preview_frames.h"

#include "render/composition/velmo_compositor.h"

#include <set>

namespace velmo {

std::optional<std::size_t> instructionAt(const VideoComposition& video, RationalTime t) {
    for (std::size_t i = 0; i < video.instructions.size(); ++i) {
        const TimeSpan& r = video.instructions[i].timeRange;
        const RationalTime end{r.start.convert(Composition::kTimescale).value +
                                   r.duration.convert(Composition::kTimescale).value,
                               Composition::kTimescale};
        if (r.start <= t && t < end) return i;
    }
    return std::nullopt;
}

ImageBuffer PreviewFrames::decode(const std::filesystem::path& file, std::int32_t track,
                                  double seconds) {
    auto& reader = decoders_[{file, track}];
    if (!reader) {
        VideoReader::Options options;
        options.cacheFrames = 8; // a step back is served from here
        reader = std::make_unique<VideoReader>(file, options);
    }
    // A hair later than the exact time, so a time on a frame boundary shows the frame that starts
    // there.
    return reader->frameAt(seconds + 1e-6).image;
}

std::optional<QImage> PreviewFrames::frameAt(const Composition& asset,
                                             const VideoComposition& video, RationalTime t) {
    const auto instruction = instructionAt(video, t);
    if (!instruction) return std::nullopt;
    FrameRequest request;
    request.time = t;
    request.instruction = *instruction;
    for (std::int32_t id : video.instructions[*instruction].requiredSourceTrackIDs) {
        const Composition::Track* track = asset.track(id);
        const Composition::Segment* segment = track ? track->segmentAt(t) : nullptr;
        if (!segment || segment->isEmpty()) continue;
        request.sources[id] = decode(segment->source->file, id, segment->sourceSeconds(t));
    }
    last_ = std::move(request);
    return redraw(video);
}

std::optional<QImage> PreviewFrames::redraw(const VideoComposition& video) {
    if (!last_) return std::nullopt;
    // The new composition may lay its instructions out differently.
    const auto instruction = instructionAt(video, last_->time);
    if (!instruction) return std::nullopt;
    last_->instruction = *instruction;
    const QSize out(int(video.renderSize.width), int(video.renderSize.height));
    return VelmoCompositor::compose(renderer_, video.instructions[*instruction], *last_, out);
}

void PreviewFrames::keepOnly(const Composition& asset) {
    std::set<std::filesystem::path> files;
    for (const auto& track : asset.tracks())
        for (const auto& s : track.segments())
            if (s.source) files.insert(s.source->file);
    std::erase_if(decoders_, [&](const auto& d) { return !files.count(d.first.first); });
}

} // namespace velmo
