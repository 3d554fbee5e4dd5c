/*
 * Draws one preview frame in up to two attempts. draw() picks the instruction from the time of the
 * source frames, settles which time the scene is shown at, and offers the frame to fast(), which
 * returns nothing unless the planes and the scene suit it. Otherwise the sources in all three
 * forms are gathered as pictures under their track ids and VelmoCompositor draws them.
 */
#include "render/preview/playback_compositor.h"

#include "model/cards.h"
#include "render/composition/velmo_compositor.h"

#include <cmath>

namespace velmo {

std::optional<QImage> PlaybackCompositor::draw(const VideoComposition& video,
                                               const SourceFrames& sources,
                                               std::optional<double> at) {
    const auto index = instructionAt(video, sources.time);
    if (!index) return std::nullopt;
    RationalTime t = sources.time;
    if (at && std::isfinite(*at)) {
        // Rounded up to the timescale: a time a hair before the playhead would leave out an item
        // that starts there (a click on the ruler gives any time).
        RationalTime exact{std::int64_t(std::ceil(*at * Composition::kTimescale)),
                           Composition::kTimescale};
        // The product above can itself round down, so even its ceiling may lie just under the
        // asked time; one more tick makes up for that.
        if (exact.seconds() < *at) ++exact.value;
        // Past the end of this instruction another one may need tracks that were not decoded, so
        // the sources' own time stays.
        if (instructionAt(video, exact) == index) t = exact;
    }
    const VelmoInstruction& instruction = video.instructions[*index];
    const QSize out(int(video.renderSize.width), int(video.renderSize.height));
    if (auto frame = fast(instruction, sources, t, out)) return frame;
    FrameRequest request;
    request.time = t;
    request.instruction = *index;
    request.sources = sources.images;
    for (const auto& [id, stored] : sources.stored)
        request.sources[id] = stored->toBgra();
    for (const auto& [id, planes] : sources.planes) {
        const QImage picture = planes->toImage();
        // The view only points into picture, which must live until copyOf returns.
        request.sources[id] = ImageBuffer::copyOf(BgraView{
            picture.constBits(), picture.width(), picture.height(), int(picture.bytesPerLine())});
    }
    return VelmoCompositor::compose(renderer_, instruction, request, out);
}

std::optional<QImage> PlaybackCompositor::fast(const VelmoInstruction& instruction,
                                               const SourceFrames& sources, RationalTime at,
                                               QSize out) {
    if (!live_ || !instruction.box || out.isEmpty()) return std::nullopt;
    const auto screen = sources.planes.find(instruction.screenTrack);
    if (screen == sources.planes.end()) return std::nullopt;
    // Stays null when the camera track has no frame here in any form, which does not rule out the
    // fast path.
    const VideoPlanes* camera = nullptr;
    if (instruction.cameraTrack) {
        const auto c = sources.planes.find(*instruction.cameraTrack);
        if (c != sources.planes.end())
            camera = c->second.get();
        else if (sources.images.count(*instruction.cameraTrack) ||
                 sources.stored.count(*instruction.cameraTrack))
            return std::nullopt; // a camera that came as a picture: the full compositor draws it
    }
    // One copy serves both the checks and the drawing, so they see the same scene.
    const RenderScene scene = instruction.box->get();
    // What the fast path does not draw: look sections, blended cuts and cards.
    if (!scene.live || !scene.edit.sections.empty()) return std::nullopt;
    const Style& style = scene.edit.style;
    if (instruction.seam && style.smoothCuts && blends(style.cutStyle)) return std::nullopt;
    const double t = at.seconds();
    // Cards are tested in output time, before t is mapped to source time below.
    if (scene.map && scene.cards && Cards::phase(t, scene.edit, scene.map->length()))
        return std::nullopt;
    const double ts = scene.map ? scene.map->source(t) : t;
    return drawPlayback(renderer_, live_, *screen->second, camera, ts, scene, out);
}

} // namespace velmo
