/*
 * Shows the latest key press as a strip of keycaps. The newest stroke still within its linger time
 * is found and joined with its repeats, its label is split into caps, and these are painted into
 * one bitmap. That strip is cached by label, count and size; age and time left only move, scale
 * and fade it when it is drawn, so the animation needs no repainting.
 */
#include "render/layers/keystroke_layer.h"

#include "render/kernels/gaussian_blur.h"
#include "render/scene/cache_key.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/text_tools.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

// The order is a contract with kNames in parts(), where a glyph's index here picks its name.
const QString kModifiers = QStringLiteral("⌃⌥⇧⌘");

} // namespace

std::optional<Keycaps::Active> Keycaps::active(const std::vector<KeyStroke>& keys, double t,
                                               double linger) {
    // Searching from the back finds the newest stroke at or before t, which needs strokes in time
    // order.
    auto it =
        std::find_if(keys.rbegin(), keys.rend(), [&](const KeyStroke& k) { return k.t <= t; });
    if (it == keys.rend()) return std::nullopt;
    // With a linger of 1.5, a stroke at 10 has 0.5 left at 11 and is gone at exactly 11.5.
    const double left = linger + it->t - t;
    if (!(left > 0)) return std::nullopt;
    auto first = it;
    int count = 1;
    // Each equal stroke less than linger before the next joins the run. With linger 1 and one
    // label at 1.0, 1.6 and 2.2, t = 2.5 gives count 3, age 1.5 and 0.7 left. Age runs from the
    // first stroke, so a repeat does not replay the entry; time left runs from the last.
    for (auto prev = std::next(it); prev != keys.rend(); ++prev) {
        if (prev->label != first->label || !(first->t - prev->t < linger)) break;
        first = prev;
        ++count;
    }
    return Active{it->label, count, t - first->t, left};
}

std::vector<QString> Keycaps::parts(const std::string& label) {
    // Stored labels keep the modifier glyphs; the caps name them as Linux keyboards do.
    static const QString kNames[] = {QStringLiteral("Ctrl"), QStringLiteral("Alt"),
                                     QStringLiteral("Shift"), QStringLiteral("Super")};
    const QString text = QString::fromStdString(label);
    std::vector<QString> caps;
    int i = 0;
    // Only leading modifiers are split off, and the rest stays one cap: "⇧⌘K" gives Shift, Super
    // and K. A label of modifiers alone has no further cap.
    while (i < text.size() && kModifiers.contains(text[i])) {
        caps.push_back(kNames[kModifiers.indexOf(text[i])]);
        ++i;
    }
    if (i < text.size()) caps.push_back(text.mid(i));
    return caps;
}

// c is the side of a cap in points and e the bitmap's pixels per point; layout is in points and
// the painter scales it.
std::optional<QImage> Keycaps::image(const std::string& label, int count, double c, double e) {
    const std::vector<QString> caps = parts(label);
    // Text is measured in points on a device of the bitmap's resolution divided by the scale.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFont large = renderFont(probe, 0.46 * c, QFont::Medium);
    const QFont small = renderFont(probe, 0.38 * c, QFont::Medium);
    auto fontFor = [&](const QString& s) -> const QFont& {
        // One or two characters such as "F5" get the large font; longer names such as "Ctrl" get
        // the small one.
        return graphemeCount(s) < 3 ? large : small;
    };
    const double g = 0.14 * c, m = 0.3 * c;
    std::vector<double> widths;
    double total = 0;
    for (const QString& cap : caps) {
        // A cap is at least square; longer text widens it, with 0.32 c of padding on each side.
        const double w = std::max(c, textWidth(probe, fontFor(cap), cap) + 0.64 * c);
        widths.push_back(w);
        total += w;
    }
    const QString badge = count >= 2 ? QStringLiteral("×%1").arg(count) : QString();
    const QSizeF badgeSize =
        badge.isEmpty() ? QSizeF() : QFontMetricsF(large, &probe).boundingRect(badge).size();
    const double badgeRoom = badge.isEmpty() ? 0 : 1.5 * g + textWidth(probe, large, badge);
    // With c 100, one square cap and no badge, the width is 60 + 100 = 160 and the height 170, so
    // e = 2 gives 320 × 340 pixels. The max keeps an empty list of caps from adding a negative
    // gap.
    const double width =
        2 * m + total + g * std::max<double>(0, static_cast<double>(caps.size()) - 1) + badgeRoom;
    const double height = c + 0.1 * c + 2 * m;
    const int pw = static_cast<int>(width * e), ph = static_cast<int>(height * e);
    // The product is taken in 64 bits so it cannot overflow before the test. The limit is
    // 67,108,864 pixels, or 256 MiB at four bytes each.
    if (pw <= 0 || ph <= 0 || static_cast<long long>(pw) * ph > (1LL << 26)) return std::nullopt;
    QImage bitmap(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return std::nullopt;
    bitmap.setColorSpace(RenderContext::colorSpace());
    bitmap.fill(Qt::transparent);

    // The caps' shadow first, blurred in the bitmap's own pixels.
    {
        QImage shadow(bitmap.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, 0.09 * c); // the offset counts bitmap pixels, like the blur
        p.scale(e, e);
        double x = m;
        for (double w : widths) {
            QPainterPath path;
            path.addRoundedRect(QRectF(x, m + 0.1 * c, w, c), 0.2 * c, 0.2 * c);
            p.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.5f));
            x += w + g;
        }
        // Painting must be finished before the blur works on the same pixels.
        p.end();
        gaussianBlur(shadow, 0.26 * c / 2, BlurEdge::transparent);
        QPainter b(&bitmap);
        b.drawImage(0, 0, shadow);
    }

    QPainter p(&bitmap);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.scale(e, e);
    double x = m;
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const QRectF cap(x, m, widths[i], c);
        QPainterPath shape;
        // The dark body sits 0.1 c lower than the face painted over it, so a strip of it shows
        // below as the key's edge.
        shape.addRoundedRect(cap.translated(0, 0.1 * c), 0.2 * c, 0.2 * c);
        p.fillPath(shape, QColor(13, 13, 16));
        QPainterPath face;
        face.addRoundedRect(cap, 0.2 * c, 0.2 * c);
        QLinearGradient gradient(cap.topLeft(), cap.bottomLeft());
        gradient.setColorAt(0, QColor(58, 58, 64));
        gradient.setColorAt(1, QColor(38, 38, 43));
        p.fillPath(face, gradient);
        QPainterPath rim;
        // Half a point inward puts the whole one-point stroke inside the face.
        rim.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 0.2 * c, 0.2 * c);
        p.strokePath(rim, QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 1));
        const QFont& font = fontFor(caps[i]);
        p.setFont(font);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.97f));
        p.drawText(cap, Qt::AlignCenter, caps[i]);
        x += widths[i] + g;
    }
    if (!badge.isEmpty()) {
        p.setFont(large);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
        // The loop has already added a gap after the last cap; it is taken back before the badge's
        // own wider gap.
        const double left = x - g + 1.5 * g;
        p.drawText(QRectF(left, m + (c - badgeSize.height()) / 2, badgeRoom, badgeSize.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, badge);
    }
    p.end();
    return bitmap;
}

void Keycaps::draw(QPainter& painter, RenderCache& cache, const Active& active,
                   const KeyStyle& style, bool clear, QSizeF out, double u) {
    const double c = 58 * style.size * u;
    // The size is part of the key, so another output size or key style size paints a new strip.
    const std::string key = CacheKey("keys").add(active.label).add(active.count).add(c);
    const auto strip = cache.slot<QImage>(RenderCache::Slot::keystrokes, key,
                                          [&]() -> std::shared_ptr<const QImage> {
                                              auto bitmap = image(active.label, active.count, c, 2);
                                              if (!bitmap) return nullptr;
                                              return held(std::move(*bitmap));
                                          });
    if (!strip || strip->isNull()) return;
    const double w = out.width(), h = out.height();
    // Drawn at twice the density, shown at its size.
    const double iw = strip->width() * 0.5, ih = strip->height() * 0.5;
    // With h 1080 the strip stands 48.6 from the edge, and 194.4 further in when it must clear a
    // caption.
    const double q = 0.045 * h, L = clear ? 0.18 * h : 0;
    double left = (w - iw) / 2;
    if (style.place == KeyStyle::Place::bottomLeft || style.place == KeyStyle::Place::topLeft)
        left = q;
    else if (style.place == KeyStyle::Place::bottomRight ||
             style.place == KeyStyle::Place::topRight)
        left = w - q - iw;
    const double top = isTop(style.place) ? q + L : h - q - L - ih;

    const double B = std::clamp(active.age / 0.22, 0.0, 1.0);
    // The strip grows over 0.22 s and slightly overshoots: 0.82 at the start, about 1.036 halfway,
    // exactly 1 at the end.
    const double scale =
        (1 + 0.06 * std::sin(std::numbers::pi * B)) * (0.82 + 0.18 * (1 - std::pow(1 - B, 3)));
    const QPointF centre(left + iw / 2, top + ih / 2 + 8 * u * (1 - B));
    // Fades in over the first 0.1 s and out over the last 0.25 s; the smaller value wins, so a
    // very short linger never jumps. At age 0 nothing is drawn.
    const double opacity =
        std::min(std::clamp(4 * active.left, 0.0, 1.0), std::clamp(active.age / 0.1, 0.0, 1.0));
    if (opacity <= 0) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.drawImage(QRectF(-iw / 2, -ih / 2, iw, ih), *strip);
    painter.restore();
}

void SceneRenderer::drawKeystrokes(QPainter& frame, const Stage& s, bool clearOfCaption) {
    const Style& style = s.scene.edit.style;
    const auto& keys = s.scene.recording->keystrokes;
    if (!style.showKeys || !keys) return;
    const auto active = Keycaps::active(*keys, s.t, style.keys.linger);
    if (!active) return;
    // The strip gives way only when the caption and the keys are both at the top or both at the
    // bottom.
    const bool clear = clearOfCaption && style.captions.top == isTop(style.keys.place);
    Keycaps::draw(frame, cache_, *active, style.keys, clear, s.out, s.u);
}

} // namespace velmo
