/*
 * Builds the summary line from left to right: the verb and input count, details in brackets, the
 * duration, then a clause for each remaining count above zero.
 */
#include "cli/summary.h"

#include <vector>

#include "cli/progress_line.h"

namespace quenby::cli {

namespace {

std::string Count(int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string FormatSummary(const RunTally& t, const char* verb) {
  std::string line = verb;
  line += ' ';
  line += Count(t.converted, "input", "inputs");
  std::vector<std::string> details;
  // Entries are named only beside archives, so two plain files give just their size in the
  // brackets.
  if (t.archives > 0) {
    details.push_back(Count(t.archives, "archive", "archives"));
    details.push_back(Count(t.entries, "entry", "entries"));
  }
  if (t.bytes > 0) details.push_back(FormatSize(t.bytes));
  if (!details.empty()) {
    line += " (";
    for (size_t i = 0; i < details.size(); ++i) {
      if (i > 0) line += ", ";
      line += details[i];
    }
    line += ")";
  }
  line += " in " + FormatDuration(t.seconds);
  if (t.cutOff > 0) line += "; " + std::to_string(t.cutOff) + " interrupted";
  if (t.notStarted > 0) line += "; " + std::to_string(t.notStarted) + " not started";
  if (t.failed > 0) line += "; " + std::to_string(t.failed) + " failed";
  if (t.skipped > 0) line += "; " + std::to_string(t.skipped) + " skipped";
  // The bare word is for an interruption the counts do not show; with cutOff at 1 the line already
  // says "1 interrupted".
  if (t.interrupted && t.cutOff == 0 && t.notStarted == 0) line += "; interrupted";
  return line;
}

}  // namespace quenby::cli
