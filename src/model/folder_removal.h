#pragma once

// Removing a folder this program made (a take copy, a build's work folder) after a failure,
// every step relative to the open folder: whatever another user who can write its parent puts
// under its name meanwhile, only what lies inside the folder that was made goes, and a link in
// it is removed as a link, never followed.
//
// Threads: any; blocks for as long as the removal takes.

#include "model/folder_handle.h"

namespace velmo {

// Removes everything inside `folder`, then the folder's name when it still names this folder.
// Never fails: what can't be removed stays.
void removeFolder(const FolderHandle& folder);

} // namespace velmo
