#pragma once
// Ctrl-C as the Cancel button: the handler only notes the request, and the batch reads it
// between outputs, so the output being made is finished and the temporary file is removed.

namespace quenby::cli {

// Installs the handler for Ctrl-C (SIGINT; on Windows the console's Ctrl-C and Ctrl-Break).
void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace quenby::cli
