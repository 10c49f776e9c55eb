#pragma once
// What the command line says about each input: while the batch runs, a line on stderr for every
// input that fails (the reason, as it fails, in list order) and, with --json, one JSON object a
// line on stdout for every input; at the end, the closing list of the failed inputs with their
// reasons; with -v, the path of each output once it is complete. It wraps the terminal's progress
// display, above which it writes its lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_ui.h"
#include "cli/input_list.h"
#include "cli/options.h"
#include "cli/terminal_ui.h"

namespace quenby::cli {

// The text that names a failure of the input the user named `shownPath`: the failure's own words
// (its path, if it is the input's, as the user wrote it), led by `shownPath` when `withName` and
// the failure concerns another file. Control characters and bytes that are no UTF-8 are escaped
// (cli/escape.h).
std::string FailureText(const std::string& shownPath, const std::string& inputPath,
                        const Failure& why, bool withName);

class ReportingUi : public BatchUi {
 public:
  ReportingUi(TerminalUi& terminal, const CliOptions& options, const InputList& list,
              std::FILE* err, std::FILE* out);

  void OnPlan(const BatchPlan& plan) override;
  void OnPlanned(const BatchTotals& totals) override { m_terminal.OnPlanned(totals); }
  void Begin(int32_t total) override { m_terminal.Begin(total); }
  void UpdateProgress(const ProgressEvent& event) override;
  bool IsCancelled() const override { return m_terminal.IsCancelled(); }
  void OnInputDone(size_t item, InputOutcome outcome, const Failure& why) override;
  void End() override;
  void Report(BatchReport kind, const std::string& failureList) override {
    m_terminal.Report(kind, failureList);
  }

  // After the batch: the INPUTs that were missing and that no input after them has told yet.
  void FinishInputs();
  // The closing list, in the order of the command line: every missing INPUT and every failed
  // input with its reason.
  void PrintClosingList(const BatchResult& result) const;
  // Whether a --json line could not be written for another reason than a reader that has gone
  // (a full disk behind a redirection): the report is then incomplete.
  bool JsonFailed() const { return m_outState == StreamState::kFailed; }
  bool ErrorsFailed() const { return m_errState == StreamState::kFailed; }

 private:
  enum class StreamState { kOpen, kReaderGone, kFailed };
  void WriteTo(std::FILE* stream, StreamState& state, const std::string& text) const;
  // The missing INPUTs before INPUT number `input`.
  void TellMissingBefore(size_t input);
  // The system's reason for entry `missing` of the list's missing INPUTs (0: not known).
  int MissingError(size_t missing) const;
  void WriteError(const std::string& text);
  void WriteJson(const std::string& line);
  std::vector<std::string> OutputsOf(size_t item, InputOutcome outcome, const Failure& why,
                                     int32_t outputs) const;
  // Output number `index` of the item (an archive's entry, or an NWA input's one WAV file).
  bool OutputPath(size_t item, int32_t index, std::string& path) const;
  void TellOutput(size_t item, int32_t index);
  std::string InputPathOf(size_t item) const;

  TerminalUi& m_terminal;
  const BatchPlan* m_plan = nullptr;  // while the batch runs: the names of every output
  const CliOptions& m_options;
  const InputList& m_list;
  std::FILE* m_err;
  std::FILE* m_out;
  int32_t m_outputs = 0;     // progress updates of the input under way
  size_t m_missingTold = 0;  // entries of m_list.missing told so far
  mutable StreamState m_errState = StreamState::kOpen;
  mutable StreamState m_outState = StreamState::kOpen;
};

}  // namespace quenby::cli
