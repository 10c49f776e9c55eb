#pragma once
// Process start and end of the Windows program.

#include <windows.h>

namespace quenby {

// Builds the message loop and the main dialog, shows the dialog with `showCommand`, runs the
// loop. The loop's result (2 after the dialog closed), or 0 when the dialog could not be made.
int Run(LPSTR commandLine, int showCommand);

// COM, the common controls and the module around Run.
int RunApplication(HINSTANCE instance, LPSTR commandLine);

}  // namespace quenby
