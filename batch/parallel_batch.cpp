#include "batch/parallel_batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <exception>
#include <utility>
#include <thread>

#include "batch/batch_end.h"
#include "batch/input_conversion.h"
#include "batch/output_paths.h"

namespace quenby {

namespace {

// Lets the workers share the front end. The progress updates of each input are held back and
// shown when it and every input before it are done, with the totals a serial run shows, so the
// display goes through the same steps as a serial run, only in bursts. Cancel requests are read
// at once; all calls reach the front end one at a time.
class SharedUi {
 public:
  SharedUi(BatchUi& ui, int32_t total, size_t items)
      : ui_(ui), total_(total), done_(items, false), updates_(items) {}

  bool IsCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ui_.IsCancelled();
  }

  // Input `item` is done: its updates as (name, raise of the total so far) and its whole raise.
  void Finish(size_t item, std::vector<std::pair<std::string, int64_t>> updates, int64_t raise) {
    std::lock_guard<std::mutex> lock(mutex_);
    updates_[item] = std::move(updates);
    raises_.emplace(item, raise);
    done_[item] = true;
    while (released_ < done_.size() && done_[released_]) Release(released_++);
  }

  // After the workers: inputs that were done while an earlier one was never started.
  void ReleaseRest() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (; released_ < done_.size(); ++released_) {
      if (done_[released_]) Release(released_);
    }
  }

 private:
  static int32_t Saturate(int64_t total) {
    return static_cast<int32_t>(std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max()));
  }
  void Release(size_t item) {
    for (const auto& [name, raise] : updates_[item]) {
      ui_.UpdateProgress(name, Saturate(static_cast<int64_t>(total_) + raise));
    }
    updates_[item].clear();
    total_ = Saturate(static_cast<int64_t>(total_) + raises_[item]);
  }

  BatchUi& ui_;
  mutable std::mutex mutex_;
  int32_t total_;
  size_t released_ = 0;
  std::vector<bool> done_;
  std::vector<std::vector<std::pair<std::string, int64_t>>> updates_;
  std::map<size_t, int64_t> raises_;
};

// What one input's conversion sees: its updates are recorded for SharedUi, cancel requests are
// the shared ones.
class InputUi : public BatchUi {
 public:
  InputUi(SharedUi& shared, int32_t start) : shared_(shared), start_(start) {}
  void Begin(int32_t) override {}
  void UpdateProgress(const std::string& name, int32_t total) override {
    updates.emplace_back(name, static_cast<int64_t>(total) - start_);
  }
  bool IsCancelled() const override { return shared_.IsCancelled(); }
  void End() override {}
  void Report(BatchReport, const std::string&) override {}

  std::vector<std::pair<std::string, int64_t>> updates;

 private:
  SharedUi& shared_;
  int32_t start_;
};

// The name an input's outputs are made under, in a form that two inputs share when a
// case-insensitive file system would see the same file or folder: OUT/STEM in lower case.
std::string OutputKey(const BatchItem& item, size_t index) {
  std::string path;
  if (!BuildWavPath(item, path) || path.size() < 4) {
    // No output name: a key no path can have, of its own.
    std::string own(1, '\x01');
    own += std::to_string(index);
    return own;
  }
  path.resize(path.size() - 4);  // ".wav"
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

// Groups of item indices, each in list order, the groups in the order of their first item.
std::vector<std::vector<size_t>> GroupByOutput(const std::vector<BatchItem>& items) {
  std::vector<std::vector<size_t>> groups;
  std::map<std::string, size_t> groupOfKey;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto [at, added] = groupOfKey.emplace(OutputKey(items[i], i), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

}  // namespace

unsigned DefaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

BatchResult ParallelBatchConvertItems(const std::vector<BatchItem>& items, BatchUi& ui,
                                      const BatchOptions& options) {
  const unsigned workers = options.workers;
  if (workers <= 1 || items.size() <= 1) return BatchConvertItems(items, ui, options);

  const int32_t total = items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                            ? std::numeric_limits<int32_t>::max()
                            : static_cast<int32_t>(items.size());
  ui.Begin(total);
  SharedUi shared(ui, total, items.size());
  const std::vector<std::vector<size_t>> groups = GroupByOutput(items);
  std::vector<InputOutcome> outcomes(items.size(), InputOutcome::kSkipped);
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
        // A large start keeps the input's own raise exact; only the difference is used.
        const int32_t start = std::numeric_limits<int32_t>::max() / 2;
        int32_t own = start;
        InputUi inputUi(shared, start);
        outcomes[i] = ConvertInput(items[i], inputUi, own, options.conversion);
        shared.Finish(i, std::move(inputUi.updates), static_cast<int64_t>(own) - start);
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
    if (outcomes[i] == InputOutcome::kFailed) AddFailure(result, items, i);
  }
  EndBatch(result, ui);
  return result;
}

}  // namespace quenby
