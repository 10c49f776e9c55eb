#pragma once
// What the command line says about a pack, as it says it about a conversion: the progress
// display (cli/terminal_ui.h: the bar, or a plain line for each input), a line on stderr for
// each input that fails as it fails and for each INPUT that does not exist in its turn, with -v
// the name of each output once it is complete, and at the end the closing list of the failures
// and the summary line ("packed 3 inputs (1.2 MB) in 0.4 s; 1 failed").

#include <cstddef>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/terminal_ui.h"
#include "pack/pack.h"

namespace quenby::cli {

class PackReport : public PackUi {
 public:
  // `items` are what pack is given, as the user named them (the WAV files that exist, or the
  // one folder), `itemInput` each item's place among the INPUTs, `missing` the places of the
  // INPUTs that do not exist. `archives`: the items are folders packed into archives.
  PackReport(const CliOptions& options, std::vector<std::string> items,
             std::vector<size_t> itemInput, std::vector<size_t> missing, bool archives);

  void OnPlanned(const BatchTotals& totals) override;
  void UpdateProgress(const ProgressEvent& event) override { m_terminal.UpdateProgress(event); }
  void Written(const std::string& path) override;
  // A stream made to a target: with -v a line on stderr, with --json a line on stdout.
  void Chose(const std::string& path, const NwaTargetResult& chosen) override;
  void OnInputDone(size_t input, InputOutcome outcome, const Failure& why) override;
  bool IsCancelled() const override { return m_terminal.IsCancelled(); }

  // After the pack: the rest of the missing INPUTs, the end of the display, "interrupted" when
  // the run was, the closing list and the summary. Gives the exit status.
  int Finish(bool interrupted);

 private:
  struct Told {
    size_t input;  // the INPUT's place: the closing list follows the command line
    std::string text;
  };
  void TellMissingBefore(size_t input);
  void WriteError(const std::string& text);

  const CliOptions& m_options;
  std::vector<std::string> m_items;
  std::vector<size_t> m_itemInput;
  std::vector<size_t> m_missing;
  size_t m_missingTold = 0;
  TerminalUi m_terminal;
  std::vector<Told> m_failures;  // as they came, each led by the input's name
};

}  // namespace quenby::cli
