/*
 * Lays out the caption due at a given time, renders it into a trimmed bitmap and draws that with
 * its entrance and exit motion. draw() picks the caption and its active word, caption() returns
 * the cached bitmap or builds it from the lines that wrap() produces, and animated() supplies a
 * transform and opacity. Motion stays out of the bitmap, so moving or fading a caption needs no
 * new text layout; a change of active word does. Measuring and drawing share one font and one
 * reference device, which keeps widths and glyphs in agreement.
 */
#include "render/layers/caption_layer.h"

#include "model/json.h"
#include "render/kernels/gaussian_blur.h"
#include "render/scene/cache_key.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/text_tools.h"

#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

// Text bitmaps are measured and drawn at the resolution of this device.
const QImage& device() {
    // A single pixel is enough, as only the device's resolution matters to the measurements.
    static const QImage d(1, 1, QImage::Format_ARGB32_Premultiplied);
    return d;
}

FontDesign design(CaptionStyle::Face face) {
    switch (face) {
    case CaptionStyle::Face::rounded:
        return FontDesign::rounded;
    case CaptionStyle::Face::serif:
        return FontDesign::serif;
    case CaptionStyle::Face::mono:
        return FontDesign::mono;
    case CaptionStyle::Face::system:
        break;
    }
    return FontDesign::system;
}

QFont captionFont(const CaptionStyle& style, double S) {
    return renderFont(device(), S, style.bold ? QFont::Bold : QFont::Medium, design(style.font));
}

QColor opaque(const RGB& c, QColor fallback) {
    // A non-finite component can't be clamped into a usable colour, so the whole colour falls
    // back.
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return fallback;
    return QColor::fromRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)),
                            static_cast<float>(std::clamp(c.g, 0.0, 1.0)),
                            static_cast<float>(std::clamp(c.b, 0.0, 1.0)));
}

} // namespace

// Fills lines greedily, measuring each candidate line in the real font. At 1920 by 1080 with size
// 1 the font is 46 pixels, the pitch 58.88 and the limit 1344.
CaptionLayer::Lines CaptionLayer::wrap(const QString& text, const CaptionStyle& style,
                                       Aspect aspect, QSizeF out) {
    const double w = out.width(), h = out.height();
    Lines result;
    result.fontSize = 46 * style.size * std::min(w, h) / 1080;
    result.pitch = 1.28 * result.fontSize;
    const double wrapWidth = aspect == Aspect::wide ? 0.7 * w : 0.86 * w;
    const QFont font = captionFont(style, result.fontSize);
    const QString shown = style.upper ? text.toUpper() : text;
    std::vector<QString> lines;
    // Dropping empty parts means that words in the result are separated by exactly one space.
    // caption() relies on this when it counts words and character offsets.
    for (const QString& word : shown.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The first word is taken unmeasured, and a later word that doesn't fit starts its own
        // line, so a single word wider than the limit overflows rather than being broken.
        if (lines.empty()) {
            lines.push_back(word);
            continue;
        }
        const QString joined = lines.back() + QLatin1Char(' ') + word;
        if (textWidth(device(), font, joined) <= wrapWidth)
            lines.back() = joined;
        else
            lines.push_back(word);
    }
    // Captions have at most three lines, but no text is lost: everything after the second line is
    // joined into the third, which may then exceed the wrap width.
    if (lines.size() > 3) {
        QString rest = lines[2];
        for (std::size_t i = 3; i < lines.size(); ++i)
            rest += QLatin1Char(' ') + lines[i];
        lines.resize(3);
        lines[2] = rest;
    }
    result.lines = std::move(lines);
    return result;
}

Layer CaptionLayer::caption(RenderCache& cache, const std::string& text, const CaptionStyle& style,
                            Aspect aspect, QSizeF out, std::optional<std::size_t> active) {
    // Everything the picture depends on must be in this key, as a hit returns the stored layer
    // unseen. No active word is stored as -1, which can't collide with a real index.
    const std::string key = CacheKey("caption")
                                .add(text)
                                .add(style.toJson().dump())
                                .add(static_cast<int>(aspect))
                                .add(out)
                                .add(active ? static_cast<long long>(*active) : -1LL);
    const auto stored = cache.slot<Layer>(RenderCache::Slot::caption, key, [&] {
        const double w = out.width(), h = out.height();
        const Lines wrapped = wrap(QString::fromStdString(text), style, aspect, out);
        const double S = wrapped.fontSize, P = wrapped.pitch;
        // Tall outputs keep twice the margin at the caption's edge, for example 307.2 pixels at a
        // height of 1920.
        const double M = aspect == Aspect::tall ? 0.16 * h : 0.08 * h;
        const QFont font = captionFont(style, S);
        const QColor ink = opaque(style.ink, Qt::white);
        const QColor accent = opaque(style.accent, Qt::yellow);
        // Text on the block turns near black when the accent is light on average. Pure yellow
        // averages 0.67 and gets dark text; pure blue averages 0.33 and gets white.
        const bool darkOnBlock = (style.accent.r + style.accent.g + style.accent.b) / 3 > 0.6;

        struct Line {
            std::unique_ptr<QTextLayout> layout;
            double width = 0;
            double height = 0;
            QPointF at; // top-left in the output
        };
        struct Block {
            std::size_t line;
            double x;
            double w;
        };
        std::vector<Line> lines;
        std::vector<Block> blocks;
        // Counts words across all lines, not per line: with "we ship" above "it today", the word
        // "it" is number 2. The caller's active index must count words the same way.
        std::size_t n = 0;
        for (const QString& text16 : wrapped.lines) {
            Line line;
            line.layout =
                std::make_unique<QTextLayout>(text16, font, const_cast<QImage*>(&device()));
            QTextCharFormat base;
            base.setForeground(ink);
            if (style.outline)
                base.setTextOutline(
                    QPen(Qt::black, 0.035 * S, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QList<QTextLayout::FormatRange> formats{{0, static_cast<int>(text16.size()), base}};
            int start = 0;
            for (const QString& word : text16.split(QLatin1Char(' '))) {
                const int length = static_cast<int>(word.size());
                if (active) {
                    // Starting from the base format keeps the outline on a marked word; only the
                    // foreground changes.
                    QTextCharFormat f = base;
                    bool marked = false;
                    if (n == *active && style.mark == CaptionStyle::Mark::colour) {
                        f.setForeground(accent);
                        marked = true;
                    } else if (n == *active && style.mark == CaptionStyle::Mark::block) {
                        // lines.size() is the index this line receives when it is pushed below.
                        // The offset is the width of the text before the word, including the space
                        // that precedes it.
                        blocks.push_back({lines.size(),
                                          textWidth(device(), font, text16.left(start)),
                                          textWidth(device(), font, word)});
                        f.setForeground(darkOnBlock ? QColor::fromRgbF(0.08f, 0.08f, 0.08f)
                                                    : QColor(Qt::white));
                        marked = true;
                    } else if (n > *active && style.mark == CaptionStyle::Mark::reveal) {
                        QColor dim = ink;
                        dim.setAlphaF(0.38f);
                        f.setForeground(dim);
                        marked = true;
                    }
                    if (marked) formats.push_back({start, length, f});
                }
                // The extra one steps over the space that the split removed.
                start += length + 1;
                ++n;
            }
            line.layout->setFormats(formats);
            line.layout->beginLayout();
            QTextLine tl = line.layout->createLine();
            if (!tl.isValid()) {
                line.layout->endLayout();
                continue;
            }
            tl.setLeadingIncluded(true);
            // One column more than there are characters keeps the whole text on a single line. The
            // wrapping was settled in wrap() and must not happen again here.
            tl.setNumColumns(static_cast<int>(text16.size()) + 1);
            tl.setPosition(QPointF(0, 0));
            line.layout->endLayout();
            line.width = tl.naturalTextWidth();
            line.height = tl.height();
            lines.push_back(std::move(line));
        }

        const auto N = static_cast<double>(lines.size());
        // Vertical positions are measured upwards from the output's bottom until line.at turns
        // them round. With height 1080, margin 86.4 and two lines of pitch 58.88, a top caption
        // gets 875.84, which puts the top of its first line slot at 86.4 from the top.
        const double y0 = style.top ? h - M - N * P : M; // bottom edge, from the bottom
        auto leftOf = [&](double lw) {
            switch (style.align) {
            case CaptionStyle::Align::left:
                return 0.07 * w;
            case CaptionStyle::Align::right:
                return 0.93 * w - lw;
            case CaptionStyle::Align::center:
                break;
            }
            return (w - lw) / 2;
        };
        double widest = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Line& line = lines[i];
            // The first line sits highest, so it gets the most pitches added. Half of the spare
            // pitch centres a line in its slot, whatever height the font reports.
            const double bottom = y0 + P * (N - 1 - static_cast<double>(i)) + (P - line.height) / 2;
            line.at = QPointF(leftOf(line.width), h - bottom - line.height);
            widest = std::max(widest, line.width);
        }

        const double boxWidth = widest + 1.2 * S, boxHeight = N * P + 0.5 * S;
        // Padding is 0.6 of the font size at each side and 0.25 above and below. Using leftOf()
        // with the widest line keeps the box aligned with the text for every alignment.
        const QRectF box(leftOf(widest) - 0.6 * S, h - (y0 - 0.25 * S) - boxHeight, boxWidth,
                         boxHeight);
        // Only the part of the output that the caption can reach is drawn: the lines with room
        // for overhanging glyphs and the outline, the blocks, the box or the shadow's blur.
        QRectF reach = style.boxed ? box : QRectF();
        for (const Line& line : lines)
            reach |= QRectF(line.at, QSizeF(line.width, line.height))
                         .adjusted(-0.3 * S, -0.3 * S, 0.3 * S, 0.3 * S);
        // The shadow's sigma is 0.12 of the font size, so three sigmas come to 0.36 and fit within
        // this 0.4.
        if (!style.boxed) reach.adjust(-0.4 * S - 2, -0.4 * S - 2, 0.4 * S + 2, 0.4 * S + 2);
        const QRect area = reach.toAlignedRect().intersected(QRect(QPoint(0, 0), out.toSize()));
        if (area.isEmpty()) return std::make_shared<const Layer>();

        // The text gets its own bitmap because it is used twice: as the stencil for the shadow and
        // as the top layer.
        QImage textLayer = transparentImage(area.size());
        {
            QPainter p(&textLayer);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            p.translate(-area.topLeft());
            for (const Line& line : lines)
                line.layout->draw(&p, line.at);
        }
        QImage picture = transparentImage(area.size());
        QPainter p(&picture);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(-area.topLeft());
        if (style.boxed) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(
                0, 0, 0, static_cast<float>(std::clamp(style.boxOpacity, 0.0, 1.0))));
            p.drawRoundedRect(box, 0.42 * S, 0.42 * S);
        } else if (!lines.empty()) {
            QImage shadow = textLayer.copy();
            {
                QPainter sp(&shadow);
                // SourceIn keeps the glyphs' coverage and replaces their colours with translucent
                // black, so accent or dimmed words cast the same kind of shadow as the rest.
                sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                sp.fillRect(shadow.rect(), QColor::fromRgbF(0, 0, 0, 0.8f));
            }
            gaussianBlur(shadow, 0.12 * S, BlurEdge::transparent);
            p.drawImage(area.topLeft(), shadow);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        // Blocks go above the shadow or box and below the text; drawn any later they would hide
        // the highlighted word.
        for (const Block& b : blocks) {
            const Line& line = lines[b.line];
            p.drawRoundedRect(QRectF(line.at.x() + b.x - 0.16 * S, line.at.y() - 0.02 * S,
                                     b.w + 0.32 * S, line.height + 0.04 * S),
                              0.2 * S, 0.2 * S);
        }
        p.drawImage(area.topLeft(), textLayer);
        p.end();

        // Keep only the part that holds the caption.
        QRect used;
        // Finds the smallest rectangle with any visible pixel. The trimmed picture takes less
        // memory, and its rectangle is also what animated() uses as the centre for the pop. If
        // nothing is visible, an empty layer is stored.
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            int first = -1, last = -1;
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(row[x])) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first >= 0) used |= QRect(first, y, last - first + 1, 1);
        }
        if (used.isEmpty()) return std::make_shared<const Layer>();
        // The rectangle is moved back to output coordinates: with the area at (300, 900), pixels
        // starting at (10, 12) are placed at (310, 912).
        return std::make_shared<const Layer>(
            Layer{held(picture.copy(used)), QRectF(used.translated(area.topLeft()))});
    });
    return stored ? *stored : Layer{};
}

CaptionLayer::Motion CaptionLayer::animated(const QRectF& bounds, const Caption& line, double t,
                                            CaptionStyle::Motion motion, double u) {
    Motion m;
    if (motion == CaptionStyle::Motion::none) return m;
    // The entrance lasts 0.2 s with a cubic ease-out, the exit 0.12 s and linear. Halfway in, e is
    // 0.5 and f is 0.875, so a rising caption is only 2 units below its place.
    const double e = std::clamp((t - line.start) / 0.2, 0.0, 1.0);
    const double f = 1 - std::pow(1 - e, 3);
    const double x = std::clamp((line.end - t) / 0.12, 0.0, 1.0);
    if (motion == CaptionStyle::Motion::rise) {
        m.transform = QTransform::fromTranslate(0, 16 * u * (1 - f));
    } else if (motion == CaptionStyle::Motion::pop) {
        // The sine term makes the pop overshoot: the scale starts at 0.9, is 1.0275 halfway and
        // settles at 1.
        const double s = 0.9 + 0.1 * f + 0.04 * std::sin(std::numbers::pi * e);
        const QPointF c = bounds.center();
        m.transform = QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(s, s) *
                      QTransform::fromTranslate(c.x(), c.y());
    }
    // Taking the smaller value lets entrance and exit overlap in a very short caption without a
    // jump.
    m.opacity = std::min(x, f);
    return m;
}

// Draws at most one caption, the first in list order that has text and covers t. The result says
// whether such a caption exists, so it is true even when the picture is empty or still fully
// transparent.
bool CaptionLayer::draw(QPainter& painter, RenderCache& cache, const RenderScene& scene, double t,
                        QSizeF out, double u) {
    const Style& style = scene.edit.style;
    const CaptionStyle& cs = style.captions;
    if (!cs.show) return false;
    for (const Caption& line : scene.edit.captions) {
        // The end is exclusive, so when one caption ends exactly where the next starts, that
        // instant belongs to the next one.
        if (!(line.start <= t && t < line.end) || line.text.empty()) continue;
        const auto active = cs.highlight ? line.activeWord(t) : std::nullopt;
        const Layer picture = caption(cache, line.text, cs, style.aspect, out, active);
        if (!picture.empty()) {
            const Motion m = animated(picture.rect, line, t, cs.motion, u);
            if (m.opacity > 0) {
                painter.save();
                // Combined with the painter's present transform, as is the opacity below, so
                // whatever the caller has set still applies.
                painter.setTransform(m.transform, true);
                if (m.opacity < 1) painter.setOpacity(painter.opacity() * m.opacity);
                painter.drawImage(picture.rect, *picture.image);
                painter.restore();
            }
        }
        return true;
    }
    return false;
}

bool SceneRenderer::drawCaption(QPainter& frame, const Stage& s) {
    return CaptionLayer::draw(frame, cache_, s.scene, s.t, s.out, s.u);
}

} // namespace velmo
