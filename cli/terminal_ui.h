#pragma once
// The batch's progress display on a terminal: one line on stderr, redrawn in place for every
// output, numbered by the driver. Cancel requests come from Ctrl-C. The closing report is left
// to the caller, which names the failed inputs by the paths the user gave.

#include <cstdint>
#include <cstdio>
#include <string>

#include "batch/batch_ui.h"

namespace quenby::cli {

// One progress line of at most width - 1 columns (a line that fills the last column wraps on
// some terminals, and then \r no longer returns to its start): a bar, n/total and the name.
std::string FormatProgressLine(const std::string& name, int32_t n, int32_t total, int width);

class TerminalUi : public BatchUi {
 public:
  // `show` false: nothing is drawn (stderr is no terminal, or --quiet).
  TerminalUi(std::FILE* stream, bool show);

  void Begin(int32_t total) override;
  void UpdateProgress(const ProgressEvent& event) override;
  bool IsCancelled() const override;
  void End() override;
  void Report(BatchReport kind, const std::string& failureList) override;

  // Removes the progress line, so that a message can start on a clean line; the next update
  // draws it again.
  void ClearLine();

 private:
  void Draw(const std::string& line);

  std::FILE* m_stream;
  bool m_show;
  size_t m_drawnLength = 0;
};

}  // namespace quenby::cli
