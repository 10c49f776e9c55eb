#pragma once
// How much memory the machine has, for budgets that must fit in it.

#include <cstdint>

namespace quenby {

// Bytes of physical memory; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

}  // namespace quenby
