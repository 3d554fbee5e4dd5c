#pragma once

// The first edit of a new take: automatic zooms on the clicks and busy parts of the screen, and
// the operating system's bars cropped away when a whole display was recorded. Pure; any thread.

#include "model/edit.h"
#include "model/recording.h"

namespace velmo {

Edit initialEdit(const Recording& recording, const Style& style);

} // namespace velmo
