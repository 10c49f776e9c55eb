#pragma once
// The texts of the progress display: the bar line redrawn in place on a terminal, the plain line
// written for each input where no bar is drawn, and the sizes and times in both. Sizes are in
// decimal units (1 kB = 1000 bytes), as disks and network speeds are counted.

#include <cstdint>
#include <string>

#include "batch/batch_ui.h"

namespace quenby::cli {

// What the display knows at one moment.
struct ProgressState {
  bool planned = false;  // `totals` holds the batch's plan; otherwise only the driver's total
  BatchTotals totals;
  int32_t outputTotal = 0;  // the driver's progress total, which grows (without a plan)
  int32_t inputTotal = 0;   // inputs of the batch (without a plan: the list's length)
  int32_t inputsDone = 0;   // converted or failed
  int32_t outputsDone = 0;  // outputs finished (made or failed)
  int64_t bytesDone = 0;    // bytes of input behind the finished outputs
  double seconds = 0;       // since the batch began
  std::string name;         // the input under way
};

// "512 B", "1.5 kB", "340.2 MB", "1.2 GB", "3.0 TB": one decimal from kB on.
std::string FormatSize(int64_t bytes);
// A run's length: "0.4 s" and "59.9 s" below a minute, then "1:05" and "1:02:03".
std::string FormatDuration(double seconds);
// Time on a clock face for the time left: "0:05", "12:34", "1:02:03".
std::string FormatClock(double seconds);

// The bar line of at most width - 1 columns (a line that fills the last column wraps on some
// terminals, and then \r no longer returns to its start):
//   [########------------]  40%  4/12 files  140/310 outputs  0.5/1.2 GB  85.1 MB/s  0:12 left
//   a.nwk
// The bar and the share follow the bytes when the plan has them, else the outputs. The counts
// of outputs appear only when archives make them differ from the files; speed and time left
// once half a second has passed. Where the line is too narrow, the least useful parts go
// first; the name takes what is left, keeping its end. Never a control character, never half a
// UTF-8 character.
std::string FormatBarLine(const ProgressState& state, int width);

// The line for one finished input where no bar is drawn:
//   [3/12] voice/b.nwk: 40 entries     [4/12] a.nwa     [5/12] c.nwa: failed
std::string FormatPlainLine(int32_t n, int32_t total, const std::string& name, bool archive,
                            int32_t entries, bool failed);
// The line for an input an interruption cut off after `entries` outputs (`planned` of them when
// known, else -1): "[4/12] b.nwk: 26 of 50 entries, interrupted", "[5/12] a.nwa: interrupted".
std::string FormatInterruptedLine(int32_t n, int32_t total, const std::string& name, bool archive,
                                  int32_t entries, int32_t planned);

// `name` with control characters as '?' and, when longer than `columns` bytes, its end behind
// "..." ("...ch01/a.nwa"), without splitting a UTF-8 sequence.
std::string FitName(std::string name, size_t columns);

}  // namespace quenby::cli
