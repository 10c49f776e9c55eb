// The searching encoder (effort above 0) against the nearest-code encoder (effort 0) and against
// our own decoder: what EncodeNwa reports as the reconstruction is exactly what a conversion of
// the stream gives, and the search buys a better signal-to-noise ratio at no more bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/speech.h"
#include "nwa/convert.h"
#include "nwa/encoder.h"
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
  e.reconstruction = {9, 9};  // must be replaced, not appended to
  EXPECT_TRUE(EncodeNwa(pcm.data(), pcm.size(), options, e.stream, &e.reconstruction));
  return e;
}

// The WAV data a conversion of `stream` writes, as a user's file would be converted.
Bytes Convert(const TempDir& dir, const Bytes& stream) {
  const std::string in = dir / "s.nwa", out = dir / "s.wav";
  if (!WriteFileBytes(in, stream)) return {1};
  if (!ConvertNwaToWav(out.c_str(), in.c_str())) return {2};
  return WavData(ReadFileBytes(out));
}

Bytes Speech(const PcmFormat& f, int32_t frames, uint32_t seed = 7) {
  return bench::MakeSpeech(f.channels, f.bitsPerSample, f.sampleRate, frames, seed);
}

NwaEncodeOptions With(NwaEncodeOptions o, int32_t effort) {
  o.effort = effort;
  return o;
}

TEST(EncodeNwaSearch, ReconstructionIsWhatTheDecoderMakes) {
  // Every level, width, channel count and run-length choice; block sizes that leave a short
  // last block (and one of a single frame); the nearest codes, the default and a wide search
  // (its survivors in a heap rather than a list).
  // A predictor that the search models differently from the decoder shows here as the first
  // sample where the two part.
  TempDir dir;
  const int32_t frames = 3001;
  for (const int16_t channels : {int16_t{1}, int16_t{2}}) {
    for (const int16_t bits : {int16_t{8}, int16_t{16}}) {
      const PcmFormat format{channels, bits, 22050};
      Bytes pcm = Speech(format, frames / 2);
      const Bytes music = MakeMusic(format, frames - frames / 2, 3);
      pcm.insert(pcm.end(), music.begin(), music.end());
      for (int level = 0; level <= 5; ++level) {
        for (bool rle : {false, true}) {
          for (int32_t blockFrames : {1000, 3000}) {
            for (int32_t effort : {0, kNwaDefaultEffort, 7}) {
              std::ostringstream name;
              name << bits << "-bit " << channels << "ch level " << level
                   << (rle ? " runs" : " no runs") << " block " << blockFrames << " effort "
                   << effort;
              SCOPED_TRACE(name.str());
              const NwaEncodeOptions options =
                  With(OptionsFor(format, level, rle, blockFrames * channels), effort);
              const Encoded e = Encode(pcm, options);
              ASSERT_EQ(e.reconstruction.size(), pcm.size());
              const Bytes decoded = Convert(dir, e.stream);
              ASSERT_EQ(decoded.size(), pcm.size());
              EXPECT_TRUE(decoded == e.reconstruction);
            }
          }
        }
      }
    }
  }
}

TEST(EncodeNwaSearch, EveryEffortTracksTheDecoderAndOutOfRangeEffortsAreClamped) {
  // Full-scale noise drives the predictor round the ends of the range and into escapes; every
  // beam width, narrow (a list) and wide (a heap), meets it.
  TempDir dir;
  const PcmFormat format{2, 16, 44100};
  Bytes pcm = MakeNoise(format, 300, 5);
  const Bytes speech = Speech(format, 700);
  pcm.insert(pcm.end(), speech.begin(), speech.end());
  for (int level : {0, 3, 5}) {
    const NwaEncodeOptions options = OptionsFor(format, level, true, 1024);
    for (int32_t effort = -1; effort <= kNwaMaxEffort + 1; ++effort) {
      SCOPED_TRACE("level " + std::to_string(level) + " effort " + std::to_string(effort));
      const Encoded e = Encode(pcm, With(options, effort));
      EXPECT_TRUE(Convert(dir, e.stream) == e.reconstruction);
      const int32_t clamped = effort < 0 ? 0 : effort > kNwaMaxEffort ? kNwaMaxEffort : effort;
      if (clamped != effort) {
        EXPECT_TRUE(Encode(pcm, With(options, clamped)).stream == e.stream);
      }
    }
  }
}

TEST(EncodeNwaSearch, StoredLevelReconstructsThePcmItself) {
  TempDir dir;
  for (const PcmFormat& format :
       {PcmFormat{1, 8, 8000}, PcmFormat{2, 16, 44100}, PcmFormat{2, 24, 48000}}) {
    SCOPED_TRACE(format.bitsPerSample);
    const Bytes pcm = MakeNoise(format, 1234, 2);
    const Encoded e = Encode(pcm, OptionsFor(format, -1));
    EXPECT_TRUE(e.reconstruction == pcm);
    EXPECT_TRUE(Convert(dir, e.stream) == pcm);
  }
}

TEST(EncodeNwaSearch, RefusalLeavesNoReconstruction) {
  NwaEncodeOptions options;
  options.channels = 3;
  const Bytes pcm(12, 0);
  std::vector<uint8_t> stream, reconstruction = {1, 2, 3};
  EXPECT_FALSE(EncodeNwa(pcm.data(), pcm.size(), options, stream, &reconstruction));
  EXPECT_TRUE(reconstruction.empty());
}

TEST(EncodeNwaSearch, BeatsTheNearestCodesAtNoLargerSize) {
  // Two seconds of speech (mono, 22.05 kHz) and of music (stereo, 44.1 kHz), 16-bit and 8-bit,
  // at every level. The floors are a little under what the default effort measures on these
  // signals (docs/encoder.md has the figures of the benchmark's signals); the test signals come
  // out a little differently where the C library's sine differs (32-bit Windows), so the floors
  // leave room for that. Where the finest step
  // is coarse for the signal (level 5 on these smooth sines, and 8-bit samples, whose steps are
  // as large as 16-bit ones) every way through the block lands on the same grid of values, and
  // the search can only match the nearest codes' error, in fewer bytes.
  struct Signal {
    const char* name;
    PcmFormat format;
    bool speech;
    double floor[6];  // dB
  };
  const Signal signals[] = {
      {"speech 16-bit", {1, 16, 22050}, true, {0.8, 0.7, 0.8, 1.0, 0.8, 0.4}},
      {"music 16-bit", {2, 16, 44100}, false, {0.8, 0.8, 0.8, 0.8, 0.2, 0.005}},
      {"speech 8-bit", {1, 8, 22050}, true, {0, 0, 0, 0, 0, 0}},
      {"music 8-bit", {2, 8, 44100}, false, {0, 0, 0, 0, 0, 0}}};
  std::ostringstream table;
  table << "\nSNR gain (dB) over effort 0, and size against effort 0\n";
  for (const Signal& s : signals) {
    const int32_t frames = 2 * static_cast<int32_t>(s.format.sampleRate);
    const Bytes pcm = s.speech ? Speech(s.format, frames) : MakeMusic(s.format, frames, 7);
    for (int level = 0; level <= 5; ++level) {
      const NwaEncodeOptions options = OptionsFor(s.format, level, true);
      const Encoded nearest = Encode(pcm, With(options, 0));
      const double base = SnrDb(pcm, nearest.reconstruction, s.format.bitsPerSample);
      for (int32_t effort : {kNwaDefaultEffort, 5}) {
        SCOPED_TRACE(std::string(s.name) + " level " + std::to_string(level) + " effort " +
                     std::to_string(effort));
        const Encoded searched = Encode(pcm, With(options, effort));
        const double gain = SnrDb(pcm, searched.reconstruction, s.format.bitsPerSample) - base;
        EXPECT_LE(searched.stream.size(), nearest.stream.size());
        if (s.floor[level] > 0) {
          EXPECT_GT(gain, s.floor[level]);
        } else {
          // Never worse; the margin only absorbs the rounding of the two SNR sums (32-bit x86
          // adds them in extended precision), not a sample of extra error.
          EXPECT_GE(gain, -1e-9);
        }
        table << "  " << std::left << std::setw(14) << s.name << " level " << level << " effort "
              << effort << std::right << std::fixed << std::setprecision(2) << std::setw(7) << gain
              << " dB " << std::setprecision(4)
              << static_cast<double>(searched.stream.size()) /
                     static_cast<double>(nearest.stream.size())
              << "\n";
      }
    }
  }
  std::cout << table.str();
}

TEST(EncodeNwaSearch, BlocksTooLongToTraceKeepWhatTheNarrowerBeamsFound) {
  // The widest beam traces 24 survivors per sample; over 2^24 survivor steps a block's search
  // would need more than 128 MiB, so such a block keeps what the narrower beams found (effort 6's
  // codes), and its neighbours of the usual size are still searched at the widest.
  const PcmFormat format{1, 16, 22050};
  const int32_t longBlock = (1 << 24) / 24 + 1;
  const Bytes pcm = Speech(format, longBlock + 5000);
  const NwaEncodeOptions options = With(OptionsFor(format, 2, true, longBlock), kNwaMaxEffort);
  const Encoded searched = Encode(pcm, options);
  const Encoded narrower = Encode(pcm, With(options, 6));
  const Encoded nearest = Encode(pcm, With(options, 0));
  const size_t firstBlock = static_cast<size_t>(longBlock) * 2;
  EXPECT_TRUE(std::equal(searched.reconstruction.begin(),
                         searched.reconstruction.begin() + firstBlock,
                         narrower.reconstruction.begin()));
  EXPECT_FALSE(std::equal(searched.reconstruction.begin(),
                          searched.reconstruction.begin() + firstBlock,
                          nearest.reconstruction.begin()));
  EXPECT_LT(searched.stream.size(), nearest.stream.size());
}

TEST(EncodeNwaSearch, NoLargerThanTheNearestCodesWhereTheyAreExact) {
  // Silence and a ramp on the step grid cost the nearest codes nothing in error; the search
  // must give the same samples and no more bytes.
  for (const PcmFormat& format : {PcmFormat{1, 16, 22050}, PcmFormat{2, 8, 22050}}) {
    const Bytes signals[] = {MakeSilence(format, 5000), MakeRamp(format, 5000, 64)};
    for (const Bytes& pcm : signals) {
      for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        const NwaEncodeOptions options = OptionsFor(format, level, true, 1000 * format.channels);
        const Encoded searched = Encode(pcm, options);
        EXPECT_TRUE(searched.reconstruction == pcm);
        EXPECT_LE(searched.stream.size(), Encode(pcm, With(options, 0)).stream.size());
      }
    }
  }
}

}  // namespace
}  // namespace quenby::test
