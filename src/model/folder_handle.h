#pragma once

// An open folder that files are made in by name, relative to its descriptor: whatever later
// happens to the folder's path (another user who can write its parent renames it away and puts
// a link or a folder of theirs in its place), every file still lands in the folder that was
// opened. Copies share one descriptor, closed with the last copy.
//
// Threads: any; a handle is immutable.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

class FolderHandle {
public:
    FolderHandle() = default;

    // Opens the folder at `path` as the user named it (links followed). Throws VelmoError saying
    // why.
    static FolderHandle open(const std::filesystem::path& path);
    // Opens the folder at `path` whose parent is opened as the user named it (links followed)
    // and whose own name is never followed as a link: a take in a library. Throws VelmoError
    // saying why.
    static FolderHandle openEntry(const std::filesystem::path& path);
    // Opens a folder this program made: never through a link at its last step, and only when it
    // belongs to this user. Throws VelmoError saying why.
    static FolderHandle openOwn(const std::filesystem::path& path);
    // The folder `name` inside this one: made when missing, refused when the name holds anything
    // but a folder of this user's (a link, a pipe, a file, someone else's folder). Throws
    // VelmoError saying why.
    FolderHandle ownSubfolder(const std::string& name) const;
    // A folder made new under `name` inside this one and opened without following a link: an
    // invalid handle when the name is taken. Throws VelmoError saying why it can't be made, or
    // when another program put something of its own in its place before it was opened.
    FolderHandle newSubfolder(const std::string& name) const;
    // The folder `name` inside this one as it is, never through a link. Throws VelmoError saying
    // why.
    FolderHandle subfolder(const std::string& name) const;
    // Which folder on disk this is (device and inode): equal for the same folder however it
    // was reached; {} for an invalid handle.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const;
    // The names of the entries inside, "." and ".." left out; nothing, with `error` set to the
    // reason, when the folder can't be read.
    std::vector<std::string> names(int& error) const;
    // Whether `path()` still names this folder (not something put in its place since).
    bool stillAtPath() const;

    bool valid() const { return fd_ != nullptr; }
    int fd() const { return fd_ ? *fd_ : -1; }
    // Where the folder was when it was opened: for sentences and logs, never to open files by.
    const std::filesystem::path& path() const { return path_; }
    // A path that reaches this folder through its open descriptor (Linux's /proc), for code that
    // takes only paths (the media libraries): it names this folder whatever becomes of path().
    // Good while the handle lives, in this process only.
    std::filesystem::path pathThrough() const;
    // Makes entries just created or renamed in the folder durable. False when the disk failed.
    bool sync() const;

private:
    // Holds `fd` (an open's result: -1 with errno set when it failed) as the folder at `path`.
    static FolderHandle opened(int fd, const std::filesystem::path& path, bool ownOnly);

    std::shared_ptr<const int> fd_;
    std::filesystem::path path_;
};

} // namespace velmo
