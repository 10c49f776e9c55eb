/*
 * Drives a real main dialog window and reads the outcome back from its list box, its output field
 * and `m_inputFolder`. The fixture registers a message loop with the module before it creates the
 * dialog, since the dialog adds itself to that loop, and undoes both in reverse order. The tests
 * then either run the loop or call the listing methods directly, mostly with a stale entry planted
 * in the list to show that it gets replaced.
 */
#include "app/main_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/temp_dir.h"
#include "tests/win/win_test_util.h"
#include "winui/app_module.h"
#include "winui/message_loop.h"

namespace quenby {
namespace {

class MainDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InitControls();
    winui::g_module.Init(GetModuleHandleA(nullptr));
    winui::g_module.AddMessageLoop(&m_loop);
    ASSERT_NE(m_dlg.Create(nullptr, 0), nullptr);
    m_list = m_dlg.GetDlgItem(IDC_INPUT_LIST);
  }
  void TearDown() override {
    // The Esc test has already destroyed its window by the time this runs, so the handle may be
    // null.
    if (m_dlg.m_hWnd) m_dlg.DestroyWindow();
    winui::g_module.RemoveMessageLoop();
    winui::g_module.Term();
    MSG m;
    // Tests on one thread share its queue; a leftover WM_QUIT would end the next test's loop at
    // once.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Reads the box by index, so the result is in the box's own order and shows its sorting.
  // LB_GETTEXT takes no buffer size, so `name` has to be longer than any file name.
  std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    const LRESULT count = SendMessageA(m_list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char name[300] = {};
      SendMessageA(m_list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
      names.push_back(name);
    }
    return names;
  }
  std::string OutputField() { return test::WindowTextA(m_dlg.GetDlgItem(IDC_OUTPUT_FOLDER)); }

  winui::CMessageLoop m_loop;
  CMainDlg m_dlg;
  HWND m_list = nullptr;
};

TEST_F(MainDlgTest, StartsEmptyWithBothIcons) {
  EXPECT_TRUE(ListNames().empty());
  EXPECT_EQ(OutputField(), "");
  EXPECT_EQ(m_dlg.m_inputFolder, "");
  EXPECT_FALSE(IsWindowVisible(m_dlg)) << "the program shows it, not the dialog";
  EXPECT_NE(SendMessageA(m_dlg, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageA(m_dlg, WM_GETICON, ICON_SMALL, 0), 0);
}

// The dialog joins the thread's loop as a filter: Esc reaches IDCANCEL through IsDialogMessage,
// which closes the dialog and ends the loop with 2.
TEST_F(MainDlgTest, EscapeThroughTheLoopEndsItWithTwo) {
  m_dlg.ShowWindow(SW_SHOWNORMAL);
  SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a.nwa"));
  // GetFocus is null when the window could not be activated. The OK button then serves, because
  // IsDialogMessage accepts messages for the dialog's children.
  HWND target = GetFocus() ? GetFocus() : m_dlg.GetDlgItem(IDOK);
  // Posted, not sent: a sent message goes straight to the window procedure and never passes the
  // loop's filters.
  PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  EXPECT_EQ(m_loop.Run(), 2);
  EXPECT_EQ(m_dlg.m_hWnd, nullptr);
}

TEST_F(MainDlgTest, FolderListingTakesTheNwPatternSortedAndReplacesTheList) {
  test::TempDir dir;
  for (const char* name : {"b.nwk", "a.nwa", "c.ovk", "d.nwb", "e.txt", "f.nwa.txt"}) {
    ASSERT_TRUE(test::WriteFileBytes(dir / name, {1, 2, 3}));
  }
  // A directory whose name fits the pattern must be left out.
  ASSERT_TRUE(CreateDirectoryA((dir / "sub.nwa").c_str(), nullptr));
  SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("old.nwa"));

  const std::vector<std::string> expected{"a.nwa", "b.nwk", "d.nwb"};
  m_dlg.ListFolderFiles(dir.path());
  EXPECT_EQ(ListNames(), expected);
  EXPECT_EQ(m_dlg.m_inputFolder, dir.path());
  m_dlg.ListFolderFiles(dir.path());
  EXPECT_EQ(ListNames(), expected) << "the same folder twice gives the same list";
}

TEST_F(MainDlgTest, FolderWithoutMatchesOrMissingEmptiesTheListButSetsTheFolder) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir / "only.ovk", {1}));
  SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("old.nwa"));
  m_dlg.ListFolderFiles(dir.path());
  EXPECT_TRUE(ListNames().empty()) << "OVK archives are not listed by folder";
  EXPECT_EQ(m_dlg.m_inputFolder, dir.path());

  const std::string missing = dir / "missing";
  m_dlg.ListFolderFiles(missing);
  EXPECT_TRUE(ListNames().empty());
  EXPECT_EQ(m_dlg.m_inputFolder, missing);

  // 258 characters: the folder and its terminator fit into MAX_PATH (260), but not with a
  // separator and a pattern added.
  const std::string tooLong = "C:\\" + std::string(255, 'x');
  m_dlg.ListFolderFiles(tooLong);
  EXPECT_TRUE(ListNames().empty());
  EXPECT_EQ(m_dlg.m_inputFolder, tooLong);
}

TEST_F(MainDlgTest, SelectedFilesReplaceTheListInSortedOrder) {
  using namespace std::string_literals;
  SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("old.nwa"));
  // The `s` suffix keeps the embedded terminators; a plain literal would stop after the folder.
  std::string several = "C:\\dir\0c.ovk\0a.nwa\0b.nwk\0\0"s;
  several.resize(260, '\0');
  ASSERT_TRUE(m_dlg.ListSelectedFiles(several.data(), several.size(), "", 1, 0));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a.nwa", "b.nwk", "c.ovk"}));
  EXPECT_EQ(m_dlg.m_inputFolder, "C:\\dir");

  std::string one = "C:\\a.nwa\0"s;
  one.resize(260, '\0');
  // The title's size counts its terminator, so "a.nwa" gives 6. The name starts at offset 3 of the
  // path.
  ASSERT_TRUE(m_dlg.ListSelectedFiles(one.data(), one.size(), "a.nwa", 6, 3));
  EXPECT_EQ(ListNames(), std::vector<std::string>{"a.nwa"});
  EXPECT_EQ(m_dlg.m_inputFolder, "C:");

  // 7 bytes of folder and 28 names of 9 bytes fill 259, so the last byte is the "n" of a 29th
  // name.
  std::string cut = "C:\\dir\0"s;
  while (cut.size() < 260) cut += "name.nwa"s + '\0';
  cut.resize(260);
  EXPECT_FALSE(m_dlg.ListSelectedFiles(cut.data(), cut.size(), "", 1, 0));
  EXPECT_EQ(ListNames(), std::vector<std::string>{"a.nwa"})
      << "an overlong selection changes nothing";
  EXPECT_EQ(m_dlg.m_inputFolder, "C:");
}

}  // namespace
}  // namespace quenby
