#pragma once
// What pack checks of an Ogg file before it puts it into an OVK archive unchanged: that it begins
// with a whole, intact Ogg page (capture pattern "OggS", stream structure version 0, and the
// page's CRC-32 right), and how many samples the stream holds.

#include <cstddef>
#include <cstdint>

#include "archive/ogg_pages.h"  // OggCrc
#include "platform/failure.h"

namespace quenby {

struct OggFacts {
  // Granule position of the last page that has one: for Vorbis, the samples of one channel in
  // the stream. 0 when the pages after the first cannot be followed to one.
  uint64_t lastGranule = 0;
};

// kHeader when the file does not begin with an intact Ogg page; the path is left empty. The pages
// behind the first are only followed for the granule position, never judged.
Failure CheckOggStream(const uint8_t* bytes, size_t size, OggFacts& facts);

}  // namespace quenby
