#include "platform/background_removal.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/fs.h"

namespace quenby {

#ifdef __EMSCRIPTEN__

// The page has no threads of its own: every file is removed at once.
void RemoveInBackground(std::string path, TempFileRegistration registration) {
  DeletePath(path.c_str());
  registration.Release();
}

void FinishBackgroundRemovals() {}

#else

namespace {

// Files waiting behind the one being removed. Past them a file is removed on the caller's thread:
// workers side by side then free their old files side by side, as one thread cannot keep up with
// them (replacing 20 outputs under -j cost 3.0 ms more than writing them afresh so, 4.9 ms with
// 16 waiting), and the space the old files take on the disk stays bounded.
constexpr size_t kMostQueued = 1;

struct Removal {
  std::string path;
  TempFileRegistration registration;
};

// One queue and one thread for the process, made on first use and never destroyed: the thread
// stays blocked on the queue until the process ends, and nothing it touches goes away before it.
struct Remover {
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable idle;
  std::deque<Removal> removals;
  bool started = false;
  bool busy = false;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      queued.wait(lock, [this] { return !removals.empty(); });
      Removal removal = std::move(removals.front());
      removals.pop_front();
      busy = true;
      lock.unlock();
      DeletePath(removal.path.c_str());
      removal.registration.Release();
      lock.lock();
      busy = false;
      if (removals.empty()) idle.notify_all();
    }
  }
};

Remover& TheRemover() {
  static Remover* remover = new Remover;
  return *remover;
}

}  // namespace

void RemoveInBackground(std::string path, TempFileRegistration registration) {
  Remover& remover = TheRemover();
  {
    std::lock_guard<std::mutex> lock(remover.mutex);
    if (!remover.started) {
      try {
        std::thread([&remover] { remover.Run(); }).detach();
        remover.started = true;
      } catch (const std::system_error&) {
      }
    }
    if (remover.started && remover.removals.size() < kMostQueued) {
      remover.removals.push_back({std::move(path), std::move(registration)});
      remover.queued.notify_one();
      return;
    }
  }
  DeletePath(path.c_str());
  registration.Release();
}

void FinishBackgroundRemovals() {
  Remover& remover = TheRemover();
  std::unique_lock<std::mutex> lock(remover.mutex);
  remover.idle.wait(lock, [&remover] { return remover.removals.empty() && !remover.busy; });
}

#endif

}  // namespace quenby
