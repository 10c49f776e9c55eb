// What the block decoders report about their reach: the bytes from the block's start that the
// samples depend on. The converter's parallel loop trusts a block's samples only when this is
// within the block's length, so the report must never be short: whatever lies behind it may
// change without changing a sample.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "nwa/block_decoder.h"
#include "tests/support/nwa_fixtures.h"

namespace quenby {
namespace {

using Bytes = std::vector<uint8_t>;

using test::DecoderHeader;

size_t Decode(int width, Bytes& out, const Bytes& block, size_t available, const NwaHeader& h,
              int32_t n) {
  out.assign(static_cast<size_t>(n + kRunOverhang) * width, 0);
  return width == 1 ? DecodeNwaBlock8(out.data(), block.data(), available, h, n)
                    : DecodeNwaBlock16(out.data(), block.data(), available, h, n);
}

TEST(BlockDecoderReach, WorkedExamples) {
  struct Case {
    int width;
    NwaHeader header;
    Bytes block;
    int32_t n;
    size_t reach;
  };
  const Case cases[] = {
      // 2 bytes of initial value, then 6 + 3 + 4 code bits: 2 code bytes.
      {2, DecoderHeader(1, 2, false), {0x00, 0x10, 0x09, 0x1E}, 3, 4},
      // Stereo 8-bit: 2 initial bytes, then 6 + 8 + 4 code bits: 3 code bytes.
      {1, DecoderHeader(2, 0, true), {0x80, 0x7F, 0x98, 0x26, 0x00}, 4, 5},
      // One 11-bit code behind the initial value.
      {2, DecoderHeader(1, 5, false), {0xFF, 0xFF, 0x09, 0x00}, 1, 4},
      // A run of three samples for n = 1: 3 + 1 + 2 bits.
      {1, DecoderHeader(1, 0, true), {0x40, 0x28, 0x00}, 1, 2},
      // Nothing decoded, nothing read.
      {2, DecoderHeader(2, 2, true), {0x00, 0x10, 0x09, 0x1E}, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(c.width, out, c.block, c.block.size(), c.header, c.n), c.reach)
        << "width " << c.width << " level " << c.header.compressionLevel << " n " << c.n;
  }
}

TEST(BlockDecoderReach, BytesBehindTheReachChangeNoSample) {
  // Random blocks at every level, width, channel count and run-length setting, decoded once with
  // zeros behind their reach and once with other bytes there. A reach beyond the block (codes
  // that run on past it) is fine, but the samples must then depend on nothing further out.
  std::mt19937 random(5);
  int checked = 0;
  for (int width : {1, 2}) {
    for (int channels : {1, 2}) {
      for (int level = 0; level <= 5; ++level) {
        for (bool rle : {false, true}) {
          const NwaHeader h = DecoderHeader(channels, level, rle);
          for (int round = 0; round < 40; ++round) {
            const int32_t n = 1 + static_cast<int32_t>(random() % 300);
            Bytes block(8 + random() % 600);
            // Mostly zero bits, so repeats and runs are common, as in real material.
            for (uint8_t& b : block) b = static_cast<uint8_t>(random() & random() & random());
            Bytes first;
            const size_t reach = Decode(width, first, block, block.size(), h, n);
            if (reach >= block.size()) continue;
            Bytes changed = block;
            for (size_t i = reach; i < changed.size(); ++i) {
              changed[i] = static_cast<uint8_t>(random());
            }
            Bytes second;
            EXPECT_EQ(Decode(width, second, changed, changed.size(), h, n), reach);
            first.resize(static_cast<size_t>(n) * width);
            second.resize(static_cast<size_t>(n) * width);
            EXPECT_EQ(first, second) << "width " << width << " channels " << channels << " level "
                                     << level << " rle " << rle;
            // And with nothing readable behind the reach at all.
            Bytes third;
            EXPECT_EQ(Decode(width, third, block, reach, h, n), reach);
            third.resize(static_cast<size_t>(n) * width);
            EXPECT_EQ(first, third);
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace quenby
