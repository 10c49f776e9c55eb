/*
 * Calls UpdateProgress on a real progress dialog the way a batch would, and checks the text, the
 * bar and the cancel flag afterwards. No message loop runs here, so posted clicks and keys wait in
 * the thread's queue until an update services those meant for the dialog. Cancelling sets a flag
 * and leaves the window open; closing it is up to whoever created it.
 */
#include "batch/progress_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/win/win_test_util.h"

namespace quenby {
namespace {

using test::Utf16;
using test::WindowTextA;
using test::WindowTextW;

class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InitControls();
    m_owner = test::MakeOwnerWindow();
    ASSERT_NE(m_owner, nullptr);
    ASSERT_NE(m_dlg.Create(m_owner, 0), nullptr);
    m_dlg.ShowWindow(SW_SHOWNORMAL);
    m_cancel = m_dlg.GetDlgItem(IDCANCEL);
  }
  void TearDown() override {
    // The dialog goes first, because destroying an owner also destroys the windows it owns.
    if (m_dlg.m_hWnd) m_dlg.DestroyWindow();
    DestroyWindow(m_owner);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  int BarPos() { return static_cast<int>(SendMessageA(m_dlg.m_progressBar, PBM_GETPOS, 0, 0)); }
  // For PBM_GETRANGE a wParam of FALSE asks for the upper limit and TRUE for the lower.
  int BarHigh() {
    return static_cast<int>(SendMessageA(m_dlg.m_progressBar, PBM_GETRANGE, FALSE, 0));
  }
  int BarLow() {
    return static_cast<int>(SendMessageA(m_dlg.m_progressBar, PBM_GETRANGE, TRUE, 0));
  }

  HWND m_owner = nullptr;
  HWND m_cancel = nullptr;
  CProgressDlg m_dlg;
};

TEST_F(ProgressDlgTest, StartsWithItsTemplateTextAndAnEmptyBar) {
  EXPECT_EQ(WindowTextW(m_dlg), Utf16("展開中..."));
  EXPECT_EQ(m_dlg.m_statusText, m_dlg.GetDlgItem(IDC_PROGRESS_TEXT));
  EXPECT_EQ(m_dlg.m_progressBar, m_dlg.GetDlgItem(IDC_PROGRESS_BAR));
  EXPECT_EQ(WindowTextA(m_dlg.m_statusText), "initializing...");
  EXPECT_EQ(BarPos(), 0);
  EXPECT_EQ(BarLow(), 0);
  EXPECT_EQ(BarHigh(), 100);
  EXPECT_FALSE(m_dlg.m_cancelled);
  EXPECT_EQ(GetFocus(), m_cancel) << "the first control, Cancel, has the focus";

  // Centred over the owner.
  RECT owner{}, dlg{};
  GetWindowRect(m_owner, &owner);
  GetWindowRect(m_dlg, &dlg);
  // Both halves are rounded separately, and the dialog must round the same way. With an edge sum
  // of 500 and a width of 201 this gives 250 - 100 = 150, while (500 - 201) / 2 would give 149.
  EXPECT_EQ(dlg.left, (owner.left + owner.right) / 2 - (dlg.right - dlg.left) / 2);
  EXPECT_EQ(dlg.top, (owner.top + owner.bottom) / 2 - (dlg.bottom - dlg.top) / 2);
}

// The batch a.nwa, b.nwk (3 entries), c.ovk (2 entries), d.txt: the text counts the outputs
// begun before, the bar those including the current one.
TEST_F(ProgressDlgTest, TextAndBarFollowTheUpdates) {
  // The total starts at the 4 files and grows when a file turns out to hold more than one entry:
  // b.nwk adds 2, c.ovk adds 1. The count goes up with every update, even if the name stays the
  // same.
  struct Step {
    const char* name;
    int total;
    const char* text;
  } steps[] = {
      {"a.nwa", 4, "a.nwa\n\n0/4"}, {"b.nwk", 6, "b.nwk\n\n1/6"}, {"b.nwk", 6, "b.nwk\n\n2/6"},
      {"b.nwk", 6, "b.nwk\n\n3/6"}, {"c.ovk", 7, "c.ovk\n\n4/7"}, {"c.ovk", 7, "c.ovk\n\n5/7"},
  };
  int expectedPos = 0;
  for (const Step& s : steps) {
    m_dlg.UpdateProgress(s.name, s.total);
    ++expectedPos;
    EXPECT_EQ(WindowTextA(m_dlg.m_statusText), s.text);
    EXPECT_EQ(BarPos(), expectedPos) << s.text;
    EXPECT_EQ(BarLow(), 0);
    EXPECT_EQ(BarHigh(), s.total) << s.text;
  }
}

TEST_F(ProgressDlgTest, TotalOfOneGivesAFullBarAndTheBarKeepsOnlyTheLow16BitsOfAHugeTotal) {
  m_dlg.UpdateProgress("x.nwa", 1);
  EXPECT_EQ(WindowTextA(m_dlg.m_statusText), "x.nwa\n\n0/1");
  EXPECT_EQ(BarPos(), BarHigh());

  m_dlg.UpdateProgress("y.nwk", 70000);
  EXPECT_EQ(WindowTextA(m_dlg.m_statusText), "y.nwk\n\n1/70000")
      << "the text shows the whole number";
  // 70000 - 65536 = 4464 is what remains of the total in 16 bits.
  EXPECT_EQ(BarHigh(), 70000 & 0xFFFF);
}

// The count belongs to the dialog object, so the two updates of the first do not show in the
// second.
TEST_F(ProgressDlgTest, ANewDialogCountsFromZeroAgain) {
  m_dlg.UpdateProgress("a.nwa", 2);
  m_dlg.UpdateProgress("b.nwa", 2);
  CProgressDlg second;
  ASSERT_NE(second.Create(m_owner, 0), nullptr);
  second.UpdateProgress("c.nwa", 1);
  EXPECT_EQ(WindowTextA(second.m_statusText), "c.nwa\n\n0/1");
  second.DestroyWindow();
}

TEST_F(ProgressDlgTest, WaitingPressIsTakenOnlyByTheNextUpdate) {
  // The click is posted, so it stays in the queue; a sent one would reach the dialog at once and
  // defeat the check below.
  ASSERT_TRUE(PostMessageA(m_cancel, BM_CLICK, 0, 0));
  EXPECT_FALSE(m_dlg.m_cancelled) << "nothing is serviced between updates";
  m_dlg.UpdateProgress("a.nwa", 3);
  EXPECT_TRUE(m_dlg.m_cancelled);
  EXPECT_EQ(WindowTextA(m_dlg.m_statusText), "a.nwa\n\n0/3");

  // A second press, and the close box after it, change nothing; the dialog stays as it is.
  PostMessageA(m_cancel, BM_CLICK, 0, 0);
  PostMessageA(m_dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  m_dlg.UpdateProgress("b.nwa", 3);
  EXPECT_TRUE(m_dlg.m_cancelled);
  EXPECT_TRUE(IsWindow(m_dlg) && IsWindowVisible(m_dlg));
  EXPECT_TRUE(IsWindowEnabled(m_cancel));
}

TEST_F(ProgressDlgTest, CloseBoxCancelsLikeTheButton) {
  // Default processing turns SC_CLOSE into WM_CLOSE, so this takes another path than the button's
  // click.
  PostMessageA(m_dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  m_dlg.UpdateProgress("a.nwa", 1);
  EXPECT_TRUE(m_dlg.m_cancelled);
  EXPECT_TRUE(IsWindow(m_dlg)) << "the dialog never closes itself";
}

// Esc becomes IDCANCEL through IsDialogMessage, and a button ignores the key by itself. Routing
// the update's messages through IsDialogMessage would therefore break this test.
TEST_F(ProgressDlgTest, EscapeDoesNotCancel) {
  SetFocus(m_cancel);
  PostMessageA(m_cancel, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageA(m_cancel, WM_CHAR, VK_ESCAPE, 0x00010001);
  PostMessageA(m_cancel, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  m_dlg.UpdateProgress("a.nwa", 1);
  EXPECT_FALSE(m_dlg.m_cancelled);
}

// An update may take messages for the dialog and its children only. The click is posted last and
// must still get through, past the two that stay behind.
TEST_F(ProgressDlgTest, MessagesOfOtherWindowsStayQueued) {
  PostMessageA(m_owner, WM_APP + 3, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP + 4, 0, 0);
  PostMessageA(m_cancel, BM_CLICK, 0, 0);
  m_dlg.UpdateProgress("a.nwa", 1);
  EXPECT_TRUE(m_dlg.m_cancelled);
  EXPECT_TRUE(test::TakeMessage(m_owner, WM_APP + 3));
  // As a PeekMessage filter, the handle -1 selects messages that have no window.
  EXPECT_TRUE(test::TakeMessage(reinterpret_cast<HWND>(-1), WM_APP + 4)) << "thread messages too";
}

// A null handle given to PeekMessage matches every window of the thread, so an update without a
// dialog must not look at the queue at all. The fixture is not used because it creates the dialog.
TEST(ProgressDlgWithoutWindow, UpdatesDispatchNothing) {
  HWND owner = test::MakeOwnerWindow();
  CProgressDlg dlg;  // never created
  PostMessageA(owner, WM_APP + 5, 0, 0);
  dlg.UpdateProgress("a.nwa", 1);
  EXPECT_FALSE(dlg.m_cancelled);
  EXPECT_TRUE(test::TakeMessage(owner, WM_APP + 5));
  DestroyWindow(owner);
}

}  // namespace
}  // namespace quenby
