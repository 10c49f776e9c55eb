/*
 * Keeps the counts of a running batch and shows them on one stream, either as a bar redrawn in
 * place or as a plain line per finished input. UpdateProgress announces an output that is not
 * complete yet, so its bytes are held back until a later event closes it. OnInputDone settles an
 * input and adds it to the tally; End stops the clock. Other lines are written between ClearLine
 * and DrawAgain, which take the bar away and put it back.
 */
#include "cli/terminal_ui.h"

#include <chrono>
#include <cstring>

#include "batch/batch_plan.h"
#include "batch/input_kind.h"
#include "cli/interrupt.h"
#include "cli/terminal.h"

namespace quenby::cli {

namespace {

// Redrawing costs a write to the terminal; a fast batch makes thousands of outputs a second.
constexpr double kRedrawInterval = 0.1;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Quiet outranks an explicit mode, and an explicit mode outranks what the terminal can do. In
// automatic mode an unset TERM does not count as dumb, so a terminal without it still gets the
// bar.
ProgressStyle ChooseProgressStyle(ProgressMode mode, bool quiet, bool isTerminal,
                                  const char* term) {
  if (quiet) return ProgressStyle::kNone;
  switch (mode) {
    case ProgressMode::kPlain: return ProgressStyle::kPlain;
    case ProgressMode::kBar: return ProgressStyle::kBar;
    case ProgressMode::kAuto: break;
  }
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  return isTerminal && !dumb ? ProgressStyle::kBar : ProgressStyle::kPlain;
}

TerminalUi::TerminalUi(std::FILE* stream, ProgressStyle style,
                       const std::vector<std::string>* shownNames, Clock clock, int width)
    : m_stream(stream),
      m_style(style),
      m_shownNames(shownNames),
      m_clock(clock ? std::move(clock) : Clock(SteadySeconds)),
      m_width(width) {
  // Tally measures from here but the bar from Begin, so the summary's time also covers what runs
  // in between.
  m_created = Now();
}

double TerminalUi::Now() const { return m_clock(); }

std::string TerminalUi::NameOf(size_t item) const {
  if (m_shownNames && item < m_shownNames->size()) return (*m_shownNames)[item];
  return item == m_item ? m_itemName : std::string();
}

void TerminalUi::OnPlan(const BatchPlan& plan) {
  m_plannedOutputs.clear();
  for (const PlannedInput& input : plan.inputs) {
    m_plannedOutputs.push_back(input.PlannedOutputCount());
  }
}

void TerminalUi::OnPlanned(const BatchTotals& totals) {
  m_state.planned = true;
  m_state.totals = totals;
}

void TerminalUi::Begin(int32_t total) {
  m_began = Now();
  m_state.inputTotal = total;
  m_state.outputTotal = total;
}

// Closes the output last announced; a second call does nothing, so End can follow OnInputDone
// without counting twice. Over a first input of three outputs, outputsDone reads 0, 1 and 2 at the
// updates and 3 once the input is done.
void TerminalUi::FinishOutput() {
  if (!m_outputOpen) return;
  m_outputOpen = false;
  ++m_state.outputsDone;
  m_state.bytesDone += m_openBytes;
}

void TerminalUi::UpdateProgress(const ProgressEvent& event) {
  FinishOutput();
  if (event.item != m_item) {
    m_item = event.item;
    m_itemOutputs = 0;
    m_itemBytes = 0;
    m_itemName = event.name;
    m_state.name = NameOf(event.item);
  }
  ++m_itemOutputs;
  m_itemBytes += event.bytes;
  m_outputOpen = true;
  m_openBytes = event.bytes;
  m_state.outputTotal = event.total;
  Redraw(m_drawn.empty() && m_lastDraw < 0);
}

bool TerminalUi::IsCancelled() const { return InterruptRequested(); }

void TerminalUi::OnInputDone(size_t item, InputOutcome outcome, const Failure&) {
  // An input can end without any update. The open output and its counts then belong to another
  // item and must not be credited to this one.
  const bool hadUpdates = item == m_item;
  if (hadUpdates) FinishOutput();
  const int32_t outputs = hadUpdates ? m_itemOutputs : 0;
  const int64_t bytes = hadUpdates ? m_itemBytes : 0;
  const std::string name = NameOf(item);
  const bool archive = m_allArchives >= 0
                           ? m_allArchives == 1
                           : KindOf(name.empty() ? m_itemName : name) != InputKind::kNwa;
  if (outcome == InputOutcome::kSkipped) {
    ++m_tally.skipped;
    // Until the plan's totals are known, a skipped input leaves the total: of 10 inputs with one
    // skipped, the lines count up to 9.
    if (!m_state.planned && m_state.inputTotal > 0) --m_state.inputTotal;
    return;
  }
  // Never begun: counted for the summary; a line each would bury the lines that matter.
  if (outcome == InputOutcome::kNotStarted) {
    ++m_tally.notStarted;
    return;
  }
  ++m_state.inputsDone;
  const int32_t total =
      m_state.planned ? m_state.totals.inputs + m_state.totals.refused : m_state.inputTotal;
  if (outcome == InputOutcome::kInterrupted) {
    ++m_tally.cutOff;
    if (m_style == ProgressStyle::kPlain) {
      const int32_t planned = item < m_plannedOutputs.size() ? m_plannedOutputs[item] : -1;
      WriteLine(FormatInterruptedLine(m_state.inputsDone, total, name, archive, outputs, planned));
    } else {
      Redraw(false);
    }
    return;
  }
  if (outcome == InputOutcome::kConverted) {
    ++m_tally.converted;
    m_tally.bytes += bytes;
    if (archive) {
      ++m_tally.archives;
      m_tally.entries += outputs;
    }
  } else {
    ++m_tally.failed;
  }
  if (m_style == ProgressStyle::kPlain) {
    WriteLine(FormatPlainLine(m_state.inputsDone, total, name, archive, outputs,
                              outcome == InputOutcome::kFailed));
  } else {
    Redraw(false);
  }
}

void TerminalUi::End() {
  FinishOutput();
  m_ended = Now();
  ClearLine();
  m_drawn.clear();  // lines written after the batch stand alone
}

void TerminalUi::Report(BatchReport, const std::string&) {}

RunTally TerminalUi::Tally() const {
  RunTally tally = m_tally;
  tally.seconds = (m_ended >= 0 ? m_ended : Now()) - m_created;
  return tally;
}

void TerminalUi::Redraw(bool force) {
  if (m_style != ProgressStyle::kBar) return;
  const double now = Now();
  // A negative m_lastDraw means nothing was drawn yet, and that first draw goes through. After a
  // draw at 0.00 s, an update at 0.04 s is dropped and one at 0.12 s is drawn.
  if (!force && m_lastDraw >= 0 && now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;
  m_state.seconds = m_began >= 0 ? now - m_began : 0;
  const int width = m_width > 0 ? m_width : TerminalWidth(m_stream);
  m_drawn = FormatBarLine(m_state, width);
  Draw(m_drawn);
}

// Leaves m_drawn alone, so DrawAgain can bring the same bar back; End empties it to stop that.
void TerminalUi::ClearLine() {
  if (m_style != ProgressStyle::kBar || m_drawnLength == 0) return;
  Draw("");
  // Where Draw pads with blanks the cursor ends up behind them, so it has to go back before other
  // text is written.
  std::fputc('\r', m_stream);
  std::fflush(m_stream);
  m_drawnLength = 0;
}

void TerminalUi::WriteLine(const std::string& text) {
  ClearLine();
  std::fputs(text.c_str(), m_stream);
  std::fputc('\n', m_stream);
  DrawAgain();
}

void TerminalUi::DrawAgain() {
  if (m_style == ProgressStyle::kBar && !m_drawn.empty()) Draw(m_drawn);
  std::fflush(m_stream);
}

void TerminalUi::Draw(const std::string& line) {
  std::string out = "\r" + line;
  const char* clear = ClearToEndOfLine();
  if (*clear) {
    out += clear;
  } else if (line.size() < m_drawnLength) {
    // The old tail is painted over: a line of length 52 after one of 60 needs 8 blanks.
    out.append(m_drawnLength - line.size(), ' ');
  }
  std::fputs(out.c_str(), m_stream);
  std::fflush(m_stream);
  m_drawnLength = line.size();
}

}  // namespace quenby::cli
