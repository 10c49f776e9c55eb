// quenby: the command-line converter.

#include "cli/interrupt.h"
#include "cli/run.h"
#include "platform/background_removal.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>
#endif

namespace {

int Main(int argc, const char* const* argv) {
  quenby::cli::IgnoreBrokenPipeSignal();
  const int status = quenby::cli::RunQuenby(argc, argv);
  // Every batch waits for its own; nothing replaced may stay moved aside once the program ends.
  quenby::FinishBackgroundRemovals();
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
  // The console shows UTF-8 once its output code page is UTF-8 and the C library hands it whole
  // characters: in text mode it would take each byte for a character of the ANSI code page, and
  // unbuffered (stderr) it writes byte by byte, which the console cannot decode. So a console
  // stream is binary and buffered; every writer flushes its message whole. Redirected streams
  // stay as they are.
  SetConsoleOutputCP(CP_UTF8);
  for (std::FILE* stream : {stdout, stderr}) {
    DWORD mode = 0;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleMode(h, &mode)) continue;
    _setmode(_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IOFBF, size_t{1} << 14);
  }
  return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
