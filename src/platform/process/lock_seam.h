#pragma once

// A seam for tests of the real executable: with VELMO_TEST_LOCK_SEAM naming a Unix socket, every
// lock file the program makes is told there, as its path on one line, right after it is made and
// before it is locked, and the program goes on once the listener answers with one byte (or after
// a few seconds without an answer). A test thus takes a lock on each file first, without a race.
// Unset, nothing happens.
//
// Threads: install() on the main thread before other threads start.

namespace velmo::lockSeam {

void install();

} // namespace velmo::lockSeam
