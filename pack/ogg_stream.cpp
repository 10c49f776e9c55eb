#include "pack/ogg_stream.h"

#include <array>
#include <cstring>
#include <string>

#include "nwa/bytes.h"

namespace quenby {

namespace {

constexpr size_t kPageHeaderSize = 27;  // up to and including the segment count
constexpr size_t kCrcOffset = 22;
constexpr uint64_t kNoGranule = ~uint64_t{0};  // no packet ends on the page

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  return table;
}

uint32_t CrcUpdate(uint32_t crc, const uint8_t* bytes, size_t size) {
  const std::array<uint32_t, 256>& table = CrcTable();
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

// The length of the page at `pos`, or 0 when no whole page with the capture pattern lies there.
size_t PageLength(const uint8_t* bytes, size_t size, size_t pos) {
  if (size - pos < kPageHeaderSize || std::memcmp(bytes + pos, "OggS", 4) != 0) return 0;
  const size_t segments = bytes[pos + 26];
  if (size - pos < kPageHeaderSize + segments) return 0;
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += bytes[pos + kPageHeaderSize + i];
  const size_t length = kPageHeaderSize + segments + body;
  return size - pos < length ? 0 : length;
}

uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | (uint64_t{LoadU32(p + 4)} << 32); }

}  // namespace

uint32_t OggCrc(const uint8_t* bytes, size_t size) { return CrcUpdate(0, bytes, size); }

Failure CheckOggStream(const uint8_t* bytes, size_t size, OggFacts& facts) {
  facts = OggFacts{};
  const auto fail = [](std::string detail) {
    return MakeFailure(FailureKind::kHeader, "", "not an Ogg stream: " + detail);
  };
  if (size < 4 || std::memcmp(bytes, "OggS", 4) != 0)
    return fail("no OggS capture pattern at its start");
  if (size < kPageHeaderSize) return fail("the first page header is cut short");
  if (bytes[4] != 0) {
    return fail("stream structure version " + std::to_string(bytes[4]) + " (must be 0)");
  }
  const size_t first = PageLength(bytes, size, 0);
  if (first == 0) return fail("the first page is cut short");
  // The CRC covers the page with its own field zeroed: the bytes before it, four zeros, the rest.
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  uint32_t crc = CrcUpdate(0, bytes, kCrcOffset);
  crc = CrcUpdate(crc, kZeros, 4);
  crc = CrcUpdate(crc, bytes + kCrcOffset + 4, first - kCrcOffset - 4);
  const uint32_t stored = LoadU32(bytes + kCrcOffset);
  if (crc != stored) return fail("the CRC of the first page is wrong");

  // Each page's header gives its length, so the walk costs one look per page.
  for (size_t pos = 0; pos < size;) {
    const size_t length = PageLength(bytes, size, pos);
    if (length == 0) break;
    const uint64_t granule = LoadU64(bytes + pos + 6);
    if (granule != kNoGranule) facts.lastGranule = granule;
    pos += length;
  }
  return {};
}

}  // namespace quenby
