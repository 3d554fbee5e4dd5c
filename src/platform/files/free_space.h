#pragma once

// Space left for the user's files on the volume that holds a folder. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmo {

// Bytes an unprivileged user may still write on the volume of `folder`, asked of the nearest
// folder that exists (the library may not have been made yet); none when the system can't say.
std::optional<std::int64_t> availableBytes(const std::filesystem::path& folder);

} // namespace velmo
