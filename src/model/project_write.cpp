#include "model/project_write.h"

#include "model/json.h"
#include "model/lock_file.h"
#include "model/project.h"
#include "model/regular_file.h"
#include "model/string_table.h"
#include "model/take_document.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

constexpr const char* kDocument = "project.json";
// Saves of one take finish in well under this; a holder that keeps the turn longer is stuck.
constexpr auto kLongestTurn = std::chrono::seconds(3);

// Whether the open `fd` is still the file named `name` in `folder`.
bool stillNamed(int fd, int folder, const char* name) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A file of ours in the take folder that writers of the take, in any process of this user, lock
// in turn. Never the folder itself: anyone who can read the folder could hold that lock. A lock
// file only this user can open, so only this user's programs can hold it, and those only for the
// length of one save. The holder removes it before letting go, so no take keeps it; whoever then
// gets the lock on the removed file tries again.
class SaveTurn {
public:
    explicit SaveTurn(const FolderHandle& folder) : folder_(folder.fd()) {
        const std::string take = folder.path().filename().string();
        const auto deadline = std::chrono::steady_clock::now() + kLongestTurn;
        for (;;) {
            open(take);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!lockWithin(fd_, LOCK_EX, std::max(left, std::chrono::milliseconds(0)))) {
                ::close(fd_);
                throw VelmoError("Couldn't save “%1”: another program is saving it. Try "
                                 "again in a moment.",
                                 {take});
            }
            if (stillNamed(fd_, folder_, kProjectLockFile)) return;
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
    static constexpr const char* kFolderAsLock =
        textKey("Couldn't save “%1”: its “%2” is a folder, where only a lock file belongs.");

    void open(const std::string& take) {
        const OpenedLockFile opened = openLockFile(folder_, kProjectLockFile);
        switch (opened.problem) {
        case LockFileProblem::none:
            fd_ = opened.fd;
            return;
        case LockFileProblem::folder:
            throw VelmoError(kFolderAsLock, {take, kProjectLockFile});
        case LockFileProblem::notOurs:
            throw VelmoError(kForeignLock, {take, kProjectLockFile});
        case LockFileProblem::failed:
            break;
        }
        // The take is what the user saves; the lock file is ours.
        throw FileError("Couldn't save “%1”: %2.", {take, std::strerror(opened.error)},
                        opened.error);
    }
    int folder_;
    int fd_ = -1;
};

// `file`, read as a summary, with the tracks it left out copied from the document on disk as
// their text, each entry checked: a take never loses them to a save of its summary, and a long
// take's tracks are never built to be saved.
std::string withTracksOnDisk(const FolderHandle& folder, const ProjectFile& file) {
    const RegularFile disk(folder.fd(), kDocument);
    if (!disk.valid())
        throw FileError("Couldn't read “%1”: %2.", {kDocument, std::strerror(disk.error())},
                        disk.error());
    StoredTracks tracks;
    // No track is longer than the document: room reserved, and only touched as it is filled, so
    // the texts grow without being copied.
    for (std::string* text : {&tracks.cursor, &tracks.clicks, &tracks.activity})
        text->reserve(std::size_t(disk.size()));
    readTakeDocument(disk.fd(), kDocument, TakeRead::summary, &tracks);
    return encodeTakeDocument(file, &tracks);
}

} // namespace

TakeChanged::TakeChanged()
    : VelmoError("Another program saved this take meanwhile, so it wasn't saved over.") {}

std::optional<FileStamp> writeProjectFile(const FolderHandle& folder, const ProjectFile& file,
                                          const std::optional<FileStamp>& expected) {
    std::string bytes = file.recording.tracksLeftOut ? std::string() : file.encode();
    // Writers of one take take turns, so that no save slips in between the check and the write.
    const SaveTurn turn(folder);
    if (expected && FileStamp::at(folder.fd(), kDocument) != *expected) throw TakeChanged();
    if (file.recording.tracksLeftOut) bytes = withTracksOnDisk(folder, file);
    writeFileAtomically(folder.fd(), kDocument, bytes);
    return FileStamp::at(folder.fd(), kDocument);
}

void removeStaleProjectWrites(const FolderHandle& folder) {
    // writeFileAtomically names its temporary ".project.json." plus six characters.
    constexpr std::string_view prefix = ".project.json.";
    int error = 0;
    for (const std::string& name : folder.names(error)) {
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        struct stat found {};
        if (::fstatat(folder.fd(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(found.st_mode))
            ::unlinkat(folder.fd(), name.c_str(), 0);
    }
    // A writer killed during its turn leaves the lock file behind. Cleared the way a holder
    // ends its turn: taken, then removed while held, so a writer waiting on it tries again.
    struct stat lock {};
    if (::fstatat(folder.fd(), kProjectLockFile, &lock, AT_SYMLINK_NOFOLLOW) != 0) return;
    const OpenedLockFile opened = openLockFile(folder.fd(), kProjectLockFile);
    if (opened.problem != LockFileProblem::none) return;
    if (::flock(opened.fd, LOCK_EX | LOCK_NB) == 0 &&
        stillNamed(opened.fd, folder.fd(), kProjectLockFile))
        ::unlinkat(folder.fd(), kProjectLockFile, 0);
    ::close(opened.fd);
}

} // namespace velmo
