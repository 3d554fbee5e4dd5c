/*
 * Gives a finished file its final name, either by path or relative to open folder descriptors.
 * Both no-replace moves go through one helper, the path form passing AT_FDCWD for each side, and a
 * taken name is the one failure they return as false. A successful rename or link is followed by a
 * sync of the destination's folder, so an exception from that last step arrives when the file
 * already has its new name.
 */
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

// The error comes in as a value because building the message's strings could change errno.
[[noreturn]] void failMove(int error, const std::filesystem::path& to) {
    throw VelmoError("Couldn't save “%1”: %2.", {to.filename().string(), std::strerror(error)});
}

// A rename is durable only once its folder reaches the disk.
void syncFolder(const FolderHandle& folder, const std::filesystem::path& to) {
    if (!folder.sync()) failMove(errno, to);
}

FolderHandle folderOf(const std::filesystem::path& to) {
    return FolderHandle::open(to.parent_path());
}

// `from` and `to` relative to the descriptors `fromDir` and `toDir`.
bool moveWithoutReplacingAt(int fromDir, const char* from, int toDir, const char* to,
                            const std::filesystem::path& named) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EEXIST) return false;
    // These three codes mean the flag isn't supported here, so the link gets its turn. Others,
    // such as EACCES or EXDEV, throw at once.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) failMove(error, named);
    // The file system has no no-replace rename: a hard link fails just as atomically when the
    // name exists.
    if (::linkat(fromDir, from, toDir, to, 0) != 0) {
        // The source is unlinked only after the link succeeded, so it still has its old name on
        // both ways out of here.
        error = errno;
        if (error == EEXIST) return false;
        failMove(error, named);
    }
    ::unlinkat(fromDir, from, 0);
    return true;
}

} // namespace

bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!moveWithoutReplacingAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), to)) return false;
    syncFolder(folderOf(to), to);
    return true;
}

void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) failMove(errno, to);
    syncFolder(folderOf(to), to);
}

bool moveWithoutReplacing(const FolderHandle& folder, const std::string& from,
                          const std::string& to) {
    if (!moveWithoutReplacingAt(folder.fd(), from.c_str(), folder.fd(), to.c_str(), to))
        return false;
    syncFolder(folder, to);
    return true;
}

void moveReplacing(const FolderHandle& folder, const std::string& from, const std::string& to) {
    moveReplacing(folder, from, folder, to);
}

void moveReplacing(const FolderHandle& fromFolder, const std::string& from,
                   const FolderHandle& toFolder, const std::string& to) {
    if (::renameat(fromFolder.fd(), from.c_str(), toFolder.fd(), to.c_str()) != 0)
        failMove(errno, to);
    // The new name is an entry of `toFolder`, so that is the folder synced.
    syncFolder(toFolder, to);
}

} // namespace velmo
