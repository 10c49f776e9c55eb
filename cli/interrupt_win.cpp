#include "cli/interrupt.h"

#include <windows.h>

#include <atomic>

namespace quenby::cli {

namespace {
// The console runs its control handler on a thread of its own.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    g_interrupted.store(true);
    return TRUE;
  }
  return FALSE;  // closing the console or logging off ends the process as usual
}
}  // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool InterruptRequested() { return g_interrupted.load(); }

}  // namespace quenby::cli
