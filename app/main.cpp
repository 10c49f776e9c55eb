// Entry of Quenby.exe. Nothing is taken from the command line.
#include <windows.h>

#include "app/run.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  return quenby::RunApplication(instance, commandLine);
}
