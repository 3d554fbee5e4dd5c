#pragma once

// Where the camera goes in each layout: a bubble over the screen, full frame, split beside or
// below the screen, or two floating panels over the backdrop. Rectangles are output pixels,
// origin top-left. Pure; any thread.

#include "model/style.h"

#include <QRectF>
#include <QSizeF>

namespace velmo {

struct CameraLayout;

class CameraLayouts {
public:
    // The frame's and the camera's rectangles of the split layout.
    struct Split {
        QRectF frame;
        QRectF camera;
    };
    // The two panels of the floating layout.
    struct Floating {
        QRectF screen;
        QRectF camera;
    };

    // A square output counts as landscape.
    static Split split(QSizeF out);
    static Floating floating(QSizeF out);
    // Corner radius of the floating panels.
    static double floatingRadius(const Style& style, double u) { return 1.5 * u * style.radius; }
};

} // namespace velmo
