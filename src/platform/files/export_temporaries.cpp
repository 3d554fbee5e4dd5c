#include "platform/files/export_temporaries.h"

#include "model/lock_file.h"
#include "model/uuid.h"
#include "model/velmo_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace {

constexpr std::string_view kPrefix = ".velmo-export-";
// A voice cleanup's hidden file in a take folder.
constexpr std::string_view kVoicePrefix = ".velmo-";
constexpr std::size_t kUuidLength = 36;
constexpr auto kLongestWait = std::chrono::seconds(1);

// `name` is `prefix`, a UUID as we write it and one of `extensions`.
bool isHiddenName(const std::string& name, std::string_view prefix,
                  std::initializer_list<std::string_view> extensions) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kUuidLength + 4) return false;
    const std::string_view ext = std::string_view(name).substr(name.size() - 4);
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) return false;
    const std::string_view id = std::string_view(name).substr(prefix.size(), kUuidLength);
    const auto uuid = Uuid::parse(id);
    return uuid && uuid->string() == id;
}

// Exactly the name an export or a voice cleanup gives its file: the prefix, a UUID as we write
// it, the extension. A user's own file that only looks alike is never taken for one.
bool isExportName(const std::string& name) {
    return isHiddenName(name, kPrefix, {".mp4", ".mov"}) ||
           isHiddenName(name, kVoicePrefix, {".m4a"});
}

// Whether `path` still names the file open as `fd`.
bool names(const std::filesystem::path& path, int fd) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

LockedTemporary::LockedTemporary(const std::filesystem::path& path) {
    try {
        *this = LockedTemporary(FolderHandle::open(path.parent_path()), path.filename().string());
    } catch (const VelmoError&) {
    }
}

LockedTemporary::LockedTemporary(const FolderHandle& folder, const std::string& name) {
    // Owner-only: no other user can open it, so none can hold its lock.
    NewFile file = NewFile::tryCreate(folder, name, 0600);
    if (!file.valid()) return;
    lockFileMade(folder.fd(), name);
    // Only a clean-up of this user's, for a moment, could hold it: never waited on for long.
    const bool locked = lockWithin(file.fd(), LOCK_EX, kLongestWait);
    const int err = errno;
    // A clean-up that caught the file between its creation and the lock may have removed it.
    if (locked && file.stillNamed()) {
        file_ = std::move(file);
        return;
    }
    file.removeName();
    errno = locked ? ENOENT : err;
}

void removeStaleExports(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (!isExportName(path.filename().string())) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        // Only a regular file that no writer holds, and still the one the name points to.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            names(path, fd))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

void removeStaleExportsInLibrary(const std::filesystem::path& library) {
    removeStaleExports(library);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(library, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            removeStaleExports(it->path());
    }
}

} // namespace velmo
