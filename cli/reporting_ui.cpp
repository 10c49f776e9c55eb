#include "cli/reporting_ui.h"

#include <algorithm>

#include "batch/batch_plan.h"
#include "batch/input_kind.h"
#include "batch/output_paths.h"
#include "cli/escape.h"
#include "cli/json_line.h"
#include "platform/broken_pipe.h"

namespace quenby::cli {

namespace {

// A line feed or an escape in a file name must not break the report's lines or drive the
// terminal.
std::string Printable(const std::string& text) { return EscapedText(text); }

const char* ResultName(InputOutcome outcome) {
  switch (outcome) {
    case InputOutcome::kConverted: return "converted";
    case InputOutcome::kFailed: return "failed";
    case InputOutcome::kSkipped: return "skipped";
    case InputOutcome::kInterrupted: return "interrupted";
    case InputOutcome::kNotStarted: return "not-started";
  }
  return "failed";
}

}  // namespace

std::string FailureText(const std::string& shownPath, const std::string& inputPath,
                        const Failure& why, bool withName) {
  if (why.path == inputPath || why.path == shownPath || why.path.empty()) {
    Failure shown = why;
    shown.path = shownPath;
    return Printable(shown.Describe());
  }
  return Printable(withName ? shownPath + ": " + why.Describe() : why.Describe());
}

ReportingUi::ReportingUi(TerminalUi& terminal, const CliOptions& options, const InputList& list,
                         std::FILE* err, std::FILE* out)
    : m_terminal(terminal), m_options(options), m_list(list), m_err(err), m_out(out) {}

void ReportingUi::OnPlan(const BatchPlan& plan) {
  m_plan = &plan;
  m_terminal.OnPlan(plan);
}

void ReportingUi::End() {
  m_terminal.End();
  m_plan = nullptr;
}

void ReportingUi::UpdateProgress(const ProgressEvent& event) {
  // -v: the input's output before this one is complete now.
  if (m_options.verbose && m_outputs > 0) TellOutput(event.item, m_outputs - 1);
  ++m_outputs;
  m_terminal.UpdateProgress(event);
}

void ReportingUi::OnInputDone(size_t item, InputOutcome outcome, const Failure& why) {
  const int32_t outputs = m_outputs;
  m_outputs = 0;
  if (item >= m_list.items.size()) return;
  TellMissingBefore(m_list.itemInput[item]);
  const std::string& shown = m_list.itemPaths[item];
  const bool failed = outcome == InputOutcome::kFailed;
  const bool interrupted = outcome == InputOutcome::kInterrupted;
  // A failed input's latest output is not complete; a converted or interrupted one's is (an
  // interruption cuts an archive off before the next entry is announced).
  if (m_options.verbose && (outcome == InputOutcome::kConverted || interrupted) && outputs > 0) {
    TellOutput(item, outputs - 1);
  }
  m_terminal.OnInputDone(item, outcome, why);
  if (failed && !m_options.quiet) WriteError(FailureText(shown, InputPathOf(item), why, false));
  if (m_options.json) {
    WriteJson(JsonLine(shown, OutputsOf(item, outcome, why, outputs), ResultName(outcome),
                       failed || interrupted ? &why : nullptr));
  }
}

void ReportingUi::FinishInputs() { TellMissingBefore(m_options.inputs.size()); }

void ReportingUi::TellMissingBefore(size_t input) {
  for (; m_missingTold < m_list.missing.size() && m_list.missing[m_missingTold] < input;
       ++m_missingTold) {
    const std::string& name = m_options.inputs[m_list.missing[m_missingTold]];
    if (!m_options.quiet) WriteError(Printable(MissingText(name, MissingError(m_missingTold))));
    if (m_options.json) WriteJson(JsonLine(name, {}, "missing", nullptr));
  }
}

int ReportingUi::MissingError(size_t missing) const {
  return missing < m_list.missingErrors.size() ? m_list.missingErrors[missing] : 0;
}

void ReportingUi::WriteError(const std::string& text) {
  m_terminal.ClearLine();
  WriteTo(m_err, m_errState, "quenby: " + text + "\n");
  if (m_errState == StreamState::kOpen) m_terminal.DrawAgain();
}

void ReportingUi::TellOutput(size_t item, int32_t index) {
  std::string path;
  if (item < m_list.items.size() && OutputPath(item, index, path)) {
    m_terminal.WriteLine(Printable(path));
  }
}

// The names are the plan's, which are the ones the conversion writes.
bool ReportingUi::OutputPath(size_t item, int32_t index, std::string& path) const {
  if (m_plan == nullptr || item >= m_plan->inputs.size()) return false;
  return m_plan->inputs[item].outputs.OutputPath(index, path);
}

void ReportingUi::WriteJson(const std::string& line) {
  // Flushed: a script reading the lines sees each input as it is done.
  WriteTo(m_out, m_outState, line + "\n");
}

// A stream whose reader has gone (`quenby ... | head -1`) is written no more; the batch goes on
// to its end and the exit status is the one it earns. Any other failure is remembered.
void ReportingUi::WriteTo(std::FILE* stream, StreamState& state, const std::string& text) const {
  if (state != StreamState::kOpen) return;
  switch (WriteToStream(stream, text)) {
    case StreamWrite::kOk: break;
    case StreamWrite::kReaderGone: state = StreamState::kReaderGone; break;
    case StreamWrite::kFailed: state = StreamState::kFailed; break;
  }
}

std::string ReportingUi::InputPathOf(size_t item) const {
  if (m_plan != nullptr && item < m_plan->inputs.size() &&
      m_plan->inputs[item].outputs.inputBuilt) {
    return m_plan->inputs[item].outputs.inputPath;
  }
  std::string path;
  return BuildInputPath(m_list.items[item], path) ? path : std::string();
}

// The files the input left that are complete: a converted or interrupted input's every output
// announced; of a failed archive, the entries before the one that failed; of a failed NWA file,
// none (its WAV file is deleted).
std::vector<std::string> ReportingUi::OutputsOf(size_t item, InputOutcome outcome,
                                                const Failure& why, int32_t outputs) const {
  std::vector<std::string> paths;
  const InputKind kind = KindOf(m_list.items[item].name);
  if (kind == InputKind::kOther || outcome == InputOutcome::kNotStarted) return paths;
  int32_t made = outputs;
  if (outcome == InputOutcome::kFailed) {
    // A failure while an entry was read (cut short, unreadable) comes before its progress
    // update; any other failure comes after the update of the output that failed.
    const bool failedWhileReading =
        kind != InputKind::kNwa &&
        (why.kind == FailureKind::kEntryCutShort || why.kind == FailureKind::kTooLarge ||
         why.kind == FailureKind::kInputUnreadable);
    made = failedWhileReading ? outputs : std::max(outputs - 1, 0);
  }
  for (int32_t number = 0; number < made; ++number) {
    std::string path;
    if (OutputPath(item, number, path)) paths.push_back(std::move(path));
  }
  return paths;
}

void ReportingUi::PrintClosingList(const BatchResult& result) const {
  struct Line {
    size_t input;  // number of the INPUT: the report follows the order of the command line
    size_t item;   // order of the files found in one folder
    std::string text;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < m_list.missing.size(); ++i) {
    const size_t input = m_list.missing[i];
    lines.push_back({input, 0, Printable(MissingText(m_options.inputs[input], MissingError(i)))});
  }
  for (const InputFailure& failure : result.failures) {
    const size_t item = failure.item;
    if (item >= m_list.items.size()) continue;
    lines.push_back({m_list.itemInput[item], item,
                     FailureText(m_list.itemPaths[item], InputPathOf(item), failure.why, true)});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return a.input != b.input ? a.input < b.input : a.item < b.item;
  });
  for (const Line& line : lines) WriteTo(m_err, m_errState, "quenby: " + line.text + "\n");
}

}  // namespace quenby::cli
