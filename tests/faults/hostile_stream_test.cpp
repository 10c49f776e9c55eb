// NWA streams whose header fields lie as hard as they can. None may make the conversion fault,
// allocate far more than the file justifies, or write (and so loop) far longer than the file's
// bytes can account for: no stream codes more than 256 samples per byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "tests/faults/allocation_tracker.h"
#include "tests/faults/hostile_streams.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

TEST(HostileStream, BoundedMemoryAndOutputAndRefused) {
  TempDir dir;
  for (const HostileCase& c : HostileStreams()) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / "hostile.nwa";
    const std::string out = dir / "hostile.wav";
    ASSERT_TRUE(WriteFileBytes(in, c.stream));
    std::remove(out.c_str());
    ResetAllocationPeak();
    const bool ok = ConvertNwaToWav(out.c_str(), in.c_str());
    const size_t peak = AllocationPeakSinceReset();
    EXPECT_FALSE(ok);
    EXPECT_LE(peak, kFixedAllowance + kBytesPerInputByte * c.stream.size());
    const int64_t written = static_cast<int64_t>(ReadFileBytes(out).size());
    EXPECT_LE(written, 44 + static_cast<int64_t>(kBytesPerInputByte * c.stream.size()) + kPiece);
  }
}

// The same bound must not refuse a real stream that compresses as well as the format allows:
// long stretches of silence, coded as 256-sample runs.
TEST(HostileStream, SilenceAtTheBestRatioStillConverts) {
  TempDir dir;
  const PcmFormat format{2, 16, 44100};
  const Bytes pcm = MakeSilence(format, 200000);
  const std::string in = dir / "silence.nwa";
  const std::string out = dir / "silence.wav";
  ASSERT_TRUE(WriteNwaFile(in, pcm, OptionsFor(format, 5, true)));
  ResetAllocationPeak();
  ASSERT_TRUE(ConvertNwaToWav(out.c_str(), in.c_str()));
  EXPECT_EQ(WavData(ReadFileBytes(out)), pcm);
}

}  // namespace
}  // namespace quenby::test
