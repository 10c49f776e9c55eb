/*
 * Walks a buffer of Ogg pages by the lengths their headers give and stops at the first page that
 * fails. CheckOggPages measures each page itself, since the 0 from OggPageLength cannot tell why a
 * page was refused, then has OggPageCrcMatches compare the checksum. The table behind OggCrc is
 * built at compile time.
 */
#include "archive/ogg_pages.h"

#include <array>
#include <cstring>
#include <string>

#include "nwa/bytes.h"

namespace quenby {

namespace {

constexpr size_t kPageHeader = 27;  // up to and including the segment count
constexpr size_t kCrcAt = 22;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    // For i = 1 the set bit reaches the top after seven shifts and the eighth folds the polynomial
    // in, so table[1] is 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

uint32_t OggCrc(const uint8_t* data, size_t size, uint32_t crc) {
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ data[i]];
  return crc;
}

size_t OggPageLength(const uint8_t* page, size_t left) {
  if (left < kPageHeader || std::memcmp(page, "OggS", 4) != 0) return 0;
  const size_t segments = page[26];
  if (left < kPageHeader + segments) return 0;
  // The segment table's bytes add up to the body: two segments of 255 and 10 make a page of 27 + 2
  // + 265 = 294 bytes.
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += page[kPageHeader + i];
  const size_t length = kPageHeader + segments + body;
  return left < length ? 0 : length;
}

bool OggPageCrcMatches(const uint8_t* page, size_t length) {
  // The CRC covers the whole page with its own field taken as zero.
  const uint8_t zeros[4] = {0, 0, 0, 0};
  uint32_t crc = OggCrc(page, kCrcAt);
  crc = OggCrc(zeros, 4, crc);
  // The length must be at least 26, or the subtraction wraps; CheckOggPages gets here only with a
  // whole page.
  crc = OggCrc(page + kCrcAt + 4, length - kCrcAt - 4, crc);
  return crc == LoadU32(page + kCrcAt);
}

Failure CheckOggPages(const uint8_t* data, size_t size, int64_t* pages) {
  int64_t passed = 0;
  if (pages != nullptr) *pages = 0;
  size_t at = 0;
  auto fail = [&](const std::string& what) {
    return MakeFailure(FailureKind::kBlock, "",
                       "Ogg page " + Num(static_cast<uint64_t>(passed) + 1) + " at byte " +
                           Num(at) + ": " + what);
  };
  // The loop below would not run for an empty entry and would report success.
  if (size == 0) return MakeFailure(FailureKind::kBlock, "", "no Ogg page: the entry is empty");
  while (at < size) {
    const size_t left = size - at;
    const uint8_t* page = data + at;
    if (left < 4 || std::memcmp(page, "OggS", 4) != 0) return fail("no capture pattern \"OggS\"");
    if (left < kPageHeader) return fail("the page header is cut short");
    if (page[4] != 0) return fail("stream structure version " + Num(page[4]) + ", 0 expected");
    const size_t segments = page[26];
    if (left < kPageHeader + segments) return fail("the segment table is cut short");
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += page[kPageHeader + i];
    const size_t length = kPageHeader + segments + body;
    if (left < length) {
      return fail("the page is cut short: " + Num(length) + " bytes, " + Num(left) + " left");
    }
    if (!OggPageCrcMatches(page, length)) return fail("CRC mismatch");
    at += length;
    ++passed;
    // Stored after each good page, so the caller has the count on failure too.
    if (pages != nullptr) *pages = passed;
  }
  return {};
}

}  // namespace quenby
