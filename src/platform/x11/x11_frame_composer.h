#pragma once

// Puts a frame together from window pictures, the way the X server would show them: the
// background, then each window bottom first, opaque windows copied and 32-bit windows blended by
// their (premultiplied) alpha, each cut to its shape. Only the boxes asked for are painted; the
// rest of the canvas keeps what it had. The canvas is opaque throughout, whatever the top bytes
// of the pictures given. Plain memory, no X: one thread at a time.

#include "platform/media/image_buffer.h"

#include <cstdint>
#include <vector>

namespace velmo::x11 {

// A rectangle of whole pixels, y down.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    PixelBox intersected(const PixelBox& o) const;
    // The smallest box holding both (an empty box adds nothing).
    PixelBox united(const PixelBox& o) const;
    bool contains(const PixelBox& o) const;
    PixelBox moved(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    bool operator==(const PixelBox&) const = default;
};

// What is left of `from` once `hole` is cut out of it.
std::vector<PixelBox> subtracted(const std::vector<PixelBox>& from, const PixelBox& hole);

// One window's picture, placed in canvas coordinates.
struct Layer {
    PixelBox frame;              // where the picture lies, and its size
    BgraView pixels;             // frame.width × frame.height
    bool translucent = false;    // premultiplied alpha blended over what lies below; else opaque
    std::vector<PixelBox> shape; // the parts that show, in the picture's coordinates; empty: all
};

class FrameComposer {
public:
    FrameComposer(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // Paints `box` of the canvas: `background` (canvas-sized), then `layers`, bottom first.
    // Returns the smallest box holding the pixels that now differ from before: a window that
    // repaints the same pixels (a left-out one, under which the background is read again)
    // changes nothing in the picture.
    PixelBox compose(const PixelBox& box, const BgraView& background,
                     const std::vector<Layer>& layers);
    BgraView canvas() const { return {pixels_.data(), width_, height_, width_ * 4}; }

private:
    void paint(const PixelBox& box, const Layer& layer);
    std::uint8_t* row(int x, int y);
    // The part of `box` that differs from `before_`.
    PixelBox changedIn(const PixelBox& box);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> before_; // the box's pixels as they were, while it is painted
};

} // namespace velmo::x11
