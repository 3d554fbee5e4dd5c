#pragma once

// The permissions of the files the user gets: exported movies, GIFs and subtitles, the cleaned
// voice, a take's own files. Each is written hidden and owner-only and given these permissions
// through its descriptor once complete, before it is moved into place. Lock and scratch files
// keep 0600. Threads: any.

#include <sys/types.h>

namespace velmo {

// 0666 less the process's umask as it is now. Read from /proc, which shows it without changing
// it: changing it to read it back would give files that other threads make meanwhile the wrong
// mode. Where /proc has no umask, the one the process started with.
mode_t newFileMode();

// Gives the file open as `fd` newFileMode(). False with errno set when the file system refused.
bool giveUserMode(int fd);

// The permissions of `name` in the open folder `folder` when it is a regular file of this user's;
// otherwise (nothing there, a link, a pipe, another user's file) newFileMode(). Set-id and sticky
// bits are never kept.
mode_t keptFileMode(int folder, const char* name);

} // namespace velmo
