/*
 * Multiplies the system's page count by its page size, with 0 when either query fails.
 */
#include <unistd.h>

#include "platform/physical_memory.h"

namespace quenby {

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  const auto p = static_cast<uint64_t>(pages);
  const auto s = static_cast<uint64_t>(pageSize);
  // Dividing first detects an overflow before the product can wrap.
  if (p > UINT64_MAX / s) return UINT64_MAX;
  return p * s;
}

}  // namespace quenby
