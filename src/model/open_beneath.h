#pragma once

// The one way anything below a take's folder is opened. A take is opened once as a folder
// descriptor; every file or sub-folder under it is then opened relative to that descriptor with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), so no link at any step, no "..", no absolute
// name can lead outside, whatever another user does to the names meanwhile. Where the kernel has
// no openat2, the names are walked one at a time with openat(O_NOFOLLOW).
//
// Threads: any.

#include <functional>
#include <string>
#include <sys/types.h>

namespace velmo {

// Opens `relative` ("name" or "sub/name") below the open folder `folder` with `flags` (O_CLOEXEC
// is always added) and, when creating, `mode`. Returns the new descriptor, or -1 with errno set:
// ELOOP when a step is a link, EXDEV for "..", an absolute name or an empty step, else what the
// open said.
int openBeneath(int folder, const std::string& relative, int flags, mode_t mode = 0);

// What stands under `relative` below `folder`, looked at without following a link: a link at any
// step (or a name leading outside) is `link`, so a caller can refuse it rather than take it for a
// missing file.
enum class BeneathEntry { missing, regularFile, folder, link, other };
BeneathEntry entryBeneath(int folder, const std::string& relative);

// For tests only: a hook called right before each open with the folder and the relative name,
// so a test can put a link in place at exactly that point; and a switch that takes the walk as
// if the kernel had no openat2. An empty hook removes it.
namespace beneath_testing {
using Hook = std::function<void(int folder, const std::string& relative)>;
void setHook(Hook hook);
void forceWalk(bool walk);
} // namespace beneath_testing

} // namespace velmo
