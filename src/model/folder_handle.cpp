/*
 * Opens folders and wraps their descriptors in handles that the other operations work through.
 * Each way of opening ends in opened(), which turns a failed open into an exception and, for
 * folders that must be the user's own, checks type and owner. Subfolders are reached from the
 * parent's descriptor, while the stored path serves messages and the check whether it still names
 * the folder.
 */
#include "model/folder_handle.h"

#include "model/open_beneath.h"
#include "model/velmo_error.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// With ownOnly, the errors that mean a link or a non-folder was met get their own sentence;
// everything else reports the system's reason.
[[noreturn]] void refuse(const std::filesystem::path& path, int error, bool ownOnly) {
    if (ownOnly && (error == ELOOP || error == ENOTDIR || error == EXDEV))
        throw VelmoError("“%1” isn't a folder of its own: another program put something else "
                         "under its name.",
                         {path.filename().string()});
    throw VelmoError("Couldn't open the folder “%1”: %2.",
                     {path.filename().string(), std::strerror(error)});
}

// The deleter closes the descriptor when the last copy of the handle goes.
std::shared_ptr<const int> held(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
    });
}

// Whether the open folder is this user's own (root's checks pass through permissions alike).
bool own(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

FolderHandle FolderHandle::opened(int fd, const std::filesystem::path& path, bool ownOnly) {
    if (fd < 0) refuse(path, errno, ownOnly);
    FolderHandle folder;
    // Held before the ownership check, so that the exception below closes the descriptor.
    folder.fd_ = held(fd);
    folder.path_ = path;
    // ENOTDIR is passed to select the “isn't a folder of its own” message, also when only the
    // owner differs.
    if (ownOnly && !own(fd)) refuse(path, ENOTDIR, ownOnly);
    return folder;
}

FolderHandle FolderHandle::open(const std::filesystem::path& path) {
    const std::filesystem::path name = path.empty() ? std::filesystem::path(".") : path;
    return opened(::openat(AT_FDCWD, name.c_str(), kFolderFlags), name, false);
}

FolderHandle FolderHandle::openEntry(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    if (!path.has_filename()) return open(path);
    FolderHandle folder = open(parent).subfolder(path.filename().string());
    // subfolder() stores the parent joined with the name, “./take” for “take”; this restores the
    // path as the caller gave it.
    folder.path_ = path;
    return folder;
}

FolderHandle FolderHandle::openOwn(const std::filesystem::path& path) {
    const std::filesystem::path name = path.empty() ? std::filesystem::path(".") : path;
    // O_NOFOLLOW concerns the last step only; links earlier in the path are still followed.
    return opened(::openat(AT_FDCWD, name.c_str(), kFolderFlags | O_NOFOLLOW), name, true);
}

FolderHandle FolderHandle::ownSubfolder(const std::string& name) const {
    const std::filesystem::path at = path_ / name;
    // Made here, or found: either way opened without following a link, then checked.
    if (::mkdirat(fd(), name.c_str(), 0777) != 0 && errno != EEXIST) refuse(at, errno, true);
    return opened(openBeneath(fd(), name, kFolderFlags), at, true);
}

FolderHandle FolderHandle::newSubfolder(const std::string& name) const {
    const std::filesystem::path at = path_ / name;
    if (::mkdirat(fd(), name.c_str(), 0777) != 0) {
        // A taken name is an ordinary result the caller tests with valid(), unlike the other
        // failures, which throw.
        if (errno == EEXIST) return {};
        throw VelmoError("Couldn't create the folder “%1”: %2.", {name, std::strerror(errno)});
    }
    return opened(openBeneath(fd(), name, kFolderFlags), at, true);
}

FolderHandle FolderHandle::subfolder(const std::string& name) const {
    return opened(openBeneath(fd(), name, kFolderFlags), path_ / name, false);
}

FolderHandle::Identity FolderHandle::identity() const {
    struct stat st {};
    if (!valid() || ::fstat(fd(), &st) != 0) return {};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::vector<std::string> FolderHandle::names(int& error) const {
    std::vector<std::string> names;
    // A descriptor of its own: the listing moves its offset.
    const int listed = ::openat(fd(), ".", kFolderFlags);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        // Saved before close, which may change errno.
        error = errno;
        // Needed only when fdopendir failed; once it succeeds the descriptor belongs to the
        // listing, and closedir closes it.
        if (listed >= 0) ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool FolderHandle::stillAtPath() const {
    struct stat named {};
    struct stat opened {};
    // lstat examines a link itself, so a link now under the name doesn't match, even one that
    // leads to this folder.
    return valid() && ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd(), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::filesystem::path FolderHandle::pathThrough() const {
    return std::filesystem::path("/proc/self/fd") / std::to_string(fd());
}

bool FolderHandle::sync() const {
    return valid() && ::fsync(fd()) == 0;
}

} // namespace velmo
