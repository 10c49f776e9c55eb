#pragma once
// A batch of every kind of input in a folder of its own, run while something goes wrong, and the
// promises that must hold whatever went wrong: the batch went on, exactly the expected inputs
// were listed as failed, no input changed, no temporary file was left behind, and every input
// that did not fail produced the same outputs as in an undisturbed batch.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_ui.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {

// Records the progress updates and can act at one of them (the only moment the driver hands
// control out while it works).
class RecordingUi : public BatchUi {
 public:
  std::function<void(const std::string& name)> onUpdate;
  std::vector<std::string> updates;
  std::vector<int32_t> doneNumbers;    // the driver's number of each update
  std::vector<size_t> doneItems;       // the inputs told done, in order
  std::vector<FailureKind> doneKinds;  // and the kinds of their reasons
  bool begun = false;
  bool ended = false;
  BatchReport report = BatchReport::kNone;
  std::string reportText;

  void Begin(int32_t) override { begun = true; }
  void UpdateProgress(const ProgressEvent& event) override {
    updates.push_back(event.name);
    doneNumbers.push_back(event.done);
    if (onUpdate) onUpdate(event.name);
  }
  bool IsCancelled() const override { return false; }
  void OnInputDone(size_t item, InputOutcome, const Failure& why) override {
    doneItems.push_back(item);
    doneKinds.push_back(why.kind);
  }
  void End() override { ended = true; }
  void Report(BatchReport kind, const std::string& text) override {
    report = kind;
    reportText = text;
  }
};

using FileMap = std::map<std::string, Bytes>;  // relative path -> contents

class BatchFaultTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // a.nwa (compressed), b.nwk (two entries), c.ovk (two entries), d.nwa (stored PCM), e.txt;
  // then an undisturbed batch of them into a folder of its own gives the reference outputs.
  void AddStandardInputs();
  void AddInput(const std::string& name, const Bytes& bytes);
  BatchRequest Request() const;
  // The batch of Request(), serial, or by `m_workers` workers side by side when more than one.
  BatchResult Run(RecordingUi& ui);
  BatchResult Run() {
    RecordingUi ui;
    return Run(ui);
  }

  static std::vector<std::string> FailedNames(const BatchRequest& request,
                                              const BatchResult& result);
  // Every promise above; `removed` names inputs the test itself deleted, `cutShort` archives
  // that ended early without failing (their outputs may stop early but must be right).
  void ExpectAftermath(const BatchResult& result, const std::set<std::string>& expectedFailures,
                       const std::set<std::string>& removed = {},
                       const std::set<std::string>& cutShort = {});
  void ExpectInputsUnchanged(const std::set<std::string>& removed = {});
  void ExpectNoTemporaryFiles();
  // The outputs of every input that did not fail are those of the undisturbed batch.
  void ExpectOutputsOfSucceeded(const std::set<std::string>& failed,
                                const std::set<std::string>& cutShort = {});
  void ClearOutputs();

  TempDir m_root;
  std::string m_in, m_out, m_tmp;
  std::vector<std::string> m_names;
  FileMap m_inputs;
  FileMap m_reference;  // outputs of the undisturbed batch
  unsigned m_workers = 1;

 private:
  std::string m_savedTmp;
  bool m_hadTmp = false;
};

FileMap ReadTree(const std::string& folder);
// An NWK (recordSize 12) or OVK (16) archive of these entries, index and offsets well formed.
Bytes MakeArchiveBytes(int recordSize, const std::vector<Bytes>& entries);
// Points the system's temporary folder (TMPDIR; TMP and TEMP on Windows) at `folder`.
void SetTemporaryFolder(const std::string& folder);
std::string TemporaryFolderVariable();
// Names in `folder` (not below) beginning with "TFR".
std::vector<std::string> TemporaryFilesIn(const std::string& folder);
// The list name's stem owns OUT/STEM.wav and OUT/STEM/...
bool OutputBelongsTo(const std::string& relativePath, const std::string& inputName);

}  // namespace quenby::test
