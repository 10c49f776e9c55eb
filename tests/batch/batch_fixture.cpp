/*
 * Gives a batch test its own input, output and temporary folders and checks afterwards what the
 * run left behind. The process's temporary-folder variables point into the test's folder for as
 * long as the fixture lives, so leftovers can be found there. Inputs are recorded byte for byte
 * when written or watched, Run() converts, and TearDown() fails the test if a temporary file
 * remains or a recorded input changed.
 */
#include "tests/batch/batch_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::test {

namespace {

#ifdef _WIN32
const char* const kTempVariables[] = {"TMP", "TEMP"};  // GetTempPath reads TMP first
// An empty value makes _putenv_s remove the variable, so null unsets it here too.
void SetVariable(const std::string& name, const char* value) {
  _putenv_s(name.c_str(), value ? value : "");
}
#else
const char* const kTempVariables[] = {"TMPDIR"};
void SetVariable(const std::string& name, const char* value) {
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}
#endif

std::string Made(const std::string& path) {
  CreateFolder(path.c_str());
  return path;
}

}  // namespace

ScopedTempFolder::ScopedTempFolder(const std::string& folder) {
  for (const char* name : kTempVariables) {
    Saved s;
    s.name = name;
    // Whether the variable was set is kept apart from its value, so the destructor can unset it
    // again instead of leaving it empty.
    if (const char* v = std::getenv(name)) {
      s.set = true;
      s.value = v;
    }
    m_saved.push_back(s);
    SetVariable(name, folder.c_str());
  }
}

ScopedTempFolder::~ScopedTempFolder() {
  for (const Saved& s : m_saved) SetVariable(s.name, s.set ? s.value.c_str() : nullptr);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  ListFiles(folder.c_str(), names);
  // The order of a folder listing is up to the system; sorted names can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

const PcmFormat BatchTest::kFormat{2, 16, 22050};

BatchTest::BatchTest()
    : m_inFolder(Made(m_dir / "in")),
      m_outFolder(Made(m_dir / "out")),
      m_tmpFolder(Made(m_dir / "tmp")),
      m_tempFolder(m_tmpFolder) {}

void BatchTest::TearDown() {
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "temporary files left behind";
  for (const auto& [path, bytes] : m_inputs) {
    EXPECT_TRUE(ReadFileBytes(path) == bytes) << "input changed: " << path;
  }
}

std::string BatchTest::Sep() { return std::string(1, kPathSeparator); }

Bytes BatchTest::StoredPcm(int32_t frames, uint32_t seed) {
  return MakeMusic(kFormat, frames, seed);
}

Bytes BatchTest::StoredNwa(int32_t frames, uint32_t seed) {
  return EncodeStream(StoredPcm(frames, seed), OptionsFor(kFormat, -1));
}

void BatchTest::WriteInput(const std::string& name, const Bytes& bytes) {
  // On failure ASSERT_TRUE returns from this function, so only an input that was written gets
  // recorded for TearDown().
  ASSERT_TRUE(WriteFileBytes(In(name), bytes));
  m_inputs[In(name)] = bytes;
}

void BatchTest::WatchInput(const std::string& path) { m_inputs[path] = ReadFileBytes(path); }

BatchResult BatchTest::Run(const std::vector<std::string>& names, RecordingUi& ui) {
  BatchRequest request;
  request.names = names;
  request.inputFolder = m_inFolder;
  request.outputFolder = m_outFolder;
  return Run(request, ui);
}

BatchResult BatchTest::Run(const BatchRequest& request, RecordingUi& ui) {
  return BatchConvert(request, ui);
}

std::vector<std::string> BatchTest::TemporaryFiles() const {
  std::vector<std::string> found;
  for (const std::string& name : FilesIn(m_tmpFolder)) {
    // rfind from position 0 can match only at the start: "TFR1.tmp" counts, "aTFR1.tmp" does not.
    if (name.rfind("TFR", 0) == 0) found.push_back(name);
  }
  return found;
}

}  // namespace quenby::test
