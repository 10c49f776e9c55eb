#pragma once
// Heap settings for a process whose threads convert side by side.

namespace quenby {

// Asks the C library's allocator to serve every thread from one heap that grows in large steps
// and is not given back between conversions. Each conversion allocates and frees a few buffers
// of a few hundred KiB; by default they come from per-thread heaps or fresh mappings, and every
// map, unmap or protection change takes the address-space lock for writing, which stalls the
// page faults of all other threads: a batch on 15 threads spent about a tenth of its time
// waiting there. Call it before the threads start. Where the allocator has no such settings it
// does nothing.
void PrepareHeapForThreads();

}  // namespace quenby
