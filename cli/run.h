#pragma once
// The whole command-line program, apart from the process entry: arguments in, exit status out.

namespace quenby::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // what a shell reports for a process ended by SIGINT

int RunQuenby(int argc, const char* const* argv);

}  // namespace quenby::cli
