#include "render/composition/velmo_compositor.h"

#include "model/cards.h"
#include "render/scene/render_context.h"

#include <QPainter>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace velmo {

namespace {

// A source frame of a request, converted or still as decoded.
struct Source {
    const ImageBuffer* image = nullptr;
    const StoredPicture* stored = nullptr;
    explicit operator bool() const { return image || stored; }
};

Source sourceOf(const FrameRequest& request, std::int32_t track) {
    if (const auto i = request.sources.find(track); i != request.sources.end())
        return {&i->second, nullptr};
    if (const auto s = request.stored.find(track); s != request.stored.end() && s->second)
        return {nullptr, s->second.get()};
    return {};
}

// A screen picture and the size of the captured frame it shows (empty: its own size).
struct ScreenPicture {
    QImage image;
    QSizeF recorded;
};

// The screen for drawing at source time s in each of `scenes`: a stored frame is converted
// straight to the largest size it is drawn at, instead of at full size and scaled again.
ScreenPicture screenPicture(const Source& source, double s,
                            std::initializer_list<const RenderScene*> scenes, QSize out) {
    if (source.image) return {wrapFrame(*source.image), {}};
    const Size full = source.stored->size();
    const QSizeF recorded(full.width, full.height);
    QSizeF detail(0, 0);
    for (const RenderScene* scene : scenes)
        detail = detail.expandedTo(SceneRenderer::screenDetail(recorded, s, *scene, QSizeF(out)));
    if (detail.width() >= recorded.width() && detail.height() >= recorded.height())
        return {wrapFrame(source.stored->toBgra()), recorded};
    // Fitted by its even width alone: fitted by the height as well, the picture could come out
    // a pixel narrower, at an odd width.
    return {wrapFrame(source.stored->toBgra(Size{detail.width(), 0})), recorded};
}

QImage cameraPicture(const Source& source) {
    if (source.image) return wrapFrame(*source.image);
    return source.stored ? wrapFrame(source.stored->toBgra()) : QImage();
}

// Draws one side of the output from a captured frame at source time s, crossing two looks over
// near a look-section boundary.
QImage drawSide(SceneRenderer& renderer, const Source& source, const QImage* camera, double s,
                const RenderScene& scene, QSize out) {
    if (scene.edit.sections.empty()) {
        const ScreenPicture screen = screenPicture(source, s, {&scene}, out);
        return renderer.draw(screen.image, camera, s, scene, out, screen.recorded);
    }
    const StylePair looks = scene.edit.styles(s);
    RenderScene first = scene;
    first.edit.style = looks.from;
    std::optional<RenderScene> second;
    if (looks.to) {
        second = scene;
        second->edit.style = *looks.to;
    }
    const ScreenPicture screen = second ? screenPicture(source, s, {&first, &*second}, out)
                                        : screenPicture(source, s, {&first}, out);
    QImage frame = renderer.draw(screen.image, camera, s, first, out, screen.recorded);
    if (second) {
        const QImage over = SceneRenderer::withAlpha(
            renderer.draw(screen.image, camera, s, *second, out, screen.recorded),
            Cards::ease(looks.mix));
        QPainter p(&frame);
        p.drawImage(0, 0, over);
    }
    if (frame.size() == out) return frame;
    return frame.copy(0, 0, out.width(), out.height());
}

} // namespace

QImage wrapFrame(const ImageBuffer& buffer) {
    if (buffer.isNull()) return {};
    auto* keep = new std::shared_ptr<const std::uint8_t[]>(buffer.shareBytes());
    return QImage(
        buffer.data(), buffer.width(), buffer.height(), buffer.stride(),
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<const std::uint8_t[]>*>(info); }, keep);
}

VelmoCompositor::VelmoCompositor(std::shared_ptr<const VideoComposition> composition,
                                 std::shared_ptr<SceneRenderer> renderer, Kernels kernels)
    : composition_(std::move(composition)),
      renderer_(renderer ? std::move(renderer) : std::make_shared<SceneRenderer>()),
      kernels_(kernels), queue_("velmo.compositor") {}

VelmoCompositor::~VelmoCompositor() = default;

void VelmoCompositor::startRequest(FrameRequest request,
                                   std::function<void(std::optional<ComposedFrame>)> finish) {
    queue_.async([this, request = std::move(request), finish = std::move(finish)] {
        std::optional<RenderContext::OnThisThread> alone;
        if (kernels_ == Kernels::ownThread) alone.emplace();
        const auto& instructions = composition_->instructions;
        if (request.instruction >= instructions.size()) return finish(std::nullopt);
        const QSize out(int(composition_->renderSize.width), int(composition_->renderSize.height));
        std::optional<ComposedFrame> frame;
        try {
            const VelmoInstruction& instruction = instructions[request.instruction];
            if (auto drawn = composePlanes(*renderer_, instruction, request, out))
                frame.emplace(std::move(*drawn));
            else if (auto image = compose(*renderer_, instruction, request, out))
                frame.emplace(std::move(*image));
        } catch (const std::exception&) {
            frame.reset(); // a frame that cannot be drawn fails its request, like a missing one
        }
        finish(std::move(frame));
    });
}

std::optional<MovieWriter::Picture>
VelmoCompositor::composePlanes(SceneRenderer& renderer, const VelmoInstruction& instruction,
                               const FrameRequest& request, QSize out) {
    if (!request.canvas || !instruction.box || out.isEmpty()) return std::nullopt;
    const Source screen = sourceOf(request, instruction.screenTrack);
    // A camera, a blended cut, a look change or a card is drawn by compose() alone.
    if (!screen.stored || (instruction.cameraTrack && sourceOf(request, *instruction.cameraTrack)))
        return std::nullopt;
    const RenderScene scene = instruction.box->get();
    const Style& style = scene.edit.style;
    if (!scene.edit.sections.empty() ||
        (instruction.seam && style.smoothCuts && blends(style.cutStyle)))
        return std::nullopt;
    const double t = request.time.seconds();
    if (scene.map && scene.cards && Cards::phase(t, scene.edit, scene.map->length()))
        return std::nullopt;
    const double ts = scene.map ? scene.map->source(t) : t;

    const Size full = screen.stored->size();
    const QSizeF recorded(full.width, full.height);
    const QSizeF detail = SceneRenderer::screenDetail(recorded, ts, scene, QSizeF(out));
    const double width = std::min(detail.width(), recorded.width());
    // The planes come at that width, the height in proportion.
    const QSize planesSize(int(width),
                           int(std::ceil(recorded.height() * width / recorded.width())));
    if (!SceneRenderer::takesPlanes(planesSize, recorded, ts, scene, out)) return std::nullopt;
    const PlanarPicture planes = screen.stored->toPlanes(Size{width, 0});
    if (planes.isNull()) return std::nullopt;
    MovieWriter::Canvas canvas = request.canvas();
    if (!canvas.planes[0] || canvas.width != out.width() || canvas.height != out.height())
        return std::nullopt;
    PlanesView view;
    Planes target;
    for (int i = 0; i < 3; ++i) {
        view.data[i] = planes.planes[i];
        view.stride[i] = planes.strides[i];
        target.data[i] = canvas.planes[i];
        target.stride[i] = canvas.strides[i];
    }
    view.width = planes.width;
    view.height = planes.height;
    target.width = canvas.width;
    target.height = canvas.height;
    if (!renderer.drawPlanes(view, recorded, ts, scene, target)) return std::nullopt;
    return std::move(canvas.picture);
}

std::optional<QImage> VelmoCompositor::compose(SceneRenderer& renderer,
                                               const VelmoInstruction& instruction,
                                               const FrameRequest& request, QSize out) {
    // 1. The screen frame and a scene to draw from.
    const Source screen = sourceOf(request, instruction.screenTrack);
    if (!screen || !instruction.box || out.isEmpty()) return std::nullopt;

    // 2. One copy of the scene for the whole frame.
    const RenderScene scene = instruction.box->get();

    // 3. Output and source time.
    const double t = request.time.seconds();
    const double ts = scene.map ? scene.map->source(t) : t;

    // 4. The camera, when the composition has one and it has a frame now.
    QImage cameraImage;
    if (instruction.cameraTrack)
        cameraImage = cameraPicture(sourceOf(request, *instruction.cameraTrack));
    const QImage* camera = cameraImage.isNull() ? nullptr : &cameraImage;

    // 7. A blended cut: both sides inside the window.
    const Style& style = scene.edit.style;
    std::optional<QImage> frame;
    if (instruction.seam && style.smoothCuts && blends(style.cutStyle)) {
        if (const Source farImage = sourceOf(request, instruction.seam->track)) {
            const TimeMap::Seam& seam = instruction.seam->seam;
            const double half = instruction.seam->half;
            const double delta = t - seam.at;
            // The main track's side is drawn at the time map's source time, which stays right
            // next to a speed change or a freeze; the far side holds material at normal speed.
            QImage outgoing, incoming;
            if (t < seam.at) {
                outgoing = drawSide(renderer, screen, camera, ts, scene, out);
                incoming = drawSide(renderer, farImage, camera, seam.to + delta, scene, out);
            } else {
                outgoing = drawSide(renderer, farImage, camera, seam.from + delta, scene, out);
                incoming = drawSide(renderer, screen, camera, ts, scene, out);
            }
            const double p = half > 0 ? (delta + half) / (2 * half) : 1.0;
            frame = SceneRenderer::blend(outgoing, incoming, p, style.cutStyle, out);
        }
    }
    // 8. The plain frame.
    if (!frame) frame = drawSide(renderer, screen, camera, ts, scene, out);

    // 10. Cards over the finished timeline.
    if (scene.map && scene.cards) {
        const double total = scene.map->length();
        if (const auto phase = Cards::phase(t, scene.edit, total))
            frame = renderer.withCard(phase->card, phase->reveal, *frame, style, out);
    }

    return frame;
}

} // namespace velmo
