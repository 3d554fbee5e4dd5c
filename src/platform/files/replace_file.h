#pragma once

#include "model/folder_handle.h"

#include <string>
#include <string_view>

namespace velmo {

// Replaces the file `name` in `folder` atomically: a hidden file made new beside it (never
// through anything planted under a name), written and synced through its descriptor, then
// renamed over `name` relative to the folder's descriptor, so readers see the old or the new
// content. Throws FileError with the file system's reason.
void replaceFile(const FolderHandle& folder, const std::string& name, std::string_view bytes);

} // namespace velmo
