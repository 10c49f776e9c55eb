#pragma once
// What the batch driver needs from whoever shows it: a progress display with a cancel request,
// a busy indication and the closing report. The Windows dialog, the terminal and the tests each
// implement it; the driver itself knows no window.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"

namespace quenby {

struct BatchPlan;

// The closing report's fixed texts, in UTF-8 (a Windows front end converts them to UTF-16 so
// that they show correctly whatever the system's 8-bit code page is).
inline constexpr const char* kFailureCaption = "変換に失敗したファイル";
inline constexpr const char* kDoneText = "完了";

enum class BatchReport {
  kFailures,  // text: the failure list (names in the paths' 8-bit code page); caption
              // kFailureCaption, information icon
  kDone,      // text kDoneText, empty caption, no icon
  kNone,      // cancelled without failures: nothing is shown
};

// One progress update, numbered by the driver: the n-th output of the batch out of the total as it
// stands then (without a plan of the entries, the total grows when an archive opens). A batch with
// inputs side by side gives each update the numbers a serial run gives it.
struct ProgressEvent {
  const std::string& name;  // list name of the input
  size_t item;              // the input's place in the list, from 0
  int32_t done;             // number of this output in the batch, from 1
  int32_t total;            // the progress total
  int64_t bytes = 0;        // bytes of input this output is made from (the file, or the entry)
};

// What a planned batch holds, worked out before its first output (BatchOptions::countEntries):
// every archive's index has been read once, so the totals do not grow while the batch runs.
struct BatchTotals {
  int32_t inputs = 0;    // inputs that will be converted (not skipped, not refused by the plan)
  int32_t archives = 0;  // of them, NWK and OVK archives
  int32_t outputs = 0;   // files the batch will write: NWA inputs plus every archive entry
  int64_t bytes = 0;     // bytes of input behind those outputs
  int32_t refused = 0;   // inputs the plan refuses (a conflict, an unreadable index): each is
                         // done, as a failure, in its turn; with `inputs` the inputs to report on
};

// What became of one input.
enum class InputOutcome {
  kSkipped,      // an extension of no kind we convert, or (no-clobber) every output exists already:
                 // nothing done, nothing reported
  kConverted,    // every output made
  kFailed,       // to be listed once among the failed inputs
  kInterrupted,  // begun, then cut off by a cancel request: the outputs written so far stay;
                 // the reason (kind kInterrupted) says how many of its outputs were written
  kNotStarted,   // never begun because of a cancel request; no reason
};

class BatchUi {
 public:
  virtual ~BatchUi() = default;
  // The batch starts: show the progress display (total = number of inputs), then the busy cursor.
  virtual void Begin(int32_t total) = 0;
  // The batch has been planned, before OnPlanned and Begin: every input's outputs as the
  // conversion will write them. The plan lives until the batch ends.
  virtual void OnPlan(const BatchPlan& /*plan*/) {}
  // The batch has been planned with its entries counted, before Begin: what it will hold.
  virtual void OnPlanned(const BatchTotals& /*totals*/) {}
  // Called once before each output is attempted; may take in a cancel request.
  virtual void UpdateProgress(const ProgressEvent& event) = 0;
  virtual bool IsCancelled() const = 0;
  // Input `item` is done, with the reason when it failed or was interrupted (ok otherwise).
  // Called once for every input of the list, in list order, after the input's progress updates,
  // also when inputs are converted side by side and for the inputs a cancel request cut off or
  // left untouched (kInterrupted, kNotStarted). An input the plan skips stays kSkipped after a
  // cancel request.
  virtual void OnInputDone(size_t /*item*/, InputOutcome /*outcome*/, const Failure& /*why*/) {}
  // The list is done or the batch was cancelled: remove the progress display.
  virtual void End() = 0;
  // The closing report; when it has been dismissed (or when kind is kNone), restore the cursor.
  virtual void Report(BatchReport kind, const std::string& failureList) = 0;
};

}  // namespace quenby
