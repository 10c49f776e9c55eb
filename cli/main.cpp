// quenby: the command-line converter.

#include "cli/interrupt.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  quenby::cli::IgnoreBrokenPipeSignal();
  const int status = quenby::cli::RunQuenby(argc, argv);
  // An interrupted run ends as a shell reports the signal that asked for it: 130 for Ctrl-C,
  // 143 for SIGTERM, 129 for SIGHUP.
  return status == quenby::cli::kExitInterrupted ? quenby::cli::InterruptExitStatus() : status;
}
