#pragma once
// A check of an OVK entry's bytes as an Ogg stream: a run of pages, each with its capture
// pattern "OggS", version 0 and a CRC that matches. The entries are copied unchanged, so this is
// the only look inside them, for `quenby test`.

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"

namespace quenby {

// The Ogg CRC: polynomial 0x04C11DB7, not reflected, initial value 0, no final inversion.
uint32_t OggCrc(const uint8_t* data, size_t size, uint32_t crc = 0);

// The length of the whole page that begins at `page` (header, segment table and body), or 0 when
// `left` bytes do not hold one with the capture pattern.
size_t OggPageLength(const uint8_t* page, size_t left);
// Whether the page's stored CRC is that of its bytes, taken with the CRC field as zero.
bool OggPageCrcMatches(const uint8_t* page, size_t length);

// Walks the pages from the first byte to the last. A kBlock failure (path empty) names the page
// and its byte: no capture pattern, an unknown version, a page cut short, a CRC that does not
// match, or no page at all. `pages` receives the number of pages that passed.
Failure CheckOggPages(const uint8_t* data, size_t size, int64_t* pages = nullptr);

}  // namespace quenby
