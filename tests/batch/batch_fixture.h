#pragma once
// A test's own input folder, output folder and temporary folder (where the driver's temporary
// files go), with helpers that write inputs and read outputs. After every test no temporary
// file may be left, and no input may have changed.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "tests/batch/recording_ui.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {

// Sets the system's temporary folder for the process while it lives.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  struct Saved {
    std::string name;
    bool set = false;
    std::string value;
  };
  std::vector<Saved> m_saved;
};

// Names of the plain files in `folder`, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

class BatchTest : public ::testing::Test {
 protected:
  BatchTest();
  void TearDown() override;

  // Stored (uncompressed) stream of `frames` frames of music; its WAV data is the PCM itself.
  static Bytes StoredNwa(int32_t frames, uint32_t seed = 1);
  static Bytes StoredPcm(int32_t frames, uint32_t seed = 1);
  static const PcmFormat kFormat;

  std::string In(const std::string& name) const { return m_dir / ("in" + Sep() + name); }
  std::string Out(const std::string& name) const { return m_dir / ("out" + Sep() + name); }
  std::string Out(const std::string& folder, const std::string& name) const {
    return Out(folder + Sep() + name);
  }
  static std::string Sep();
  // A path in the test's own folder, beside in/, out/ and tmp/.
  std::string Scratch(const std::string& name) const { return m_dir / name; }
  const std::string& Root() const { return m_dir.path(); }
  const std::string& InFolder() const { return m_inFolder; }
  const std::string& OutFolder() const { return m_outFolder; }
  const std::string& TmpFolder() const { return m_tmpFolder; }

  void WriteInput(const std::string& name, const Bytes& bytes);
  // The names in list order, from the input folder to the output folder.
  BatchResult Run(const std::vector<std::string>& names, RecordingUi& ui);
  BatchResult Run(const BatchRequest& request, RecordingUi& ui);
  // Temporary files of the driver now in the temporary folder.
  std::vector<std::string> TemporaryFiles() const;
  // Records an input written outside WriteInput, so that its bytes are checked too.
  void WatchInput(const std::string& path);

 private:
  TempDir m_dir;
  std::string m_inFolder, m_outFolder, m_tmpFolder;
  ScopedTempFolder m_tempFolder;
  std::map<std::string, Bytes> m_inputs;
};

}  // namespace quenby::test
