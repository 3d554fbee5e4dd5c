#pragma once

// What identifies one version of a file on disk without reading it: device, inode, size and
// modification time. Every atomic writer replaces the file by a new inode, so another program's
// save always shows up as a different stamp.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmo {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;

    // Nothing when the file is missing or can't be examined.
    static std::optional<FileStamp> of(const std::filesystem::path& file);
    // The same for `name` in the open folder `folder`.
    static std::optional<FileStamp> at(int folder, const char* name);
};

} // namespace velmo
