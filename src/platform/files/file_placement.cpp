#include "platform/files/file_placement.h"

#include "model/velmo_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velmo {

namespace {

[[noreturn]] void failMove(int error, const std::filesystem::path& to) {
    throw VelmoError("Couldn't save “%1”: %2.", {to.filename().string(), std::strerror(error)});
}

// A rename is durable only once its folder reaches the disk.
void syncFolder(const std::filesystem::path& to) {
    const std::filesystem::path folder = to.parent_path().empty() ? "." : to.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) failMove(errno, to);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) failMove(error, to);
}

} // namespace

bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        syncFolder(to);
        return true;
    }
    int error = errno;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) failMove(error, to);
    // The file system has no no-replace rename: a hard link fails just as atomically when the
    // name exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        if (error == EEXIST) return false;
        failMove(error, to);
    }
    ::unlink(from.c_str());
    syncFolder(to);
    return true;
}

void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) failMove(errno, to);
    syncFolder(to);
}

} // namespace velmo
