#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/temp_file_registry.h"

namespace quenby::cli {

namespace {

// The first request's signal. Lock-free, so the handler may touch it; another thread's handler
// may meet it at the same moment, and only one of them is the first.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "touched by a signal handler");

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnInterrupt(int signo) {
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signo)) return;  // the batch stops between outputs
  // Asked again: the user will not wait for the output being made. unlink and _exit only.
  RemoveRegisteredTempFiles();
  ::_exit(128 + signo);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarting keeps a read or write that the signal happens to meet from failing with EINTR,
  // which would count as a failed conversion.
  action.sa_flags = SA_RESTART;
  for (int signo : kInterruptSignals) {
    // A signal ignored when the program started (nohup, a shell's background job without job
    // control) stays ignored, as the user who started it meant.
    struct sigaction previous = {};
    if (sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signo, &action, nullptr);
  }
}

bool InterruptRequested() { return g_signal.load() != 0; }

int InterruptSignal() { return g_signal.load(); }

int InterruptExitStatus() {
  const int signo = InterruptSignal();
  return 128 + (signo != 0 ? signo : SIGINT);
}

void IgnoreBrokenPipeSignal() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace quenby::cli
