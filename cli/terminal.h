#pragma once
// What the progress display needs to know about the stream it draws on.

#include <cstdio>

namespace quenby::cli {

// True when `stream` is an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// Columns of the terminal behind `stream`, or 80 when it cannot be told.
int TerminalWidth(std::FILE* stream);
// Text that erases the rest of the line behind the cursor; empty where the terminal has no such
// control sequence (the caller pads with blanks then).
const char* ClearToEndOfLine();

}  // namespace quenby::cli
