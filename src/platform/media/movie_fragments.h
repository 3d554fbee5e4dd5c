#pragma once

// Capture movies are fragmented QuickTime files, written one whole fragment (moof + mdat) at a
// time. A write cut short (a full disk, a crash) leaves a fragment that readers decode with
// errors; cutting the file back to its last whole fragment leaves a movie that plays cleanly to
// there. Any thread; no shared state.

#include "model/folder_handle.h"

#include <cstdint>
#include <string>

namespace velmo {

// Cuts the movie `name` in the open take folder back to the end of its last whole fragment and
// returns the bytes cut off: 0 when it ends whole, and also when it isn't a fragmented movie or
// its boxes don't read as one (a file that can't be understood is left as it is). A link, a pipe
// or a folder in the movie's place is left as it is, never followed or waited on. Throws
// VelmoError when it can't be cut.
std::int64_t cutToWholeFragments(const FolderHandle& folder, const std::string& name);
// The same for the movie open as `fd` (for writing), named `name` in sentences.
std::int64_t cutToWholeFragments(int fd, const std::string& name);

} // namespace velmo
