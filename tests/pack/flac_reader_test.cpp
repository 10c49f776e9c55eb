// pack's FLAC reader on long files (made by sox and the flac tool): the samples come out a frame
// at a time, so no buffer grows with the file; a file whose STREAMINFO does not count its samples
// is decoded as well and packs as the WAV file of its samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "pack/flac_reader.h"
#include "pack/pack.h"
#include "tests/cli/process.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

class QuietUi : public PackUi {
 public:
  void OnInputDone(size_t, InputOutcome outcome, const Failure& why) override {
    if (outcome == InputOutcome::kFailed) failures.push_back(why);
  }
  bool IsCancelled() const override { return false; }
  std::vector<Failure> failures;
};

// Counts what the decoder hands over, keeping none of it.
class CountingSink : public FlacPcmSink {
 public:
  Failure Begin(const WavFormat& f, uint64_t counted) override {
    ++begun;
    format = f;
    countedBytes = counted;
    return {};
  }
  Failure Write(const uint8_t*, size_t size) override {
    if (begun != 1) outOfOrder = true;
    largestWrite = std::max(largestWrite, size);
    total += size;
    return {};
  }

  int begun = 0;
  bool outOfOrder = false;
  WavFormat format;
  uint64_t countedBytes = 0;
  size_t largestWrite = 0;
  uint64_t total = 0;
};

// sox's WAV file of `seconds` of two tones, and the flac tool's FLAC file of it.
void LongFlac(const std::string& wav, const std::string& flac, int rate, int seconds) {
  ProcessResult r =
      RunProcess({"sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", wav, "synth",
                  std::to_string(seconds), "sine", "440", "sine", "660", "vol", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunProcess({"flac", "-s", "-f", "-o", flac, wav});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// STREAMINFO's count of samples set to 0, "unknown", as an encoder writing to a pipe leaves it;
// the MD5 signature stays right.
void ForgetCount(Bytes& flac) {
  // "fLaC", the block's 4-byte header, then 13 bytes before the count's low 4 bits of byte 13.
  ASSERT_GT(flac.size(), 42u);
  flac[4 + 4 + 13] &= 0xF0;
  for (size_t i = 4 + 4 + 14; i < 4 + 4 + 18; ++i) flac[i] = 0;
}

// Twenty minutes of stereo come out in pieces of one frame (flac's 4096 samples), never more,
// in all 38 MB of them; the count STREAMINFO gives comes first.
TEST(FlacReader, ALongFileIsHandedOnAFrameAtATime) {
  TempDir tmp;
  constexpr int kRate = 8000, kSeconds = 20 * 60;
  LongFlac(tmp / "long.wav", tmp / "long.flac", kRate, kSeconds);
  const uint64_t pcmBytes = uint64_t{kRate} * kSeconds * 4;
  ASSERT_EQ(fs::file_size(tmp / "long.wav"), 44 + pcmBytes);
  fs::remove(tmp / "long.wav");

  CountingSink sink;
  const Failure why = DecodeFlacFile(tmp / "long.flac", sink);
  ASSERT_TRUE(why.ok()) << why.Describe();
  EXPECT_EQ(sink.begun, 1);
  EXPECT_FALSE(sink.outOfOrder);
  EXPECT_EQ(sink.format, (WavFormat{2, 16, kRate}));
  EXPECT_EQ(sink.countedBytes, pcmBytes);
  EXPECT_EQ(sink.total, pcmBytes);
  EXPECT_GT(sink.largestWrite, 0u);
  EXPECT_LE(sink.largestWrite, size_t{4096} * 4);

  // Without the count, the same samples in the same pieces.
  Bytes flac = ReadFileBytes(tmp / "long.flac");
  ForgetCount(flac);
  ASSERT_TRUE(WriteFileBytes(tmp / "uncounted.flac", flac));
  CountingSink uncounted;
  const Failure again = DecodeFlacFile(tmp / "uncounted.flac", uncounted);
  ASSERT_TRUE(again.ok()) << again.Describe();
  EXPECT_EQ(uncounted.countedBytes, 0u);
  EXPECT_EQ(uncounted.total, pcmBytes);
  EXPECT_LE(uncounted.largestWrite, size_t{4096} * 4);
}

// A FLAC file that does not count its samples packs, alone and as an archive's entry, exactly
// as the WAV file of them: the temporary WAV file's sizes are those of the samples decoded.
TEST(FlacReader, AFileOfUncountedSamplesPacksAsItsWavFile) {
  TempDir tmp;
  const PcmFormat stereo{2, 16, 44100};
  ASSERT_TRUE(WriteFileBytes(tmp / "a.wav", WavOf(stereo, MakeMusic(stereo, 30000, 4))));
  ProcessResult r = RunProcess({"flac", "-s", "-f", "-o", tmp / "b.flac", tmp / "a.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes flac = ReadFileBytes(tmp / "b.flac");
  ForgetCount(flac);
  ASSERT_TRUE(WriteFileBytes(tmp / "b.flac", flac));

  fs::create_directories(tmp / "out");
  QuietUi ui;
  ASSERT_EQ(PackWavFiles({tmp / "a.wav", tmp / "b.flac"}, tmp / "out", {}, ui).failed, 0u);
  const Bytes fromWav = ReadFileBytes(tmp / "out/a.nwa");
  ASSERT_FALSE(fromWav.empty());
  EXPECT_TRUE(ReadFileBytes(tmp / "out/b.nwa") == fromWav);

  // Cut within its last frames it still fails: without a count, the cut frame or the MD5
  // signature tells.
  Bytes cut(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() - 100));
  ASSERT_TRUE(WriteFileBytes(tmp / "cut.flac", cut));
  fs::create_directories(tmp / "out2");
  QuietUi cutUi;
  EXPECT_EQ(PackWavFiles({tmp / "cut.flac"}, tmp / "out2", {}, cutUi).failed, 1u);
  ASSERT_EQ(cutUi.failures.size(), 1u);
  EXPECT_EQ(cutUi.failures[0].kind, FailureKind::kBlock) << cutUi.failures[0].Describe();
  EXPECT_TRUE(fs::is_empty(tmp / "out2"));
}

}  // namespace
}  // namespace quenby::test
