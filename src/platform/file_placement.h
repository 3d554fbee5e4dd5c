#pragma once

#include <filesystem>

namespace velmo {

// Moves a finished file into place without ever replacing what is there, even when another
// process creates the same name at the same moment: an atomic no-replace rename, or a hard link
// plus unlink on file systems that lack it. Returns false when the name is taken; throws
// VelmoError for any other failure (the source stays where it was).
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a finished file over the destination in one step (replacing a file already there).
// Throws VelmoError when that fails; the source stays where it was.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace velmo
