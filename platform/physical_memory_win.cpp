/*
 * Asks Windows for the total physical memory; dwLength must be set before the call.
 */
#include <windows.h>

#include "platform/physical_memory.h"

namespace quenby {

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace quenby
