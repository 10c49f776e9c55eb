/*
 * Runs a thread's message loop: each message goes to the filters first and is translated and
 * dispatched only if none claims it. When the queue runs empty, the idle handlers run once, then
 * wait until a message that counts as activity arms them again. Filters and handlers are held as
 * plain pointers, so they must be removed before they die.
 */
#include "winui/message_loop.h"

#include <algorithm>

namespace quenby::winui {

namespace {

template <typename T>
bool AddUnique(std::vector<T*>& list, T* item) {
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}

template <typename T>
bool RemoveItem(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

constexpr UINT kCaretBlinkTimer = 0x0118;

}  // namespace

bool CMessageLoop::AddMessageFilter(CMessageFilter* filter) { return AddUnique(m_filters, filter); }
bool CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
  return RemoveItem(m_filters, filter);
}
bool CMessageLoop::AddIdleHandler(CIdleHandler* handler) {
  return AddUnique(m_idleHandlers, handler);
}
bool CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) {
  return RemoveItem(m_idleHandlers, handler);
}

// Mouse moves, paints and caret blinks do not rearm idle work; otherwise a handler that causes a
// repaint would keep triggering itself.
bool CMessageLoop::IsIdleMessage(const MSG& msg) {
  switch (msg.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case kCaretBlinkTimer: return false;
    default: return true;
  }
}

bool CMessageLoop::PreTranslateMessage(MSG* msg) {
  // By index: a filter may remove itself (or another) while it runs.
  for (size_t i = m_filters.size(); i > 0; --i) {
    // Newest filter first. If the third of three removes two, the size is 1, so i = 2 is skipped
    // and i = 1 still runs.
    if (i > m_filters.size()) continue;
    if (m_filters[i - 1]->PreTranslateMessage(msg)) return true;
  }
  return false;
}

void CMessageLoop::OnIdle() {
  for (size_t i = 0; i < m_idleHandlers.size(); ++i) m_idleHandlers[i]->OnIdle();
}

int CMessageLoop::Run() {
  bool idleArmed = true;
  for (;;) {
    if (idleArmed && !PeekMessageA(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
      OnIdle();
      idleArmed = false;
    }
    BOOL got = GetMessageA(&m_msg, nullptr, 0, 0);
    // -1 is an error with no message to dispatch; only 0, for WM_QUIT, ends the loop.
    if (got == -1) continue;
    if (!got) break;
    if (!PreTranslateMessage(&m_msg)) {
      TranslateMessage(&m_msg);
      DispatchMessageA(&m_msg);
    }
    if (IsIdleMessage(m_msg)) idleArmed = true;
  }
  return static_cast<int>(m_msg.wParam);
}

}  // namespace quenby::winui
