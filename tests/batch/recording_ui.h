#pragma once
// A BatchUi that records every call, for tests of the batch driver and of its front ends. It can
// take in a cancel request at the k-th progress update, as the progress dialog does when its
// Cancel button was pressed while the output before that update was made, and it can run a
// test's own check at each update.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_plan.h"
#include "batch/batch_ui.h"

namespace quenby::test {

struct ProgressUpdate {
  std::string name;
  int32_t total = 0;
  bool operator==(const ProgressUpdate&) const = default;
};

// A progress update with every number the driver gave it.
struct RecordedEvent {
  std::string name;
  size_t item = 0;
  int32_t done = 0;
  int32_t total = 0;
  bool operator==(const RecordedEvent&) const = default;
};

// One input's end as the driver told it.
struct DoneInput {
  size_t item = 0;
  InputOutcome outcome = InputOutcome::kSkipped;
  FailureKind why = FailureKind::kNone;
  bool operator==(const DoneInput&) const = default;
};

class RecordingUi : public BatchUi {
 public:
  // 1-based number of the update that sets the cancel request; 0: never.
  int cancelAtUpdate = 0;
  // Number of the IsCancelled call from which on the request counts as made, whatever the
  // updates; 0: never. Side-by-side workers ask before they take each input, so this stops the
  // taking of inputs at a point that does not depend on how fast the workers run.
  int cancelAtCheck = 0;
  // Called at every update (after it is recorded) with its 1-based number.
  std::function<void(int number, const ProgressUpdate&)> onUpdate;

  // Every call in order: "Begin 4", "Update a.nwa 4", "End", "Report failures|done|none".
  std::vector<std::string> calls;
  std::vector<ProgressUpdate> updates;
  std::vector<RecordedEvent> events;
  std::vector<int64_t> eventBytes;  // ProgressEvent::bytes of each event
  std::vector<DoneInput> doneInputs;
  int beginTotal = -1;
  BatchTotals planned{-1, -1, -1, -1};
  int reports = 0;
  BatchReport reportKind = BatchReport::kNone;
  std::string reportText;
  mutable int cancelChecks = 0;

  // Every output the plan names, for inputs whose outputs it knows.
  std::vector<std::string> plannedOutputs;
  void OnPlan(const BatchPlan& plan) override {
    for (const PlannedInput& input : plan.inputs) {
      if (input.action != PlannedAction::kConvert) continue;
      for (int32_t k = 0; k < input.PlannedOutputCount(); ++k) {
        std::string path;
        if (input.outputs.OutputPath(k, path)) plannedOutputs.push_back(path);
      }
    }
  }
  void OnPlanned(const BatchTotals& totals) override {
    planned = totals;
    calls.push_back("Planned " + std::to_string(totals.outputs));
  }
  void Begin(int32_t total) override {
    beginTotal = total;
    calls.push_back("Begin " + std::to_string(total));
  }
  void UpdateProgress(const ProgressEvent& event) override {
    updates.push_back({event.name, event.total});
    events.push_back({event.name, event.item, event.done, event.total});
    eventBytes.push_back(event.bytes);
    calls.push_back("Update " + event.name + " " + std::to_string(event.total));
    const int number = static_cast<int>(updates.size());
    if (number == cancelAtUpdate) m_cancelled = true;
    if (onUpdate) onUpdate(number, updates.back());
  }
  bool IsCancelled() const override {
    ++cancelChecks;
    if (cancelAtCheck != 0 && cancelChecks >= cancelAtCheck) m_cancelled = true;
    return m_cancelled;
  }
  void OnInputDone(size_t item, InputOutcome outcome, const Failure& why) override {
    doneInputs.push_back({item, outcome, why.kind});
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
  mutable bool m_cancelled = false;
};

}  // namespace quenby::test
