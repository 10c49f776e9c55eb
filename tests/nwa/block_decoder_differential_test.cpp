// The table-driven decoders against the plain reference decoder: every output byte, the run
// overhang behind n included, must agree on valid blocks made by the encoder and on damaged or
// random ones. Blocks sit in exactly sized heap buffers, so a read past `available` is an
// AddressSanitizer error in sanitized builds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/reference_decoder.h"
#include "nwa/block_decoder.h"
#include "nwa/bytes.h"
#include "tests/support/nwa_fixtures.h"

namespace quenby {
namespace {

using test::Bytes;

using test::DecoderHeader;

std::string Describe(const NwaHeader& h, int sampleBytes, size_t available, int32_t n) {
  return "channels " + std::to_string(h.channels) + ", level " +
         std::to_string(h.compressionLevel) + ", runLength " + std::to_string(h.useRunLength) +
         ", " + std::to_string(8 * sampleBytes) + "-bit, available " + std::to_string(available) +
         ", n " + std::to_string(n);
}

// Decodes `bytes` (only the first `available` of them are handed over) with both decoders and
// reports the first byte in which their outputs differ.
void ExpectSameAsReference(const uint8_t* bytes, size_t available, const NwaHeader& header,
                           int sampleBytes, int32_t n) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[available ? available : 1]);
  std::copy(bytes, bytes + available, block.get());
  const size_t room = static_cast<size_t>((n > 0 ? n : 0) + kRunOverhang + 1) * sampleBytes;
  Bytes fast(room, 0xA5);
  Bytes reference(room, 0xA5);
  if (sampleBytes == 1) {
    DecodeNwaBlock8(fast.data(), block.get(), available, header, n);
    ReferenceDecodeNwaBlock8(reference.data(), block.get(), available, header, n);
  } else {
    DecodeNwaBlock16(fast.data(), block.get(), available, header, n);
    ReferenceDecodeNwaBlock16(reference.data(), block.get(), available, header, n);
  }
  for (size_t i = 0; i < room; ++i) {
    if (fast[i] != reference[i]) {
      ADD_FAILURE() << Describe(header, sampleBytes, available, n) << ": byte " << i << " is "
                    << int{fast[i]} << ", reference " << int{reference[i]};
      return;
    }
  }
}

// Calls `visit(blockBytes, blockLength, samples)` for every block of an encoded stream.
template <typename Visit>
void ForEachBlock(const Bytes& stream, Visit visit) {
  ASSERT_GE(stream.size(), size_t{kNwaHeaderSize});
  const NwaHeader h = ParseNwaHeader(stream.data());
  const size_t table = kNwaHeaderSize;
  ASSERT_GE(stream.size(), table + 4 * static_cast<size_t>(h.blockCount));
  for (int32_t i = 0; i < h.blockCount; ++i) {
    const size_t begin = static_cast<uint32_t>(LoadI32(stream.data() + table + 4 * i));
    const size_t end = static_cast<uint32_t>(
        i + 1 == h.blockCount ? h.streamSize : LoadI32(stream.data() + table + 4 * (i + 1)));
    ASSERT_LE(begin, end);
    ASSERT_LE(end, stream.size());
    visit(stream.data() + begin, end - begin,
          i + 1 == h.blockCount ? h.lastBlockSamples : h.blockSamples);
  }
}

struct Signal {
  const char* name;
  Bytes (*make)(const test::PcmFormat&, int32_t);
};

Bytes Music(const test::PcmFormat& f, int32_t frames) { return test::MakeMusic(f, frames, 7); }
Bytes Noise(const test::PcmFormat& f, int32_t frames) { return test::MakeNoise(f, frames, 3); }
Bytes Ramp(const test::PcmFormat& f, int32_t frames) { return test::MakeRamp(f, frames, 37); }
// Music broken by stretches of silence, so runs of every length turn up.
Bytes Gaps(const test::PcmFormat& f, int32_t frames) {
  Bytes out = test::MakeMusic(f, frames / 4, 5);
  const Bytes silence = test::MakeSilence(f, frames / 4);
  out.insert(out.end(), silence.begin(), silence.end());
  const Bytes more = test::MakeMusic(f, frames / 4, 9);
  out.insert(out.end(), more.begin(), more.end());
  out.insert(out.end(), silence.begin(), silence.begin() + silence.size() / 3);
  return out;
}

TEST(BlockDecoderDifferentialTest, EncodedStreamsAtEveryLevel) {
  const Signal signals[] = {{"music", Music}, {"noise", Noise}, {"ramp", Ramp}, {"gaps", Gaps}};
  std::mt19937 random(11);
  for (int16_t bits : {int16_t{8}, int16_t{16}}) {
    for (int16_t channels : {int16_t{1}, int16_t{2}}) {
      for (int level = 0; level <= 5; ++level) {
        for (bool runLength : {false, true}) {
          for (const Signal& signal : signals) {
            SCOPED_TRACE(signal.name);
            const test::PcmFormat format{channels, bits, 44100};
            const Bytes pcm = signal.make(format, 3000);
            const Bytes stream =
                test::EncodeStream(pcm, test::OptionsFor(format, level, runLength, 700 * channels));
            ASSERT_FALSE(stream.empty());
            const NwaHeader header = ParseNwaHeader(stream.data());
            ForEachBlock(stream, [&](const uint8_t* block, size_t length, int32_t n) {
              ExpectSameAsReference(block, length, header, bits / 8, n);
              // Cut short: the codes run into the zeros beyond `available`.
              ExpectSameAsReference(block, std::uniform_int_distribution<size_t>(0, length)(random),
                                    header, bits / 8, n);
              // Bits flipped here and there: a damaged block is decoded all the same.
              Bytes damaged(block, block + length);
              for (int flips = 0; flips < 4 && !damaged.empty(); ++flips) {
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
              }
              ExpectSameAsReference(damaged.data(), damaged.size(), header, bits / 8, n);
            });
          }
        }
      }
    }
  }
}

TEST(BlockDecoderDifferentialTest, RandomBytesWithEveryHeader) {
  std::mt19937 random(5);
  const uint32_t runLengthFlags[] = {0, 1, 0xFFFFFFFF};
  for (int round = 0; round < 6000; ++round) {
    const int channels = 1 + static_cast<int>(random() % 2);
    const int level = static_cast<int>(random() % 6);
    const uint32_t runLength = runLengthFlags[random() % 3];
    const int sampleBytes = 1 + static_cast<int>(random() % 2);
    const int mix = static_cast<int>(random() % 3);
    // Mostly short blocks, so that the careful tail is where most codes are read; now and then
    // one long enough for the fast path.
    const size_t length = round % 8 == 0 ? random() % 3000 : random() % 40;
    Bytes bytes(length);
    for (uint8_t& b : bytes) b = test::CodeMixByte(random, mix);
    const int32_t n = static_cast<int32_t>(random() % 900) - 20;
    ExpectSameAsReference(bytes.data(), bytes.size(), DecoderHeader(channels, level, runLength),
                          sampleBytes, n);
  }
}

}  // namespace
}  // namespace quenby
