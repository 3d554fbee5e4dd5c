#pragma once

// Memory for large pictures, taken straight from the system and recycled. A frame-sized buffer
// made and dropped for every frame would otherwise either fault in fresh pages each time or sit
// in the allocator's per-thread pools after use, where no other thread can reuse it: with a few
// drawing threads that kept hundreds of megabytes of an export's memory idle.
//
// Thread-safe: any thread may take memory and any thread may let it go.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmo {

// At least `bytes` of writable memory, 64-byte aligned, with undefined contents. When the last
// owner lets go the block goes back to a small shared stock that later requests of about the
// same size reuse; blocks beyond the stock go back to the system at once, and so do blocks that
// stayed idle while a window of later requests was served. Small sizes come from the ordinary
// heap. Throws std::bad_alloc when there is no memory.
std::shared_ptr<std::uint8_t[]> pixelMemory(std::size_t bytes);

// A moment in which no picture was needed (a still screen's tick): blocks idle through a window
// of such moments and takes go back to the system, so the memory of a burst does not wait for
// pictures to flow again. Any thread; cheap.
void pixelMemoryTick();

// Hands what the heap holds free back to the system. After a large job the heaps of the threads
// that ran it keep what they freed, in pieces the next job's pictures may not fit.
void returnFreeHeap();

// Calls returnFreeHeap() when it goes: a member or local of a large job, declared before what the
// job allocates, so it runs once all of that is gone, whatever the outcome.
struct FreeHeapReturner {
    FreeHeapReturner() = default;
    FreeHeapReturner(const FreeHeapReturner&) = delete;
    FreeHeapReturner& operator=(const FreeHeapReturner&) = delete;
    ~FreeHeapReturner() { returnFreeHeap(); }
};

// Bytes held idle in the stock (for tests).
std::size_t idlePixelMemory();

} // namespace velmo
