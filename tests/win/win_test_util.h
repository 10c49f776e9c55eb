/*
 * Reads window text, widens UTF-8 literals, readies the common controls and takes queued messages,
 * so that tests can make windows and check them in their own process.
 */
#pragma once
// Small helpers for the in-process window tests.

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace quenby::test {

inline std::wstring WindowTextW(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return text;
}

inline std::string WindowTextA(HWND hwnd) {
  char text[1024] = {};
  GetWindowTextA(hwnd, text, 1024);
  return text;
}

inline std::wstring Utf16(const char* utf8) {
  wchar_t out[1024] = {};
  // Length -1 converts the terminator too, so the text must fit 1024 units including it.
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, 1024);
  return out;
}

inline void InitControls() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = 8;
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
}

// An ordinary visible top-level window to own the dialogs under test.
inline HWND MakeOwnerWindow() {
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 150,
                               500, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  return owner;
}

inline bool TakeMessage(HWND hwnd, UINT msg) {
  MSG m;
  // Equal bounds match this one message number, and PM_REMOVE consumes what is found.
  return PeekMessageA(&m, hwnd, msg, msg, PM_REMOVE) != FALSE;
}

}  // namespace quenby::test
