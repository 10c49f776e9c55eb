// What the encoder promises beyond the nearest codes: effort 0 joins repeats into runs wherever
// the nearest code is a repeat; each effort is no larger and no worse than the one below, block by
// block; and a stream made to a size or quality target meets it, or is refused with the nearest
// figure, and decodes (by our decoder and by the tests' own reference decoder) to what the
// encoder measured.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/reference_decoder.h"
#include "bench/speech.h"
#include "nwa/bytes.h"
#include "nwa/convert.h"
#include "nwa/encoder.h"
#include "nwa/encoder_target.h"
#include "nwa/nwa_header.h"
#include "nwa/signal_quality.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

struct Encoded {
  Bytes stream;
  Bytes reconstruction;
};

Encoded Encode(const Bytes& pcm, const NwaEncodeOptions& options) {
  Encoded e;
  EXPECT_TRUE(EncodeNwa(pcm.data(), pcm.size(), options, e.stream, &e.reconstruction));
  return e;
}

NwaEncodeOptions Options(const PcmFormat& f, int32_t level, int32_t blockFrames, int32_t effort) {
  NwaEncodeOptions o;
  o.channels = static_cast<int16_t>(f.channels);
  o.bitsPerSample = static_cast<int16_t>(f.bitsPerSample);
  o.sampleRate = f.sampleRate;
  o.compressionLevel = level;
  o.useRunLength = true;
  o.blockSamples = blockFrames * f.channels;
  o.effort = effort;
  return o;
}

// The stream decoded block by block with the tests' own reference decoder.
Bytes ReferenceDecode(const Bytes& stream) {
  const NwaHeader h = ParseNwaHeader(stream.data());
  const size_t width = static_cast<size_t>(h.bitsPerSample / 8);
  Bytes pcm;
  std::vector<uint8_t> out((static_cast<size_t>(h.blockSamples) + 256) * width);
  for (int32_t b = 0; b < h.blockCount; ++b) {
    const uint32_t from = LoadU32(stream.data() + kNwaHeaderSize + 4 * b);
    const uint32_t to = b + 1 < h.blockCount ? LoadU32(stream.data() + kNwaHeaderSize + 4 * (b + 1))
                                             : static_cast<uint32_t>(h.streamSize);
    const int32_t n = b + 1 < h.blockCount ? h.blockSamples : h.lastBlockSamples;
    if (h.bitsPerSample == 8) {
      ReferenceDecodeNwaBlock8(out.data(), stream.data() + from, to - from, h, n);
    } else {
      ReferenceDecodeNwaBlock16(out.data(), stream.data() + from, to - from, h, n);
    }
    pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n * width));
  }
  return pcm;
}

// The WAV data our converter makes of the stream, as a user's file would be converted.
Bytes Convert(const Bytes& stream) {
  TempDir dir;
  const std::string in = dir / "s.nwa", out = dir / "s.wav";
  if (!WriteFileBytes(in, stream)) return {1};
  if (!ConvertNwaToWav(out.c_str(), in.c_str())) return {2};
  return WavData(ReadFileBytes(out));
}

// Bytes of each block (from the offset table) and squared error of each block.
struct BlockTally {
  std::vector<int64_t> bytes;
  std::vector<double> error;
};
BlockTally TallyBlocks(const Bytes& stream, const Bytes& pcm, const Bytes& decoded) {
  const NwaHeader h = ParseNwaHeader(stream.data());
  const size_t width = static_cast<size_t>(h.bitsPerSample / 8);
  BlockTally t;
  for (int32_t b = 0; b < h.blockCount; ++b) {
    const uint32_t from = LoadU32(stream.data() + kNwaHeaderSize + 4 * b);
    const uint32_t to = b + 1 < h.blockCount ? LoadU32(stream.data() + kNwaHeaderSize + 4 * (b + 1))
                                             : static_cast<uint32_t>(h.streamSize);
    t.bytes.push_back(to - from);
    const size_t first = static_cast<size_t>(b) * static_cast<size_t>(h.blockSamples);
    const size_t n =
        static_cast<size_t>(b + 1 < h.blockCount ? h.blockSamples : h.lastBlockSamples);
    double e = 0;
    for (size_t k = first; k < first + n; ++k) {
      const double x = width == 2 ? LoadI16(pcm.data() + 2 * k) : pcm[k];
      const double y = width == 2 ? LoadI16(decoded.data() + 2 * k) : decoded[k];
      e += (x - y) * (x - y);
    }
    t.error.push_back(e);
  }
  return t;
}

// A constant level with a little dither of +-2 around it: at every level the nearest code of
// nearly every sample is the repeat, though no sample equals the predictor.
Bytes Dithered(const PcmFormat& f, int32_t frames) {
  std::mt19937 random(3);
  Bytes pcm;
  for (int32_t i = 0; i < frames * f.channels; ++i) {
    const int v = (f.bitsPerSample == 16 ? 1000 : 128) + static_cast<int>(random() % 5) - 2;
    if (f.bitsPerSample == 16) {
      pcm.push_back(static_cast<uint8_t>(v));
      pcm.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      pcm.push_back(static_cast<uint8_t>(v));
    }
  }
  return pcm;
}

TEST(EncodeNwaLadder, EffortZeroRunsWhereverTheNearestCodeIsARepeat) {
  // Without runs every repeat is a 3-bit code; with them, effort 0 must join the repeats it
  // chooses into runs (14 bits for up to 256 samples), giving the very same samples.
  for (const PcmFormat& f :
       {PcmFormat{1, 16, 22050}, PcmFormat{2, 16, 44100}, PcmFormat{2, 8, 22050}}) {
    // Levels whose finest step (8, 32, 64) is more than twice the dither.
    for (int32_t level : {0, 2, 3}) {
      SCOPED_TRACE("channels " + std::to_string(f.channels) + " bits " +
                   std::to_string(f.bitsPerSample) + " level " + std::to_string(level));
      const Bytes pcm = Dithered(f, 4000);
      NwaEncodeOptions o = Options(f, level, 1000, 0);
      const Encoded runs = Encode(pcm, o);
      o.useRunLength = false;
      const Encoded single = Encode(pcm, o);
      EXPECT_EQ(runs.reconstruction, single.reconstruction);
      EXPECT_EQ(Convert(runs.stream), runs.reconstruction);
      // The initial values and the first samples aside, the runs take a fraction of the codes.
      EXPECT_LT(runs.stream.size() * 4, single.stream.size());
      // The search keeps its promise against this effort 0, block by block.
      o.useRunLength = true;
      o.effort = kNwaDefaultEffort;
      const Encoded searched = Encode(pcm, o);
      const BlockTally a = TallyBlocks(runs.stream, pcm, runs.reconstruction);
      const BlockTally b = TallyBlocks(searched.stream, pcm, searched.reconstruction);
      ASSERT_EQ(a.bytes.size(), b.bytes.size());
      for (size_t i = 0; i < a.bytes.size(); ++i) {
        EXPECT_LE(b.bytes[i], a.bytes[i]) << "block " << i;
        EXPECT_LE(b.error[i], a.error[i]) << "block " << i;
      }
    }
  }
}

TEST(EncodeNwaLadder, EveryEffortIsNoLargerAndNoWorseThanTheOneBelowBlockByBlock) {
  // Speech (with pauses), music and 8-bit noise at a coarse, a middle and a fine level; blocks
  // short enough that each effort meets many of them.
  struct Signal {
    const char* name;
    PcmFormat format;
    Bytes pcm;
  };
  const Signal signals[] = {
      {"speech", {1, 16, 22050}, bench::MakeSpeech(1, 16, 22050, 6000, 5)},
      {"music", {2, 16, 44100}, MakeMusic({2, 16, 44100}, 3000)},
      {"noise8", {2, 8, 22050}, MakeNoise({2, 8, 22050}, 3000)},
  };
  for (const Signal& s : signals) {
    for (int32_t level : {3, 2, 5}) {
      BlockTally below;
      for (int32_t effort = 0; effort <= kNwaMaxEffort; ++effort) {
        SCOPED_TRACE(std::string(s.name) + " level " + std::to_string(level) + " effort " +
                     std::to_string(effort));
        const Encoded e = Encode(s.pcm, Options(s.format, level, 500, effort));
        ASSERT_EQ(ReferenceDecode(e.stream), e.reconstruction);
        const BlockTally t = TallyBlocks(e.stream, s.pcm, e.reconstruction);
        if (effort > 0) {
          ASSERT_EQ(t.bytes.size(), below.bytes.size());
          for (size_t i = 0; i < t.bytes.size(); ++i) {
            EXPECT_LE(t.bytes[i], below.bytes[i]) << "block " << i;
            EXPECT_LE(t.error[i], below.error[i]) << "block " << i;
          }
        }
        below = t;
      }
    }
  }
}

struct TargetCase {
  const char* name;
  PcmFormat format;
  int32_t frames;
};

Bytes SignalFor(const TargetCase& c) {
  return c.format.channels == 1
             ? bench::MakeSpeech(1, c.format.bitsPerSample, c.format.sampleRate, c.frames, 9)
             : MakeMusic(c.format, c.frames);
}

// The stream decodes, by our converter and by the reference decoder, to samples whose quality
// is what the encoder reported.
void ExpectDecodesToReported(const Bytes& pcm, const Bytes& stream, const NwaTargetResult& r,
                             const PcmFormat& f) {
  const Bytes decoded = Convert(stream);
  ASSERT_EQ(decoded, ReferenceDecode(stream));
  ASSERT_EQ(decoded.size(), pcm.size());
  const SignalQuality q = MeasureQuality(pcm.data(), decoded.data(), pcm.size(), f.bitsPerSample,
                                         f.channels, f.sampleRate);
  EXPECT_DOUBLE_EQ(q.snr, r.quality.snr);
  EXPECT_DOUBLE_EQ(q.segmentalSnr, r.quality.segmentalSnr);
  EXPECT_EQ(static_cast<int64_t>(stream.size()), r.bytes);
  EXPECT_EQ(ParseNwaHeader(stream.data()).compressionLevel, r.level);
}

const TargetCase kTargetCases[] = {
    {"speech 16-bit mono", {1, 16, 22050}, 40000},
    {"music 16-bit stereo", {2, 16, 44100}, 30000},
    {"speech 8-bit mono", {1, 8, 22050}, 30000},
};

TEST(EncodeNwaTarget, SizeTargetsAreMetOrRefused) {
  for (const TargetCase& c : kTargetCases) {
    const Bytes pcm = SignalFor(c);
    const NwaEncodeOptions o = Options(c.format, 2, 8192, kNwaDefaultEffort);
    const int64_t level2 = static_cast<int64_t>(Encode(pcm, o).stream.size());
    for (double share : {0.5, 1.0, 1.5}) {
      SCOPED_TRACE(std::string(c.name) + " share " + std::to_string(share));
      NwaTarget target;
      target.kind = NwaTarget::Kind::kSize;
      target.bytes = static_cast<int64_t>(static_cast<double>(level2) * share);
      Bytes stream;
      NwaTargetResult r;
      ASSERT_FALSE(EncodeNwaToTarget(pcm.data(), pcm.size(), o, target, stream, r));
      EXPECT_LE(static_cast<int64_t>(stream.size()), target.bytes);
      ExpectDecodesToReported(pcm, stream, r, c.format);
    }
    // Below the fewest bytes any stream of these samples takes: refused, nothing made.
    NwaTarget tiny;
    tiny.kind = NwaTarget::Kind::kSize;
    tiny.bytes = 10;
    Bytes stream{1, 2, 3};
    NwaTargetResult r;
    const Failure why = EncodeNwaToTarget(pcm.data(), pcm.size(), o, tiny, stream, r);
    EXPECT_EQ(why.kind, FailureKind::kUnsupported);
    EXPECT_NE(why.detail.find(std::to_string(SmallestNwaStream(
                  static_cast<int64_t>(pcm.size()) / (c.format.bitsPerSample / 8), o))),
              std::string::npos)
        << why.detail;
    EXPECT_TRUE(stream.empty());
  }
}

TEST(EncodeNwaTarget, SilenceAndNothingMeetEveryTarget) {
  // No frame holds a signal: the samples come back exactly, whatever quality is asked for; and
  // a size at least the smallest stream is met.
  for (const PcmFormat& f : {PcmFormat{2, 16, 44100}, PcmFormat{1, 8, 22050}}) {
    for (int32_t frames : {0, 20000}) {
      SCOPED_TRACE(std::to_string(f.bitsPerSample) + "-bit, " + std::to_string(frames));
      const Bytes pcm = MakeSilence(f, frames);
      const NwaEncodeOptions o = Options(f, 2, 8192, kNwaDefaultEffort);
      NwaTarget quality;
      quality.kind = NwaTarget::Kind::kQuality;
      quality.quality = 60;
      NwaTarget size;
      size.kind = NwaTarget::Kind::kSize;
      size.bytes = SmallestNwaStream(static_cast<int64_t>(pcm.size()) / (f.bitsPerSample / 8), o);
      for (const NwaTarget& target : {quality, size}) {
        Bytes stream;
        NwaTargetResult r;
        ASSERT_FALSE(EncodeNwaToTarget(pcm.data(), pcm.size(), o, target, stream, r));
        EXPECT_EQ(Convert(stream), pcm);
        if (target.kind == NwaTarget::Kind::kSize) {
          EXPECT_LE(static_cast<int64_t>(stream.size()), target.bytes);
        }
      }
    }
  }
}

TEST(EncodeNwaTarget, QualityTargetsAreMetOrRefused) {
  for (const TargetCase& c : kTargetCases) {
    const Bytes pcm = SignalFor(c);
    NwaEncodeOptions o = Options(c.format, 2, 8192, kNwaDefaultEffort);
    // 8-bit samples carry little in their quiet frames: there the targets lie below what the
    // finest level reaches at price 0 (which depends on the signal, made with the system's own
    // mathematics library).
    NwaEncodeOptions finest = o;
    finest.compressionLevel = 5;
    finest.relativePrice = 0;
    const Encoded best = Encode(pcm, finest);
    const double reach =
        MeasureQuality(pcm.data(), best.reconstruction.data(), pcm.size(), c.format.bitsPerSample,
                       c.format.channels, c.format.sampleRate)
            .segmentalSnr;
    const std::vector<double> qualities = c.format.bitsPerSample == 8
                                              ? std::vector<double>{reach / 2, reach - 1}
                                              : std::vector<double>{15, 25, 35};
    for (double db : qualities) {
      SCOPED_TRACE(std::string(c.name) + " quality " + std::to_string(db));
      NwaTarget target;
      target.kind = NwaTarget::Kind::kQuality;
      target.quality = db;
      Bytes stream;
      NwaTargetResult r;
      ASSERT_FALSE(EncodeNwaToTarget(pcm.data(), pcm.size(), o, target, stream, r));
      EXPECT_GE(r.quality.segmentalSnr, db);
      ExpectDecodesToReported(pcm, stream, r, c.format);
    }
    // More than the finest level reaches: refused with the best figure, nothing made; and at a
    // fixed coarse level, a quality only a finer level reaches is refused as well.
    for (bool fixed : {false, true}) {
      NwaTarget target;
      target.kind = NwaTarget::Kind::kQuality;
      target.quality = fixed ? 45 : 200;
      target.fixedLevel = fixed;
      o.compressionLevel = 3;
      Bytes stream{1};
      NwaTargetResult r;
      const Failure why = EncodeNwaToTarget(pcm.data(), pcm.size(), o, target, stream, r);
      EXPECT_EQ(why.kind, FailureKind::kUnsupported);
      EXPECT_NE(why.detail.find("the best reachable is"), std::string::npos) << why.detail;
      EXPECT_TRUE(stream.empty());
    }
  }
}

}  // namespace
}  // namespace quenby::test
