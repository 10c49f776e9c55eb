#include "cli/terminal.h"

#include <windows.h>
#include <io.h>

namespace quenby::cli {

static HANDLE ConsoleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsTerminal(std::FILE* stream) {
  // _isatty is also true for the NUL device; a console has a console mode.
  DWORD mode = 0;
  return _isatty(_fileno(stream)) && GetConsoleMode(ConsoleOf(stream), &mode);
}

int TerminalWidth(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(ConsoleOf(stream), &info)) {
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  return 80;
}

// Consoles before Windows 10 show escape sequences as text.
const char* ClearToEndOfLine() { return ""; }

}  // namespace quenby::cli
