// EncodeNwa against the real decoder: every stream is written to a file and converted with
// ConvertNwaToWav, as a user's file would be. Exact where the format can be exact, a minimum
// signal-to-noise ratio per level otherwise, and an error that stays bounded whatever the signal.

#include "nwa/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Encodes, writes, converts, and gives back the WAV data (empty on any failure).
Bytes RoundTrip(const TempDir& dir, const Bytes& pcm, const NwaEncodeOptions& options) {
  const std::string in = dir / "rt.nwa", out = dir / "rt.wav";
  if (!WriteNwaFile(in, pcm, options)) return {};
  if (!ConvertNwaToWav(out.c_str(), in.c_str())) {
    ADD_FAILURE() << "conversion failed";
    return {};
  }
  return WavData(ReadFileBytes(out));
}

int32_t MaxError(const Bytes& a, const Bytes& b, int16_t bits) {
  int32_t worst = 0;
  const size_t width = bits == 8 ? 1 : 2;
  for (size_t i = 0; i + width <= a.size() && i + width <= b.size(); i += width) {
    const int32_t x = width == 1 ? a[i] : LoadI16(a.data() + i);
    const int32_t y = width == 1 ? b[i] : LoadI16(b.data() + i);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

struct Format {
  int16_t channels, bits;
};
const Format kFormats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};

std::string Name(const Format& f, int level, bool rle) {
  std::ostringstream s;
  s << f.bits << "-bit " << (f.channels == 1 ? "mono" : "stereo") << " level " << level
    << (rle ? " runs" : " no-runs");
  return s.str();
}

TEST(EncodeNwa, MusicKeepsAMinimumSnrPerLevel) {
  // Measured on this signal and encoder; a drop below shows a weaker code choice or a predictor
  // that no longer matches the decoder's. The 8-bit levels are poor by the format's nature: it
  // shifts 8-bit differences as far as 16-bit ones, so level 3 moves in steps of 64 of 256.
  const double minSnr16[6] = {54, 48, 42, 36, 63, 64};
  const double minSnr8[6] = {11, 5, 0, -3, 16, 16};
  TempDir dir;
  std::ostringstream table;
  table << "\nSNR (dB) and size (% of PCM) of a 1-second music-like signal\n";
  for (const Format& f : kFormats) {
    const PcmFormat format{f.channels, f.bits, 44100};
    const Bytes pcm = MakeMusic(format, 44100, 7);
    for (int level = 0; level <= 5; ++level) {
      for (bool rle : {false, true}) {
        SCOPED_TRACE(Name(f, level, rle));
        const NwaEncodeOptions options = OptionsFor(format, level, rle);
        const Bytes stream = EncodeStream(pcm, options);
        const Bytes decoded = RoundTrip(dir, pcm, options);
        ASSERT_EQ(decoded.size(), pcm.size());
        const double snr = SnrDb(pcm, decoded, f.bits);
        EXPECT_GE(snr, (f.bits == 8 ? minSnr8 : minSnr16)[level]);
        EXPECT_LT(stream.size(), pcm.size() + pcm.size() / 4);
        table << "  " << std::left << std::setw(32) << Name(f, level, rle) << std::right
              << std::fixed << std::setprecision(1) << std::setw(7) << snr << " dB " << std::setw(6)
              << 100.0 * static_cast<double>(stream.size()) / static_cast<double>(pcm.size())
              << " %\n";
        RecordProperty("snr_" + std::to_string(f.bits) + "_" + std::to_string(f.channels) + "ch_L" +
                           std::to_string(level) + (rle ? "_rle" : ""),
                       std::to_string(snr));
      }
    }
  }
  std::cout << table.str();
}

TEST(EncodeNwa, ExactWhereTheFormatCanBeExact) {
  // Silence is a run of repeats; a ramp of 64 a sample is one difference code at every level,
  // and it wraps at the top of the range, which the encoder must reach the short way round.
  TempDir dir;
  for (const Format& f : kFormats) {
    const PcmFormat format{f.channels, f.bits, 22050};
    const Bytes signals[] = {MakeSilence(format, 20000), MakeRamp(format, 5000, 64)};
    for (const Bytes& pcm : signals) {
      for (int level = 0; level <= 5; ++level) {
        for (bool rle : {false, true}) {
          SCOPED_TRACE(Name(f, level, rle));
          EXPECT_TRUE(RoundTrip(dir, pcm, OptionsFor(format, level, rle, 1000 * f.channels)) ==
                      pcm);
        }
      }
    }
  }
}

TEST(EncodeNwa, StoredLevelIsExactAtAnyWidth) {
  TempDir dir;
  for (const Format& f : {Format{1, 8}, Format{2, 16}, Format{2, 24}, Format{1, 32}}) {
    SCOPED_TRACE(f.bits);
    const PcmFormat format{f.channels, f.bits, 48000};
    const Bytes pcm = MakeNoise(format, 3001, 3);
    const NwaEncodeOptions options = OptionsFor(format, -1);
    const Bytes stream = EncodeStream(pcm, options);
    ASSERT_EQ(stream.size(), 44 + pcm.size());
    EXPECT_TRUE(CheckNwaHeader(ParseNwaHeader(stream.data())));
    EXPECT_TRUE(RoundTrip(dir, pcm, options) == pcm);
  }
}

TEST(EncodeNwa, ErrorStaysWithinOneEscapeStepOnFullScaleNoise) {
  // The escape code reaches any 16-bit value within one of its steps, so however wild the
  // signal, a decoder-matched predictor never falls further behind than that.
  const int escapeShift[6] = {9, 10, 11, 12, 9, 9};
  TempDir dir;
  for (const int16_t channels : {int16_t{1}, int16_t{2}}) {
    const PcmFormat format{channels, 16, 44100};
    const Bytes pcm = MakeNoise(format, 20000, 11);
    for (int level = 0; level <= 5; ++level) {
      SCOPED_TRACE(Name({channels, 16}, level, true));
      const Bytes decoded = RoundTrip(dir, pcm, OptionsFor(format, level, true));
      ASSERT_EQ(decoded.size(), pcm.size());
      EXPECT_LT(MaxError(pcm, decoded, 16), 1 << escapeShift[level]);
    }
  }
}

TEST(EncodeNwa, RunsRepeatEachChannelOfAStereoPair) {
  // Two different constant channels: every sample after the first pair equals its own channel's
  // predictor, so the whole block is runs that alternate channels.
  TempDir dir;
  const int frames = 30000;
  Bytes pcm;
  for (int i = 0; i < frames; ++i) {
    for (uint16_t v : {uint16_t{1000}, uint16_t{0xFC18}}) {  // 1000 and -1000
      pcm.push_back(static_cast<unsigned char>(v));
      pcm.push_back(static_cast<unsigned char>(v >> 8));
    }
  }
  const PcmFormat format{2, 16, 44100};
  const NwaEncodeOptions options = OptionsFor(format, 2, true);
  EXPECT_TRUE(RoundTrip(dir, pcm, options) == pcm);
  // 256 samples per 14-bit run code.
  EXPECT_LT(EncodeStream(pcm, options).size(), pcm.size() / 200);
  // Without runs each sample is still a 3-bit repeat.
  EXPECT_LT(EncodeStream(pcm, OptionsFor(format, 2, false)).size(), pcm.size() / 4);
}

TEST(EncodeNwa, HeaderDescribesTheStream) {
  const PcmFormat format{2, 16, 32000};
  const Bytes pcm = MakeMusic(format, 10000);  // 20000 samples
  for (int32_t blockSamples : {0, 6000, 20000, 2}) {
    SCOPED_TRACE(blockSamples);
    const Bytes stream = EncodeStream(pcm, OptionsFor(format, 3, true, blockSamples));
    ASSERT_GE(stream.size(), 44u);
    const NwaHeader h = ParseNwaHeader(stream.data());
    EXPECT_TRUE(CheckNwaHeader(h));
    const int32_t bs = blockSamples == 0 ? 8192 * 2 : blockSamples;
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.bitsPerSample, 16);
    EXPECT_EQ(h.sampleRate, 32000u);
    EXPECT_EQ(h.compressionLevel, 3);
    EXPECT_EQ(h.useRunLength, 1u);
    EXPECT_EQ(h.sampleCount, 20000);
    EXPECT_EQ(h.dataSize, 40000);
    EXPECT_EQ(h.blockSamples, bs);
    EXPECT_EQ(h.blockCount, (20000 + bs - 1) / bs);
    EXPECT_EQ(h.lastBlockSamples, 20000 - (h.blockCount - 1) * bs);
    EXPECT_EQ(h.streamSize, static_cast<int32_t>(stream.size()));
    // Offsets: the blocks back to back behind the table, each longer than its initial values.
    int64_t expected = 44 + 4 * int64_t{h.blockCount};
    for (int32_t i = 0; i < h.blockCount; ++i) {
      const int32_t offset = LoadI32(stream.data() + 44 + 4 * i);
      EXPECT_EQ(offset, expected);
      expected = offset + 4;
      if (i + 1 < h.blockCount) {
        EXPECT_GT(LoadI32(stream.data() + 48 + 4 * i), offset + 4);
        expected = LoadI32(stream.data() + 48 + 4 * i);
      }
    }
    EXPECT_LT(LoadI32(stream.data() + 44 + 4 * (h.blockCount - 1)), h.streamSize);
  }
}

TEST(EncodeNwa, NoSamplesIsAStreamOfNoBlocks) {
  TempDir dir;
  const Bytes stream = EncodeStream({}, OptionsFor({1, 16, 44100}, 2, true));
  ASSERT_EQ(stream.size(), 44u);
  const NwaHeader h = ParseNwaHeader(stream.data());
  EXPECT_EQ(h.blockCount, 0);
  EXPECT_EQ(h.dataSize, 0);
  EXPECT_TRUE(RoundTrip(dir, {}, OptionsFor({1, 16, 44100}, 2, true)).empty());
}

TEST(EncodeNwa, RefusesWhatItCannotEncode) {
  struct Case {
    const char* name;
    NwaEncodeOptions options;
    size_t bytes;
  };
  auto with = [](auto change) {
    NwaEncodeOptions o;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"threeChannels", with([](NwaEncodeOptions& o) { o.channels = 3; }), 12},
      {"noChannels", with([](NwaEncodeOptions& o) { o.channels = 0; }), 12},
      {"level6", with([](NwaEncodeOptions& o) { o.compressionLevel = 6; }), 12},
      {"levelMinus2", with([](NwaEncodeOptions& o) { o.compressionLevel = -2; }), 12},
      {"compressed24Bit", with([](NwaEncodeOptions& o) { o.bitsPerSample = 24; }), 12},
      {"storedOddWidth", with([](NwaEncodeOptions& o) {
         o.bitsPerSample = 12;
         o.compressionLevel = -1;
       }),
       12},
      {"partialFrame", NwaEncodeOptions{}, 6},  // stereo 16-bit frames are 4 bytes
      {"oddBlockForStereo", with([](NwaEncodeOptions& o) { o.blockSamples = 3; }), 12},
      {"negativeBlock", with([](NwaEncodeOptions& o) { o.blockSamples = -4; }), 12},
  };
  const Bytes pcm(12, 0);
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = {1, 2, 3};
    EXPECT_FALSE(EncodeNwa(pcm.data(), c.bytes, c.options, stream)) << c.name;
    EXPECT_TRUE(stream.empty()) << c.name;
  }
}

}  // namespace
}  // namespace quenby::test
