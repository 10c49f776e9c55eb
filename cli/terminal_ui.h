#pragma once
// The batch's progress display on stderr. On a terminal: one bar line (cli/progress_line.h),
// redrawn in place at most ten times a second and erased at the end; lines written meanwhile
// (failures, -v's output names) go above it. Elsewhere (a pipe, a CI log, TERM=dumb,
// --progress=plain): one plain line for each input as it is done, and never a control
// sequence. Cancel requests come from Ctrl-C. It keeps the tally for the closing summary line;
// the closing report is left to the caller, which names the failed inputs by the paths the user
// gave.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_ui.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/summary.h"

namespace quenby::cli {

enum class ProgressStyle : uint8_t {
  kNone,   // nothing drawn (-q)
  kPlain,  // a line for each input
  kBar,    // the bar redrawn in place
};

// The style for --progress `mode`: auto draws the bar only when stderr `isTerminal` and its
// `term` (the TERM variable, null when unset) is not "dumb".
ProgressStyle ChooseProgressStyle(ProgressMode mode, bool quiet, bool isTerminal, const char* term);

class TerminalUi : public BatchUi {
 public:
  using Clock = std::function<double()>;  // seconds on a steady clock

  // `shownNames`, when given, names each item (by its number) as the user would, in place of
  // the driver's list name; it must outlive the display. `clock` empty: the steady clock.
  // `width` 0: the terminal's own, asked at each redraw.
  TerminalUi(std::FILE* stream, ProgressStyle style,
             const std::vector<std::string>* shownNames = nullptr, Clock clock = {}, int width = 0);

  // Every item an archive (true: pack's folders) or none (false: pack's WAV files); until this
  // is called, an item's kind is its name's (a conversion's inputs).
  void SetAllArchives(bool archives) { m_allArchives = archives ? 1 : 0; }

  void OnPlan(const BatchPlan& plan) override;
  // For a run without a batch plan (test): the outputs each item will make, -1 where not known.
  void SetPlannedOutputs(std::vector<int32_t> outputs) { m_plannedOutputs = std::move(outputs); }
  void OnPlanned(const BatchTotals& totals) override;
  void Begin(int32_t total) override;
  void UpdateProgress(const ProgressEvent& event) override;
  bool IsCancelled() const override;
  void OnInputDone(size_t item, InputOutcome outcome, const Failure& why) override;
  void End() override;
  void Report(BatchReport kind, const std::string& failureList) override;

  // Removes the bar, so that a message can start on a clean line; the next redraw draws it
  // again.
  void ClearLine();
  // `text` and a line feed on a line of its own, the bar drawn again below it.
  void WriteLine(const std::string& text);
  // The bar as it was last drawn, again (after ClearLine and a line written by the caller).
  void DrawAgain();

  // What the run did so far; its length runs from the display's construction to End.
  RunTally Tally() const;

 private:
  double Now() const;
  std::string NameOf(size_t item) const;
  void FinishOutput();
  void Redraw(bool force);
  void Draw(const std::string& line);

  std::FILE* m_stream;
  ProgressStyle m_style;
  const std::vector<std::string>* m_shownNames;
  Clock m_clock;
  int m_width;
  int m_allArchives = -1;  // SetAllArchives: 1 or 0; -1: each item's kind from its name

  std::vector<int32_t> m_plannedOutputs;  // for each item, -1 where not known
  ProgressState m_state;
  RunTally m_tally;
  double m_created = 0;
  double m_began = -1;
  double m_ended = -1;
  double m_lastDraw = -1;
  bool m_outputOpen = false;                // an output was announced and is not done yet
  int64_t m_openBytes = 0;                  // its bytes
  size_t m_item = static_cast<size_t>(-1);  // the input of the latest update
  int32_t m_itemOutputs = 0;                // its updates so far
  int64_t m_itemBytes = 0;                  // their bytes
  std::string m_itemName;                   // the driver's name for it
  std::string m_drawn;                      // the bar line on the screen, empty when none
  size_t m_drawnLength = 0;
};

}  // namespace quenby::cli
