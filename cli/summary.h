#pragma once
// The line that closes a run on stderr (pack's says "packed"):
//   converted 12 inputs (3 archives, 140 entries, 1.2 GB) in 2.3 s; 2 failed; 1 skipped
// Parts that would say zero are left out (the inputs converted are always named); sizes as in
// cli/progress_line.h. An interrupted run counts the inputs it cut off and those it never began
// ("converted 3 inputs in 1.2 s; 1 interrupted; 6 not started"), or, when it cut off nothing
// (the request came during the last output), ends the line with "; interrupted".

#include <cstdint>
#include <string>

namespace quenby::cli {

struct RunTally {
  int32_t converted = 0;  // inputs converted whole
  int32_t archives = 0;   // of them, archives
  int32_t entries = 0;    // entries those archives gave
  int64_t bytes = 0;      // bytes of input behind the outputs of the converted inputs
  int32_t failed = 0;     // failed inputs, missing INPUTs and unreadable folders
  int32_t skipped = 0;    // inputs of no kind we convert, and with -n those already done
  double seconds = 0;     // the batch's length
  bool interrupted = false;
  int32_t cutOff = 0;      // inputs begun and then cut off by the interruption
  int32_t notStarted = 0;  // inputs the interruption left untouched
};

// `verb` leads the line: what was done to the inputs ("converted", "packed").
std::string FormatSummary(const RunTally& tally, const char* verb = "converted");

// -q keeps the line only when the run needs a look: something failed or it was interrupted.
inline bool ShowSummary(const RunTally& tally, bool quiet) {
  return !quiet || tally.failed > 0 || tally.interrupted;
}

}  // namespace quenby::cli
