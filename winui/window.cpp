/*
 * Centres a window in two steps: CenterWindow gathers the rectangles in screen coordinates, then
 * CenteredEdge works out each axis on its own.
 */
#include "winui/window.h"

namespace quenby::winui {

int CenteredEdge(LONG refLow, LONG refHigh, LONG workLow, LONG workHigh, LONG size) {
  // Halved separately, as integers: midpoint of the reference minus half the size.
  LONG edge = (refLow + refHigh) / 2 - size / 2;
  if (edge < workLow) {
    edge = workLow;
  } else if (edge + size > workHigh) {
    // With reference 900 to 1100, work area 0 to 1000 and size 300, the edge starts at 850, would
    // end at 1150, and is pulled back to 700.
    edge = workHigh - size;
  }
  return static_cast<int>(edge);
}

BOOL CWindow::CenterWindow(HWND reference) const {
  if (!m_hWnd) return FALSE;
  const LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
  if (!reference) {
    reference = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  }

  RECT work{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  // Starting from the work area gives a hidden, minimised or absent reference its fallback.
  RECT ref = work;
  if (reference && IsWindowVisible(reference) && !IsIconic(reference))
    GetWindowRect(reference, &ref);

  RECT self{};
  if (!GetWindowRect(m_hWnd, &self)) return FALSE;
  const LONG width = self.right - self.left;
  const LONG height = self.bottom - self.top;
  int left = CenteredEdge(ref.left, ref.right, work.left, work.right, width);
  int top = CenteredEdge(ref.top, ref.bottom, work.top, work.bottom, height);

  if (style & WS_CHILD) {
    // A child is placed in its parent's client coordinates.
    POINT p{left, top};
    ScreenToClient(::GetParent(m_hWnd), &p);
    left = p.x;
    top = p.y;
  }
  // The -1 sizes and the null insert-after handle are ignored because of SWP_NOSIZE and
  // SWP_NOZORDER.
  return SetWindowPos(m_hWnd, nullptr, left, top, -1, -1,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace quenby::winui
