#include "batch/parallel_batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "batch/batch_end.h"
#include "batch/batch_plan.h"
#include "batch/input_conversion.h"
#include "batch/memory_budget.h"

namespace quenby {

namespace {

// One input's progress update, held back: its number among the input's own updates (from 1) and
// how far the input had raised the total by then.
struct HeldUpdate {
  std::string name;
  int32_t done;
  int64_t raise;
  int64_t bytes;
};

// What one input left for the front end when it was done.
struct DoneInput {
  std::vector<HeldUpdate> updates;
  int64_t raise = 0;  // the input's whole raise of the total
  InputResult result;
};

// Lets the workers share the front end. The progress updates of each input are held back and
// shown when it and every input before it are done, numbered as a serial run numbers them, so the
// display goes through the same steps as a serial run, only in bursts; each input's end is told
// right behind its updates. Cancel requests are read at once; all calls reach the front end one
// at a time.
class SharedUi {
 public:
  SharedUi(BatchUi& ui, const BatchPlan& plan, int32_t total, size_t items)
      : m_ui(ui), m_plan(plan), m_total(total), m_done(items, false), m_inputs(items) {}

  bool IsCancelled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui.IsCancelled();
  }

  // Input `item` is done.
  void Finish(size_t item, DoneInput done) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs[item] = std::move(done);
    m_done[item] = true;
    while (m_released < m_done.size() && m_done[m_released]) Release(m_released++);
  }

  // After the workers: the inputs a cancel request left untouched, and those done while an
  // earlier one was never started, in list order.
  void ReleaseRest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (; m_released < m_done.size(); ++m_released) {
      if (m_done[m_released]) {
        Release(m_released);
      } else {
        m_ui.OnInputDone(m_released, NotStartedOutcome(m_plan, m_released), Failure{});
      }
    }
  }

  const InputResult& ResultOf(size_t item) const { return m_inputs[item].result; }
  bool IsDone(size_t item) const { return m_done[item]; }

 private:
  static int32_t Saturate(int64_t n) {
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
  }
  void Release(size_t item) {
    DoneInput& input = m_inputs[item];
    for (const HeldUpdate& update : input.updates) {
      m_ui.UpdateProgress(ProgressEvent{update.name, item,
                                        Saturate(int64_t{m_outputs} + update.done),
                                        Saturate(int64_t{m_total} + update.raise), update.bytes});
    }
    m_outputs = Saturate(int64_t{m_outputs} + static_cast<int64_t>(input.updates.size()));
    input.updates.clear();
    m_total = Saturate(int64_t{m_total} + input.raise);
    m_ui.OnInputDone(item, input.result.outcome, input.result.why);
  }

  BatchUi& m_ui;
  const BatchPlan& m_plan;
  mutable std::mutex m_mutex;
  int32_t m_total;
  int32_t m_outputs = 0;  // updates released so far
  size_t m_released = 0;
  std::vector<bool> m_done;
  std::vector<DoneInput> m_inputs;
};

// What one input's conversion sees: its updates are recorded for SharedUi, cancel requests are
// the shared ones. The progress numbers it is given start far from the limits, so only their
// differences count.
class InputUi : public BatchUi {
 public:
  static constexpr int32_t kStart = std::numeric_limits<int32_t>::max() / 2;

  explicit InputUi(SharedUi& shared) : m_shared(shared) {}
  void Begin(int32_t) override {}
  void UpdateProgress(const ProgressEvent& event) override {
    m_updates.push_back(HeldUpdate{event.name, static_cast<int32_t>(m_updates.size() + 1),
                                   static_cast<int64_t>(event.total) - kStart, event.bytes});
  }
  bool IsCancelled() const override { return m_shared.IsCancelled(); }
  void End() override {}
  void Report(BatchReport, const std::string&) override {}

  std::vector<HeldUpdate> TakeUpdates() { return std::move(m_updates); }

 private:
  SharedUi& m_shared;
  std::vector<HeldUpdate> m_updates;
};

}  // namespace

unsigned DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

BatchResult ParallelBatchConvertItems(const std::vector<BatchItem>& items, BatchUi& ui,
                                      const BatchOptions& options) {
  const unsigned workers = options.workers;
  if (workers <= 1 || items.size() <= 1) return BatchConvertItems(items, ui, options);

  const BatchPlan plan = PlanBatch(items, options);
  ui.OnPlan(plan);
  if (plan.counted) ui.OnPlanned(plan.totals);
  const int32_t total = plan.StartTotal();
  ui.Begin(total);
  SharedUi shared(ui, plan, total, items.size());
  // Inputs whose outputs only a case-insensitive file system sees as one go one after the other.
  const std::vector<std::vector<size_t>> groups = GroupByOutput(plan);
  MemoryBudget memory(options.memoryBudget);
  const InputContext context{plan, options.conversion, &memory};
  std::atomic<size_t> nextGroup{0};

  // Workers wait at a gate until every thread has been started. A thread created while others
  // already convert waits for the address-space lock their page faults and allocations hold, and
  // the new thread tends to preempt its creator on the same processor: started one by one into a
  // running batch, the last workers began milliseconds late. Parked threads cost neither.
  std::mutex gateMutex;
  std::condition_variable gateOpened;
  bool gateOpen = false;
  auto waitAtGate = [&]() {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateOpened.wait(lock, [&] { return gateOpen; });
  };

  auto work = [&]() {
    for (;;) {
      if (shared.IsCancelled()) return;
      const size_t g = nextGroup.fetch_add(1);
      if (g >= groups.size()) return;
      for (size_t i : groups[g]) {
        if (shared.IsCancelled()) return;
        BatchProgress own{InputUi::kStart, 0};
        InputUi inputUi(shared);
        DoneInput done;
        done.result = ConvertInput(items[i], i, inputUi, own, context);
        done.updates = inputUi.TakeUpdates();
        done.raise = static_cast<int64_t>(own.total) - InputUi::kStart;
        shared.Finish(i, std::move(done));
      }
    }
  };

  // The calling thread is a worker too; if no thread can be started it does all the work.
  std::vector<std::thread> threads;
  const size_t extra = std::min<size_t>(workers, groups.size()) - 1;
  for (size_t t = 0; t < extra; ++t) {
    try {
      threads.emplace_back([&] {
        waitAtGate();
        work();
      });
    } catch (const std::exception&) {
      break;  // no more threads (or no memory to hold one): those started do the work
    }
  }
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    gateOpen = true;
  }
  gateOpened.notify_all();
  work();
  for (std::thread& t : threads) t.join();
  shared.ReleaseRest();

  BatchResult result;
  for (size_t i = 0; i < items.size(); ++i) {
    if (shared.IsDone(i) && shared.ResultOf(i).outcome == InputOutcome::kFailed) {
      AddFailure(result, items, i, shared.ResultOf(i).why);
    }
  }
  result.peakEntryBytes = memory.PeakHeld();
  EndBatch(result, ui);
  return result;
}

}  // namespace quenby
