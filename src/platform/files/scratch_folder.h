#pragma once

// Scratch files that hold the user's own media while a tool works on it (a voice being cleaned,
// a GIF's intermediate movie, the render self-test's copy of a movie). They live in a folder of
// this user's alone, "scratch" in the cache folder (0700), never in the shared temporary
// folder, where another user can read a file that isn't private.
//
// Threads: any.

#include "model/folder_handle.h"

#include <filesystem>
#include <string>

namespace velmo::scratch {

// The folder, made when missing and made private when it wasn't. Throws VelmoError saying why
// when it can't be, or isn't a folder of this user's.
FolderHandle folder();

// A private file (0600) in the folder, open for reading and writing, that goes once it is
// closed: a file without a name where the file system can make one, else one whose name is
// removed at once. -1 with errno set when it can't be made; VelmoError as folder().
int openFile();

// A new private folder (0700) in the folder, for work that needs names; the caller removes it.
// Throws VelmoError saying why.
std::filesystem::path newFolder(const std::string& prefix);

} // namespace velmo::scratch
