#pragma once

// Capture movies are fragmented QuickTime files, written one whole fragment (moof + mdat) at a
// time. A write cut short (a full disk, a crash) leaves a fragment that readers decode with
// errors; cutting the file back to its last whole fragment leaves a movie that plays cleanly to
// there. Any thread; no shared state.

#include <cstdint>
#include <filesystem>

namespace velmo {

// Cuts the file back to the end of its last whole fragment and returns the bytes cut off: 0 when
// it ends whole, and also when it isn't a fragmented movie or its boxes don't read as one (a
// file that can't be understood is left as it is). Throws VelmoError when it can't be cut.
std::int64_t cutToWholeFragments(const std::filesystem::path& movie);

} // namespace velmo
