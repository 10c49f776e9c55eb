// The converter's WAV files as libsndfile reads them: format, channels, rate, frame count and
// the samples themselves.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nwa/convert.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Converts generated PCM to NWA and then to WAV, and lets libsndfile, an independent reader, judge
// the result. Each case sets a format and a level; the test encodes, converts, opens the WAV file,
// compares its description and then every sample with the PCM it started from. A last test does
// the same for a stream without blocks.
struct ReadbackCase {
  const char* name;
  int16_t channels, bits;
  uint32_t rate;
  int32_t level;  // -1 stored
  int subtype;    // libsndfile's name for the sample format
};

class WavReadback : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(WavReadback, LibsndfileSeesTheStream) {
  const ReadbackCase& c = GetParam();
  TempDir dir;
  const PcmFormat format{c.channels, c.bits, c.rate};
  // A ramp of 64 a sample survives every level exactly; 24-bit is stored as it is.
  const int frames = 5000;
  const Bytes pcm = c.bits == 24 ? MakeNoise(format, frames, 5) : MakeRamp(format, frames, 64);
  const std::string in = dir / "a.nwa", out = dir / "a.wav";
  // The block size counts samples over all channels, so a block holds 1024 frames. At the
  // compressed levels 5000 frames make four full blocks and a last one of 904, which covers the
  // short final block as well.
  ASSERT_TRUE(WriteNwaFile(in, pcm, OptionsFor(format, c.level, true, 1024 * c.channels)));
  ASSERT_TRUE(ConvertNwaToWav(out.c_str(), in.c_str()));

  // libsndfile expects the format field to be zero when it opens a file for reading, hence the
  // empty braces.
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype);
  EXPECT_EQ(info.channels, c.channels);
  EXPECT_EQ(info.samplerate, static_cast<int>(c.rate));
  EXPECT_EQ(info.frames, frames);
  // Read back as 32-bit integers (left-justified) and compare with the PCM that went in.
  std::vector<int> got(static_cast<size_t>(frames) * c.channels);
  // The count is in frames, so the buffer needs frames times channels integers.
  EXPECT_EQ(sf_readf_int(file, got.data(), frames), frames);
  sf_close(file);
  const size_t width = static_cast<size_t>(c.bits / 8);
  for (size_t i = 0; i < got.size(); ++i) {
    int32_t expected;
    const unsigned char* p = pcm.data() + i * width;
    if (width == 1) {
      // 8-bit WAV samples are unsigned with silence at 128, so 128 becomes 0 and 255 becomes
      // 0x7F000000. A byte of 0 wraps to 0xFFFFFF80, and the shift leaves 0x80000000, the lowest
      // value.
      expected = static_cast<int32_t>((static_cast<uint32_t>(p[0]) - 128u) << 24);
    } else if (width == 2) {
      // The low byte comes first: 0x34, 0x12 becomes 0x12340000.
      expected = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 16) |
                                      (static_cast<uint32_t>(p[1]) << 24));
    } else {
      // Three bytes fill the upper 24 bits, and the lowest 8 stay zero.
      expected = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                      (static_cast<uint32_t>(p[1]) << 16) |
                                      (static_cast<uint32_t>(p[2]) << 24));
    }
    // ASSERT stops at the first wrong sample, so one shift in the data doesn't print thousands of
    // failures.
    ASSERT_EQ(got[i], expected) << "sample " << i;
  }
}

// The 24-bit case is stored only; the compressed cases use 8 and 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavReadback,
    ::testing::Values(ReadbackCase{"mono8", 1, 8, 11025, 2, SF_FORMAT_PCM_U8},
                      ReadbackCase{"stereo8", 2, 8, 22050, 4, SF_FORMAT_PCM_U8},
                      ReadbackCase{"mono16", 1, 16, 44100, 0, SF_FORMAT_PCM_16},
                      ReadbackCase{"stereo16", 2, 16, 48000, 5, SF_FORMAT_PCM_16},
                      ReadbackCase{"stereo16Stored", 2, 16, 44100, -1, SF_FORMAT_PCM_16},
                      ReadbackCase{"stereo24Stored", 2, 24, 96000, -1, SF_FORMAT_PCM_24}),
    [](const ::testing::TestParamInfo<ReadbackCase>& c) { return std::string(c.param.name); });

TEST(WavReadbackEdge, HeaderAloneIsAnEmptyWavFile) {
  TempDir dir;
  const std::string in = dir / "a.nwa", out = dir / "a.wav";
  // A block count of 0 means that neither offsets nor blocks follow the header. The conversion
  // must still succeed and write a WAV file that opens with no frames.
  ASSERT_TRUE(WriteFileBytes(in, HeaderBytes(CompressedHeader(2, 16, 2, true, 0, 4096, 0))));
  ASSERT_TRUE(ConvertNwaToWav(out.c_str(), in.c_str()));
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, 0);
  sf_close(file);
}

}  // namespace
}  // namespace quenby::test
