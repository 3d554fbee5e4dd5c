#pragma once

// What to tell the user about sound inputs that went away during a take (a microphone that was
// unplugged): which one, when, and whether it came back.

#include "capture/lost_inputs.h"

#include <string>
#include <vector>

namespace velmo {

// One sentence per stretch without sound, in the interface language: the microphone's first,
// each input's in take order. `micName` is the microphone's name as the user knows it.
std::vector<std::string> inputNotices(const std::vector<InputEvent>& events,
                                      const std::string& micName);

} // namespace velmo
