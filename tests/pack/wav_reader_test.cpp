// The WAV reader on files put together chunk by chunk, and on files sox writes: what it takes,
// where it finds the samples, and the kind of reason it gives for what it refuses, the same for a
// file's image in memory (ParseWav) and for the file read piece by piece (WavReader).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/wav_reader.h"
#include "platform/file_faults.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// The same eight bytes also stand for four 16-bit mono frames in some cases below; the length is a
// whole number of frames either way.
const Bytes kPcm = {1, 2, 3, 4, 5, 6, 7, 8};  // two 16-bit stereo frames

// The file's samples through WavReader, read in pieces of `piece` bytes (as many as are left for
// the last); the failure of Open or of a read.
Failure ReadThrough(const std::string& path, size_t piece, WavLayout& layout, Bytes& pcm) {
  WavReader reader;
  // Emptied before Open, so a failed open cannot leave the samples of an earlier call behind.
  pcm.clear();
  if (Failure why = reader.Open(path)) return why;
  layout = reader.layout();
  for (uint64_t left = reader.PcmSize(); left > 0;) {
    // The minimum is taken in 64 bits and is never above `piece`, so the cast loses nothing. Eight
    // bytes in pieces of 3 give reads of 3, 3 and 2. `piece` must not be 0, or `left` would never
    // shrink.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece));
    pcm.resize(pcm.size() + n);
    // The target is worked out after the resize, which may have moved the buffer: the new piece is
    // its last n bytes.
    if (Failure why = reader.Read(pcm.data() + pcm.size() - n, n)) return why;
    left -= n;
  }
  return {};
}

struct Accepted {
  const char* name;
  std::vector<Chunk> chunks;
  WavFormat format;
  Bytes pcm;
};

TEST(WavReader, FindsTheSamplesBetweenOtherChunks) {
  const Bytes odd = {9, 9, 9};  // an odd-sized chunk: its pad byte must be skipped
  const Bytes mono8 = {0x80, 0x81, 0x7F};
  // The order of the chunks matters. With the data ahead of the fmt chunk, the samples' place must
  // be kept until the format is known, so the search cannot end at the data chunk. The empty data
  // chunk is a valid file with nothing to read.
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
           // The two bytes added are the size of the format's extension, here zero: still plain
           // PCM.
           b.insert(b.end(), {0, 0});
           return b;
         }()},
        {"data", kPcm}},
       {2, 16, 44100},
       kPcm},
      {"empty data", {{"fmt ", FmtBody(2, 16, 44100)}, {"data", {}}}, {2, 16, 44100}, {}},
  };
  TempDir tmp;
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = RiffWave(c.chunks);
    WavLayout layout;
    // A Failure tests true when something went wrong, so success is the false case. The second
    // ParseWav runs only if the assertion fails, to describe the reason.
    ASSERT_FALSE(ParseWav(file.data(), file.size(), layout))
        << ParseWav(file.data(), file.size(), layout).Describe();
    EXPECT_EQ(layout.format, c.format);
    // Must stop the test when it fails: the iterators below would otherwise be formed past the end
    // of the file's image.
    ASSERT_LE(layout.dataOffset + layout.dataSize, file.size());
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(layout.dataOffset),
                    file.begin() + static_cast<long>(layout.dataOffset + layout.dataSize)),
              c.pcm);

    ASSERT_TRUE(WriteFileBytes(tmp / "in.wav", file));
    // Pieces of 1 and 3 bytes end inside samples and frames, while 4096 is more than any case
    // holds and takes all the samples in one read.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
      WavLayout read;
      Bytes pcm;
      const Failure why = ReadThrough(tmp / "in.wav", piece, read, pcm);
      ASSERT_FALSE(why) << why.Describe();
      EXPECT_EQ(read.format, layout.format);
      EXPECT_EQ(read.dataOffset, layout.dataOffset);
      EXPECT_EQ(pcm, c.pcm) << "in pieces of " << piece;
    }
  }
}

// A file of many chunks before its samples, the last of them across the reader's window.
TEST(WavReader, FindsTheSamplesBehindManyChunks) {
  std::vector<Chunk> chunks = {{"fmt ", FmtBody(1, 16, 8000)}};
  // Sizes run from 0 to 4, so empty chunks and padded odd ones are both among them. Five chunks
  // take 40 bytes of headers and 12 of padded bodies, so the 3000 put 31200 bytes before the data
  // chunk.
  for (int i = 0; i < 3000; ++i) chunks.push_back({"junk", Bytes(static_cast<size_t>(i % 5), 'j')});
  Bytes pcm(20000);
  // The low byte of i * 7 repeats only after 256 bytes, so a piece that is misplaced by a few
  // bytes shows up in the comparison.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i * 7);
  chunks.push_back({"data", pcm});
  // With a chunk behind the samples, the reading has to end at the data size and not at the end of
  // the file.
  chunks.push_back({"LIST", Bytes(5000, 'l')});
  const Bytes file = RiffWave(chunks);
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "in.wav", file));
  WavLayout layout, parsed;
  Bytes read;
  // 777 divides neither the samples nor their two-byte size evenly: 25 full pieces and a last one
  // of 575 bytes.
  const Failure why = ReadThrough(tmp / "in.wav", 777, layout, read);
  ASSERT_FALSE(why) << why.Describe();
  EXPECT_EQ(read, pcm);
  ASSERT_FALSE(ParseWav(file.data(), file.size(), parsed));
  EXPECT_EQ(layout.dataOffset, parsed.dataOffset);
}

// Counts the bytes that files are asked for.
class CountingReads : public FileFaults {
 public:
  bool FailRead(size_t n) override {
    // Adds up what is requested, not what arrives; returning false lets the read go ahead.
    bytes += n;
    return false;
  }
  size_t bytes = 0;
};

TEST(WavReader, OpeningReadsTheChunkHeadersAndNotTheSamples) {
  std::vector<Chunk> chunks = {{"LIST", Bytes(100000, 'l')}, {"fmt ", FmtBody(2, 16, 44100)}};
  chunks.push_back({"data", Bytes(1 << 20, 9)});
  chunks.push_back({"cue ", Bytes(100000, 'c')});
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "in.wav", RiffWave(chunks)));
  CountingReads reads;
  WavReader reader;
  {
    // Installed only around Open, after the file was written, so the count holds nothing but the
    // reads of opening.
    ScopedFileFaults installed(reads);
    ASSERT_FALSE(reader.Open(tmp / "in.wav"));
  }
  EXPECT_EQ(reader.PcmSize(), size_t{1} << 20);
  // The limit is 16384 bytes. Reading through any one of the LIST, data or cue bodies would exceed
  // it, so they have to be skipped.
  EXPECT_LE(reads.bytes, size_t{4} * 4096) << "opening read " << reads.bytes << " bytes";
}

#ifndef _WIN32  // on Windows a file open for reading cannot be cut meanwhile
TEST(WavReader, AFileCutWhileItIsReadFailsTheRead) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "in.wav",
                             RiffWave({{"fmt ", FmtBody(1, 8, 8000)}, {"data", Bytes(9000, 1)}})));
  WavReader reader;
  ASSERT_FALSE(reader.Open(tmp / "in.wav"));
  // Two pieces of 4000 fit in the 9000 bytes of data, so the second read asks for nothing beyond
  // the declared size and can fail only because of the file.
  Bytes piece(4000);
  ASSERT_FALSE(reader.Read(piece.data(), piece.size()));
  // The open file itself has to shrink: a new file put under the same name would leave the reader
  // its old bytes.
  ASSERT_TRUE(WriteFileBytes(tmp / "in.wav", Bytes(100, 0)));  // cut to 100 bytes
  const Failure why = reader.Read(piece.data(), piece.size());
  EXPECT_EQ(why.kind, FailureKind::kInputUnreadable) << why.Describe();
  EXPECT_EQ(why.path, tmp / "in.wav");
}
#endif

TEST(WavReader, AFileWithoutItsLastPadByteOrWithBytesBehindTheRiffChunkIsRead) {
  Bytes file = RiffWave({{"fmt ", FmtBody(1, 8, 8000)}, {"data", {1, 2, 3}}});
  file.pop_back();  // the pad byte
  WavLayout layout;
  EXPECT_FALSE(ParseWav(file.data(), file.size(), layout));
  EXPECT_EQ(layout.dataSize, 3u);
  // The leading 0 puts the pad byte back. What follows is a chunk header that claims 99 bytes and
  // has none, so taking it for part of the file would lead past the end.
  file.insert(file.end(), {0, 'J', 'U', 'N', 'K', 99, 0, 0, 0});  // outside the RIFF size
  EXPECT_FALSE(ParseWav(file.data(), file.size(), layout));
  EXPECT_EQ(layout.dataSize, 3u);
}

struct Refused {
  const char* name;
  Bytes file;
  FailureKind kind;
};

// Works on its own copy, so `good` stays whole for other cases; n must not exceed the size, or the
// subtraction wraps.
Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

TEST(WavReader, RefusesWhatAnNwaStreamCannotHoldAndDamagedFiles) {
  const Bytes good = RiffWave({{"fmt ", FmtBody(2, 16, 44100)}, {"data", kPcm}});
  Bytes riffx = good;
  riffx[3] = 'X';
  // kUnsupported is for sound formats that are not taken, kBlock for samples the file does not
  // fully hold, kHeader for a broken structure. A third value in a chunk is the size its header
  // claims in place of the real one. For the LIST chunk, whose body starts at byte 44, a 32-bit
  // sum of 44 and 0xFFFFFFF0 would wrap to 28 and point back into the file.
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
         // Changes one bit in the last byte of the GUID and leaves the format code at its start as
         // PCM, so the whole GUID has to be compared.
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
         // Byte 12 is the low byte of the block align, which is 4 for 16-bit stereo. Eight bytes
         // of data divide by 2 and by 4, so only the disagreement itself can cause the refusal.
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
  TempDir tmp;
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    WavLayout layout;
    // The last case passes a size of 0, with a pointer that may be null.
    const Failure why = ParseWav(c.file.data(), c.file.size(), layout);
    EXPECT_EQ(why.kind, c.kind) << why.Describe();
    EXPECT_FALSE(why.detail.empty());

    ASSERT_TRUE(WriteFileBytes(tmp / "in.wav", c.file));
    WavReader reader;
    const Failure opened = reader.Open(tmp / "in.wav");
    EXPECT_EQ(opened.kind, why.kind) << opened.Describe();
    // Both ways of reading must give the same words; only the reader knows a path, which is
    // checked on its own.
    EXPECT_EQ(opened.detail, why.detail);
    EXPECT_EQ(opened.path, tmp / "in.wav");
  }
  // One reader serves both calls, so a failed Open must leave it fit for another. These faults
  // belong to the path and have no counterpart in ParseWav.
  WavReader reader;
  EXPECT_EQ(reader.Open(tmp.path()).kind, FailureKind::kNotRegularFile);
  EXPECT_EQ(reader.Open(tmp / "missing.wav").kind, FailureKind::kInputUnreadable);
}

}  // namespace
}  // namespace quenby::test
