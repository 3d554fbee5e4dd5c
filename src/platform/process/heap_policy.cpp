#include "platform/process/heap_policy.h"

#include <malloc.h>

namespace velmo {
namespace {

// Blocks from here on are mapped on their own and unmapped when freed. A fixed threshold also
// keeps the allocator from raising it after each large block it frees.
constexpr int kMapFrom = 1 << 20;
// Heaps shared by all threads: enough that the few busy ones rarely wait for each other.
constexpr int kHeaps = 4;

} // namespace

void limitHeapGrowth() {
    mallopt(M_MMAP_THRESHOLD, kMapFrom);
    mallopt(M_ARENA_MAX, kHeaps);
}

} // namespace velmo
