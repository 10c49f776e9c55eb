#pragma once
// Counts the bytes that operator new hands out in this test program, so that a test can bound
// the peak memory a call needs by what its input justifies.

#include <cstddef>

namespace quenby::test {

// Starts a new measurement: the peak is set to what is allocated now.
void ResetAllocationPeak();
// The most bytes allocated at once since the last reset, less what was allocated at the reset.
size_t AllocationPeakSinceReset();

}  // namespace quenby::test
