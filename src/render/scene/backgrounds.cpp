/*
 * Paints the wallpaper either still, in image(), or moving with time, in live(). For a preset both
 * fill the base colour and lay the same soft blobs over it, but only the still version gets grain.
 * key() names a still background for caches and also seeds that grain, so the two uses change
 * together. Nothing is kept between calls except the constant preset table.
 */
#include "render/scene/backgrounds.h"

#include "model/string_table.h"
#include "render/kernels/gaussian_blur.h"
#include "render/scene/cache_key.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/picture_file.h"
#include "render/scene/render_context.h"
#include "render/scene/shared_image.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace velmo {

// Built once on first use and not changed afterwards, so pointers and references into it stay
// valid. The order matters: preset() returns the first entry for an unknown id.
const std::vector<Backgrounds::Preset>& Backgrounds::presets() {
    static const std::vector<Preset> table = {
        {"aurora",
         textKey("Aurora"),
         0x0B1020,
         {{0.15, 0.2, 0.7, 0x2BD9C4}, {0.85, 0.3, 0.6, 0x7B5CFF}, {0.6, 0.95, 0.7, 0x1A4DFF}}},
        {"sunset",
         textKey("Sunset"),
         0xFF6A5C,
         {{0.1, 0.1, 0.8, 0xFFB46B}, {0.9, 0.8, 0.7, 0xE5367A}, {0.7, 0.1, 0.5, 0xFFD36B}}},
        {"lime",
         textKey("Lime"),
         0x0D1A0F,
         {{0.2, 0.9, 0.8, 0x3A8F2A}, {0.85, 0.15, 0.6, 0xD7FF3A}, {0.5, 0.5, 0.5, 0x0F5F4A}}},
        {"ocean",
         textKey("Ocean"),
         0x0A2A6B,
         {{0.1, 0.9, 0.7, 0x00C2FF}, {0.9, 0.1, 0.7, 0x4A2BFF}, {0.5, 0.5, 0.4, 0x00E0B0}}},
        {"peach",
         textKey("Peach"),
         0xFFE3D1,
         {{0.2, 0.2, 0.7, 0xFFC2A8}, {0.8, 0.8, 0.7, 0xF6A5C0}, {0.8, 0.2, 0.5, 0xFFF1C9}}},
        {"sky",
         textKey("Sky"),
         0xCFE3FF,
         {{0.1, 0.1, 0.7, 0xA7C8FF}, {0.9, 0.9, 0.8, 0xD9C8FF}, {0.7, 0.3, 0.5, 0xE8F6FF}}},
        {"plum",
         textKey("Plum"),
         0x1D0B2B,
         {{0.2, 0.8, 0.8, 0x6B1F8F}, {0.85, 0.2, 0.6, 0xFF4F9A}, {0.5, 0.4, 0.4, 0x2A0F5C}}},
        {"graphite",
         textKey("Graphite"),
         0x16171B,
         {{0.2, 0.1, 0.8, 0x34363F}, {0.9, 0.9, 0.7, 0x22242B}}},
        {"mist",
         textKey("Mist"),
         0xEEF2F7,
         {{0.15, 0.1, 0.8, 0xDFE8F5}, {0.9, 0.85, 0.7, 0xE9E4F6}, {0.6, 0.3, 0.5, 0xFFFFFF}}},
        {"mint",
         textKey("Mint"),
         0xE3F6EF,
         {{0.1, 0.9, 0.8, 0xC4ECDC}, {0.85, 0.15, 0.7, 0xDFF3FB}, {0.5, 0.5, 0.4, 0xF5FFFA}}},
        {"sand",
         textKey("Sand"),
         0xF6EFE4,
         {{0.2, 0.15, 0.8, 0xF1DFC6}, {0.85, 0.85, 0.7, 0xF9E8E0}, {0.7, 0.3, 0.5, 0xFFFAF2}}},
        {"blue",
         textKey("Blue Hour"),
         0x0D2A5C,
         {{0.15, 0.85, 0.8, 0x087BE6}, {0.85, 0.15, 0.7, 0x5AA9FF}, {0.5, 0.5, 0.4, 0x0A3D8F}}},
    };
    return table;
}

const Backgrounds::Preset* Backgrounds::find(std::string_view id) {
    for (const auto& p : presets())
        if (p.id == id) return &p;
    return nullptr;
}

const Backgrounds::Preset& Backgrounds::preset(std::string_view id) {
    const Preset* p = find(id);
    return p ? *p : presets().front();
}

QColor Backgrounds::colour(uint32_t rgb, double alpha) {
    QColor c((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Flow is left out because image() does not read it. For presets, adding, dropping or reordering
// parts changes the noise as well as the cache entries.
std::string Backgrounds::key(const Style& style) {
    CacheKey key = CacheKey("bg")
                       .add(style.background)
                       .add(style.color.r)
                       .add(style.color.g)
                       .add(style.color.b)
                       .add(style.imagePath.value_or(""))
                       .add(style.backgroundBlur);
    // The picture's file as it is now: one deleted or changed since is drawn anew. (Preset
    // backgrounds seed their grain with the key, which stays as it was for them.)
    if (style.background == "image" && style.imagePath)
        key.add(overlay_pictures::stamp(overlay_pictures::backgroundFolder(), *style.imagePath));
    return key.text();
}

void Backgrounds::grain(QImage& image, std::string_view seed) {
    constexpr int tileSize = 128;
    QImage tile(tileSize, tileSize, QImage::Format_ARGB32_Premultiplied);
    // The same noise for the same background every time: frames drawn by different compositors,
    // or by two runs, must not flicker against each other.
    std::uint64_t state = 0xcbf29ce484222325ull;
    // FNV-1a hash of the seed. The cast keeps bytes above 127 from being sign-extended where char
    // is signed.
    for (const char c : seed)
        state = (state ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    // A splitmix64 generator: the state moves by a fixed step and a scrambled copy of it is
    // returned.
    auto next = [&state] {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    for (int y = 0; y < tileSize; ++y) {
        auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < tileSize; ++x) {
            // Scales a random byte to 0..14: 128 gives 7 and only 255 gives 14. The grey must not
            // exceed the alpha of 14, because the tile is premultiplied.
            const int v = int(next() & 0xFF) * 14 / 255;
            row[x] = qRgba(v, v, v, 14);
        }
    }
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += tileSize)
        for (int x = 0; x < image.width(); x += tileSize)
            painter.drawImage(x, y, tile);
}

namespace {

// Beyond the radius the gradient keeps its last, fully transparent stop, so filling the whole
// picture only changes the disc.
void blob(QPainter& painter, QPointF centre, double radius, uint32_t colour, QSize size) {
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, Backgrounds::colour(colour, 1));
    gradient.setColorAt(1, Backgrounds::colour(colour, 0));
    painter.fillRect(QRect(QPoint(0, 0), size), gradient);
}

// With both sides at least 1 and the area at most 1e9, neither side exceeds 1e9, so the callers'
// casts to int fit and give at least one pixel.
bool validSize(QSizeF size) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 1 &&
           size.height() >= 1 && size.width() * size.height() <= 1e9;
}

} // namespace

std::optional<QImage> Backgrounds::image(const Style& style, QSizeF size) {
    if (!validSize(size)) return std::nullopt;
    const int w = static_cast<int>(size.width());
    const int h = static_cast<int>(size.height());
    QImage out = transparentImage(QSize(w, h));
    if (out.isNull()) return std::nullopt;
    const bool isImage = style.background == "image";
    {
        // The enclosing block ends this painter before grain() opens its own, as a QImage takes
        // one active painter at a time.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        std::optional<QImage> picture;
        // Only the application's kept copies: a shared take can't show a file from elsewhere.
        if (isImage && style.imagePath)
            if (const auto file = overlay_pictures::inside(overlay_pictures::backgroundFolder(),
                                                           *style.imagePath))
                picture = loadPictureFile(*file);
        if (picture) {
            const double iw = picture->width(), ih = picture->height();
            // The larger ratio covers the frame and the overhang is cut equally at both ends. A
            // 1000 × 1000 picture in 1920 × 1080 gets s = 1.92 and is drawn 1920 × 1920 from y =
            // -420.
            const double s = std::max(w / iw, h / ih);
            painter.drawImage(QRectF((w - s * iw) / 2, (h - s * ih) / 2, s * iw, s * ih), *picture);
        } else if (isImage || style.background == "solid") {
            // Also the fallback for an image style whose picture could not be had.
            QColor c;
            c.setRgbF(static_cast<float>(style.color.r), static_cast<float>(style.color.g),
                      static_cast<float>(style.color.b));
            painter.fillRect(out.rect(), c);
        } else {
            const Preset& p = preset(style.background);
            painter.fillRect(out.rect(), colour(p.base));
            // Radii follow the longer side alone, so blobs stay round: aurora's first one at 1920
            // × 1080 sits at (288, 216) with radius 1344.
            const double longer = std::max(w, h);
            for (const Blob& b : p.blobs)
                blob(painter, QPointF(w * b.x, h * b.y), longer * b.radius, b.colour, out.size());
        }
    }
    if (!isImage && style.background != "solid") grain(out, key(style));
    // The strength follows the shorter side: a blur of 0.5 at 1920 × 1080 passes 21.6.
    if (isImage && style.backgroundBlur > 0)
        gaussianBlur(out, std::min(w, h) * style.backgroundBlur * 0.04, BlurEdge::clamp);
    return out;
}

std::optional<QImage> Backgrounds::live(const Style& style, QSizeF size, double t) {
    if (!(style.flow > 0)) return std::nullopt;
    // Uses find() rather than preset(), so solid, image and unknown ids give none instead of the
    // first preset.
    const Preset* p = find(style.background);
    if (!p || !validSize(size)) return std::nullopt;
    const int w = static_cast<int>(size.width());
    const int h = static_cast<int>(size.height());
    QImage out = transparentImage(QSize(w, h));
    QPainter painter(&out);
    painter.fillRect(out.rect(), colour(p->base));
    const double m = std::max(size.width(), size.height());
    for (size_t i = 0; i < p->blobs.size(); ++i) {
        const Blob& b = p->blobs[i];
        // The phase in radians. The 2.1 per blob keeps them from moving in step; at flow 1 a full
        // turn takes about 14 units of t.
        const double a = t * style.flow * 0.45 + static_cast<double>(i) * 2.1;
        // The vertical swing runs 1.3 times as fast as the horizontal one. With a longer side of
        // 1920 the centre strays up to 268.8 pixels sideways and 192 vertically.
        const QPointF centre(size.width() * b.x + m * 0.14 * std::cos(a),
                             size.height() * b.y - m * 0.1 * std::sin(1.3 * a));
        const float radius = static_cast<float>(m * b.radius * (1 + 0.1 * std::sin(0.7 * a)));
        blob(painter, centre, radius, b.colour, out.size());
    }
    return out;
}

} // namespace velmo
