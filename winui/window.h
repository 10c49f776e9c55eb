#pragma once
// A window handle with the few operations the dialogs use, and the message-map interface that
// a window class implements to receive its messages.

#include <windows.h>

namespace quenby::winui {

class CWindow {
 public:
  CWindow() = default;
  explicit CWindow(HWND hwnd) : m_hWnd(hwnd) {}

  operator HWND() const { return m_hWnd; }

  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  BOOL ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
  BOOL DestroyWindow() const { return ::DestroyWindow(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const {
    return ::SendMessageA(m_hWnd, msg, w, l);
  }

  // Centres the window over `reference` (for a top-level window without one, its owner; for a
  // child, its parent) when that window is visible and not minimised, else over the work area,
  // then keeps it inside the work area. Only moves: no resizing, activation or Z-order change.
  BOOL CenterWindow(HWND reference = nullptr) const;

  HWND m_hWnd = nullptr;
};

// Where a window's new top-left corner goes so that a size×size window sits centred on
// `reference` but inside `work` (the rule CenterWindow applies), per axis.
int CenteredEdge(LONG refLow, LONG refHigh, LONG workLow, LONG workHigh, LONG size);

class CMessageMap {
 public:
  // True when the message was handled; `result` is then the message's result.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& result, DWORD mapId = 0) = 0;

 protected:
  ~CMessageMap() = default;
};

}  // namespace quenby::winui
