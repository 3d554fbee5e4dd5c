#pragma once

// The permissions a file of ours gets when it is written anew. Threads: any.

#include <sys/types.h>

namespace velmo {

// 0644 less the umask the process started with. The umask is read once at start-up: changing it
// to read it back would give files that other threads make meanwhile the wrong mode.
mode_t newFileMode();

// The permissions of `name` in the open folder `folder` when it is a regular file of this user's;
// otherwise (nothing there, a link, a pipe, another user's file) newFileMode(). Set-id and sticky
// bits are never kept.
mode_t keptFileMode(int folder, const char* name);

} // namespace velmo
