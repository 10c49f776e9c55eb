#pragma once
// The thread's message loop with its message filters and idle handlers: a filter sees every
// message before it is translated and dispatched (a modeless dialog uses this for its keyboard
// handling), an idle handler runs once each time the queue runs dry.

#include <windows.h>

#include <vector>

namespace quenby::winui {

class CMessageFilter {
 public:
  // True when the message was handled and must not be dispatched.
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;

 protected:
  ~CMessageFilter() = default;
};

class CIdleHandler {
 public:
  virtual BOOL OnIdle() = 0;

 protected:
  ~CIdleHandler() = default;
};

class CMessageLoop {
 public:
  bool AddMessageFilter(CMessageFilter* filter);
  bool RemoveMessageFilter(CMessageFilter* filter);
  bool AddIdleHandler(CIdleHandler* handler);
  bool RemoveIdleHandler(CIdleHandler* handler);

  // Runs until WM_QUIT and gives its wParam.
  int Run();

  // A message after which the idle handlers need not run again: the mouse moving and painting
  // arrive continuously and change nothing an idle handler looks at (0x0118 is the caret
  // blink timer of edit controls).
  static bool IsIdleMessage(const MSG& msg);

 private:
  // Filters are asked newest first, so a window registered later can claim a message first.
  bool PreTranslateMessage(MSG* msg);
  void OnIdle();

  std::vector<CMessageFilter*> m_filters;
  std::vector<CIdleHandler*> m_idleHandlers;
  MSG m_msg{};
};

}  // namespace quenby::winui
