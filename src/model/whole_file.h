#pragma once

// Reading and writing whole files, which stored documents are.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmo {

namespace json {
// The largest document read whole unless the reader says otherwise.
inline constexpr std::size_t kDefaultMaxBytes = 64u << 20;
} // namespace json

// Whole-file helpers. writeFileAtomically writes a temporary file beside the target, syncs it
// and renames it over the target, so readers see the old or the new content, never a part.
// Both throw FileError with the file system's reason.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// The same for `name` inside the open folder `folder`: the temporary file, its rename and the
// file's kept permissions are all taken relative to the folder's descriptor.
void writeFileAtomically(int folder, const std::string& name, std::string_view bytes);
std::string readFile(const std::filesystem::path& path,
                     std::size_t maxBytes = json::kDefaultMaxBytes);
// The same for `name` in the open folder `folder`, never through a link.
std::string readFile(int folder, const std::string& name,
                     std::size_t maxBytes = json::kDefaultMaxBytes);

} // namespace velmo
