#pragma once
// A BatchUi that records every call, for tests of the batch driver and of its front ends. It can
// take in a cancel request at the k-th progress update, as the progress dialog does when its
// Cancel button was pressed while the output before that update was made, and it can run a
// test's own check at each update.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_ui.h"

namespace quenby::test {

struct ProgressUpdate {
  std::string name;
  int32_t total = 0;
  bool operator==(const ProgressUpdate&) const = default;
};

class RecordingUi : public BatchUi {
 public:
  // 1-based number of the update that sets the cancel request; 0: never.
  int cancelAtUpdate = 0;
  // Called at every update (after it is recorded) with its 1-based number.
  std::function<void(int number, const ProgressUpdate&)> onUpdate;

  // Every call in order: "Begin 4", "Update a.nwa 4", "End", "Report failures|done|none".
  std::vector<std::string> calls;
  std::vector<ProgressUpdate> updates;
  int beginTotal = -1;
  int reports = 0;
  BatchReport reportKind = BatchReport::kNone;
  std::string reportText;
  mutable int cancelChecks = 0;

  void Begin(int32_t total) override {
    beginTotal = total;
    calls.push_back("Begin " + std::to_string(total));
  }
  void UpdateProgress(const std::string& name, int32_t total) override {
    updates.push_back({name, total});
    calls.push_back("Update " + name + " " + std::to_string(total));
    const int number = static_cast<int>(updates.size());
    if (number == cancelAtUpdate) cancelled_ = true;
    if (onUpdate) onUpdate(number, updates.back());
  }
  bool IsCancelled() const override {
    ++cancelChecks;
    return cancelled_;
  }
  void End() override { calls.push_back("End"); }
  void Report(BatchReport kind, const std::string& failureList) override {
    ++reports;
    reportKind = kind;
    reportText = failureList;
    calls.push_back(std::string("Report ") + KindName(kind));
  }

  static const char* KindName(BatchReport kind) {
    switch (kind) {
      case BatchReport::kFailures: return "failures";
      case BatchReport::kDone: return "done";
      case BatchReport::kNone: return "none";
    }
    return "?";
  }

 private:
  bool cancelled_ = false;
};

}  // namespace quenby::test
