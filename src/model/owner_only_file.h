#pragma once

// A file only its owner may read (mode 0600, also when it replaces a file others could read),
// written as writeFileAtomically() writes: readers see the old or the new content, never a part.
// Throws FileError with the file system's reason.

#include <filesystem>
#include <string_view>

namespace velmo {

void writeOwnerOnlyFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace velmo
