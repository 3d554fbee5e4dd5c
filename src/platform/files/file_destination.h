#pragma once

// Where the program may write a file the user named: a movie, a GIF, subtitles, a frame, a look,
// a cached music track. One rule for every writer, checked before any work so a mistake costs
// nothing and leaves the file system as it was.

#include "model/edit.h"

#include <filesystem>
#include <string>
#include <utility>

namespace velmo {

struct FileDestination {
    std::string what;    // the file in sentences: "movie", "GIF", "subtitles", "frame"
    std::string example; // a name to suggest when none is given: "Demo.mp4"
    // The take the file is made from (its folder) and its edit, whose music and sounds are files
    // of the take too. Empty and null for a file made from no take.
    std::filesystem::path take;
    const Edit* edit = nullptr;
    std::filesystem::path library; // empty: the user's library
    bool replacing = true; // an existing file there is replaced (otherwise a free name is found)
    bool folderMadeByWriter = false; // a missing folder is made, not refused
    bool fixedName = false; // the program names the file (looks.json): the user can't rename it

    // A file made from the take in `folder`, whose edit is `edit` (kept by reference).
    static FileDestination ofTake(std::string what, std::string example,
                                  const std::filesystem::path& folder, const Edit& edit) {
        FileDestination d;
        d.what = std::move(what);
        d.example = std::move(example);
        d.take = folder;
        d.edit = &edit;
        return d;
    }
};

// Whether `to`, however spelled (dots, symbolic or hard links), is a file of a take: any take
// folder of the library or `take`, or (when replacing) a file the library holds beside its takes.
bool isTakeFile(const std::filesystem::path& to, const FileDestination& destination);

// Throws VelmoError with one sentence when `to` can't receive the file: an empty name, a file of
// a take (isTakeFile), an existing entry that is not a regular file (a device, a pipe, a link, a
// folder; only when replacing), a name longer than the file system allows, a folder that is
// missing, no folder or not writable.
void checkFileDestination(const std::filesystem::path& to, const FileDestination& destination);

} // namespace velmo
