#pragma once

#include <string>

namespace velmo {

// Plays a sound of the desktop's sound theme by its freedesktop event name ("complete",
// "bell"), through libcanberra when the system has it; otherwise nothing is heard. Returns at
// once; the sound plays on. Any thread.
void playEventSound(const std::string& eventId, const std::string& description);

} // namespace velmo
