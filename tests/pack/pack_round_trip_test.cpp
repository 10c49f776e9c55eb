// The modder's round trip through the real quenby binary: every archive `convert` takes apart,
// `pack --like` it puts back byte for byte from what convert made, however odd its entries are
// (entries pack would never write itself, or could not read as a WAV or Ogg file).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/process.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

ProcessResult Quenby(std::vector<std::string> args) {
  args.insert(args.begin(), QUENBY_CLI_PATH);
  return RunProcess(args);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A level -1 stream of `dataSize` bytes of PCM of any width; the samples count up.
Bytes Stored(int16_t channels, int16_t bits, uint32_t rate, int32_t dataSize) {
  Bytes pcm(static_cast<size_t>(dataSize));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i * 7 + 3);
  return Concat(HeaderBytes(StoredHeader(channels, bits, rate, dataSize)), pcm);
}

// An intact Ogg stream of two pages.
Bytes Ogg(uint32_t serial) {
  return Concat(OggPage(2, 0, serial, 0, Bytes(40, 'h')),
                OggPage(4, 900 + serial, serial, 1, Bytes(90, 'd')));
}

TEST(PackRoundTrip, ConvertThenPackLikeGivesBackEveryArchiveConvertTakes) {
  const PcmFormat stereo{2, 16, 22050}, mono8{1, 8, 11025};
  const Bytes compressed = EncodeStream(MakeMusic(stereo, 3000, 4), OptionsFor(stereo, 2));
  const Bytes compressed8 = EncodeStream(MakeMusic(mono8, 2500, 5), OptionsFor(mono8, 5, false));
  Bytes badCrc = Ogg(7);
  badCrc[30] ^= 0x55;  // a byte of the first page's body: its CRC no longer matches
  // A compressed stream of no blocks: its block size (0) is none pack could write again.
  NwaHeader noBlocks = CompressedHeader(1, 16, 2, true, 0, 0, 0);
  noBlocks.streamSize = 44;

  struct Case {
    const char* name;
    bool ovk;
    std::vector<Bytes> entries;
  };
  const std::vector<Case> cases = {
      {"an ordinary NWK archive", false, {compressed, Stored(1, 16, 8000, 400), compressed8}},
      {"24-bit stored PCM", false, {compressed, Stored(2, 24, 48000, 6 * 300)}},
      {"32-bit stored PCM", false, {Stored(1, 32, 44100, 4 * 250), compressed8}},
      {"stored PCM of no whole frames", false, {Stored(2, 16, 22050, 2 * 301), compressed}},
      {"8-bit stereo PCM of an odd size", false, {Stored(2, 8, 11025, 301)}},
      {"an entry of no samples", false, {Stored(1, 16, 8000, 0), compressed}},
      {"a compressed stream of no blocks", false, {HeaderBytes(noBlocks), compressed8}},
      {"an NWK archive of no entries", false, {}},
      {"an ordinary OVK archive", true, {Ogg(1), Ogg(2)}},
      {"an empty OVK entry", true, {Ogg(1), Bytes{}, Ogg(3)}},
      {"an OVK entry that is no Ogg stream", true, {Bytes{'h', 'e', 'l', 'l', 'o'}, Ogg(2)}},
      {"an Ogg page whose CRC is wrong", true, {badCrc, Ogg(2)}},
      {"an OVK archive of no entries", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const char* kind = c.ovk ? ".ovk" : ".nwk";
    const Bytes original = BuildArchive(c.ovk ? kOvkRecord : kNwkRecord, c.entries);
    ASSERT_TRUE(WriteFileBytes(tmp / (std::string("GAME") + kind), original));
    ProcessResult r = Quenby({"-q", "-o", tmp / "conv", tmp / (std::string("GAME") + kind)});
    ASSERT_EQ(r.exitCode, 0) << "convert does not take it: " << r.err;
    r = Quenby({"pack", "-q", "--like", tmp / (std::string("GAME") + kind), tmp / "conv/GAME", "-o",
                tmp / (std::string("NEW") + kind)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(tmp / (std::string("NEW") + kind)), original);
  }
}

TEST(PackRoundTrip, ConvertThenPackLikeGivesBackEveryNwaFileConvertTakes) {
  const PcmFormat stereo{2, 16, 22050};
  NwaHeader noBlocks = CompressedHeader(1, 16, 2, true, 0, 0, 0);
  noBlocks.streamSize = 44;
  struct Case {
    const char* name;
    Bytes stream;
  };
  const std::vector<Case> cases = {
      {"a compressed stream", EncodeStream(MakeMusic(stereo, 3000, 4), OptionsFor(stereo, 3))},
      {"24-bit stored PCM", Stored(2, 24, 48000, 6 * 300)},
      {"stored PCM of no whole frames", Stored(2, 16, 22050, 2 * 301)},
      {"a compressed stream of no blocks", HeaderBytes(noBlocks)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", c.stream));
    ProcessResult r = Quenby({"-q", "-o", tmp / "conv", tmp / "a.nwa"});
    ASSERT_EQ(r.exitCode, 0) << "convert does not take it: " << r.err;
    r = Quenby({"pack", "-q", "--like", tmp / "a.nwa", tmp / "conv/a.wav", "-o", tmp / "out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(tmp / "out/a.nwa"), c.stream);
  }
}

}  // namespace
}  // namespace quenby::test
