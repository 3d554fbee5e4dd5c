#pragma once

// A file made new in an open folder, and the descriptor it was made with. Made with
// O_CREAT|O_EXCL|O_NOFOLLOW, so nothing that was under the name already (a link to another file,
// a pipe, another user's file) is ever opened: writing through the descriptor writes only the new
// file, however the name is changed afterwards.
//
// Threads: one owner at a time.

#include "model/folder_handle.h"
#include "model/string_table.h"

#include <string>
#include <sys/types.h>

namespace velmo {

// Said when a hidden file made new was swapped for something else before it was put in place.
inline constexpr const char* kReplacedWhileWritten =
    textKey("Another program replaced the export file before it was saved. Export again, to a "
            "folder only you can change.");
// Said when what ended up under the chosen name, %1, is not the file that was written.
inline constexpr const char* kSwappedWhilePlaced =
    textKey("Another program put a file of its own under the export's name as it was saved: "
            "“%1” isn't the exported movie. Export again, to a folder only you can change.");

class NewFile {
public:
    NewFile() = default;
    // Creates `name` in `folder` for reading and writing, owner-only unless `mode` says
    // otherwise: a file for the user gets its permissions once complete (giveUserMode). Throws
    // VelmoError saying why, "another file is already there" when anything has the name.
    static NewFile create(const FolderHandle& folder, const std::string& name, mode_t mode = 0600);
    // The same without throwing: an invalid file, errno set.
    static NewFile tryCreate(const FolderHandle& folder, const std::string& name,
                             mode_t mode = 0600);
    ~NewFile();
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const FolderHandle& folder() const { return folder_; }
    const std::string& name() const { return name_; }

    // Whether the folder's entry under the file's name is still this file.
    bool stillNamed() const;
    // Whether the entry `name` in `folder` (a link not followed) is this file, wherever it moved.
    bool isAt(const FolderHandle& folder, const std::string& name) const;
    // Removes the name when it is still this file (another user's entry put there stays).
    void removeName() const;
    // Writes all of `bytes` at the current offset; false with errno set when the disk refused.
    bool writeAll(const void* bytes, std::size_t size) const;
    // Closes the descriptor; false when the file system reported a failure of earlier writes.
    bool close();

private:
    int fd_ = -1;
    FolderHandle folder_;
    std::string name_;
};

} // namespace velmo
