/*
 * Repaints one box of an opaque canvas from a stack of window pictures and reports which pixels
 * really changed. compose() clips the box to the canvas, saves its old pixels in `before_`, lays
 * down the background unless a window hides it, has paint() copy or blend the layers on top, and
 * lets changedIn() compare the result with `before_`. Box edges are half-open: right() and
 * bottom() lie one past the last pixel.
 */
#include "platform/x11/x11_frame_composer.h"

#include "platform/media/opaque_copy.h"

#include <algorithm>
#include <cstring>

namespace velmo::x11 {

namespace {

// Premultiplied `source` over `target`, two channels at a time.
inline std::uint32_t over(std::uint32_t source, std::uint32_t target) {
    // Each channel becomes source + target * (255 - alpha) / 255. No premultiplied channel exceeds
    // its alpha, so the final sum cannot carry into the next channel. An opaque target stays
    // opaque: 0x80808080 over 0xFFFFFFFF keeps 127 of each target channel, and 128 + 127 gives
    // 0xFFFFFFFF.
    std::uint32_t alpha = source >> 24;
    if (alpha == 0xFF) return source;
    if (alpha == 0) return target;
    std::uint32_t keep = 255 - alpha;
    auto scale = [keep](std::uint32_t pair) {
        // The two channels sit 16 bits apart, room enough for 255 * 255 + 128 = 65153. Adding 128
        // and then the high byte divides by 255, rounded, without a division.
        std::uint32_t t = pair * keep + 0x00800080u;
        return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    };
    std::uint32_t rb = scale(target & 0x00FF00FFu);
    std::uint32_t ag = scale((target >> 8) & 0x00FF00FFu);
    return source + (rb | (ag << 8));
}

// The root leaves the top byte undefined too; black where it has no pixels.
void fillOpaqueBlack(std::uint8_t* out, std::size_t pixels) {
    const std::uint32_t black = 0xFF000000u;
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(out + i * 4, &black, 4);
}

} // namespace

PixelBox PixelBox::intersected(const PixelBox& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
    // Boxes that only touch share no pixel; they give the default box, which forgets their
    // position.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelBox PixelBox::united(const PixelBox& o) const {
    // Without these checks an empty box would stretch the result to its own corner: {10, 10, 5, 5}
    // with {} would become {0, 0, 15, 15}.
    if (o.empty()) return *this;
    if (empty()) return o;
    int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    int x1 = std::max(right(), o.right()), y1 = std::max(bottom(), o.bottom());
    return {x0, y0, x1 - x0, y1 - y0};
}

bool PixelBox::contains(const PixelBox& o) const {
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
}

std::vector<PixelBox> subtracted(const std::vector<PixelBox>& from, const PixelBox& hole) {
    std::vector<PixelBox> out;
    for (const auto& b : from) {
        // Box {0, 0, 10, 10} with hole {2, 3, 4, 5} leaves {0, 0, 10, 3}, {0, 8, 10, 2}, {0, 3, 2,
        // 5} and {6, 3, 4, 5}: 80 of its 100 pixels, none of them twice.
        auto cut = b.intersected(hole);
        if (cut.empty()) {
            out.push_back(b);
            continue;
        }
        // Up to four pieces: the bands above and below the hole, then left and right of it.
        PixelBox pieces[] = {{b.x, b.y, b.width, cut.y - b.y},
                             {b.x, cut.bottom(), b.width, b.bottom() - cut.bottom()},
                             {b.x, cut.y, cut.x - b.x, cut.height},
                             {cut.right(), cut.y, b.right() - cut.right(), cut.height}};
        for (const auto& p : pieces)
            if (!p.empty()) out.push_back(p);
    }
    return out;
}

FrameComposer::FrameComposer(int width, int height)
    : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height) * 4) {
    fillOpaqueBlack(pixels_.data(), std::size_t(width) * std::size_t(height));
}

PixelBox FrameComposer::compose(const PixelBox& asked, const BgraView& background,
                                const std::vector<Layer>& layers) {
    PixelBox box = asked.intersected({0, 0, width_, height_});
    if (box.empty()) return {};
    const std::size_t rowBytes = std::size_t(box.width) * 4;
    before_.resize(rowBytes * std::size_t(box.height));
    for (int y = 0; y < box.height; ++y)
        std::memcpy(before_.data() + std::size_t(y) * rowBytes, row(box.x, box.y + y), rowBytes);
    // Whatever lies below an opaque, unshaped window that covers the whole box never shows.
    std::size_t first = 0;
    bool covered = false;
    // Searches from the top down. With four layers of which layer 2 covers the box, only 2 and 3
    // are painted and the background is skipped, which relies on that layer's picture filling its
    // frame.
    for (std::size_t i = layers.size(); i-- > 0 && !covered;) {
        const auto& l = layers[i];
        covered = !l.translucent && l.shape.empty() && l.frame.contains(box);
        if (covered) first = i;
    }
    if (!covered) {
        for (int y = box.y; y < box.bottom(); ++y) {
            auto* out = pixels_.data() + (std::size_t(y) * std::size_t(width_) + box.x) * 4;
            // A row that the background does not reach across to the box's right edge turns black
            // for the whole width of the box.
            if (y < background.height && box.right() <= background.width)
                copyOpaqueRow(out, background.row(y) + std::size_t(box.x) * 4, box.width);
            else
                fillOpaqueBlack(out, std::size_t(box.width));
        }
    }
    for (std::size_t i = first; i < layers.size(); ++i)
        paint(box, layers[i]);
    return changedIn(box);
}

std::uint8_t* FrameComposer::row(int x, int y) {
    return pixels_.data() + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 4;
}

// Valid only right after compose() filled `before_` for the same box, since rows are found by that
// box's width. If columns 3 to 7 differ in rows 2 and 5, the result is 5 wide and 4 high.
PixelBox FrameComposer::changedIn(const PixelBox& box) {
    const std::size_t rowBytes = std::size_t(box.width) * 4;
    int x0 = box.width, x1 = 0, y0 = box.height, y1 = 0;
    for (int y = 0; y < box.height; ++y) {
        const auto* now = reinterpret_cast<const std::uint32_t*>(row(box.x, box.y + y));
        const auto* was =
            reinterpret_cast<const std::uint32_t*>(before_.data() + std::size_t(y) * rowBytes);
        if (std::memcmp(now, was, rowBytes) == 0) continue;
        int left = 0, right = box.width;
        // Neither scan needs a bound: memcmp found a difference, so both stop at a differing
        // pixel.
        while (now[left] == was[left])
            ++left;
        while (now[right - 1] == was[right - 1])
            --right;
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (y1 <= y0) return {};
    return {box.x + x0, box.y + y0, x1 - x0, y1 - y0};
}

void FrameComposer::paint(const PixelBox& box, const Layer& layer) {
    PixelBox visible = layer.frame.intersected(box);
    if (visible.empty() || layer.pixels.empty()) return;
    std::vector<PixelBox> parts;
    if (layer.shape.empty()) {
        parts.push_back(visible);
    } else {
        for (const auto& s : layer.shape) {
            // Parts are painted one after another, so overlapping shape rectangles would blend a
            // translucent window twice where they meet.
            auto part = s.moved(layer.frame.x, layer.frame.y).intersected(visible);
            if (!part.empty()) parts.push_back(part);
        }
    }
    for (const auto& part : parts) {
        for (int y = part.y; y < part.bottom(); ++y) {
            int sy = y - layer.frame.y;
            if (sy >= layer.pixels.height) break;
            auto* out = reinterpret_cast<std::uint32_t*>(pixels_.data()) +
                        std::size_t(y) * std::size_t(width_) + part.x;
            const auto* in = reinterpret_cast<const std::uint32_t*>(layer.pixels.row(sy)) +
                             (part.x - layer.frame.x);
            // A picture narrower than its frame is not read past its row: a part 25 wide starting
            // 10 pixels into a picture of width 30 gets n = 20.
            int n = std::min(part.width, layer.pixels.width - (part.x - layer.frame.x));
            if (layer.translucent) {
                for (int x = 0; x < n; ++x)
                    out[x] = over(in[x], out[x]);
            } else {
                copyOpaqueRow(reinterpret_cast<std::uint8_t*>(out),
                              reinterpret_cast<const std::uint8_t*>(in), n);
            }
        }
    }
}

} // namespace velmo::x11
