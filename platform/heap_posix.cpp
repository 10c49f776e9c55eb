#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quenby {

void PrepareHeapForThreads() {
#if defined(__GLIBC__)
  // One heap: the allocator's lock is taken a few times per input, far less than a per-thread
  // heap costs in mappings.
  mallopt(M_ARENA_MAX, 1);
  // Buffers up to an archive entry of 32 MiB come from the heap, where a freed one is reused by
  // the next input instead of being unmapped and mapped again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The heap grows 64 MiB at a time and keeps up to 128 MiB free at its top. Untouched pages
  // cost no memory; only the address space is reserved.
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

}  // namespace quenby
