#pragma once

// A file or folder shown at a second path for the life of the object (a bind mount), optionally
// read-only there, for tests of the same file under two names and of folders nobody can write,
// root included. Mounting needs root (CI runs as root); tests skip with why() when it is refused.

#include <filesystem>
#include <memory>
#include <string>

namespace velmo::test {

class BindMount {
public:
    // `at` must exist already and be of the same kind as `from` (file or folder).
    BindMount(const std::filesystem::path& from, std::filesystem::path at, bool readOnly = false);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Whether this process may mount at all (tried once on a scratch folder).
    static bool allowed();

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

// A folder nobody may write to for the life of the object: for root, whom permissions don't stop,
// a read-only bind of the folder over itself; for others, its write permission taken away.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool holds() const { return holds_; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<BindMount> bind_;
    bool holds_ = false;
    std::string why_;
};

} // namespace velmo::test
