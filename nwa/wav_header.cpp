/*
 * Lays out a PCM WAV header at fixed byte offsets from an NWA header's fields alone, so it needs
 * no decoded samples.
 */
#include "nwa/wav_header.h"

#include <cstring>

#include "nwa/bytes.h"

namespace quenby {

WavHeader BuildWavHeader(const NwaHeader& h) {
  WavHeader w;
  uint8_t* b = w.bytes.data();
  const uint32_t dataSize = static_cast<uint32_t>(h.dataSize);
  // Two 16-bit channels give 2 * 16 / 8 = 4 bytes per frame, which at 44100 Hz makes a byte rate
  // of 176400.
  const int32_t blockAlign = (static_cast<int32_t>(h.channels) * h.bitsPerSample) / 8;
  std::memcpy(b + 0, "RIFF", 4);
  StoreU32(b + 4, dataSize + 36u);  // wraps like the 32-bit field it fills
  std::memcpy(b + 8, "WAVE", 4);
  std::memcpy(b + 12, "fmt ", 4);
  StoreU32(b + 16, 16);
  StoreU16(b + 20, 1);  // PCM
  StoreU16(b + 22, static_cast<uint16_t>(h.channels));
  StoreU32(b + 24, h.sampleRate);
  StoreU32(b + 28, h.sampleRate * static_cast<uint32_t>(blockAlign));
  StoreU16(b + 32, static_cast<uint16_t>(blockAlign));
  StoreU16(b + 34, static_cast<uint16_t>(h.bitsPerSample));
  std::memcpy(b + 36, "data", 4);
  StoreU32(b + 40, dataSize);
  return w;
}

}  // namespace quenby
