#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

} // namespace velmo::test
