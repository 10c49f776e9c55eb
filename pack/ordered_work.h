#pragma once
// Items worked on side by side and taken back in their own order: pack encodes several WAV files
// (or archive entries) at once, and still writes, reports and stops exactly as one after the
// other would.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quenby {

// What becomes of the items handed to the workers when consume has said stop.
enum class AfterStop {
  kDrop,            // their work is finished and its results dropped
  kConsumeStarted,  // those a worker took up are finished and consumed too, in order (their work
                    // may have left files behind); the others are never worked on
};

// For i from 0 to count - 1: prepare(i) on the calling thread, in order; work(i, prepared) on one
// of `workers` threads (on the calling thread itself when workers < 2); consume(i, result) on
// the calling thread, in order. When consume returns false nothing more is prepared, and the
// items under way go as `afterStop` says. At most `window` items are prepared and not yet
// consumed, which bounds the memory their results hold. `work` must not throw. Gives the number
// of items consumed: those from it on were never worked on.
template <typename Prepare, typename Work, typename Consume>
size_t RunInOrder(size_t count, unsigned workers, size_t window, Prepare prepare, Work work,
                  Consume consume, AfterStop afterStop = AfterStop::kDrop) {
  using Prepared = decltype(prepare(size_t{0}));
  using Result = decltype(work(size_t{0}, std::declval<Prepared&>()));
  if (workers < 2 || count < 2) {
    for (size_t i = 0; i < count; ++i) {
      Prepared prepared = prepare(i);
      Result result = work(i, prepared);
      if (!consume(i, result)) return i + 1;
    }
    return count;
  }
  if (window < workers) window = workers;

  std::mutex mutex;
  std::condition_variable wake;  // a task queued, a result done, or the end
  std::deque<std::pair<size_t, Prepared>> tasks;
  std::map<size_t, Result> done;
  bool closing = false;

  std::vector<std::thread> threads;
  const unsigned threadCount = static_cast<unsigned>(std::min<size_t>(workers, count));
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back([&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        wake.wait(lock, [&] { return closing || !tasks.empty(); });
        if (tasks.empty()) return;
        std::pair<size_t, Prepared> task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        Result result = work(task.first, task.second);
        lock.lock();
        done.emplace(task.first, std::move(result));
        wake.notify_all();
      }
    });
  }

  size_t next = 0;      // the next item to prepare
  size_t consumed = 0;  // the next item to consume
  bool stopped = false;
  while (!stopped && consumed < count) {
    // Fill the window first, so that the workers have something while results are consumed.
    while (next < count && next - consumed < window) {
      Prepared prepared = prepare(next);
      std::lock_guard<std::mutex> lock(mutex);
      tasks.emplace_back(next, std::move(prepared));
      ++next;
      wake.notify_all();
    }
    std::optional<Result> result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return done.count(consumed) != 0; });
      auto it = done.find(consumed);
      result.emplace(std::move(it->second));
      done.erase(it);
    }
    stopped = !consume(consumed, *result);
    ++consumed;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    tasks.clear();  // not started: never worked on
    wake.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  // The workers take the items in order, so those they took up are the ones right behind.
  if (stopped && afterStop == AfterStop::kConsumeStarted) {
    for (auto it = done.find(consumed); it != done.end(); it = done.find(++consumed)) {
      consume(consumed, it->second);
    }
  }
  return consumed;
}

}  // namespace quenby
