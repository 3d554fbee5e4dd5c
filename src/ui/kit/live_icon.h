#pragma once

// Icons drawn in code that follow the appearance: each time one is shown it is drawn again in
// the colour its theme name gives now, so a change between light and dark never leaves a
// picture in the old appearance's colour.
//
// Threads: main thread (the colours are read from the application palette).

#include "ui/kit/theme.h"

#include <QIcon>
#include <QPixmap>
#include <functional>

namespace velmo::ui {

// Draws the picture in `colour` on a transparent square of `size` points at `pixelRatio`.
using IconPicture = std::function<QPixmap(const QColor& colour, int size, double pixelRatio)>;

// An icon of `size` points drawn by `draw` in `colour()` as it is when shown; dimmed when
// disabled.
QIcon liveIcon(int size, Theme::Colour colour, IconPicture draw);

} // namespace velmo::ui
