#pragma once

// The look given to new recordings: the style of the take saved last, kept under "velmo.style"
// in the user's settings.

#include "model/style.h"
#include "platform/files/settings.h"

#include <optional>

namespace velmo {

inline constexpr const char* kLastStyleKey = "velmo.style";

// Stores the style unless the settings already hold the same one (a save every 0.4 s while
// editing would otherwise rewrite settings.json each time). A style that can't be encoded
// removes the key. Throws VelmoError when settings.json can't be written.
void storeLastStyle(Settings& settings, const Style& style);

// The stored style, or nothing when there is none or it can't be read.
std::optional<Style> lastStyle(const Settings& settings);

// The look new recordings start with once an editor changed a take's look from `before` to
// `after`: `last` with only the fields that changed (inside the camera, cursor, caption and tone
// groups, only their changed fields). What a take started with that nobody chose there, such as
// an imported movie's look without camera bubble or frame, never carries over.
Style carriedStyle(const Style& last, const Style& before, const Style& after);

} // namespace velmo
