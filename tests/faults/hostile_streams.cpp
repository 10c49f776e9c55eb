/*
 * Builds small in-memory NWA streams whose headers contradict the bytes behind them, for tests
 * that convert them directly or wrap them in an NWK archive. Two helpers fill a header, one for
 * compressed blocks and one for stored PCM, and BuildStream joins it to an offset table and data.
 * The cases keep the remaining fields plausible, so that a reader gets as far as the lie.
 */
#include "tests/faults/hostile_streams.h"

#include <cstdint>

#include "nwa/nwa_header.h"

namespace quenby::test {
namespace {

// A compressed header whose size relation holds trivially (no samples, no data), so that every
// other field is free to lie.
NwaHeader FreeHeader(int16_t channels, int16_t bits, int32_t blockCount, int32_t blockSamples,
                     int32_t lastBlockSamples, int32_t streamSize) {
  NwaHeader h;
  h.channels = channels;
  h.bitsPerSample = bits;
  h.sampleRate = 22050;
  h.compressionLevel = 2;
  h.useRunLength = 1;
  h.blockCount = blockCount;
  h.blockSamples = blockSamples;
  h.lastBlockSamples = lastBlockSamples;
  h.streamSize = streamSize;
  return h;
}

NwaHeader Stored8(int32_t dataSize) {
  NwaHeader h;
  h.channels = 1;
  h.bitsPerSample = 8;
  h.sampleRate = 8000;
  h.compressionLevel = -1;
  h.dataSize = dataSize;
  // One 8-bit mono sample is one byte, so both counts agree and only the promised size is wrong.
  h.sampleCount = dataSize;
  return h;
}

}  // namespace

std::vector<HostileCase> HostileStreams() {
  std::vector<HostileCase> cases;
  // With one table entry, data starts at 44 + 4 = 48 and these four bytes end at 52, the honest
  // offset and stream size used below.
  const Bytes block = {0x00, 0x10, 0x09, 0x1E};
  cases.push_back({"offset table far larger than the file",
                   BuildStream(FreeHeader(2, 16, 0x7FFFFFFF, 1024, 1024, 52), {48}, block)});
  cases.push_back({"block of 2^31 samples",
                   BuildStream(FreeHeader(1, 16, 1, 0x7FFFFFFF, 0x7FFFFFFF, 52), {48}, block)});
  cases.push_back({"last block far longer than the others",
                   BuildStream(FreeHeader(1, 16, 1, 3, 0x7FFFFFFF, 52), {48}, block)});
  cases.push_back(
      {"negative block samples", BuildStream(FreeHeader(1, 16, 1, -5, -5, 52), {48}, block)});
  // Two entries put the first block at 44 + 8 = 52; the second starts at 40, giving a length of
  // -12.
  cases.push_back(
      {"negative block length", BuildStream(FreeHeader(1, 8, 2, 16, 16, 40), {52, 40}, block)});
  cases.push_back({"last block running 2 GB past the file",
                   BuildStream(FreeHeader(2, 8, 1, 16, 16, 0x7FFFFFFF), {48}, block)});
  cases.push_back({"zero bits per sample with blocks",
                   BuildStream(FreeHeader(1, 0, 1, 1 << 20, 1 << 20, 52), {48}, block)});
  cases.push_back({"negative bits per sample",
                   BuildStream(FreeHeader(1, -16, 1, 1 << 20, 1 << 20, 52), {48}, block)});
  {
    // Hundreds of empty blocks that each claim 16 million samples: a few hundred bytes that
    // would otherwise decode (from nothing) to gigabytes.
    const int32_t count = 200;
    // Every offset and the stream size equal 844, so all 200 blocks have length zero.
    const int32_t end = 44 + 4 * count;
    cases.push_back({"many empty blocks of many samples",
                     BuildStream(FreeHeader(1, 8, count, 1 << 24, 1 << 24, end),
                                 std::vector<int32_t>(count, end), Bytes{})});
  }
  cases.push_back(
      {"stored PCM promising 2 GB", BuildStream(Stored8(0x7FFFFFFF), {}, Bytes(16, 7))});
  cases.push_back({"stored PCM of negative size", BuildStream(Stored8(-4), {}, Bytes(16, 7))});
  return cases;
}

}  // namespace quenby::test
