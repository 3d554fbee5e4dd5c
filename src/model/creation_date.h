#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace velmo {

using Date = std::chrono::system_clock::time_point;

// When a file or folder was made: its birth time where the file system records one, else its
// last modification. Nothing when neither can be read. Links are not followed.
std::optional<Date> creationDate(const std::filesystem::path& path);

} // namespace velmo
