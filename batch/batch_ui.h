#pragma once
// What the batch driver needs from whoever shows it: a progress display with a cancel request,
// a busy indication and the closing report. The Windows dialog, the terminal and the tests each
// implement it; the driver itself knows no window.

#include <cstdint>
#include <string>

namespace quenby {

// The closing report's fixed texts, in UTF-8 (a Windows front end converts them to UTF-16 so
// that they show correctly whatever the system's 8-bit code page is).
inline constexpr const char* kFailureCaption = "変換に失敗したファイル";
inline constexpr const char* kDoneText = "完了";

enum class BatchReport {
  kFailures,  // text: the failure list (names in the paths' 8-bit code page); caption kFailureCaption,
              // information icon
  kDone,      // text kDoneText, empty caption, no icon
  kNone,      // cancelled without failures: nothing is shown
};

class BatchUi {
 public:
  virtual ~BatchUi() = default;
  // The batch starts: show the progress display (total = number of inputs), then the busy cursor.
  virtual void Begin(int32_t total) = 0;
  // Called once before each output is attempted; may take in a cancel request.
  virtual void UpdateProgress(const std::string& name, int32_t total) = 0;
  virtual bool IsCancelled() const = 0;
  // The list is done or the batch was cancelled: remove the progress display.
  virtual void End() = 0;
  // The closing report; when it has been dismissed (or when kind is kNone), restore the cursor.
  virtual void Report(BatchReport kind, const std::string& failureList) = 0;
};

}  // namespace quenby
