#include "cli/interrupt.h"

#include <windows.h>

#include <atomic>

#include "platform/temp_file_registry.h"

namespace quenby::cli {

namespace {

// The console runs its control handler on a thread of its own.
std::atomic<int> g_signal{0};

// The numbers a POSIX system would give the same request.
constexpr int kSigHup = 1, kSigInt = 2, kSigTerm = 15;

int SignalOf(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return kSigInt;
    case CTRL_CLOSE_EVENT: return kSigHup;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return kSigTerm;
    default: return 0;
  }
}

// The system ends a process 5 seconds after a close event (logoff and shutdown: more), whatever
// its handler does; ours gives the batch most of that to finish the output being made and end
// by itself, and keeps the rest to remove what is still there.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const int signo = SignalOf(type);
  if (signo == 0) return FALSE;
  int none = 0;
  const bool first = g_signal.compare_exchange_strong(none, signo);
  if (first && (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)) return TRUE;
  if (first) {
    // Returning from a close, logoff or shutdown event ends the process at once, so the handler
    // waits here; the main thread's exit, when the batch has ended, ends this wait too.
    Sleep(kCloseGraceMs);
  }
  // Staged outputs are open with delete sharing, so they go even while being written.
  RemoveRegisteredTempFiles();
  ExitProcess(static_cast<UINT>(128 + signo));
}

}  // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool InterruptRequested() { return g_signal.load() != 0; }

int InterruptSignal() { return g_signal.load(); }

int InterruptExitStatus() {
  const int signo = InterruptSignal();
  return 128 + (signo != 0 ? signo : kSigInt);
}

void IgnoreBrokenPipeSignal() {}

}  // namespace quenby::cli
