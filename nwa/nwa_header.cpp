#include "nwa/nwa_header.h"

#include <string>

#include "nwa/bytes.h"

namespace quenby {

NwaHeader ParseNwaHeader(const uint8_t bytes[kNwaHeaderSize]) {
  NwaHeader h;
  h.channels = LoadI16(bytes + 0);
  h.bitsPerSample = LoadI16(bytes + 2);
  h.sampleRate = LoadU32(bytes + 4);
  h.compressionLevel = LoadI32(bytes + 8);
  h.useRunLength = LoadU32(bytes + 12);
  h.blockCount = LoadI32(bytes + 16);
  h.dataSize = LoadI32(bytes + 20);
  h.streamSize = LoadI32(bytes + 24);
  h.sampleCount = LoadI32(bytes + 28);
  h.blockSamples = LoadI32(bytes + 32);
  h.lastBlockSamples = LoadI32(bytes + 36);
  h.reserved = LoadU32(bytes + 40);
  return h;
}

void SerializeNwaHeader(const NwaHeader& h, uint8_t bytes[kNwaHeaderSize]) {
  StoreU16(bytes + 0, static_cast<uint16_t>(h.channels));
  StoreU16(bytes + 2, static_cast<uint16_t>(h.bitsPerSample));
  StoreU32(bytes + 4, h.sampleRate);
  StoreU32(bytes + 8, static_cast<uint32_t>(h.compressionLevel));
  StoreU32(bytes + 12, h.useRunLength);
  StoreU32(bytes + 16, static_cast<uint32_t>(h.blockCount));
  StoreU32(bytes + 20, static_cast<uint32_t>(h.dataSize));
  StoreU32(bytes + 24, static_cast<uint32_t>(h.streamSize));
  StoreU32(bytes + 28, static_cast<uint32_t>(h.sampleCount));
  StoreU32(bytes + 32, static_cast<uint32_t>(h.blockSamples));
  StoreU32(bytes + 36, static_cast<uint32_t>(h.lastBlockSamples));
  StoreU32(bytes + 40, h.reserved);
}

bool CheckNwaHeader(const NwaHeader& h) { return NwaHeaderFailure(h).ok(); }

Failure NwaHeaderFailure(const NwaHeader& h) {
  if (h.channels != 1 && h.channels != 2) {
    return MakeFailure(FailureKind::kHeader, "",
                       "channels is " + std::to_string(h.channels) + " (must be 1 or 2)");
  }
  // -1..5 as one unsigned comparison; the addition is done unsigned so INT32_MAX cannot overflow.
  if (static_cast<uint32_t>(h.compressionLevel) + 1u > 6u) {
    return MakeFailure(FailureKind::kHeader, "",
                       "compression level " + std::to_string(h.compressionLevel) +
                           " is outside -1 to 5");
  }
  // The size relation wraps like the 32-bit multiplication it was made with: only the low 32
  // bits of the product count. Unsigned arithmetic gives those bits without signed overflow.
  // The shift is arithmetic on the signed 16-bit width (so -1 >> 3 is -1).
  const int32_t bytesPerSample = static_cast<int32_t>(h.bitsPerSample) >> 3;
  const uint32_t product =
      static_cast<uint32_t>(bytesPerSample) * static_cast<uint32_t>(h.sampleCount);
  if (product != static_cast<uint32_t>(h.dataSize)) {
    return MakeFailure(FailureKind::kHeader, "",
                       "(bits per sample " + std::to_string(h.bitsPerSample) +
                           " / 8) x sample count " + std::to_string(h.sampleCount) +
                           " does not match data size " + std::to_string(h.dataSize));
  }
  return {};
}

}  // namespace quenby
