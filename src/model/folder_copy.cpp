/*
 * Copies a folder tree entry by entry between two open folders. copyFolderContents looks at each
 * entry's type, hands files and links to a helper, and calls itself for folders. The helpers
 * return 0 or an errno value, and the walk turns the first nonzero one into a thrown FileError
 * naming the source folder.
 */
#include "model/folder_copy.h"

#include "model/open_beneath.h"
#include "model/regular_file.h"
#include "model/velmo_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

int copyFile(int from, int to, const std::string& name) {
    const RegularFile in(from, name.c_str());
    // EINVAL counts as nothing to copy, so the walk goes on; other errors stop it.
    if (!in.valid()) return in.error() == EINVAL ? 0 : in.error();
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) return errno;
    // O_EXCL makes a name that already exists fail instead of being overwritten.
    const int out = openBeneath(to, name, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
    if (out < 0) return errno;
    int error = copyBytes(in.fd(), out);
    // Closing can report a write that failed late; an earlier error from copying is kept.
    if (::close(out) != 0 && !error) error = errno;
    return error;
}

int copyLink(int from, int to, const std::string& name) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(from, name.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    // readlinkat adds no terminator and returns the length, so the buffer is cut to it.
    target.resize(std::size_t(n));
    return ::symlinkat(target.c_str(), to, name.c_str()) == 0 ? 0 : errno;
}

} // namespace

int copyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, std::size_t(n - done));
            if (w < 0 && errno != EINTR) return errno;
            // A write may take only part of the buffer, so the loop continues from where it
            // stopped.
            if (w > 0) done += w;
        }
    }
}

void copyFolderContents(const FolderHandle& from, const FolderHandle& to) {
    auto fail = [&](int error) {
        throw FileError("Couldn't copy “%1”: %2.",
                        {from.path().filename().string(), std::strerror(error)}, error);
    };
    int error = 0;
    const std::vector<std::string> names = from.names(error);
    if (error) fail(error);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(from.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(errno);
        if (S_ISREG(st.st_mode))
            error = copyFile(from.fd(), to.fd(), name);
        else if (S_ISLNK(st.st_mode))
            error = copyLink(from.fd(), to.fd(), name);
        else if (S_ISDIR(st.st_mode)) {
            const FolderHandle made = to.newSubfolder(name);
            // newSubfolder returns an invalid handle only for a taken name and throws otherwise,
            // hence EEXIST.
            if (!made.valid()) fail(EEXIST);
            copyFolderContents(from.subfolder(name), made);
        }
        if (error) fail(error);
    }
}

} // namespace velmo
