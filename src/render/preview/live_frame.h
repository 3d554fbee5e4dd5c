#pragma once

// One plain playback frame described for the fast path: the pictures under the screen, the part
// of the captured screen to show and where it lands, the screen's corner mask, the cursor and the
// camera bubble. Positions are output pixels with the origin at the top-left (the renderer's
// convention); captured and camera pixels likewise count from their top-left.
//
// A plain value made for one frame request and handed on at once; any thread may read it.

#include "render/scene/shared_image.h"

#include <QImage>
#include <QRectF>
#include <QTransform>
#include <optional>
#include <vector>

namespace velmo {

struct LiveFrame {
    // One placed picture.
    struct Layer {
        SharedImage image;    // in its own pixels, (0, 0) at its top-left
        QTransform transform; // image pixels → output pixels
        float alpha = 1;      // opacity multiplier, 0 to 1
    };
    // The camera bubble.
    struct Bubble {
        Layer shadow;
        Layer ring;
        QRectF to;                    // the bubble's square in the output
        QRectF crop;                  // the centred square of the camera frame, camera pixels
        bool mirror = false;          // shown mirrored left to right
        std::optional<QImage> person; // Grayscale8 over the whole camera frame; background removed
        SharedImage mask;             // the bubble's shape, stretched over `to`; none: square
        float alpha = 1;              // opacity of the picture; shadow and ring carry the same
    };

    std::vector<Layer> under; // background, shadow, frame art; never an empty picture
    QRectF src;               // the part of the captured screen shown, captured pixels
    QRectF to;                // where `src` lands, zoom applied
    SharedImage mask;         // corner mask stretched over `to`; none: square corners
    std::optional<Layer> cursor;
    std::optional<Bubble> bubble;
};

// Why a frame is left to the full renderer. Checked in this order.
enum class LiveRefusal {
    transparent,
    cursorOnly,
    styleSections,
    ripple,
    tone,
    logo,
    blurBackground,
    cursorCircle,
    cursorInvert,
    driftingBackground,
    mask,
    annotation,
    textScreen,
    cutDip,
    caption,
    keystrokes,
    cameraLayout,
    noScreen,
    tiltOrSpotlight,
    cameraMotion,
    noPersonMask,
};

} // namespace velmo
