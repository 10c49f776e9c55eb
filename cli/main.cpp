// quenby: the command-line converter.

#include "cli/interrupt.h"
#include "cli/run.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>
#endif

namespace {

int Main(int argc, const char* const* argv) {
  quenby::cli::IgnoreBrokenPipeSignal();
  const int status = quenby::cli::RunQuenby(argc, argv);
  // An interrupted run ends as a shell reports the signal that asked for it: 130 for Ctrl-C,
  // 143 for SIGTERM, 129 for SIGHUP.
  return status == quenby::cli::kExitInterrupted ? quenby::cli::InterruptExitStatus() : status;
}

}  // namespace

#ifdef _WIN32
// quenby.exe takes its arguments as UTF-16, whatever the ANSI code page, and works in UTF-8 from
// there on: its paths go to the wide-character file functions (platform/path_encoding.h), and
// what it prints goes to a console set to UTF-8.
int wmain(int argc, wchar_t** wargv);  // the entry the C runtime calls under -municode
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, arg.data(), n, nullptr, nullptr);
    arg.pop_back();  // the terminator
    args.push_back(std::move(arg));
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  SetConsoleOutputCP(CP_UTF8);
  return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
