#pragma once

// Frame art around the captured screen: a desktop window with its title bar, a browser window or
// a laptop, with an optional border. Drawn with QPainter into a bitmap in design units scaled by
// u = min(output width, output height) / 1080, origin at the framed body's top-left, y down.
// Pure; any thread (text needs the application's font database, see drawsText()).

#include "model/style.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <optional>

namespace velmo {

class FrameArt {
public:
    struct Palette {
        QColor bar, barLow, highlight, hairline, title, icon, pill, pillEdge, text;
        explicit Palette(bool light);
    };

    // The art for a screen of `screen` pixels in an output of `out` pixels: the framed body
    // (screen plus room) with a transparent margin of `bleed` on every side, at `scale` pixels
    // per output pixel. The screen opening is transparent, except for the laptop's bezel panel.
    // None when the bitmap would be under 2 pixels in either direction.
    static std::optional<QImage> image(const Style& style, QSizeF screen, QSizeF out, bool light,
                                       double radius, double bleed, double scale);

    // The three window-control dots along a bar of height h.
    static void lights(QPainter& painter, double height, double u);
    // The laptop body for a body width W and screen height sh.
    static void laptop(QPainter& painter, double W, double sh, bool light, double u);

    // Whether titles can be drawn: text needs a GUI application object (on the offscreen
    // platform when there is no display). Without one, frames are drawn without their titles.
    static bool drawsText();
};

} // namespace velmo
