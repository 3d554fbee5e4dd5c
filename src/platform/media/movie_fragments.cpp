#include "platform/media/movie_fragments.h"

#include "model/open_beneath.h"
#include "model/velmo_error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Reads exactly `n` bytes at `at`.
bool readAt(int fd, unsigned char* into, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, into, n, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        at += std::uint64_t(got);
        n -= std::size_t(got);
    }
    return true;
}

// Where the file's last whole fragment ends; none when it is no fragmented movie or a box
// doesn't read.
std::optional<std::uint64_t> wholeEnd(int fd, std::uint64_t size) {
    std::uint64_t at = 0, whole = 0;
    bool fragmented = false, inFragment = false;
    while (at + 8 <= size) {
        std::array<unsigned char, 16> head{};
        if (!readAt(fd, head.data(), 8, at)) return std::nullopt;
        std::uint64_t length = bigEndian(head.data(), 4);
        std::uint64_t header = 8;
        if (length == 1) {
            if (at + 16 > size) break; // a header cut short
            if (!readAt(fd, head.data() + 8, 8, at + 8)) return std::nullopt;
            length = bigEndian(head.data() + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = size - at; // the last box, to the end of the file
        }
        if (length < header) return std::nullopt;
        if (length > size - at) break; // written in part
        const bool moof = std::memcmp(head.data() + 4, "moof", 4) == 0;
        const bool mdat = std::memcmp(head.data() + 4, "mdat", 4) == 0;
        at += length;
        if (moof) {
            fragmented = inFragment = true;
        } else if (mdat && inFragment) {
            inFragment = false;
            whole = at;
        } else if (!inFragment) {
            whole = at;
        }
    }
    if (!fragmented) return std::nullopt;
    return whole;
}

} // namespace

std::int64_t cutToWholeFragments(const FolderHandle& folder, const std::string& name) {
    // The movie itself only, below the take: a link may name a file outside it, and a pipe
    // never ends.
    int fd = openBeneath(folder.fd(), name, O_RDWR | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = openBeneath(folder.fd(), name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return 0;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Read only, the cut fails (and says so) only when the movie needs one.
    return cutToWholeFragments(fd, name);
}

std::int64_t cutToWholeFragments(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const auto size = std::uint64_t(st.st_size);
    const auto whole = wholeEnd(fd, size);
    if (!whole || *whole >= size) return 0;
    if (::ftruncate(fd, off_t(*whole)) != 0)
        throw VelmoError("The movie “%1” couldn't be cut back to its last whole part.", {name});
    return std::int64_t(size - *whole);
}

} // namespace velmo
