// Every file in tests/regressions (inputs that once made something go wrong, most of them found
// by the fuzz targets) goes through the converter, both archive readers and a batch, as each of
// the three kinds. Whatever they hold: no fault, bounded memory and output, no temporary file
// left, the input unchanged.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/sound_archive.h"
#include "nwa/byte_buffer.h"
#include "nwa/convert.h"
#include "platform/path.h"
#include "tests/faults/allocation_tracker.h"
#include "tests/faults/batch_fault_fixture.h"
#include "tests/faults/hostile_streams.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> RegressionFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e :
       fs::directory_iterator(fs::path(QUENBY_SOURCE_DIR) / "tests" / "regressions", ec)) {
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  return files;
}

class RegressionInputs : public BatchFaultTest {};

TEST_F(RegressionInputs, EveryKnownBadInputStaysHarmless) {
  const std::vector<fs::path> files = RegressionFiles();
  if (files.empty()) GTEST_SKIP() << "no regression inputs found under " << QUENBY_SOURCE_DIR;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Bytes bytes = ReadFileBytes(file.string());
    const size_t size = bytes.size();
    const size_t memoryBound = kFixedAllowance + kBytesPerInputByte * size;
    const int64_t outputBound = 44 + static_cast<int64_t>(kBytesPerInputByte * size) + kPiece;

    const std::string nwa = m_root / "r.nwa", wav = m_root / "r.wav";
    ASSERT_TRUE(WriteFileBytes(nwa, bytes));
    std::remove(wav.c_str());
    ResetAllocationPeak();
    ConvertNwaToWav(wav.c_str(), nwa.c_str());
    EXPECT_LE(AllocationPeakSinceReset(), memoryBound);
    EXPECT_LE(static_cast<int64_t>(ReadFileBytes(wav).size()), outputBound);

    ResetAllocationPeak();
    {
      NwkArchive nwk;
      ByteBuffer entry;
      if (nwk.Open(nwa.c_str())) {
        while (nwk.ReadNext(entry)) {
        }
      }
      OvkArchive ovk;
      if (ovk.Open(nwa.c_str())) {
        while (ovk.ReadNext(entry)) {
        }
      }
    }
    EXPECT_LE(AllocationPeakSinceReset(), 2 * size + 64 * 1024);

    m_names.clear();
    m_inputs.clear();
    ClearOutputs();
    for (const char* name : {"r.nwa", "r.nwk", "r.ovk"}) AddInput(name, bytes);
    ResetAllocationPeak();
    Run();
    EXPECT_LE(AllocationPeakSinceReset(), memoryBound);
    int64_t written = 0;
    for (const auto& [path, contents] : ReadTree(m_out))
      written += static_cast<int64_t>(contents.size());
    EXPECT_LE(written, 3 * outputBound);
    ExpectInputsUnchanged();
    ExpectNoTemporaryFiles();
  }
}

}  // namespace
}  // namespace quenby::test
