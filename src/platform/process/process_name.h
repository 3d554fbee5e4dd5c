#pragma once

// The name the process list shows for this process. A program started through /proc/self/exe
// (the same file even when its path has since been replaced) is listed by the kernel as "exe";
// such a start passes the program's own name as argv[0], and the process takes that name.
//
// Call once, first thing in the process, before other threads start: the name is the calling
// thread's, and threads started later inherit it.

namespace velmo {

// Names the process after the last part of `argv0` (cut to the kernel's 15 bytes) when it is
// listed under another name.
void nameProcessAfter(const char* argv0);

} // namespace velmo
