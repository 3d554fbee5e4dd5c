#include "model/regular_file.h"

#include "model/open_beneath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

RegularFile::RegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a pipe with no writer returns at once instead of waiting for one. It
    // changes nothing for a regular file, whose reads never block.
    take(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

RegularFile::RegularFile(int folder, const char* name) {
    take(openBeneath(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

void RegularFile::take(int fd) {
    if (fd < 0) {
        error_ = errno;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error_ = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = EINVAL;
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<std::uintmax_t>(info.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace velmo
