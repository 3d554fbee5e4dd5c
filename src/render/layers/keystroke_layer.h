#pragma once

// The shortcut being pressed, shown as a row of dark key caps near an edge of the frame, with a
// badge such as ×3 while the same shortcut is pressed again and again. Keycaps is stateless and
// may be used from any thread; the drawn strip is cached in the renderer's one keystroke slot.

#include "model/recording.h"
#include "model/style_parts.h"
#include "render/scene/render_cache.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class Keycaps {
public:
    struct Active {
        std::string label;
        int count = 1;   // presses in the current run
        double age = 0;  // seconds since the run's first press
        double left = 0; // seconds until the overlay ends
        bool operator==(const Active&) const = default;
    };

    // The shortcut shown at t, or none.
    static std::optional<Active> active(const std::vector<KeyStroke>& keystrokes, double t,
                                        double linger);
    // The texts of the caps: one per leading modifier glyph ("Ctrl", "Alt", "Shift", "Super"),
    // then the rest of the label.
    static std::vector<QString> parts(const std::string& label);
    // The row of caps for cap height c points at `scale` pixels per point; none when the bitmap
    // cannot be made.
    static std::optional<QImage> image(const std::string& label, int count, double height,
                                       double scale);

    // Draws the overlay (entry, placement and fade) for the active shortcut.
    static void draw(QPainter& painter, RenderCache& cache, const Active& active,
                     const KeyStyle& style, bool clear, QSizeF out, double u);
};

} // namespace velmo
