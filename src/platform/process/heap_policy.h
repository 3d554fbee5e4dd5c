#pragma once

// How the C heap grows. Left to itself, glibc's allocator gives each busy thread a heap of its
// own (up to eight per core) and, once a large block has been freed, serves blocks of that size
// from those heaps instead of mapping them: a recording's encoder, converter and capture threads
// then each keep tens of megabytes they freed, which no other thread reuses and which never go
// back to the system.
//
// Call once, first thing in the process, before other threads start.

namespace velmo {

void limitHeapGrowth();

} // namespace velmo
