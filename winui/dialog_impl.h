#pragma once
// Base of a dialog class T built from resource template T::IDD: creates it modelessly and hands
// every message of the dialog window to T's message map (ProcessWindowMessage).

#include <windows.h>

#include "winui/app_module.h"
#include "winui/window.h"

namespace quenby::winui {

template <typename T>
class CDialogImpl : public CWindow, public CMessageMap {
 public:
  CDialogImpl() = default;
  CDialogImpl(const CDialogImpl&) = delete;
  CDialogImpl& operator=(const CDialogImpl&) = delete;
  virtual ~CDialogImpl() = default;

  // `initParam` reaches WM_INITDIALOG as its lParam. Null when the window could not be made.
  HWND Create(HWND parent, LPARAM initParam = 0) {
    m_initParam = initParam;
    return CreateDialogParamA(g_module.GetResourceInstance(), MAKEINTRESOURCEA(T::IDD), parent,
                              GetDialogProc(), reinterpret_cast<LPARAM>(this));
  }

  virtual DLGPROC GetDialogProc() { return StartDialogProc; }
  // Called after the window's last message (WM_NCDESTROY); the window handle is already cleared.
  virtual void OnFinalMessage(HWND) {}

 private:
  // WM_INITDIALOG carries the object's address (the creation parameter); the object is
  // remembered in the window from then on. Earlier messages (WM_SETFONT) find no object and get
  // the default processing.
  static INT_PTR CALLBACK StartDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_INITDIALOG) return Dispatch(hwnd, msg, wParam, lParam);
    auto* self = reinterpret_cast<CDialogImpl*>(lParam);
    if (!self) return FALSE;
    self->m_hWnd = hwnd;
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    return Dispatch(hwnd, msg, wParam, self->m_initParam);
  }

  static INT_PTR Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CDialogImpl*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!self) return FALSE;
    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0);
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrA(hwnd, DWLP_USER, 0);
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hwnd);
    }
    if (!handled) return FALSE;
    switch (msg) {
      // These return their result directly instead of through DWLP_MSGRESULT.
      case WM_INITDIALOG:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC: return static_cast<INT_PTR>(result);
      default:
        if (IsWindow(hwnd)) SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
  }

  LPARAM m_initParam = 0;
};

}  // namespace quenby::winui
