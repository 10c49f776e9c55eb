#pragma once
// What the plain block loop and the threaded one share: where the bytes to write are put, and how
// a block's length follows from the stream's 32-bit offsets.

#include <cstddef>
#include <cstdint>

namespace quenby {

// write() copies into the page cache at less than half its speed when the source's place in its
// page differs from the file position's place in its page by a little (as with samples in a
// freshly allocated buffer written behind the 44-byte WAV header). So the bytes to write are put
// at the same place within a page as their file position.
inline constexpr size_t kPage = 4096;

// The place in `area`, which has kPage bytes to spare, whose offset within its page is that of
// `filePosition`.
inline uint8_t* PlaceInPageLike(uint8_t* area, uint64_t filePosition) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(area) % kPage;
  const uintptr_t want = static_cast<uintptr_t>(filePosition % kPage);
  return area + (want + kPage - at) % kPage;
}

// A 32-bit difference that wraps, as the offsets and the stream size are 32-bit fields.
inline int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace quenby
