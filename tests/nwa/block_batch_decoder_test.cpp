// Several blocks decoded side by side must give what decoding them one by one gives: every byte
// of each job's output, the run overhang behind n included, and the bytes each block's samples
// depend on. Blocks are long enough for the side-by-side loop and sit in exactly sized heap
// buffers, so a read past `available` is an AddressSanitizer error in sanitized builds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nwa/block_decoder.h"
#include "nwa/bytes.h"
#include "tests/support/nwa_fixtures.h"

namespace quenby {
namespace {

using test::Bytes;

struct Block {
  Bytes bytes;
  int32_t n = 0;
};

// Decodes `blocks` as one batch and one by one, and reports the first difference.
void ExpectSameAsOneByOne(const std::vector<Block>& blocks, const NwaHeader& header,
                          int sampleBytes, const std::string& what) {
  std::vector<std::unique_ptr<uint8_t[]>> inputs;
  std::vector<Bytes> batchOut;
  std::vector<NwaBlockJob> jobs;
  for (const Block& b : blocks) {
    inputs.emplace_back(new uint8_t[b.bytes.empty() ? 1 : b.bytes.size()]);
    std::copy(b.bytes.begin(), b.bytes.end(), inputs.back().get());
    batchOut.emplace_back(static_cast<size_t>((b.n > 0 ? b.n : 0) + kRunOverhang + 1) * sampleBytes,
                          0xA5);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    NwaBlockJob job;
    job.out = batchOut[i].data();
    job.block = inputs[i].get();
    job.available = blocks[i].bytes.size();
    job.n = blocks[i].n;
    job.used = 12345;
    jobs.push_back(job);
  }
  if (sampleBytes == 1) {
    DecodeNwaBlocks8(jobs.data(), jobs.size(), header);
  } else {
    DecodeNwaBlocks16(jobs.data(), jobs.size(), header);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    Bytes single(batchOut[i].size(), 0xA5);
    const size_t used = sampleBytes == 1
                            ? DecodeNwaBlock8(single.data(), inputs[i].get(),
                                              blocks[i].bytes.size(), header, blocks[i].n)
                            : DecodeNwaBlock16(single.data(), inputs[i].get(),
                                               blocks[i].bytes.size(), header, blocks[i].n);
    const std::string where = what + ", job " + std::to_string(i) + " of " +
                              std::to_string(blocks.size()) + ", n " + std::to_string(blocks[i].n);
    EXPECT_EQ(jobs[i].used, used) << where;
    for (size_t at = 0; at < single.size(); ++at) {
      if (batchOut[i][at] != single[at]) {
        ADD_FAILURE() << where << ": byte " << at << " is " << int{batchOut[i][at]}
                      << ", one by one " << int{single[at]};
        break;
      }
    }
  }
}

std::string Describe(int channels, int bits, int level, bool runLength) {
  return std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels, level " +
         std::to_string(level) + (runLength ? ", run lengths" : "");
}

TEST(BlockBatchDecoderTest, EncodedStreamsIntactCutAndDamaged) {
  std::mt19937 random(17);
  for (int16_t bits : {int16_t{8}, int16_t{16}}) {
    for (int16_t channels : {int16_t{1}, int16_t{2}}) {
      for (int level = 0; level <= 5; ++level) {
        for (bool runLength : {false, true}) {
          const std::string what = Describe(channels, bits, level, runLength);
          const test::PcmFormat format{channels, bits, 44100};
          // Music with stretches of silence, so that runs, repeats and resets turn up.
          Bytes pcm = test::MakeMusic(format, 12000, 3);
          const Bytes silence = test::MakeSilence(format, 3000);
          pcm.insert(pcm.end(), silence.begin(), silence.end());
          const Bytes more = test::MakeMusic(format, 9000, 8);
          pcm.insert(pcm.end(), more.begin(), more.end());
          const Bytes stream =
              test::EncodeStream(pcm, test::OptionsFor(format, level, runLength, 2048 * channels));
          ASSERT_FALSE(stream.empty()) << what;
          const NwaHeader header = ParseNwaHeader(stream.data());
          std::vector<Block> intact;
          std::vector<Block> damaged;
          for (int32_t i = 0; i < header.blockCount; ++i) {
            const bool last = i + 1 == header.blockCount;
            const size_t begin =
                static_cast<uint32_t>(LoadI32(stream.data() + kNwaHeaderSize + 4 * i));
            const size_t end = static_cast<uint32_t>(
                last ? header.streamSize : LoadI32(stream.data() + kNwaHeaderSize + 4 * (i + 1)));
            ASSERT_LE(begin, end);
            ASSERT_LE(end, stream.size());
            Block b{Bytes(stream.begin() + begin, stream.begin() + end),
                    last ? header.lastBlockSamples : header.blockSamples};
            intact.push_back(b);
            // Cut short (the codes run into zeros), bits flipped, or n off by a little or a lot.
            switch (i % 4) {
              case 0:
                b.bytes.resize(std::uniform_int_distribution<size_t>(0, b.bytes.size())(random));
                break;
              case 1:
                for (int flips = 0; flips < 6 && !b.bytes.empty(); ++flips) {
                  b.bytes[random() % b.bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                }
                break;
              case 2: b.n += static_cast<int32_t>(random() % 2000) - 1000; break;
              default: b.n = static_cast<int32_t>(random() % 5) - 2; break;
            }
            damaged.push_back(b);
          }
          ExpectSameAsOneByOne(intact, header, bits / 8, what + ", intact");
          ExpectSameAsOneByOne(damaged, header, bits / 8, what + ", damaged");
        }
      }
    }
  }
}

TEST(BlockBatchDecoderTest, RandomBlocksInBatchesOfEverySize) {
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    const int channels = 1 + static_cast<int>(random() % 2);
    const int level = static_cast<int>(random() % 6);
    const uint32_t runLength = random() % 2;
    const int sampleBytes = 1 + static_cast<int>(random() % 2);
    const NwaHeader header = test::DecoderHeader(channels, level, runLength);
    std::vector<Block> blocks(random() % 10);
    for (Block& b : blocks) {
      const int mix = static_cast<int>(random() % 3);
      b.bytes.resize(random() % 6000);
      for (uint8_t& byte : b.bytes) byte = test::CodeMixByte(random, mix);
      b.n = random() % 8 == 0 ? static_cast<int32_t>(random() % 3) - 1
                              : static_cast<int32_t>(random() % 12000);
    }
    ExpectSameAsOneByOne(blocks, header, sampleBytes,
                         "round " + std::to_string(round) + ", " +
                             Describe(channels, 8 * sampleBytes, level, runLength != 0));
  }
}

// 8-bit blocks at levels 4 and 5 with run lengths whose runs end just before, at or just behind
// the block's n samples: a stretch of short runs, or one to three long runs (up to 256 samples)
// in a row, at every code slot of a load. Whether the codes behind them are decoded, what they
// write, and from which state the rest of the block goes on is where a batch can most easily
// part from the one-by-one decoder.
TEST(BlockBatchDecoderTest, RunsEndingNearTheSampleCount) {
  std::mt19937 random(31);
  for (int channels : {1, 2}) {
    for (int level : {4, 5}) {
      for (int runsInARow : {0, 1, 2, 3}) {
        const int diffBits = level == 4 ? 7 : 8;
        std::vector<Block> blocks;
        for (int lead = 0; lead < 4; ++lead) {
          for (int delta = -3; delta <= 12; ++delta) {
            test::BitWriter w(channels == 2 ? Bytes{0x80, 0x7F} : Bytes{0x80});
            int32_t samples = 0;
            // Repeats, differences and short runs, as 8-bit material has them.
            auto mixed = [&](int codes) {
              for (int i = 0; i < codes; ++i) {
                const uint32_t r = static_cast<uint32_t>(random() % 100);
                if (r < 65) {
                  w.Put(0, 4);  // repeat
                  samples += 1;
                } else if (r < 95) {
                  w.Put(1 | static_cast<uint32_t>(random() % (1u << diffBits)) << 3, 3 + diffBits);
                  samples += 1;
                } else {
                  const uint32_t extra = static_cast<uint32_t>(random() % 3);
                  w.Put(0 | 1u << 3 | extra << 4, 6);  // run of extra + 1 samples
                  samples += static_cast<int32_t>(extra) + 1;
                }
              }
            };
            mixed(2000 + lead);
            for (int run = 0; runsInARow == 0 && run < 12; ++run) {
              const uint32_t extra = 1 + static_cast<uint32_t>(random() % 2);
              w.Put(0 | 1u << 3 | extra << 4, 6);
              samples += static_cast<int32_t>(extra) + 1;
            }
            for (int run = 0; run < runsInARow; ++run) {
              const uint32_t length = 200 + static_cast<uint32_t>(random() % 56);
              w.Put(0 | 1u << 3 | 3u << 4 | length << 6, 14);
              samples += static_cast<int32_t>(length) + 1;
            }
            const int32_t n = samples + delta;
            // Behind long runs, now and then the longest codes a load may still hold.
            for (int run = 0; runsInARow > 0 && (lead + delta) % 2 == 0 && run < 3; ++run) {
              w.Put(0 | 1u << 3 | 2u << 4, 6);
            }
            mixed(300);
            blocks.push_back(Block{w.Done(), n});
          }
        }
        const NwaHeader header = test::DecoderHeader(channels, level, 1);
        ExpectSameAsOneByOne(blocks, header, 1,
                             Describe(channels, 8, level, true) + ", " +
                                 (runsInARow == 0 ? std::string("short runs")
                                                  : std::to_string(runsInARow) + " long runs"));
      }
    }
  }
}

TEST(BlockBatchDecoderTest, HeadersTheDecoderRefusesGiveNothing) {
  std::vector<Block> blocks(5, Block{Bytes(4000, 0x5A), 3000});
  for (const NwaHeader& header : {test::DecoderHeader(3, 2, 0), test::DecoderHeader(2, 6, 0),
                                  test::DecoderHeader(1, -1, 1)}) {
    ExpectSameAsOneByOne(blocks, header, 2, "refused header");
    ExpectSameAsOneByOne(blocks, header, 1, "refused header");
  }
}

}  // namespace
}  // namespace quenby
