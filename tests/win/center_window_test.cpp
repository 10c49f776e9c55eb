/*
 * Checks how a window is centred, first as plain arithmetic along one axis, then with real
 * windows. The table test feeds CenteredEdge a reference span, a work-area span and a size; the
 * fixture test creates an owner and an owned popup and reads back where CenterWindow has put the
 * popup. The fixture keeps the created handles so that TearDown can destroy them.
 */
#include "winui/window.h"

#include <gtest/gtest.h>

namespace quenby::winui {
namespace {

TEST(CenteredEdge, CentresOnTheReferenceAndStaysInsideTheWorkArea) {
  struct Case {
    const char* what;
    LONG refLow, refHigh, workLow, workHigh, size;
    // In the pulled-left case the midpoint of 900 and 1000 is 950, less 150 gives 800; 800 + 300
    // passes 1000, so 700 is expected.
    int expected;
  } cases[] = {
      {"centred on the midpoint", 100, 500, 0, 1000, 200, 200},
      {"each half rounded down on its own", 0, 101, 0, 1000, 51, 25},  // 50 - 25
      {"pushed right to the work area's start", 0, 100, 50, 1000, 200, 50},
      {"pulled left to end at the work area's end", 900, 1000, 0, 1000, 300, 700},
      {"wider than the work area: its start wins", 0, 100, 0, 100, 300, 0},
      {"negative coordinates of a left monitor", -1000, -200, -1000, 0, 200, -700},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenteredEdge(c.refLow, c.refHigh, c.workLow, c.workHigh, c.size), c.expected)
        << c.what;
  }
}

class CenterWindowTest : public ::testing::Test {
 protected:
  HWND MakePopup(int x, int y, int w, int h, HWND owner = nullptr) {
    HWND hwnd = CreateWindowExA(0, "STATIC", "", WS_POPUP, x, y, w, h, owner, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    m_windows.push_back(hwnd);
    return hwnd;
  }
  void TearDown() override {
    // Newest first, so a dialog goes before its owner: destroying an owner destroys its owned
    // windows too, and the dialog's handle would be dead by its turn.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) DestroyWindow(*it);
  }
  static RECT WorkArea() {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
  }
  static RECT RectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }
  std::vector<HWND> m_windows;
};

TEST_F(CenterWindowTest, OverAVisibleOwnerElseOverTheWorkArea) {
  const RECT work = WorkArea();
  HWND owner = MakePopup(work.left + 100, work.top + 100, 400, 300);
  HWND dialog = MakePopup(0, 0, 200, 100, owner);
  ASSERT_TRUE(owner && dialog);

  // Hidden owner: the work area is the reference.
  ASSERT_TRUE(CWindow(dialog).CenterWindow());
  RECT r = RectOf(dialog);
  EXPECT_EQ(r.left, (work.left + work.right) / 2 - 100);
  EXPECT_EQ(r.top, (work.top + work.bottom) / 2 - 50);
  EXPECT_EQ(r.right - r.left, 200) << "moved, never resized";

  ShowWindow(owner, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(CWindow(dialog).CenterWindow());
  r = RectOf(dialog);
  // The owner's middle is 100 + 200 from the work area's left; half the dialog's width comes off,
  // leaving 200.
  EXPECT_EQ(r.left, work.left + 100 + 200 - 100);
  EXPECT_EQ(r.top, work.top + 100 + 150 - 50);
  EXPECT_FALSE(IsWindowVisible(dialog)) << "centring does not show the window";

  // An owner hanging over the work area's end: the dialog is pulled back inside.
  SetWindowPos(owner, nullptr, work.right - 100, work.bottom - 50, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(CWindow(dialog).CenterWindow());
  r = RectOf(dialog);
  // The owner's middle lies 100 past the right edge, so an unclamped dialog would start at
  // work.right itself.
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
}

}  // namespace
}  // namespace quenby::winui
