// What the editor draws over the preview and what a click on it changes: output rectangles,
// the dragged points of the selected callout or mask, pinning a zoom's focus, snapping times and
// the card pictures.

#include "editor/editor_model.h"
#include "editor/overlay_geometry.h"
#include "model/auto_zoom.h"
#include "model/edit_changes.h"
#include "render/layers/card_art.h"
#include "render/scene/backgrounds.h"
#include "render/scene/cache_key.h"

#include <algorithm>

namespace velmo {
namespace {

constexpr std::size_t kCardArtEntries = 9;
constexpr double kPinLeadIn = 0.9; // how far into a zoom the preview goes to show it at work

Point unitPoint(Point p) {
    return {unitLimited(p.x), unitLimited(p.y)};
}

// Every style field the card picture is drawn from, with the card itself and the picture size.
std::string cardKey(const Card& card, const Style& style) {
    return CacheKey("card")
        .add(card.title)
        .add(card.subtitle)
        .add(card.duration)
        .add(Backgrounds::key(style))
        .add(style.flow)
        .add(style.logo ? std::string_view(style.logo->path) : std::string_view())
        .add(json::text(style.aspect))
        .text();
}

} // namespace

Rect EditorModel::outputRect(Rect recording) const {
    return OverlayGeometry(edit_, *recording_, *track_, clock_.time()).toOutput(recording);
}

std::optional<std::pair<Point, Point>> EditorModel::overlayPoints() const {
    if (const auto callout = selectedAnnotationIndex())
        return std::pair{edit_.annotations[*callout].from, edit_.annotations[*callout].to};
    if (const auto mask = selectedMaskIndex()) {
        const Rect& r = edit_.masks[*mask].rect;
        return std::pair{r.origin, Point{r.origin.x + r.size.width, r.origin.y + r.size.height}};
    }
    return std::nullopt;
}

std::optional<Rect> EditorModel::textCalloutRect() const {
    const auto callout = selectedAnnotationIndex();
    if (!callout || edit_.annotations[*callout].kind != AnnotationKind::text) return std::nullopt;
    const OverlayGeometry geometry(edit_, *recording_, *track_, clock_.time());
    if (!geometry.hasScreen()) return std::nullopt;
    return geometry.textCallout(edit_.annotations[*callout]);
}

void EditorModel::setOverlayPoints(Point a, Point b) {
    a = unitPoint(a);
    b = unitPoint(b);
    if (const auto callout = selectedAnnotationIndex()) {
        edit_.annotations[*callout].from = a;
        edit_.annotations[*callout].to = b;
    } else if (const auto mask = selectedMaskIndex()) {
        edit_.masks[*mask].rect = maskRectBetween(a, b);
    } else {
        return;
    }
    notify(Field::edit);
    apply();
}

void EditorModel::pin(Point at) {
    const auto i = selectedZoomIndex();
    if (!i || !edit_.zooms[*i].pinned) return;
    const double t = clock_.time();
    const auto point = OverlayGeometry(edit_, *recording_, *track_, t).toRecording(at);
    if (!point) return; // no screen on the preview to point at
    commit([index = *i, p = *point](Edit& edit) { pinZoom(edit, index, p); });
    const Zoom& zoom = edit_.zooms[*i];
    if (t < zoom.start || t > zoom.end)
        seek(zoom.start + std::min((zoom.end - zoom.start) * 0.5, kPinLeadIn));
}

std::vector<double> EditorModel::snapPoints(const Uuid& except) const {
    return velmo::snapPoints(edit_, recording_->duration, clock_.time(), except);
}

std::optional<QImage> EditorModel::cardImage(const Card& card) {
    const Style& style = edit_.style;
    const std::string key = cardKey(card, style);
    if (const auto found = cardArt_.find(key); found != cardArt_.end()) return found->second;
    const Size size = previewSize(style.aspect);
    auto picture = CardArt::image(card.title, card.subtitle, style, QSizeF(size.width, size.height),
                                  TextScreen::Layout::center);
    if (!picture) return std::nullopt;
    if (cardArt_.size() >= kCardArtEntries) cardArt_.clear();
    cardArt_.emplace(key, *picture);
    return picture;
}

void EditorModel::rerunAutoZoom() {
    setSelection(std::nullopt);
    commit([&recording = *recording_](Edit& edit) {
        edit.zooms = AutoZoom::zooms(recording, edit.style.crop);
    });
}

} // namespace velmo
