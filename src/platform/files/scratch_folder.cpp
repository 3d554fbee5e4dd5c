/*
 * Makes private files and folders for temporary work under the cache folder. Both makers go
 * through folder(), which creates the place and sets its mode on each call, and then work relative
 * to its descriptor.
 */
#include "platform/files/scratch_folder.h"

#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::scratch {

namespace fs = std::filesystem;

FolderHandle folder() {
    const fs::path cache = paths::cacheDir();
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec)
        throw VelmoError("Couldn't create the folder “%1”: %2.", {cache.string(), ec.message()});
    FolderHandle own = FolderHandle::open(cache).ownSubfolder("scratch");
    // An older folder, or one made under a lax umask, is closed to others before use.
    if (::fchmod(own.fd(), 0700) != 0)
        throw VelmoError("Couldn't protect “%1”: %2.", {own.path().string(), std::strerror(errno)});
    return own;
}

int openFile() {
    const FolderHandle at = folder();
    int fd = ::openat(at.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean an unnamed file isn't supported here, so a named one is tried; others,
    // such as a full disk, go straight to the caller as -1 with errno.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    const std::string name = ".scratch-" + Uuid::random().string();
    fd = ::openat(at.fd(), name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    // The open descriptor keeps the file's content alive without a name, until it is closed.
    if (fd >= 0) ::unlinkat(at.fd(), name.c_str(), 0);
    return fd;
}

fs::path newFolder(const std::string& prefix) {
    const FolderHandle at = folder();
    const std::string name = prefix + Uuid::random().string();
    if (::mkdirat(at.fd(), name.c_str(), 0700) != 0)
        throw VelmoError("Couldn't create the folder “%1”: %2.",
                         {(at.path() / name).string(), std::strerror(errno)});
    return at.path() / name;
}

} // namespace velmo::scratch
