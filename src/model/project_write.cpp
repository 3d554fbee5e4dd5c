#include "model/project_write.h"

#include "model/json.h"
#include "model/string_table.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDocument = "project.json";
// Saves of one take finish in well under this; a holder that keeps the turn longer is stuck.
constexpr auto kLongestTurn = std::chrono::seconds(3);

// A file of ours in the take folder that writers of the take, in any process of this user, lock
// in turn. Never the folder itself: anyone who can read the folder could hold that lock. Made
// owner-only and opened without following a link or waiting on a pipe, so only this user's
// programs can hold it, and those only for the length of one save. The holder removes it before
// letting go, so no take keeps it; whoever then gets the lock on the removed file tries again.
class SaveTurn {
public:
    explicit SaveTurn(const FolderHandle& folder) : folder_(folder.fd()) {
        const std::string take = folder.path().filename().string();
        const auto deadline = std::chrono::steady_clock::now() + kLongestTurn;
        for (;;) {
            open(take);
            while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if ((errno != EWOULDBLOCK && errno != EINTR) ||
                    std::chrono::steady_clock::now() >= deadline) {
                    ::close(fd_);
                    throw VelmoError("Couldn't save “%1”: another program is saving it. Try "
                                     "again in a moment.",
                                     {take});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (stillNamed()) return;
            ::close(fd_); // the previous holder removed it meanwhile
        }
    }
    ~SaveTurn() {
        // Removed while still held, so the next writer finds either it held or a new one.
        ::unlinkat(folder_, kProjectLockFile, 0);
        ::close(fd_);
    }
    SaveTurn(const SaveTurn&) = delete;
    SaveTurn& operator=(const SaveTurn&) = delete;

private:
    static constexpr const char* kForeignLock =
        textKey("Couldn't save “%1”: its “%2” isn't a file of yours.");

    void open(const std::string& take) {
        fd_ = ::openat(folder_, kProjectLockFile,
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int err = errno;
            if (err == ELOOP || err == ENXIO)
                throw VelmoError(kForeignLock, {take, kProjectLockFile});
            throw FileError("Couldn't save “%1”: %2.", {kDocument, std::strerror(err)}, err);
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            ((st.st_mode & 077) != 0 && ::fchmod(fd_, 0600) != 0)) {
            ::close(fd_);
            throw VelmoError(kForeignLock, {take, kProjectLockFile});
        }
    }
    bool stillNamed() const {
        struct stat held {};
        struct stat named {};
        return ::fstat(fd_, &held) == 0 &&
               ::fstatat(folder_, kProjectLockFile, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

    int folder_;
    int fd_ = -1;
};

} // namespace

void writeProjectFile(const fs::path& folder, const ProjectFile& file) {
    writeProjectFile(FolderHandle::open(folder), file, std::nullopt);
}

TakeChanged::TakeChanged()
    : VelmoError("Another program saved this take meanwhile, so it wasn't saved over.") {}

std::optional<FileStamp> writeProjectFile(const fs::path& folder, const ProjectFile& file,
                                          const std::optional<FileStamp>& expected) {
    return writeProjectFile(FolderHandle::open(folder), file, expected);
}

std::optional<FileStamp> writeProjectFile(const FolderHandle& folder, const ProjectFile& file,
                                          const std::optional<FileStamp>& expected) {
    const std::string bytes = file.encode();
    // Writers of one take take turns, so that no save slips in between the check and the write.
    const SaveTurn turn(folder);
    if (expected && FileStamp::at(folder.fd(), kDocument) != *expected) throw TakeChanged();
    writeFileAtomically(folder.fd(), kDocument, bytes);
    return FileStamp::at(folder.fd(), kDocument);
}

void removeStaleProjectWrites(const fs::path& folder) {
    // writeFileAtomically names its temporary ".project.json." plus six characters.
    constexpr std::string_view prefix = ".project.json.";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

} // namespace velmo
