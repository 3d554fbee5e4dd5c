#pragma once

#include <string>

namespace velmo {

// Plays a sound of the desktop's sound theme by its freedesktop event name ("complete",
// "bell") on the sound server, through libcanberra. Returns at once, the sound playing on;
// false (and logged) when it could not start: no sound server, or no such sound in the theme,
// so the caller can fall back to the system beep. Any thread.
bool playEventSound(const std::string& eventId, const std::string& description);

} // namespace velmo
