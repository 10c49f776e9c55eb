/*
 * Turns the events of a pack run into terminal output, machine-readable lines and an exit status.
 * Finished inputs arrive by their index among the existing items, and m_itemInput maps that index
 * back to the place on the command line, which orders the messages. Missing inputs never reach the
 * packer, so they are slipped in between the finished ones and added to the failures at the end.
 * Finish comes last, because it ends the display before the closing list is printed.
 */
#include "cli/pack_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cli/escape.h"
#include "cli/interrupt.h"
#include "cli/reporting_ui.h"
#include "cli/run.h"
#include "cli/summary.h"
#include "cli/terminal.h"
#include "cli/utf8_text.h"

namespace quenby::cli {

namespace {

// Words as a conversion's report has them.
std::string MissingText(const std::string& input) {
  return EscapedText(input + ": no such file or folder");
}

}  // namespace

// m_terminal is given the address of the member m_items, not of the parameter, which has been
// moved from by then. This relies on m_items being declared before m_terminal.
PackReport::PackReport(const CliOptions& options, std::vector<std::string> items,
                       std::vector<size_t> itemInput, std::vector<size_t> missing, bool archives)
    : m_options(options),
      m_items(std::move(items)),
      m_itemInput(std::move(itemInput)),
      m_missing(std::move(missing)),
      m_terminal(stderr,
                 ChooseProgressStyle(options.progress, options.quiet, IsTerminal(stderr),
                                     std::getenv("TERM")),
                 &m_items) {
  m_terminal.SetAllArchives(archives);
}

void PackReport::OnPlanned(const BatchTotals& totals) {
  m_terminal.OnPlanned(totals);
  m_terminal.Begin(totals.outputs);
}

void PackReport::Written(const std::string& path) {
  if (m_options.verbose) m_terminal.WriteLine(EscapedText(path));
}

void PackReport::Chose(const std::string& path, const NwaTargetResult& chosen) {
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "level %d, %lld bytes, SNR %.2f dB, segmental SNR %.2f dB, price %d/1024",
                chosen.level, static_cast<long long>(chosen.bytes), chosen.quality.snr,
                chosen.quality.segmentalSnr, chosen.relativePrice);
  if (m_options.verbose) m_terminal.WriteLine(EscapedText(path) + ": " + figures);
  if (m_options.json) {
    nlohmann::ordered_json line;
    line["output"] = PathTextToUtf8(path);
    line["level"] = chosen.level;
    line["bytes"] = chosen.bytes;
    // Rounded to two decimals: 41.23678 becomes 4124 / 100 = 41.24.
    line["snr"] = std::round(chosen.quality.snr * 100) / 100;
    line["segmental_snr"] = std::round(chosen.quality.segmentalSnr * 100) / 100;
    line["relative_price"] = chosen.relativePrice;
    // The replace handler substitutes invalid UTF-8 in the path; the default one would throw.
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                            .c_str());
    std::fflush(stdout);
  }
}

void PackReport::OnInputDone(size_t input, InputOutcome outcome, const Failure& why) {
  if (input >= m_items.size()) return;
  TellMissingBefore(m_itemInput[input]);
  // A folder cut off leaves no archive, so its line counts no entries ("VOICE: interrupted").
  if (outcome == InputOutcome::kInterrupted) m_terminal.SetAllArchives(false);
  m_terminal.OnInputDone(input, outcome, why);
  if (outcome != InputOutcome::kFailed) return;
  const std::string& shown = m_items[input];
  if (!m_options.quiet) WriteError(FailureText(shown, shown, why, false));
  m_failures.push_back(Told{m_itemInput[input], FailureText(shown, shown, why, true)});
}

// Relies on m_missing being in ascending order. With inputs a, x, b and x missing, m_missing is
// {1}; when b finishes, its place 2 lets x be told first. m_missingTold keeps a later call from
// repeating it.
void PackReport::TellMissingBefore(size_t input) {
  for (; m_missingTold < m_missing.size() && m_missing[m_missingTold] < input; ++m_missingTold) {
    if (!m_options.quiet) WriteError(MissingText(m_options.inputs[m_missing[m_missingTold]]));
  }
}

void PackReport::WriteError(const std::string& text) {
  m_terminal.ClearLine();
  std::fprintf(stderr, "quenby: %s\n", text.c_str());
  m_terminal.DrawAgain();
}

int PackReport::Finish(bool interrupted) {
  // After an interruption, missing inputs not yet told appear only in the closing list.
  if (!interrupted) TellMissingBefore(m_options.inputs.size());
  m_terminal.End();
  if (interrupted) std::fputs("quenby: interrupted\n", stderr);

  std::vector<Told> closing = m_failures;
  for (size_t input : m_missing)
    closing.push_back(Told{input, MissingText(m_options.inputs[input])});
  // Failures come in finishing order: places 2 and 0 with 1 missing are listed as 0, 1, 2.
  std::stable_sort(closing.begin(), closing.end(),
                   [](const Told& a, const Told& b) { return a.input < b.input; });
  for (const Told& line : closing) std::fprintf(stderr, "quenby: %s\n", line.text.c_str());

  RunTally tally = m_terminal.Tally();
  // Replaces the display's own count, which lacks the missing inputs.
  tally.failed = static_cast<int32_t>(m_failures.size() + m_missing.size());
  tally.interrupted = interrupted;
  if (!m_items.empty() && ShowSummary(tally, m_options.quiet)) {
    std::fprintf(stderr, "%s\n", FormatSummary(tally, "packed").c_str());
  }
  if (interrupted) return InterruptExitStatus();
  return tally.failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
