#pragma once
// Records the largest single allocation of the test program since the last reset, so a test can
// show that a hostile count or size was refused before anything of that size was asked for.

#include <cstddef>

namespace quenby::test {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace quenby::test
