// Frames drawn straight into an encoder's 8-bit 4:2:0 pictures: the backdrop's planes, made
// once, with the screen's planes scaled into them, and the pointer's layers drawn only where
// they lie. A frame holding anything else is left to draw().

#include "platform/media/pixel_memory.h"
#include "render/kernels/chroma_rows.h"
#include "render/kernels/pixel_kernels.h"
#include "render/kernels/planar_kernels.h"
#include "render/kernels/screen_blit.h"
#include "render/layers/cursor_layer.h"
#include "render/layers/keystroke_layer.h"
#include "render/layers/ripple_layer.h"
#include "render/scene/cache_key.h"
#include "render/scene/grade.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/squircle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo {

namespace {

// Whether frame t shows nothing but the screen on its backdrop, ripples and the cursor, as far
// as the scene and the time alone tell.
bool onlyScreenAndPointer(const RenderScene& scene, double t) {
    const Edit& edit = scene.edit;
    const Style& style = edit.style;
    if (scene.transparent || scene.cursorOnly || scene.live || style.logo || style.flow > 0)
        return false;
    if (style.tone.grain * style.tone.intensity > 0) return false;
    auto under = [t](const auto& items) {
        return std::any_of(items.begin(), items.end(),
                           [t](const auto& i) { return i.start <= t && t <= i.end; });
    };
    if (under(edit.masks) || under(edit.annotations) || under(edit.screens)) return false;
    if (style.captions.show &&
        std::any_of(edit.captions.begin(), edit.captions.end(),
                    [t](const Caption& c) { return c.start <= t && t < c.end && !c.text.empty(); }))
        return false;
    const auto& keys = scene.recording->keystrokes;
    if (style.showKeys && keys && Keycaps::active(*keys, t, style.keys.linger)) return false;
    return !(edit.cutDip(t, scene.recording->duration) > 0.001);
}

// A plane of a picture drawn from `planes`.
struct PlaneOf {
    const std::uint8_t* data;
    int stride, width, height;
};
PlaneOf plane(const PlanesView& p, int i) {
    const int w = i == 0 ? p.width : (p.width + 1) / 2, h = i == 0 ? p.height : (p.height + 1) / 2;
    return {p.data[i], p.stride[i], w, h};
}

// Planes of a picture's size in recycled memory; `keep` holds it.
Planes blankPlanes(int width, int height, std::shared_ptr<std::uint8_t[]>& keep) {
    Planes p;
    p.width = width;
    p.height = height;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    p.stride[0] = (width + 63) & ~63;
    p.stride[1] = p.stride[2] = (cw + 63) & ~63;
    const std::size_t luma = std::size_t(p.stride[0]) * std::size_t(height);
    const std::size_t chroma = std::size_t(p.stride[1]) * std::size_t(ch);
    keep = pixelMemory(luma + 2 * chroma);
    p.data[0] = keep.get();
    p.data[1] = keep.get() + luma;
    p.data[2] = keep.get() + luma + chroma;
    return p;
}

// Luma darkened towards black by keep / 256.
std::uint8_t darkened(int v, int black, int keep) {
    return std::uint8_t(std::clamp(black + (((v - black) * keep + 128) >> 8), 0, 255));
}

// A chroma row sample darkened towards grey by keep / 256.
std::uint16_t darkenedRow(int v, int keep) {
    const int grey = 128 * kRowChromaOne;
    return std::uint16_t(
        std::clamp(grey + (((v - grey) * keep + 128) >> 8), 0, 255 * kRowChromaOne));
}

// The colour rows kept below the luma of a backdrop's planes.
ChromaRows backdropRows(const QImage& planes, int width, int height) {
    ChromaRows rows;
    rows.width = (width + 1) / 2;
    rows.height = height;
    // A picture row's Cb and Cr take two image rows: one image row further in samples.
    rows.stride = int(planes.bytesPerLine());
    // The image is only read once made; the rows are written while it is being made.
    auto* first = const_cast<std::uint8_t*>(planes.constScanLine(height));
    rows.data[0] = reinterpret_cast<std::uint16_t*>(first);
    rows.data[1] = reinterpret_cast<std::uint16_t*>(first + planes.bytesPerLine());
    return rows;
}

} // namespace

SharedImage SceneRenderer::backdropPlanes(const Layer& backdrop, const std::string& key) {
    // Luma rows, then for every picture row its chroma row of Cb and one of Cr (16-bit samples).
    const Layer stored = cache_.layer(CacheKey("backdrop-rows").add(key), [&] {
        const QImage& image = *backdrop.image;
        const int w = image.width(), h = image.height();
        QImage planes(std::max(w, 4), h + 2 * h, QImage::Format_Grayscale8);
        Planes luma;
        luma.width = w;
        luma.height = h;
        luma.data[0] = planes.scanLine(0);
        luma.stride[0] = int(planes.bytesPerLine());
        bgraToRows(image, image.rect(), luma, backdropRows(planes, w, h), {0, 0});
        return Layer{std::make_shared<const QImage>(std::move(planes)), backdrop.rect};
    });
    return stored.image;
}

bool SceneRenderer::takesPlanes(QSize screen, QSizeF recorded, double t, const RenderScene& scene,
                                QSize outSize) {
    if (outSize.isEmpty() || outSize.width() % 2 || outSize.height() % 2 || screen.width() < 2 ||
        screen.height() < 2 || recorded.isEmpty() || !onlyScreenAndPointer(scene, t))
        return false;
    const Style& style = scene.edit.style;
    const QSizeF out(outSize);
    const Framing f = Framing::compute(style, scene.edit.zooms, scene.track, t, recorded, out);
    if (!f.hasScreen || f.tilt > 0.001 || f.spot > 0.001 || !f.transform(out).isIdentity() ||
        cameraBlur(scene, f, t, recorded, out))
        return false;
    const QRectF zoomed = f.zoomed(out);
    const double k = screenScale(f, style, recorded, out);
    // The planes show the captured frame at about the size it is drawn.
    const double kx = k * recorded.width() / screen.width();
    const double ky = k * recorded.height() / screen.height();
    // The backdrop must reach every pixel, as draw() lays it over a canvas that fills the frame.
    return zoomed.width() > 1 && zoomed.height() > 1 && kx >= 0.85 && kx <= 1.15 && ky >= 0.85 &&
           ky <= 1.15 && f.canvas(out).toAlignedRect().contains(QRect(QPoint(0, 0), outSize));
}

bool SceneRenderer::drawPlanes(const PlanesView& screen, QSizeF recorded, double t,
                               const RenderScene& scene, const Planes& canvas) {
    const QSize outSize(canvas.width, canvas.height);
    if (!takesPlanes(QSize(screen.width, screen.height), recorded, t, scene, outSize)) return false;
    const Style& style = scene.edit.style;
    const QSizeF out(outSize);
    const Framing f = Framing::compute(style, scene.edit.zooms, scene.track, t, recorded, out);
    const QRectF zoomed = f.zoomed(out);
    const double k = screenScale(f, style, recorded, out);
    const double sw = screen.width, sh = screen.height;
    const double kx = k * recorded.width() / sw, ky = k * recorded.height() / sh;
    const Layer backdrop = this->backdrop(style, f.rect, out);
    if (backdrop.empty() || backdrop.image->size() != outSize) return false;
    const SharedImage under = backdropPlanes(backdrop, backdropKey(style, f.rect, out));

    // The backdrop everywhere first: luma straight into the canvas, colour into rows that are
    // paired into the canvas's chroma last, as the encoder pairs an exported picture's rows.
    const int W = canvas.width, H = canvas.height;
    const ChromaRows backdropChroma = backdropRows(*under, W, H);
    std::shared_ptr<std::uint8_t[]> rowMemory;
    ChromaRows rows;
    rows.width = W / 2;
    rows.stride = (rows.width + 31) & ~31;
    rows.height = H;
    const std::size_t rowBytes = std::size_t(rows.stride) * std::size_t(H) * 2;
    rowMemory = pixelMemory(2 * rowBytes);
    rows.data[0] = reinterpret_cast<std::uint16_t*>(rowMemory.get());
    rows.data[1] = reinterpret_cast<std::uint16_t*>(rowMemory.get() + rowBytes);
    RenderContext::shared().forRanges(H, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::memcpy(canvas.data[0] + std::ptrdiff_t(y) * canvas.stride[0],
                        under->constScanLine(y), std::size_t(W));
            for (int c = 0; c < 2; ++c)
                std::memcpy(rows.data[c] + std::ptrdiff_t(y) * rows.stride,
                            backdropChroma.data[c] + std::ptrdiff_t(y) * backdropChroma.stride,
                            std::size_t(W / 2) * 2);
        }
    });

    // The screen's planes, graded when the look grades.
    PlanesView source = screen;
    std::shared_ptr<std::uint8_t[]> gradedMemory;
    if (Grade::needsCube(style.tone)) {
        const Tone key = Grade::colourPart(style.tone);
        const auto cube = cache_.cube(key, [&] { return Grade::cube(key); });
        const Planes graded = blankPlanes(screen.width, screen.height, gradedMemory);
        gradePlanes(screen, graded, ColorCubeLookup(*cube, Grade::kCubeSize));
        source = graded;
    }

    // Where the screen lies: whole pixels inside its rounded shape, the antialiased edge, and
    // the rows and columns (on even pixels) the two reach.
    const auto [radius, squareTop] = screenCorners(style, f.zoom, unitScale(out));
    QPainterPath shape;
    double corner = 0;
    if (radius > 0.5 && !maskSize(zoomed).isEmpty()) {
        shape = Squircle::path(zoomed, radius, squareTop, style.continuousCorners);
        corner = Squircle::cornerSize(zoomed, radius, style.continuousCorners);
    } else {
        shape.addRect(zoomed);
    }
    const QRect whole(QPoint(0, 0), outSize);
    const QRegion interior = inside(zoomed, corner).intersected(whole);
    const QRegion edge = QRegion(zoomed.toAlignedRect()).subtracted(interior).intersected(whole);
    const SharedImage coverage = edge.isEmpty() ? SharedImage() : edgeCoverage(shape, edge);
    const QRect coverageAt = edge.boundingRect();
    QRect area = zoomed.toAlignedRect().intersected(whole);
    area.setLeft(area.left() & ~1);
    area.setTop(area.top() & ~1);
    area.setRight(std::min(W - 1, area.right() | 1));
    area.setBottom(std::min(H - 1, area.bottom() | 1));

    // Plane pixel p lands at (p − crop origin) × k + the screen's place.
    const double cropX = style.crop.l * sw, cropY = style.crop.t * sh;
    const double ox = zoomed.x() - cropX * kx, oy = zoomed.y() - cropY * ky;
    const PlaneOf luma = plane(source, 0), cb = plane(source, 1), cr = plane(source, 2);
    const QRect chromaArea(area.left() / 2, area.top() / 2, area.width() / 2, area.height() / 2);
    const PlaneSampler lumaSampler(luma.data, luma.stride, luma.width, luma.height, kx, ky, ox, oy,
                                   area);
    const PlaneSampler cbSampler(cb.data, cb.stride, cb.width, cb.height, kx, ky, ox / 2, oy / 2,
                                 chromaArea);
    const PlaneSampler crSampler(cr.data, cr.stride, cr.width, cr.height, kx, ky, ox / 2, oy / 2,
                                 chromaArea);
    std::optional<EdgeShade> shade;
    if (style.tone.vignette > 0) {
        const double diagonal = std::hypot(zoomed.width(), zoomed.height());
        shade = EdgeShade{zoomed.center(), 0.34 * diagonal, 0.65 * diagonal,
                          std::clamp(0.6 * style.tone.vignette * style.tone.intensity, 0.0, 1.0)};
    }

    const int n = area.width(), x0 = area.left();
    RenderContext::shared().forRanges(area.height() / 2, [&](int begin, int end) {
        const auto row = static_cast<std::size_t>(n), half = row / 2;
        std::vector<std::uint8_t> y0(row), y1(row), cbRow(half), crRow(half), scratch, cover0(row),
            cover1(row);
        std::vector<std::uint16_t> keep0(row, 256), keep1(row, 256);
        // How much of each pixel of row y the screen covers.
        auto coverRow = [&](int y, std::vector<std::uint8_t>& cover) {
            std::fill(cover.begin(), cover.end(), 0);
            const QRect band(x0, y, n, 1);
            for (const QRect& r : interior.intersected(band))
                std::fill_n(cover.begin() + (r.left() - x0), r.width(), 255);
            if (coverage)
                for (const QRect& r : edge.intersected(band))
                    std::memcpy(cover.data() + (r.left() - x0),
                                coverage->constScanLine(y - coverageAt.top()) +
                                    (r.left() - coverageAt.left()),
                                std::size_t(r.width()));
        };
        for (int pair = begin; pair < end; ++pair) {
            const int y = area.top() + 2 * pair;
            coverRow(y, cover0);
            coverRow(y + 1, cover1);
            lumaSampler.row(y, x0, n, y0.data(), scratch);
            lumaSampler.row(y + 1, x0, n, y1.data(), scratch);
            cbSampler.row(y / 2, x0 / 2, n / 2, cbRow.data(), scratch);
            crSampler.row(y / 2, x0 / 2, n / 2, crRow.data(), scratch);
            // Each row's pixels the vignette leaves as they are: [first, second).
            std::pair<int, int> clear0{0, 0}, clear1{0, 0};
            if (shade) {
                shade->keepRow(y, x0, n, keep0.data());
                shade->keepRow(y + 1, x0, n, keep1.data());
                clear0 = shade->clearSpan(y, x0, n);
                clear1 = shade->clearSpan(y + 1, x0, n);
            }
            std::uint8_t* l0 = canvas.data[0] + std::ptrdiff_t(y) * canvas.stride[0] + x0;
            std::uint8_t* l1 = l0 + canvas.stride[0];
            // The colour rows of both picture rows: the screen's chroma sample serves both, as
            // a decoded picture's does.
            std::uint16_t* cbAt[2] = {rows.data[0] + std::ptrdiff_t(y) * rows.stride + x0 / 2,
                                      rows.data[0] + std::ptrdiff_t(y + 1) * rows.stride + x0 / 2};
            std::uint16_t* crAt[2] = {rows.data[1] + std::ptrdiff_t(y) * rows.stride + x0 / 2,
                                      rows.data[1] + std::ptrdiff_t(y + 1) * rows.stride + x0 / 2};
            const std::vector<std::uint8_t>* covers[2] = {&cover0, &cover1};
            const std::vector<std::uint16_t>* keeps[2] = {&keep0, &keep1};
            // Pixels the screen covers in part, or not at all: mixed one pair at a time.
            auto blend = [&](int from, int to) {
                for (int i = from; i < to; i += 2) {
                    std::uint8_t* lumas[4] = {l0 + i, l0 + i + 1, l1 + i, l1 + i + 1};
                    const std::uint8_t samples[4] = {y0[i], y0[i + 1], y1[i], y1[i + 1]};
                    for (int q = 0; q < 4; ++q) {
                        const int cover = (*covers[q / 2])[std::size_t(i + (q & 1))];
                        if (cover == 0) continue;
                        const int keep = (*keeps[q / 2])[std::size_t(i + (q & 1))];
                        const int v = shade ? darkened(samples[q], 16, keep) : samples[q];
                        *lumas[q] =
                            cover == 255
                                ? std::uint8_t(v)
                                : std::uint8_t(*lumas[q] + ((v - *lumas[q]) * cover + 127) / 255);
                    }
                    for (int r = 0; r < 2; ++r) {
                        const auto q = std::size_t(i);
                        const int sum = (*covers[r])[q] + (*covers[r])[q + 1];
                        if (sum == 0) continue;
                        const int keep = ((*keeps[r])[q] + (*keeps[r])[q + 1] + 1) / 2;
                        auto mixChroma = [&](std::uint16_t* at, int v) {
                            v *= kRowChromaOne;
                            if (shade) v = darkenedRow(v, keep);
                            *at = sum == 510 ? std::uint16_t(v)
                                             : std::uint16_t(*at + ((v - *at) * sum + 255) / 510);
                        };
                        mixChroma(cbAt[r] + i / 2, cbRow[q / 2]);
                        mixChroma(crAt[r] + i / 2, crRow[q / 2]);
                    }
                }
            };
            // Blocks the screen covers whole in both rows take its samples as they are, darkened
            // only outside the vignette's clear middle.
            auto copy = [&](int from, int to) {
                const auto at = std::size_t(from), count = std::size_t(to - from);
                std::memcpy(l0 + from, y0.data() + at, count);
                std::memcpy(l1 + from, y1.data() + at, count);
                for (int i = from; i < to; i += 2) {
                    const auto q = std::size_t(i / 2);
                    cbAt[0][i / 2] = cbAt[1][i / 2] = std::uint16_t(cbRow[q] * kRowChromaOne);
                    crAt[0][i / 2] = crAt[1][i / 2] = std::uint16_t(crRow[q] * kRowChromaOne);
                }
            };
            auto shaded = [&](int from, int to) {
                for (int i = from; i < to; ++i) {
                    l0[i] = darkened(y0[std::size_t(i)], 16, keep0[std::size_t(i)]);
                    l1[i] = darkened(y1[std::size_t(i)], 16, keep1[std::size_t(i)]);
                }
                for (int i = from; i < to; i += 2) {
                    const auto q = std::size_t(i);
                    for (int r = 0; r < 2; ++r) {
                        const int keep = ((*keeps[r])[q] + (*keeps[r])[q + 1] + 1) / 2;
                        cbAt[r][i / 2] = darkenedRow(cbRow[q / 2] * kRowChromaOne, keep);
                        crAt[r][i / 2] = darkenedRow(crRow[q / 2] * kRowChromaOne, keep);
                    }
                }
            };
            auto cover = [&](int from, int to) {
                if (!shade) return copy(from, to);
                const int clearFrom =
                    std::clamp((std::max(clear0.first, clear1.first) + 1) & ~1, from, to);
                const int clearTo =
                    std::clamp(std::min(clear0.second, clear1.second) & ~1, clearFrom, to);
                shaded(from, clearFrom);
                copy(clearFrom, clearTo);
                shaded(clearTo, to);
            };
            int done = 0;
            for (const QRect& r : interior.intersected(QRect(x0, y, n, 2))) {
                if (r.height() < 2) continue; // one row only: left to blend()
                const int from = std::max(done, (r.left() - x0 + 1) & ~1);
                const int to = (r.right() + 1 - x0) & ~1;
                if (to <= from) continue;
                blend(done, from);
                cover(from, to);
                done = to;
            }
            blend(done, n);
        }
    });

    // Ripples, then the cursor, each drawn over its own few pixels: taken back to colour,
    // drawn on and put back.
    const double u = unitScale(out);
    const Stage stage{scene, t, out, u, k, f, recorded};
    auto patch = [&](QRect bounds, auto&& paint) {
        bounds.setLeft(bounds.left() & ~1);
        bounds.setTop(bounds.top() & ~1);
        bounds.setRight(bounds.right() | 1);
        bounds.setBottom(bounds.bottom() | 1);
        bounds = bounds.intersected(whole);
        if (bounds.isEmpty()) return;
        QImage picture = blankImage(bounds.size());
        rowsToBgra(canvas, rows, bounds, picture, {0, 0});
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(-bounds.topLeft());
        paint(painter);
        painter.end();
        bgraToRows(picture, picture.rect(), canvas, rows, bounds.topLeft());
    };
    if (style.ripples)
        patch(RippleLayer::bounds(t, scene, f, out, u),
              [&](QPainter& p) { drawRipples(p, stage); });
    if (scene.recording->isCursorRendered() && style.cursor.show)
        patch(CursorLayer::bounds(cache_, t, scene, f, out, k),
              [&](QPainter& p) { drawCursor(p, stage); });
    rowsToChroma(rows, canvas, 0, H / 2);
    return true;
}

} // namespace velmo
