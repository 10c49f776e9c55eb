#pragma once
// How many threads one NWA conversion may decode its blocks on. The default, 1, is the plain
// block loop: one block read, decoded and written after the other on the caller's thread. The
// command-line converter raises it when it has processors to spare; the Windows program never
// does.

namespace quenby {

// Values below 1 count as 1. Set it before conversions start, not while one runs.
void SetConversionThreads(int threads);
int ConversionThreads();

}  // namespace quenby
