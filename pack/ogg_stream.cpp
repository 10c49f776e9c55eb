#include "pack/ogg_stream.h"

#include <array>
#include <cstring>
#include <string>

#include "archive/ogg_pages.h"
#include "nwa/bytes.h"

namespace quenby {

namespace {

constexpr size_t kPageHeaderSize = 27;         // up to and including the segment count
constexpr uint64_t kNoGranule = ~uint64_t{0};  // no packet ends on the page

uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | (uint64_t{LoadU32(p + 4)} << 32); }

}  // namespace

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
  const size_t first = OggPageLength(bytes, size);
  if (first == 0) return fail("the first page is cut short");
  if (!OggPageCrcMatches(bytes, first)) return fail("the CRC of the first page is wrong");

  // Each page's header gives its length, so the walk costs one look per page.
  for (size_t pos = 0; pos < size;) {
    const size_t length = OggPageLength(bytes + pos, size - pos);
    if (length == 0) break;
    const uint64_t granule = LoadU64(bytes + pos + 6);
    if (granule != kNoGranule) facts.lastGranule = granule;
    pos += length;
  }
  return {};
}

}  // namespace quenby
