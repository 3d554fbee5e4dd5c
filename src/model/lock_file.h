#pragma once

// Lock files: small files in a folder that this user's programs flock to take turns (a take's
// saves, its recording, the settings, an export's hidden movie). Each is a regular file of ours
// that no other user can open, 0600 and made with O_EXCL, so nobody else can ever hold its lock;
// and a lock is only ever tried without blocking, for a bounded time.
//
// Threads: any; the hook is set before other threads use lock files.

#include <chrono>
#include <functional>
#include <string>

namespace velmo {

class Flag;

// What stood in the way of a lock file.
enum class LockFileProblem {
    none,
    folder,  // a folder has the name
    notOurs, // another user's file, a link or a pipe has it
    failed   // the file system refused; `error` says why
};

struct OpenedLockFile {
    int fd = -1; // owned by the caller
    LockFileProblem problem = LockFileProblem::none;
    int error = 0; // errno, for `failed`
};

// Opens the lock file `name` in the open folder `folder`, making it 0600 with O_EXCL when it is
// missing. One already there is used only when it is a regular file of ours, with one link, that
// no other user may open; a file of ours that others could have opened is made anew; anything
// else under the name is never used and is left as it is, the problem saying what it is. Never
// follows a link or blocks on a pipe.
OpenedLockFile openLockFile(int folder, const std::string& name);

// Takes flock `operation` (LOCK_EX or LOCK_SH) on `fd` without ever blocking: tries again every
// few milliseconds until `bound` has passed or `cancelled` is set. False with errno EWOULDBLOCK
// when another holder kept it, or flock's own errno.
bool lockWithin(int fd, int operation, std::chrono::milliseconds bound,
                const Flag* cancelled = nullptr);

// Test seam: called with the folder's descriptor and the name right after a lock file is made and
// before it is locked, so a test can take the lock first without a race. Empty by default.
using LockFileMadeHook = std::function<void(int folder, const std::string& name)>;
void setLockFileMadeHook(LockFileMadeHook hook);
// Calls the hook; for the code that makes a lock file itself.
void lockFileMade(int folder, const std::string& name);

} // namespace velmo
