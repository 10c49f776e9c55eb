#pragma once
// Ctrl-C as the Cancel button, and every other way a user or the system asks a run to stop
// (SIGTERM from a service manager, SIGHUP from a closed terminal; on Windows the console's
// Ctrl-Break, close, logoff and shutdown events) the same way: the handler notes the request,
// and the batch reads it between outputs, so the output being made is finished and the
// temporary files are removed. A second request stops at once: the handler removes every
// registered temporary file (platform/temp_file_registry.h) and ends the process with
// 128 + the signal's number. Outputs are renamed to their names only when complete, so neither
// way leaves a damaged file at a final name.

namespace quenby::cli {

// Installs the handlers. Call once, before the batch starts.
void InstallInterruptHandler();
bool InterruptRequested();
// The number of the signal of the first request (SIGINT 2, SIGHUP 1, SIGTERM 15), 0 when none
// came. On Windows: 2 for Ctrl-C and Ctrl-Break, 1 when the console is closed, 15 for logoff
// and shutdown.
int InterruptSignal();
// What an interrupted run exits with: 128 + InterruptSignal(), as a shell reports a process that
// a signal ended; 130 (SIGINT's) when the batch was cancelled without a signal.
int InterruptExitStatus();

// A closed stdout or stderr (`quenby ... | head -1`) makes writes fail with EPIPE (see
// platform/broken_pipe.h) instead of ending the process by SIGPIPE. Nothing on Windows, which
// has no such signal.
void IgnoreBrokenPipeSignal();

}  // namespace quenby::cli
