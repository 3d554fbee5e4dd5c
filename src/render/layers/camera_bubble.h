#pragma once

// The pieces of the camera picture: the bubble (a square crop in a circle, rounded square or
// square with a light ring and a soft shadow, shrinking and fading when the zoom comes near),
// the camera filling a rectangle, the backdrop of the floating layout, and the person mask that
// removes or blurs the camera's background. Rectangles are output pixels, origin top-left.
//
// Threads: the compositor queue of the renderer whose cache is passed; PersonMasks guards its
// segmentation and last mask with its own mutex.

#include "model/style.h"
#include "platform/recognition/person_segmentation.h"
#include "render/scene/framing.h"
#include "render/scene/render_cache.h"
#include "render/scene/shared_image.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmo {

class CameraBubble {
public:
    struct Place {
        QRectF rect;       // the bubble's square
        double radius = 0; // its corner radius
        double k = 1;      // shrink of this frame, 0.55 to 1
        double full = 0;   // the unshrunk side
    };
    // The bubble's shadow and ring for a square of side `full` at the origin.
    struct Art {
        Layer shadow;
        Layer ring;
    };

    static Place place(const Framing& f, const CamStyle& style, QSizeF out, double u);

    // Shadow and ring, cached per (full, radius) with the whole-output layers.
    static Art art(RenderCache& cache, double full, double radius, double u);

    // Draws the bubble of `camera` (already cleaned and graded).
    static void draw(QPainter& painter, RenderCache& cache, const QImage& camera, const Framing& f,
                     const CamStyle& style, QSizeF out, double u);

    // Draws `image` filling `rect` (cropped, never letterboxed), flipped left to right when
    // `mirror`, and cut to `shape` when one is given (else to the rect).
    static void placed(QPainter& painter, const QImage& image, const QRectF& rect, bool mirror,
                       const QPainterPath* shape = nullptr);

    // The take's background with the soft shadows of the floating layout's cards; cached in
    // one slot. `background` is the style's static background layer (empty: transparent).
    static SharedImage floatingBackdrop(RenderCache& cache, const Style& style,
                                        const std::vector<QRectF>& cards, double radius, QSizeF out,
                                        const Layer& background);
};

// Person masks of camera frames. The live preview reuses the last mask for frames within 0.1 s
// of the same camera size.
class PersonMasks {
public:
    PersonMasks();
    // Whether this platform can find a person at all; without it, background removal and blur
    // leave the camera picture as it is. Any thread.
    static bool possible();
    // A mask over the camera's pixels (Grayscale8, white where the person is), or none.
    std::optional<QImage> mask(const QImage& camera, double t, bool live);

private:
    struct Last {
        double t = 0;
        QSize size;
        QImage mask;
    };
    std::mutex mutex_;
    std::unique_ptr<PersonSegmentation> segmentation_; // guarded by mutex_
    std::optional<Last> last_;                         // guarded by mutex_
};

} // namespace velmo
