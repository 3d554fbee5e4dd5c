#pragma once

// Copying a folder's contents into a folder made new for them, every step relative to the two
// open folders: whatever becomes of either path meanwhile, nothing is read through a link planted
// in the source, and nothing is written outside the new folder. Links are copied as links.
//
// Threads: any; blocks for as long as the copy takes.

#include "model/folder_handle.h"

namespace velmo {

// Copies everything inside `from` into the empty `to`: files with their permissions, folders,
// links. Pipes, devices and sockets are left out. Throws VelmoError (FileError with the file
// system's reason) at the first failure; the part copied so far stays.
void copyFolderContents(const FolderHandle& from, const FolderHandle& to);

// Copies what is left to read of the open file `from` into the open file `to`: 0, or the reason
// (errno) it stopped.
int copyBytes(int from, int to);

} // namespace velmo
