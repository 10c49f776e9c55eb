// The WAV reader on files put together chunk by chunk, and on files sox writes: what it takes,
// where it finds the samples, and the kind of reason it gives for what it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/wav_reader.h"
#include "tests/pack/pack_fixtures.h"

namespace quenby::test {
namespace {

const Bytes kPcm = {1, 2, 3, 4, 5, 6, 7, 8};  // two 16-bit stereo frames

// One file that must be read: it is built from `chunks`, and `format` and `pcm` are what the
// reader must find in it.
struct Accepted {
  const char* name;
  std::vector<Chunk> chunks;
  WavFormat format;
  Bytes pcm;
};

TEST(WavReader, FindsTheSamplesBetweenOtherChunks) {
  const Bytes odd = {9, 9, 9};  // an odd-sized chunk: its pad byte must be skipped
  // Three bytes of samples take a pad byte in the file; the reader must report 3 bytes, not 4.
  const Bytes mono8 = {0x80, 0x81, 0x7F};
  const std::vector<Accepted> cases = {
      {"plain", {{"fmt ", FmtBody(2, 16, 44100)}, {"data", kPcm}}, {2, 16, 44100}, kPcm},
      {"LIST and fact before, cue after",
       {{"LIST", Bytes(26, 'x')},
        {"fmt ", FmtBody(2, 16, 22050)},
        {"fact", {4, 0, 0, 0}},
        {"data", kPcm},
        {"cue ", Bytes(28, 0)}},
       {2, 16, 22050},
       kPcm},
      {"odd chunk before the data",
       {{"fmt ", FmtBody(2, 16, 8000)}, {"junk", odd}, {"data", kPcm}},
       {2, 16, 8000},
       kPcm},
      {"odd 8-bit mono data, then a chunk behind its pad byte",
       {{"fmt ", FmtBody(1, 8, 11025)}, {"data", mono8}, {"LIST", Bytes(4, 'y')}},
       {1, 8, 11025},
       mono8},
      {"fmt after the data",
       {{"data", kPcm}, {"fmt ", FmtBody(1, 16, 48000)}},
       {1, 16, 48000},
       kPcm},
      {"extensible PCM",
       {{"fmt ", ExtensibleFmtBody(2, 16, 96000, 1)}, {"data", kPcm}},
       {2, 16, 96000},
       kPcm},
      {"an 18-byte fmt chunk",
       {{"fmt ",
         [] {
           Bytes b = FmtBody(2, 16, 44100);
           // The two zero bytes are the size of an empty extension, which a fmt chunk may carry
           // after its 16 bytes.
           b.insert(b.end(), {0, 0});
           return b;
         }()},
        {"data", kPcm}},
       {2, 16, 44100},
       kPcm},
      {"empty data", {{"fmt ", FmtBody(2, 16, 44100)}, {"data", {}}}, {2, 16, 44100}, {}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = RiffWave(c.chunks);
    WavLayout layout;
    // A Failure converts to true when there is one, so false means the file was read. The second
    // ParseWav runs only when the assertion fails, to describe the reason.
    ASSERT_FALSE(ParseWav(file.data(), file.size(), layout))
        << ParseWav(file.data(), file.size(), layout).Describe();
    EXPECT_EQ(layout.format, c.format);
    // Must hold before the slice below is made, or its iterators would run past the end of the
    // file.
    ASSERT_LE(layout.dataOffset + layout.dataSize, file.size());
    // The offset counts from the start of the file. In the plain case it is 44; with the 3-byte
    // junk chunk it is 12 + 24 + 12 + 8 = 56, and forgetting the pad byte would give 55.
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(layout.dataOffset),
                    file.begin() + static_cast<long>(layout.dataOffset + layout.dataSize)),
              c.pcm);
  }
}

TEST(WavReader, AFileWithoutItsLastPadByteOrWithBytesBehindTheRiffChunkIsRead) {
  Bytes file = RiffWave({{"fmt ", FmtBody(1, 8, 8000)}, {"data", {1, 2, 3}}});
  // Leaves 47 of 48 bytes; all three samples are still there.
  file.pop_back();  // the pad byte
  WavLayout layout;
  EXPECT_FALSE(ParseWav(file.data(), file.size(), layout));
  EXPECT_EQ(layout.dataSize, 3u);
  // The first 0 puts the pad byte back. The JUNK chunk behind it claims 99 bytes and has none, so
  // a reader that walked on past the RIFF size would take the file for damaged.
  file.insert(file.end(), {0, 'J', 'U', 'N', 'K', 99, 0, 0, 0});  // outside the RIFF size
  EXPECT_FALSE(ParseWav(file.data(), file.size(), layout));
  EXPECT_EQ(layout.dataSize, 3u);
}

// Holds a finished file and not chunks, because some cases are changed after building or are no
// RIFF file at all.
struct Refused {
  const char* name;
  Bytes file;
  FailureKind kind;
};

// Works on its own copy, so `good` stays whole. `n` must not exceed the size, as the unsigned
// subtraction would wrap.
Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

TEST(WavReader, RefusesWhatAnNwaStreamCannotHoldAndDamagedFiles) {
  const Bytes good = RiffWave({{"fmt ", FmtBody(2, 16, 44100)}, {"data", kPcm}});
  Bytes riffx = good;
  riffx[3] = 'X';
  // kUnsupported is for a readable format that can't be stored, kHeader for a broken structure,
  // kBlock for samples that are missing. An overlong data chunk is therefore kBlock, but an
  // overlong LIST before it is kHeader, since the data can't be reached. The unsupported cases
  // hold whole frames, such as 12 bytes for two stereo 24-bit frames, so that the frame check
  // can't be what refuses them.
  const std::vector<Refused> cases = {
      {"24-bit", RiffWave({{"fmt ", FmtBody(2, 24, 44100)}, {"data", Bytes(12, 0)}}),
       FailureKind::kUnsupported},
      {"32-bit", RiffWave({{"fmt ", FmtBody(1, 32, 44100)}, {"data", Bytes(8, 0)}}),
       FailureKind::kUnsupported},
      {"float", RiffWave({{"fmt ", FmtBody(1, 32, 44100, 3)}, {"data", Bytes(8, 0)}}),
       FailureKind::kUnsupported},
      {"three channels", RiffWave({{"fmt ", FmtBody(3, 16, 44100)}, {"data", Bytes(12, 0)}}),
       FailureKind::kUnsupported},
      {"extensible float", RiffWave({{"fmt ", ExtensibleFmtBody(2, 16, 44100, 3)}, {"data", kPcm}}),
       FailureKind::kUnsupported},
      {"extensible of another GUID",
       [] {
         Bytes fmt = ExtensibleFmtBody(2, 16, 44100, 1);
         // Changes the end of the GUID only. It still starts with the PCM tag 1, so the reader has
         // to compare all of it.
         fmt.back() ^= 1;
         return RiffWave({{"fmt ", fmt}, {"data", kPcm}});
       }(),
       FailureKind::kUnsupported},
      {"a-law", RiffWave({{"fmt ", FmtBody(1, 8, 8000, 6)}, {"data", Bytes(8, 0)}}),
       FailureKind::kUnsupported},
      {"big-endian RIFX", riffx, FailureKind::kUnsupported},
      {"data cut short", Cut(good, 3), FailureKind::kBlock},
      {"data size beyond the file",
       RiffWave({{"fmt ", FmtBody(2, 16, 44100)}, {"data", kPcm, 0x7FFFFFF0}}),
       FailureKind::kBlock},
      {"a chunk before the data runs past the end",
       RiffWave(
           {{"fmt ", FmtBody(2, 16, 44100)}, {"LIST", Bytes(4, 0), 0xFFFFFFF0}, {"data", kPcm}}),
       FailureKind::kHeader},
      {"no fmt", RiffWave({{"data", kPcm}}), FailureKind::kHeader},
      {"no data", RiffWave({{"fmt ", FmtBody(2, 16, 44100)}}), FailureKind::kHeader},
      {"two data chunks",
       RiffWave({{"fmt ", FmtBody(2, 16, 44100)}, {"data", kPcm}, {"data", kPcm}}),
       FailureKind::kHeader},
      {"a short fmt", RiffWave({{"fmt ", Bytes(14, 0)}, {"data", kPcm}}), FailureKind::kHeader},
      {"block align that disagrees",
       [] {
         Bytes fmt = FmtBody(2, 16, 44100);
         // Byte 12 is the low byte of the block align; two channels of 16 bits need 4.
         fmt[12] = 2;
         return RiffWave({{"fmt ", fmt}, {"data", kPcm}});
       }(),
       FailureKind::kHeader},
      {"half a frame", RiffWave({{"fmt ", FmtBody(2, 16, 44100)}, {"data", {1, 2, 3, 4, 5, 6}}}),
       FailureKind::kHeader},
      {"zero channels", RiffWave({{"fmt ", FmtBody(0, 16, 44100)}, {"data", kPcm}}),
       FailureKind::kHeader},
      {"rate 0", RiffWave({{"fmt ", FmtBody(2, 16, 0)}, {"data", kPcm}}), FailureKind::kHeader},
      {"not RIFF at all", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0},
       FailureKind::kHeader},
      {"eleven bytes", Bytes(11, 0), FailureKind::kHeader},
      {"nothing", Bytes{}, FailureKind::kHeader},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    WavLayout layout;
    // For the empty case data() may be null, so the size has to be looked at before any byte.
    const Failure why = ParseWav(c.file.data(), c.file.size(), layout);
    EXPECT_EQ(why.kind, c.kind) << why.Describe();
    EXPECT_FALSE(why.detail.empty());
  }
}

}  // namespace
}  // namespace quenby::test
