#include "platform/heap.h"

namespace quenby {

// Nothing to set: the C runtime's heap on Windows is one heap for all threads.
void PrepareHeapForThreads() {}

}  // namespace quenby
