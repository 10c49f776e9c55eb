/*
 * Asks the system whether a stream is a terminal and how wide it is.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quenby::cli {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalWidth(std::FILE* stream) {
  struct winsize size = {};
  // A terminal may report zero columns, which counts as unknown.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

const char* ClearToEndOfLine() { return "\x1b[K"; }

}  // namespace quenby::cli
