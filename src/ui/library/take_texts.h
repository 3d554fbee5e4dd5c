#pragma once

// How the library writes a take's numbers: bytes in decimal units ("12.3 MB") and a pixel size
// ("1920 × 1080"). Threads: any.

#include "model/geometry.h"

#include <QString>
#include <cstdint>

namespace velmo::ui {

QString byteCountText(std::int64_t bytes);

// Whole pixels, the fraction dropped; "—" for a size that is not a finite number in the range a
// whole number can hold (a damaged take must not overflow).
QString pixelSizeText(Size size);

} // namespace velmo::ui
