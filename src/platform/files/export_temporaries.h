#pragma once

// The hidden files an export writes beside its destination (".velmo-export-<UUID>" with the
// movie's extension). Each is created locked and its writer holds the flock until it is done
// with the file, so a clean-up in any process can tell a file that an export still writes from
// one that a killed export left behind.

#include <filesystem>

namespace velmo {

class LockedTemporary {
public:
    LockedTemporary() = default;
    // Creates `path`, which must not exist yet, and locks it. Check held(): a failure leaves it
    // unheld (the caller's own open of the path then says why).
    explicit LockedTemporary(const std::filesystem::path& path);
    ~LockedTemporary();
    LockedTemporary(LockedTemporary&& other) noexcept;
    LockedTemporary& operator=(LockedTemporary&& other) noexcept;
    LockedTemporary(const LockedTemporary&) = delete;
    LockedTemporary& operator=(const LockedTemporary&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Removes the export files directly inside `folder` that no writer holds. Never fails.
void removeStaleExports(const std::filesystem::path& folder);
// The same in the library folder and in every take folder in it (imports and sequences write
// their movies there).
void removeStaleExportsInLibrary(const std::filesystem::path& library);

} // namespace velmo
