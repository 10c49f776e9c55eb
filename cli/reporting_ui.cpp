#include "cli/reporting_ui.h"

#include <algorithm>

#include "batch/input_kind.h"
#include "batch/output_paths.h"
#include "cli/json_line.h"

namespace quenby::cli {

namespace {

// A line feed or an escape in a file name must not break the report's lines or drive the
// terminal.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

const char* ResultName(InputOutcome outcome) {
  switch (outcome) {
    case InputOutcome::kConverted: return "converted";
    case InputOutcome::kFailed: return "failed";
    case InputOutcome::kSkipped: return "skipped";
  }
  return "failed";
}

std::string MissingText(const std::string& input) { return input + ": no such file or folder"; }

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

void ReportingUi::UpdateProgress(const ProgressEvent& event) {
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
  if (failed && !m_options.quiet) WriteError(FailureText(shown, InputPathOf(item), why, false));
  if (m_options.json) {
    WriteJson(JsonLine(shown, OutputsOf(item, outcome, outputs), ResultName(outcome),
                       failed ? &why : nullptr));
  }
}

void ReportingUi::FinishInputs() { TellMissingBefore(m_options.inputs.size()); }

void ReportingUi::TellMissingBefore(size_t input) {
  for (; m_missingTold < m_list.missing.size() && m_list.missing[m_missingTold] < input;
       ++m_missingTold) {
    const std::string& name = m_options.inputs[m_list.missing[m_missingTold]];
    if (!m_options.quiet) WriteError(Printable(MissingText(name)));
    if (m_options.json) WriteJson(JsonLine(name, {}, "missing", nullptr));
  }
}

void ReportingUi::WriteError(const std::string& text) {
  m_terminal.ClearLine();
  std::fprintf(m_err, "quenby: %s\n", text.c_str());
  std::fflush(m_err);
}

void ReportingUi::WriteJson(const std::string& line) {
  std::fputs(line.c_str(), m_out);
  std::fputc('\n', m_out);
  std::fflush(m_out);  // a script reading the lines sees each input as it is done
}

std::string ReportingUi::InputPathOf(size_t item) const {
  std::string path;
  return BuildInputPath(m_list.items[item], path) ? path : std::string();
}

// The files the input left that are complete: a converted input's every output; of a failed
// archive, the entries before the one that failed; of a failed NWA file, none (its WAV file is
// deleted).
std::vector<std::string> ReportingUi::OutputsOf(size_t item, InputOutcome outcome,
                                                int32_t outputs) const {
  const BatchItem& input = m_list.items[item];
  std::vector<std::string> paths;
  const InputKind kind = KindOf(input.name);
  if (kind == InputKind::kOther) return paths;
  if (kind == InputKind::kNwa) {
    std::string wav;
    if (outcome == InputOutcome::kConverted && BuildWavPath(input, wav)) paths.push_back(wav);
    return paths;
  }
  const int32_t made = outcome == InputOutcome::kFailed ? std::max(outputs - 1, 0) : outputs;
  std::string folder, entryBase;
  if (!BuildArchivePaths(input, folder, entryBase)) return paths;
  const char* extension = kind == InputKind::kNwk ? ".wav" : ".ogg";
  for (int32_t number = 0; number < made; ++number) {
    std::string path;
    if (BuildEntryPath(entryBase, number, extension, path)) paths.push_back(std::move(path));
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
  for (size_t input : m_list.missing) {
    lines.push_back({input, 0, Printable(MissingText(m_options.inputs[input]))});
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
  for (const Line& line : lines) std::fprintf(m_err, "quenby: %s\n", line.text.c_str());
}

}  // namespace quenby::cli
