/*
 * Creates a file exclusively and keeps its descriptor together with the folder and name it was
 * made under. The descriptor is the file's identity: the name checks compare it with what the
 * folder holds now, so they need it open. Destruction only closes it; an owner who wants the file
 * gone calls removeName() before close().
 */
#include "platform/files/new_file.h"

#include "model/open_beneath.h"
#include "model/velmo_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmo {

NewFile NewFile::tryCreate(const FolderHandle& folder, const std::string& name, mode_t mode) {
    NewFile file;
    file.fd_ = openBeneath(folder.fd(), name, O_RDWR | O_CREAT | O_EXCL, mode);
    // Folder and name stay empty on failure, and create() reads errno right after this return.
    if (file.fd_ < 0) return file;
    file.folder_ = folder;
    file.name_ = name;
    return file;
}

NewFile NewFile::create(const FolderHandle& folder, const std::string& name, mode_t mode) {
    NewFile file = tryCreate(folder, name, mode);
    if (file.valid()) return file;
    if (errno == EEXIST)
        throw VelmoError("Couldn't create “%1”: another file is already there under that name.",
                         {name});
    throw FileError("Couldn't create “%1”: %2.", {name, std::strerror(errno)}, errno);
}

NewFile::~NewFile() {
    close();
}

// The source is left with -1, so just one object closes the descriptor.
NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)),
      name_(std::move(other.name_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
    }
    return *this;
}

bool NewFile::stillNamed() const {
    return isAt(folder_, name_);
}

// Device and inode together identify a file, and the open descriptor keeps that inode from being
// reused meanwhile.
bool NewFile::isAt(const FolderHandle& folder, const std::string& name) const {
    struct stat opened {
    }, named{};
    return fd_ >= 0 && ::fstat(fd_, &opened) == 0 &&
           ::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void NewFile::removeName() const {
    if (stillNamed()) ::unlinkat(folder_.fd(), name_.c_str(), 0);
}

bool NewFile::writeAll(const void* bytes, std::size_t size) const {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd_, at, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may be partial: if 4 of 10 bytes went out, the next round starts at byte 4 with
        // 6 left.
        at += n;
        size -= std::size_t(n);
    }
    return true;
}

bool NewFile::close() {
    if (fd_ < 0) return true;
    // The field becomes -1 before the call, so a second close() returns true without touching a
    // number the system may have reused.
    return ::close(std::exchange(fd_, -1)) == 0;
}

} // namespace velmo
