#pragma once

// Recordings cut short (screen.mov without project.json) wait in the library until the window
// application recovers them; until then, listings name them rather than leave them out.

#include <filesystem>
#include <vector>

namespace velmo {

// Folders of interrupted recordings that wait for recovery, in name order: not given up on, and
// not held locked by a recording running now. Never fails.
std::vector<std::filesystem::path> interruptedTakes(const std::filesystem::path& library);

} // namespace velmo
