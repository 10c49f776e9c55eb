/*
 * Sets up COM, the common controls and g_module, runs the main dialog on a message loop, then
 * takes g_module and COM down in reverse order.
 */
#include "app/run.h"

#include <commctrl.h>
#include <objbase.h>

#include "app/main_dlg.h"
#include "winui/app_module.h"
#include "winui/message_loop.h"

namespace quenby {

int Run(LPSTR, int showCommand) {
  // Registered before the dialog exists: its initialisation looks the loop up.
  winui::CMessageLoop loop;
  winui::g_module.AddMessageLoop(&loop);
  int result = 0;
  {
    // The inner scope destroys the dialog object while the loop, which holds it as message filter
    // and idle handler, still exists.
    CMainDlg dialog;
    if (dialog.Create(nullptr, 0)) {
      dialog.ShowWindow(showCommand);
      result = loop.Run();
    }
  }
  winui::g_module.RemoveMessageLoop();
  return result;
}

int RunApplication(HINSTANCE instance, LPSTR commandLine) {
  CoInitialize(nullptr);
  DefWindowProcA(nullptr, WM_NULL, 0, 0);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = 8;
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  winui::g_module.Init(instance);

  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoA(&startup);
  // wShowWindow carries a value only when the STARTF_USESHOWWINDOW flag is set.
  const int showCommand =
      (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  const int result = Run(commandLine, showCommand);

  winui::g_module.Term();
  CoUninitialize();
  return result;
}

}  // namespace quenby
