// The stream encoder, which reads PCM and writes the stream piece by piece: its streams are byte
// for byte those the encoder made when it held the whole PCM and the whole stream in memory
// (their digests, taken from that encoder, are below), it never asks for more than a block of
// PCM at once, rewrites nothing but its header and offset table, and hands back the failures of
// its source and its sink as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "nwa/encoder.h"
#include "nwa/nwa_header.h"
#include "nwa/stream_encoder.h"
#include "tests/support/nwa_fixtures.h"

namespace quenby::test {
namespace {

// BEGIN signal (integer arithmetic only, so every platform makes the same bytes)
// A triangle of a period that changes every 3000 frames, the channels apart, a little noise;
// 700 frames of one value every 4000 (runs), and a jump across the whole range every 997
// (escapes).
Bytes IntegerSignal(int channels, int bits, int32_t frames) {
  Bytes pcm;
  uint32_t rng = 12345;
  for (int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      rng = rng * 1664525u + 1013904223u;
      const int32_t period = 40 + 23 * ((i / 3000) % 7) + 11 * c;
      const int32_t phase = i % period;
      int32_t v = (phase < period / 2 ? phase : period - phase) * 52000 / period - 13000;
      v += static_cast<int32_t>(rng >> 24) - 128;
      if (i % 4000 < 700) v = 1000 * (c + 1);
      if (i % 997 == 0) v = c == 0 ? 32767 : -32768;
      if (v > 32767) v = 32767;
      if (v < -32768) v = -32768;
      if (bits == 16) {
        pcm.push_back(static_cast<unsigned char>(v & 0xFF));
        pcm.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
      } else {
        pcm.push_back(static_cast<unsigned char>((v >> 8) + 128));
      }
    }
  }
  return pcm;
}

uint64_t Fnv1a(const Bytes& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

struct GoldenCase {
  int channels;
  int bits;
  int level;
  bool runLength;
  int32_t frames;
  int32_t blockFrames;
};

// Every level, with and without run lengths, 8 and 16 bits, mono and stereo, an odd number of
// frames whose last block is short; then blocks that divide the frames exactly, one frame, no
// frames, and blocks of one frame, more of them than one piece of the offset table holds.
std::vector<GoldenCase> GoldenCases() {
  std::vector<GoldenCase> cases;
  for (int channels : {1, 2}) {
    for (int bits : {8, 16}) {
      for (int level = -1; level <= 5; ++level) {
        for (bool runLength : {true, false}) {
          if (level == -1 && !runLength) continue;
          cases.push_back({channels, bits, level, runLength, 20001, 8192});
        }
      }
    }
  }
  cases.push_back({2, 16, 2, true, 3 * 1000, 1000});
  cases.push_back({1, 16, 5, true, 24576, 0});
  cases.push_back({2, 8, 3, true, 1, 8192});
  cases.push_back({2, 16, 4, false, 0, 8192});
  cases.push_back({1, 8, 1, true, 20001, 1});
  cases.push_back({2, 16, 0, true, 17000, 1});
  return cases;
}

NwaEncodeOptions GoldenOptions(const GoldenCase& c) {
  NwaEncodeOptions o;
  o.channels = static_cast<int16_t>(c.channels);
  o.bitsPerSample = static_cast<int16_t>(c.bits);
  o.sampleRate = 22050;
  o.compressionLevel = c.level;
  o.useRunLength = c.runLength;
  o.blockSamples = c.blockFrames * c.channels;
  o.effort = 0;
  return o;
}
// END signal

// The size and FNV-1a digest of each stream of GoldenCases() at effort 0, in order, from the
// encoder that built the stream in memory.
struct Golden {
  size_t size;
  uint64_t digest;
};
const Golden kGolden[] = {
#include "tests/nwa/stream_encoder_golden.inc"
};

// PCM from memory, recording the largest piece asked for.
class RecordingSource : public NwaPcmSource {
 public:
  explicit RecordingSource(const Bytes& pcm, size_t failAt = SIZE_MAX)
      : m_pcm(pcm), m_failAt(failAt) {}
  Failure Read(uint8_t* data, size_t size) override {
    if (m_next + size > m_pcm.size()) {
      ADD_FAILURE() << "asked for more PCM than there is";
      return MakeFailure(FailureKind::kInputUnreadable, "pcm", "past the end");
    }
    if (m_next + size > m_failAt) {
      return MakeFailure(FailureKind::kInputUnreadable, "in.wav", "cannot read", 5);
    }
    std::copy(m_pcm.begin() + static_cast<long>(m_next),
              m_pcm.begin() + static_cast<long>(m_next + size), data);
    m_next += size;
    largest = std::max(largest, size);
    return {};
  }
  size_t largest = 0;

 private:
  const Bytes& m_pcm;
  size_t m_failAt;
  size_t m_next = 0;
};

// A stream in memory, recording where it was written over; it fails once `room` bytes are
// written.
class RecordingSink : public NwaStreamSink {
 public:
  explicit RecordingSink(size_t room = SIZE_MAX) : m_room(room) {}
  Failure Write(const uint8_t* data, size_t size) override {
    if (stream.size() + size > m_room) {
      return MakeFailure(FailureKind::kOutputWrite, "out.nwa", "cannot write", 28);
    }
    stream.insert(stream.end(), data, data + size);
    return {};
  }
  Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    EXPECT_LE(offset + size, stream.size()) << "written over bytes that were never written";
    rewrittenEnd = std::max<uint64_t>(rewrittenEnd, offset + size);
    std::copy(data, data + size, stream.begin() + static_cast<long>(offset));
    return {};
  }
  Bytes stream;
  uint64_t rewrittenEnd = 0;

 private:
  size_t m_room;
};

TEST(NwaStreamEncoder, StreamsAreByteForByteThoseOfTheWholeStreamEncoder) {
  const std::vector<GoldenCase> cases = GoldenCases();
  ASSERT_EQ(cases.size(), sizeof kGolden / sizeof kGolden[0]);
  for (size_t i = 0; i < cases.size(); ++i) {
    const GoldenCase& c = cases[i];
    SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.bits) + " bit, level " +
                 std::to_string(c.level) + (c.runLength ? ", runs" : ", no runs") + ", " +
                 std::to_string(c.frames) + " frames in blocks of " +
                 std::to_string(c.blockFrames));
    const Bytes pcm = IntegerSignal(c.channels, c.bits, c.frames);
    const NwaEncodeOptions options = GoldenOptions(c);
    RecordingSource source(pcm);
    RecordingSink sink;
    const Failure why = EncodeNwaStream(options, pcm.size(), source, sink);
    ASSERT_FALSE(why) << why.Describe();
    EXPECT_EQ(sink.stream.size(), kGolden[i].size);
    EXPECT_EQ(Fnv1a(sink.stream), kGolden[i].digest);
    // The in-memory entry point is the same encoder.
    EXPECT_EQ(EncodeStream(pcm, options), sink.stream);

    // Never more than one block of PCM at once (at level -1, one piece of the copy), and nothing
    // written over but the header and the table.
    const int64_t frameBytes = c.channels * c.bits / 8;
    const int64_t blockFrames = c.blockFrames == 0 ? kNwaDefaultBlockFrames : c.blockFrames;
    if (c.level >= 0) {
      EXPECT_LE(source.largest, static_cast<size_t>(blockFrames * frameBytes));
      const int64_t blocks = (c.frames + blockFrames - 1) / blockFrames;
      EXPECT_EQ(sink.rewrittenEnd, static_cast<uint64_t>(kNwaHeaderSize + 4 * blocks));
    } else {
      EXPECT_LE(source.largest, size_t{256} << 10);
      EXPECT_EQ(sink.rewrittenEnd, 0u);
    }
  }
}

// Prints the digests of GoldenCases(), for the file above; run on purpose only.
TEST(NwaStreamEncoder, DISABLED_PrintGoldenDigests) {
  for (const GoldenCase& c : GoldenCases()) {
    const Bytes stream =
        EncodeStream(IntegerSignal(c.channels, c.bits, c.frames), GoldenOptions(c));
    std::printf("    {%zu, 0x%016llxull},\n", stream.size(),
                static_cast<unsigned long long>(Fnv1a(stream)));
  }
}

TEST(NwaStreamEncoder, HandsBackTheFailuresOfItsSourceAndSink) {
  const Bytes pcm = IntegerSignal(2, 16, 30000);
  for (int level : {-1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    NwaEncodeOptions options = OptionsFor({2, 16, 44100}, level);
    {
      RecordingSource source(pcm, pcm.size() / 2);
      RecordingSink sink;
      const Failure why = EncodeNwaStream(options, pcm.size(), source, sink);
      EXPECT_EQ(why.kind, FailureKind::kInputUnreadable);
      EXPECT_EQ(why.path, "in.wav");
      EXPECT_EQ(why.systemError, 5);
    }
    {
      RecordingSource source(pcm);
      RecordingSink sink(pcm.size() / 4);
      const Failure why = EncodeNwaStream(options, pcm.size(), source, sink);
      EXPECT_EQ(why.kind, FailureKind::kOutputWrite);
      EXPECT_EQ(why.path, "out.nwa");
      EXPECT_EQ(why.systemError, 28);
    }
  }
}

TEST(NwaStreamEncoder, RefusesWhatTheHeaderCannotHoldBeforeReadingASample) {
  struct Case {
    const char* name;
    NwaEncodeOptions options;
    uint64_t pcmBytes;
    FailureKind kind;
  };
  const uint64_t maxInt = std::numeric_limits<int32_t>::max();
  NwaEncodeOptions stored = OptionsFor({2, 16, 44100}, -1);
  NwaEncodeOptions compressed = OptionsFor({1, 8, 22050}, 3);
  NwaEncodeOptions tinyBlocks = OptionsFor({1, 8, 22050}, 3, true, 1);
  NwaEncodeOptions threeChannels = compressed;
  threeChannels.channels = 3;
  const std::vector<Case> cases = {
      {"stored PCM beyond the stream's 32-bit size", stored, maxInt - kNwaHeaderSize + 1,
       FailureKind::kTooLarge},
      {"compressed PCM beyond the header's 32-bit size", compressed, maxInt + 1,
       FailureKind::kTooLarge},
      {"4 GiB of PCM", compressed, uint64_t{1} << 32, FailureKind::kTooLarge},
      {"an offset table larger than a stream", tinyBlocks, maxInt / 4 + 1, FailureKind::kTooLarge},
      {"half a frame", stored, 6, FailureKind::kUnsupported},
      {"three channels", threeChannels, 6, FailureKind::kUnsupported},
  };
  const Bytes none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSource source(none);  // any read fails the test
    RecordingSink sink;
    const Failure why = EncodeNwaStream(c.options, c.pcmBytes, source, sink);
    EXPECT_EQ(why.kind, c.kind) << why.Describe();
    EXPECT_FALSE(why.detail.empty());
    EXPECT_TRUE(sink.stream.empty());
  }
}

}  // namespace
}  // namespace quenby::test
