#pragma once

// A small tmpfs mounted over a folder for the life of the object, for full-disk tests. Mounting
// needs root (CI runs as root); tests skip with why() when it is refused.

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmo::test {

class SmallDisk {
public:
    SmallDisk(std::filesystem::path at, std::int64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Writes a file that leaves `left` bytes free; false when it could not.
    bool fillUntil(std::int64_t left, const std::string& name = "filler");

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace velmo::test
