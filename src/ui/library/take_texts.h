#pragma once

// How the library writes a take's numbers: bytes in decimal units ("12.3 MB") and a pixel size
// ("1920 × 1080"). Threads: any.

#include "model/geometry.h"

#include <QString>
#include <cstdint>
#include <string>

namespace velmo::ui {

QString byteCountText(std::int64_t bytes);

// A take's name for a one-line row: line and paragraph breaks (and tabs) become spaces, and the
// marks that would make it read in another order (U+202E) are left out.
QString oneLineName(const std::string& name);

// Whole pixels, the fraction dropped; "—" for a size that is not a finite number in the range a
// whole number can hold (a damaged take must not overflow).
QString pixelSizeText(Size size);

} // namespace velmo::ui
