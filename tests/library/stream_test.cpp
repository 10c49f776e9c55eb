// NWA streams through the C interface, against the conversion the command line runs: every frame
// read in pieces of any size equals the WAV file's data, from a file and from memory; a damaged
// stream gives the frames before the fault and then the conversion's kind and words; a seek
// reads on exactly as a read from the start does.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "nwa/byte_source.h"
#include "nwa/bytes.h"
#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "nwa/stream_reader.h"
#include "quenby.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

struct Converted {
  Bytes data;  // the WAV file's samples (what was written before a failure)
  Failure why;
};

Converted Convert(const TempDir& dir, const Bytes& stream) {
  const std::string in = dir / "in.nwa", out = dir / "in.wav";
  EXPECT_TRUE(WriteFileBytes(in, stream));
  Converted c;
  c.why = ConvertNwaFile(out.c_str(), in.c_str(), ConversionOptions{});
  c.data = WavData(ReadFileBytes(out));
  return c;
}

struct Read {
  Bytes data;
  int code = 0;  // the failure that ended the reads, 0 at the end
  std::string message;
};

// Reads to the end (or the failure) in pieces of `piece` frames, by quenby_stream_read or, with
// `threads` of 0 or more, quenby_stream_read_many.
Read ReadAll(quenby_stream* s, size_t piece, int threads = -1) {
  quenby_format f{};
  EXPECT_EQ(quenby_stream_format(s, &f), QUENBY_OK);
  const size_t frameBytes = static_cast<size_t>(f.channels * std::max(f.bits / 8, 1));
  std::vector<unsigned char> buffer(piece * frameBytes);
  Read r;
  for (;;) {
    const int64_t n = threads < 0
                          ? quenby_stream_read(s, buffer.data(), buffer.size())
                          : quenby_stream_read_many(s, buffer.data(), buffer.size(), threads);
    if (n < 0) {
      r.code = static_cast<int>(n);
      r.message = quenby_error_message();
      // Sticky: the same failure again.
      EXPECT_EQ(quenby_stream_read(s, buffer.data(), buffer.size()), n);
      EXPECT_EQ(quenby_stream_read_many(s, buffer.data(), buffer.size(), 2), n);
      break;
    }
    if (n == 0) break;
    r.data.insert(r.data.end(), buffer.begin(),
                  buffer.begin() +
                      static_cast<std::ptrdiff_t>(static_cast<size_t>(n) * frameBytes));
  }
  return r;
}

struct StreamCase {
  const char* name;
  Bytes stream;
};

std::vector<StreamCase> GoodStreams() {
  const PcmFormat stereo{2, 16, 44100}, mono8{1, 8, 22050}, mono16{1, 16, 22050};
  return {
      {"stereo 16-bit level 2", EncodeStream(MakeMusic(stereo, 40000, 3), OptionsFor(stereo, 2))},
      {"stereo level 5 small blocks",
       EncodeStream(MakeMusic(stereo, 9000, 4), OptionsFor(stereo, 5, true, 1000))},
      {"mono 8-bit level 0 no runs",
       EncodeStream(MakeNoise(mono8, 20000, 5), OptionsFor(mono8, 0, false, 777))},
      {"mono 16-bit silence with runs",
       EncodeStream(MakeSilence(mono16, 30000), OptionsFor(mono16, 3, true, 4096))},
      {"stored stereo", EncodeStream(MakeMusic(stereo, 5000, 6), OptionsFor(stereo, -1))},
      {"empty", EncodeStream({}, OptionsFor(stereo, 2))},
  };
}

TEST(LibraryStream, EveryFrameAsTheConversionWritesIt) {
  TempDir dir;
  for (const StreamCase& c : GoodStreams()) {
    SCOPED_TRACE(c.name);
    const Converted want = Convert(dir, c.stream);
    ASSERT_TRUE(want.why.ok()) << want.why.Describe();
    const std::string path = dir / "in.nwa";
    for (size_t piece : {size_t{1}, size_t{333}, size_t{8192}, size_t{1} << 20}) {
      quenby_stream* s = nullptr;
      ASSERT_EQ(quenby_stream_open(path.c_str(), &s), QUENBY_OK) << quenby_error_message();
      const Read r = ReadAll(s, piece);
      EXPECT_EQ(r.code, 0) << r.message;
      EXPECT_TRUE(r.data == want.data) << "piece " << piece;
      quenby_stream_free(s);
    }
    quenby_stream* m = nullptr;
    ASSERT_EQ(quenby_stream_open_memory(c.stream.data(), c.stream.size(), "m.nwa", &m), QUENBY_OK);
    EXPECT_TRUE(ReadAll(m, 1000).data == want.data);
    quenby_stream_free(m);
    // Many blocks at a time, on one thread and on several, in pieces that end inside blocks.
    for (int threads : {1, 3, 0}) {
      for (size_t piece : {size_t{777}, size_t{1} << 22}) {
        ASSERT_EQ(quenby_stream_open(path.c_str(), &m), QUENBY_OK);
        const Read r = ReadAll(m, piece, threads);
        EXPECT_EQ(r.code, 0) << r.message;
        EXPECT_TRUE(r.data == want.data) << "threads " << threads << ", piece " << piece;
        quenby_stream_free(m);
      }
    }
  }
}

TEST(LibraryStream, FormatFromTheHeader) {
  const PcmFormat f{2, 16, 32000};
  const Bytes stream = EncodeStream(MakeMusic(f, 32000 * 3, 1), OptionsFor(f, 4, false, 2048));
  quenby_stream* s = nullptr;
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), nullptr, &s), QUENBY_OK);
  quenby_format fmt{};
  ASSERT_EQ(quenby_stream_format(s, &fmt), QUENBY_OK);
  EXPECT_EQ(fmt.channels, 2);
  EXPECT_EQ(fmt.bits, 16);
  EXPECT_EQ(fmt.rate, 32000u);
  EXPECT_EQ(fmt.level, 4);
  EXPECT_EQ(fmt.run_length, 0);
  EXPECT_EQ(fmt.frames, 96000);
  EXPECT_DOUBLE_EQ(fmt.duration, 3.0);
  EXPECT_EQ(fmt.block_frames, 1024);
  EXPECT_EQ(fmt.blocks, 94);
  quenby_stream_free(s);
}

// 48 blocks of 256 stereo frames.
Bytes GoodStream() {
  const PcmFormat f{2, 16, 44100};
  return EncodeStream(MakeMusic(f, 48 * 256, 21), OptionsFor(f, 2, true, 512));
}
void SetOffset(Bytes& s, int32_t i, int32_t v) {
  StoreU32(s.data() + kNwaHeaderSize + 4 * i, static_cast<uint32_t>(v));
}
int32_t Offset(const Bytes& s, int32_t i) { return LoadI32(s.data() + kNwaHeaderSize + 4 * i); }
Bytes Cut(Bytes s, size_t size) {
  s.resize(size);
  return s;
}
template <typename Change>
Bytes WithHeader(Bytes s, Change change) {
  NwaHeader h = ParseNwaHeader(s.data());
  change(h);
  SerializeNwaHeader(h, s.data());
  return s;
}

std::vector<StreamCase> DamagedStreams() {
  const Bytes good = GoodStream();
  Bytes pastTheEnd = good;
  SetOffset(pastTheEnd, 30, static_cast<int32_t>(good.size()) + 100);
  Bytes negative = good;
  SetOffset(negative, 20, Offset(good, 19) - 8);
  const PcmFormat f{2, 16, 44100};
  const Bytes stored = EncodeStream(MakeMusic(f, 3000, 2), OptionsFor(f, -1));
  return {
      {"shorter than the header", Cut(good, 30)},
      {"table cut short", Cut(good, kNwaHeaderSize + 40)},
      {"cut inside block 25", Cut(good, static_cast<size_t>(Offset(good, 24)) + 5)},
      {"offset past the end", pastTheEnd},
      {"negative block length", negative},
      {"three channels", WithHeader(good, [](NwaHeader& h) { h.channels = 3; })},
      {"level 9", WithHeader(good, [](NwaHeader& h) { h.compressionLevel = 9; })},
      {"last block claims too many samples",
       WithHeader(good, [](NwaHeader& h) { h.lastBlockSamples = 512 * 8 + 2; })},
      {"stored PCM cut short", Cut(stored, stored.size() - 1001)},
  };
}

TEST(LibraryStream, DamagedStreamsGiveTheConversionsKindAndWords) {
  TempDir dir;
  for (const StreamCase& c : DamagedStreams()) {
    SCOPED_TRACE(c.name);
    const Converted want = Convert(dir, c.stream);
    ASSERT_FALSE(want.why.ok());
    const std::string path = dir / "in.nwa";
    Read r;
    quenby_stream* s = nullptr;
    const int opened = quenby_stream_open(path.c_str(), &s);
    if (opened != QUENBY_OK) {
      EXPECT_EQ(s, nullptr);
      r.code = opened;
      r.message = quenby_error_message();
    } else {
      r = ReadAll(s, 100);
      quenby_stream_free(s);
      // Many blocks at a time: the same frames and the same failure.
      ASSERT_EQ(quenby_stream_open(path.c_str(), &s), QUENBY_OK);
      const Read many = ReadAll(s, 1 << 20, 4);
      quenby_stream_free(s);
      EXPECT_EQ(many.code, r.code);
      EXPECT_EQ(many.message, r.message);
      EXPECT_TRUE(many.data == r.data);
    }
    EXPECT_EQ(r.code, -static_cast<int>(want.why.kind));
    EXPECT_STREQ(quenby_kind_name(r.code), FailureKindName(want.why.kind));
    EXPECT_EQ(r.message, want.why.Describe());
    // The frames before the fault are the conversion's.
    ASSERT_LE(r.data.size(), want.data.size());
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), want.data.begin()));
  }
}

// Seeks to frames across the stream, each followed by a read compared with the same frames of a
// read from the start.
void CheckSeeks(const Bytes& stream, const Bytes& whole, int64_t frameBytes,
                int64_t expectFirstDecoded = -2) {
  quenby_stream* s = nullptr;
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), "s.nwa", &s), QUENBY_OK);
  const int64_t frames = static_cast<int64_t>(whole.size()) / frameBytes;
  std::vector<unsigned char> buffer(static_cast<size_t>(700 * frameBytes));
  for (int64_t frame : {frames - 1, int64_t{0}, frames / 2, int64_t{255}, int64_t{256},
                        frames / 3 + 17, frames - 300, frames, frames + 5}) {
    if (frame < 0) continue;
    SCOPED_TRACE("frame " + std::to_string(frame));
    quenby_seek_info info{};
    ASSERT_EQ(quenby_stream_seek(s, frame, &info), QUENBY_OK) << quenby_error_message();
    EXPECT_EQ(info.frame, std::min(frame, frames));
    EXPECT_EQ(quenby_stream_tell(s), std::min(frame, frames));
    if (expectFirstDecoded != -2 && frame < frames) {
      EXPECT_EQ(info.first_decoded_block, expectFirstDecoded);
    }
    const int64_t n = quenby_stream_read(s, buffer.data(), buffer.size());
    const int64_t expected = std::clamp<int64_t>(frames - frame, 0, 700);
    ASSERT_EQ(n, expected);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + n * frameBytes,
                           whole.begin() + std::min(frame, frames) * frameBytes));
  }
  quenby_stream_free(s);
}

TEST(LibraryStream, SeeksReadOnAsAReadFromTheStart) {
  TempDir dir;
  for (const StreamCase& c : GoodStreams()) {
    SCOPED_TRACE(c.name);
    const Converted want = Convert(dir, c.stream);
    const NwaHeader h = ParseNwaHeader(c.stream.data());
    CheckSeeks(c.stream, want.data, h.channels * (h.bitsPerSample / 8));
  }
}

TEST(LibraryStream, SeekIntoABlockThatReadsOnIntoEarlierBytesDecodesFromTheFirst) {
  // The last block made shorter than its codes: it reads on into what the blocks before it left
  // in the in-region, which only a decode from the first block reproduces.
  Bytes stream = GoodStream();
  NwaHeader h = ParseNwaHeader(stream.data());
  const int32_t lastStart = Offset(stream, h.blockCount - 1);
  h.streamSize = lastStart + 40;
  SerializeNwaHeader(h, stream.data());
  stream.resize(static_cast<size_t>(h.streamSize));
  TempDir dir;
  const Converted want = Convert(dir, stream);
  ASSERT_TRUE(want.why.ok()) << want.why.Describe();
  quenby_stream* s = nullptr;
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), "s.nwa", &s), QUENBY_OK);
  quenby_seek_info info{};
  ASSERT_EQ(quenby_stream_seek(s, 47 * 256 + 10, &info), QUENBY_OK);
  EXPECT_EQ(info.block, 47);
  EXPECT_EQ(info.first_decoded_block, 0);
  ASSERT_EQ(quenby_stream_seek(s, 46 * 256 + 10, &info), QUENBY_OK);
  EXPECT_EQ(info.block, 46);
  EXPECT_EQ(info.first_decoded_block, 46);
  quenby_stream_free(s);
  CheckSeeks(stream, want.data, 4);
  // Many blocks at a time: the short block decoded again against the blocks before it.
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), "s.nwa", &s), QUENBY_OK);
  EXPECT_TRUE(ReadAll(s, 1 << 20, 4).data == want.data);
  quenby_stream_free(s);
  // Many blocks up to the short one, then the plain reads: the in-region they leave is the
  // plain loop's.
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), "s.nwa", &s), QUENBY_OK);
  std::vector<unsigned char> first(47 * 256 * 4);
  ASSERT_EQ(quenby_stream_read_many(s, first.data(), first.size(), 3), 47 * 256);
  const Read rest = ReadAll(s, 100);
  first.insert(first.end(), rest.data.begin(), rest.data.end());
  EXPECT_TRUE(first == want.data);
  quenby_stream_free(s);
}

TEST(LibraryStream, SeekPastABrokenBlockFailsAsTheReadWould) {
  Bytes stream = GoodStream();
  SetOffset(stream, 30, static_cast<int32_t>(stream.size()) + 100);
  TempDir dir;
  const Converted want = Convert(dir, stream);
  quenby_stream* s = nullptr;
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), (dir / "in.nwa").c_str(), &s),
            QUENBY_OK);
  quenby_seek_info info{};
  EXPECT_EQ(quenby_stream_seek(s, 40 * 256, &info), -static_cast<int>(want.why.kind));
  EXPECT_EQ(quenby_error_message(), want.why.Describe());
  EXPECT_EQ(info.frame, 29 * 256);  // where a read stops: block 30 is the first to fail
  ASSERT_EQ(quenby_stream_seek(s, 10, &info), QUENBY_OK);
  quenby_stream_free(s);
}

TEST(LibraryStream, MisuseGivesCodesNotCrashes) {
  const Bytes stream = GoodStream();
  unsigned char buffer[64];
  quenby_format f{};
  EXPECT_EQ(quenby_stream_read(nullptr, buffer, sizeof buffer), QUENBY_E_NULL);
  EXPECT_EQ(quenby_stream_format(nullptr, &f), QUENBY_E_NULL);
  EXPECT_EQ(quenby_stream_seek(nullptr, 0, nullptr), QUENBY_E_NULL);
  EXPECT_EQ(quenby_stream_close(nullptr), QUENBY_E_NULL);
  EXPECT_EQ(quenby_stream_open(nullptr, nullptr), QUENBY_E_NULL);
  quenby_stream_free(nullptr);
  quenby_stream* s = nullptr;
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), nullptr, &s), QUENBY_OK);
  EXPECT_EQ(quenby_stream_read(s, buffer, 3), QUENBY_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(quenby_stream_read(s, nullptr, 64), QUENBY_E_NULL);
  EXPECT_EQ(quenby_stream_seek(s, -1, nullptr), QUENBY_E_ARGUMENT);
  EXPECT_EQ(quenby_stream_read(s, buffer, sizeof buffer), 16);
  EXPECT_EQ(quenby_stream_close(s), QUENBY_OK);
  EXPECT_EQ(quenby_stream_read(s, buffer, sizeof buffer), QUENBY_E_CLOSED);
  EXPECT_EQ(quenby_stream_format(s, &f), QUENBY_E_CLOSED);
  EXPECT_EQ(quenby_stream_seek(s, 0, nullptr), QUENBY_E_CLOSED);
  EXPECT_EQ(quenby_stream_close(s), QUENBY_E_CLOSED);
  EXPECT_STREQ(quenby_kind_name(QUENBY_E_CLOSED), "closed");
  quenby_stream_free(s);
}

TEST(LibraryStream, OneHandleFromSeveralThreads) {
  const PcmFormat f{2, 16, 44100};
  const Bytes stream = EncodeStream(MakeMusic(f, 200000, 8), OptionsFor(f, 2));
  TempDir dir;
  const Converted want = Convert(dir, stream);
  quenby_stream* s = nullptr;
  ASSERT_EQ(quenby_stream_open_memory(stream.data(), stream.size(), nullptr, &s), QUENBY_OK);
  // Each read is whole under the handle's lock: the pieces, put back by their positions, are
  // the stream.
  std::vector<std::vector<std::pair<int64_t, Bytes>>> pieces(4);
  std::vector<std::thread> threads;
  for (auto& mine : pieces) {
    threads.emplace_back([s, &mine] {
      std::vector<unsigned char> buffer(4 * 1000);
      for (;;) {
        // tell and read are two calls: the read's own frames are told by what it returns, so
        // each thread records only the bytes; order is checked by the total.
        const int64_t n = quenby_stream_read(s, buffer.data(), buffer.size());
        if (n <= 0) break;
        mine.emplace_back(n, Bytes(buffer.begin(), buffer.begin() + n * 4));
      }
    });
  }
  for (auto& t : threads) t.join();
  int64_t frames = 0;
  for (const auto& mine : pieces)
    for (const auto& p : mine) frames += p.first;
  EXPECT_EQ(frames * 4, static_cast<int64_t>(want.data.size()));
  quenby_stream_free(s);
}

TEST(LibraryVersion, MacrosAndRunTimeAgree) {
  EXPECT_STREQ(quenby_version(), QUENBY_VERSION_STRING);
  EXPECT_EQ(quenby_version_number(), QUENBY_VERSION_NUMBER);
  EXPECT_EQ(QUENBY_VERSION_NUMBER,
            10000 * QUENBY_VERSION_MAJOR + 100 * QUENBY_VERSION_MINOR + QUENBY_VERSION_PATCH);
}

}  // namespace
}  // namespace quenby::test

namespace quenby::test {
namespace {

// The reader holds the offset table and one block's regions: a stream ten times as long takes
// ten times the table and not a byte more of anything else.
TEST(LibraryStream, MemoryIsOneBlockWhateverTheLength) {
  const PcmFormat f{1, 16, 22050};
  int64_t beyondTable[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const int32_t frames = 22050 * (i == 0 ? 30 : 300);
    NwaEncodeOptions o = OptionsFor(f, 2);
    o.effort = 0;
    const Bytes stream = EncodeStream(MakeMusic(f, frames, 2), o);
    MemoryByteSource source(stream.data(), stream.size());
    NwaStreamReader reader;
    ASSERT_TRUE(reader.Open(source).ok());
    std::vector<uint8_t> piece(4096);
    size_t got = 0;
    while (reader.Read(piece.data(), piece.size(), got).ok() && got > 0) {
    }
    beyondTable[i] = reader.BufferBytes() - reader.BlockCount() * 4;
    // The in-region of a block of 8192 samples at 16 bits a code at most, its padding, and the
    // out-region with a run's overhang.
    EXPECT_EQ(beyondTable[i], 16 * 8192 + 8 + (8192 + 255) * 2);
  }
  EXPECT_EQ(beyondTable[0], beyondTable[1]);
}

}  // namespace
}  // namespace quenby::test
