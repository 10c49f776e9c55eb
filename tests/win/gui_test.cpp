// Quenby.exe driven from outside: its windows found by caption, buttons clicked, keys typed,
// the shell dialogs filled in, message boxes read and dismissed, exit codes checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/win/gui_driver.h"

namespace quenby::test {
namespace {

const std::wstring kOpenCaption = Utf16("開く");
const std::wstring kBrowserCaption = Utf16("フォルダーの参照");
const std::wstring kProgressCaption = Utf16("展開中...");
const std::wstring kFailureCaption = Utf16("変換に失敗したファイル");
constexpr int kOutputField = 1000, kBrowseOutput = 1001, kSelectFolder = 1002, kSelectFiles = 1003, kList = 1006;
constexpr int kOpenNameBox = 1148;

void SetText(HWND hwnd, const std::string& text) {
  SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string TextA(HWND hwnd) {
  char text[1024] = {};
  SendMessageA(hwnd, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// The open dialog: `folder` typed into the name box and opened, then `names`.
void PickInOpenDialog(const QuenbyProcess& app, const std::string& folder, const std::string& names) {
  HWND open = app.WaitForDialog(kOpenCaption);
  ASSERT_NE(open, nullptr) << "the open dialog did not come";
  HWND box = GetDlgItem(open, kOpenNameBox);
  ASSERT_NE(box, nullptr);
  SetText(box, folder);
  Click(GetDlgItem(open, IDOK));
  Sleep(300);
  SetText(box, names);
  Click(GetDlgItem(open, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(open); })) << "the open dialog stayed";
}

void PickInBrowser(const QuenbyProcess& app, const std::string& folder) {
  HWND browser = app.WaitForDialog(kBrowserCaption);
  ASSERT_NE(browser, nullptr) << "the folder browser did not come";
  ASSERT_TRUE(SelectInBrowser(app.process(), browser, folder));
  Click(GetDlgItem(browser, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
}

// Waits until the program is back in its message loop (a sent message is answered).
void Settle(const QuenbyProcess& app) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(app.main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

TEST(QuenbyGui, StartsEmptyCentredWithTheControlsOfItsTemplate) {
  QuenbyProcess app;
  ASSERT_TRUE(app.Start("ignored.nwa /x"));
  Settle(app);
  EXPECT_EQ(TextOf(app.main()), L"Quenby");
  EXPECT_TRUE(IsWindowVisible(app.main()));

  struct Expected {
    int id;
    const char* cls;
    std::string text;
  } expected[] = {
      {1, "Button", "変換"},         {2, "Button", "終了"},
      {1000, "Edit", ""},            {1001, "Button", "参照"},
      {1002, "Button", "フォルダ指定"}, {1003, "Button", "ファイル単位 (複数可)"},
      {0xFFFF, "Static", "出力フォルダ"}, {0xFFFF, "Button", "NWAファイルの指定"},
      {1006, "ListBox", ""},
  };
  const std::vector<HWND> children = ChildrenOf(app.main());
  ASSERT_EQ(children.size(), std::size(expected));
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetDlgCtrlID(children[i]) & 0xFFFF, expected[i].id);
    EXPECT_EQ(ClassOf(children[i]), expected[i].cls);
    EXPECT_EQ(TextOf(children[i]), Utf16(expected[i].text));
  }
  EXPECT_TRUE(app.ListEntries().empty()) << "arguments have no effect";
  EXPECT_EQ(TextA(app.Item(kOutputField)), "");
  EXPECT_EQ(FocusOf(GetWindowThreadProcessId(app.main(), nullptr)), app.Item(IDOK));

  RECT work{}, r{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(app.main(), &r);
  EXPECT_EQ(r.left, (work.left + work.right) / 2 - (r.right - r.left) / 2);
  EXPECT_EQ(r.top, (work.top + work.bottom) / 2 - (r.bottom - r.top) / 2);

  // Enter on the empty list runs the convert command, which does nothing.
  PostKey(app.Item(IDOK), VK_RETURN);
  Settle(app);
  Sleep(200);
  EXPECT_EQ(app.FindDialog(kProgressCaption), nullptr);
  EXPECT_EQ(app.FindDialog(L""), nullptr) << "no message box";
  EXPECT_EQ(app.WaitForExit(0), -1);

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

TEST(QuenbyGui, StartedMinimisedItShowsMinimised) {
  QuenbyProcess app;
  ASSERT_TRUE(app.Start("", SW_SHOWMINNOACTIVE));
  Settle(app);
  EXPECT_TRUE(IsIconic(app.main()));
  PostMessageA(app.main(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(app.WaitForExit(), 2);
}

// Every way of closing ends the process with 2, also with entries in the list.
TEST(QuenbyGui, EveryWayOfClosingEndsWithTwo) {
  struct Way {
    const char* what;
    void (*close)(const QuenbyProcess&);
  } ways[] = {
      {"the exit button", [](const QuenbyProcess& app) { Click(app.Item(IDCANCEL)); }},
      {"Esc on the focused control",
       [](const QuenbyProcess& app) { PostKey(FocusOf(GetWindowThreadProcessId(app.main(), nullptr)), VK_ESCAPE); }},
      {"Esc in the output field",
       [](const QuenbyProcess& app) { PostKey(app.Item(kOutputField), VK_ESCAPE); }},
      {"Close on the system menu",
       [](const QuenbyProcess& app) { PostMessageA(app.main(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4 typed",
       [](const QuenbyProcess& app) {
         SetForegroundWindow(app.main());
         WaitUntil([&] { return GetForegroundWindow() == app.main(); }, 3000);
         SendKeys({VK_MENU, VK_F4});
       }},
      {"a click on the close box",
       [](const QuenbyProcess& app) {
         SetForegroundWindow(app.main());
         RECT r{};
         GetWindowRect(app.main(), &r);
         // Find the close box along the caption from the right.
         for (int y = r.top + 2; y < r.top + 30; y += 2) {
           for (int x = r.right - 2; x > r.right - 60; x -= 2) {
             LRESULT hit = SendMessageA(app.main(), WM_NCHITTEST, 0, MAKELPARAM(x, y));
             if (hit == HTCLOSE) {
               SetCursorPos(x, y);
               INPUT in[2] = {};
               in[0].type = in[1].type = INPUT_MOUSE;
               in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
               in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
               SendInput(2, in, sizeof(INPUT));
               return;
             }
           }
         }
         ADD_FAILURE() << "no close box found";
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    QuenbyProcess app;
    ASSERT_TRUE(app.Start());
    Settle(app);
    SendMessageA(app.Item(kList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a.nwa"));
    way.close(app);
    EXPECT_EQ(app.WaitForExit(), 2);
  }
}

TEST(QuenbyGui, FilesPickedInTheOpenDialogReplaceTheListAndFillAnEmptyOutputField) {
  TempDir dir;
  for (const char* name : {"b.nwk", "a.nwa", "c.ovk", "d.nwa"}) ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  SendMessageA(app.Item(kList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("old.nwa"));

  Click(app.Item(kSelectFiles));
  PickInOpenDialog(app, dir.path(), "\"c.ovk\" \"a.nwa\" \"b.nwk\"");
  Settle(app);
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk", "c.ovk"}));
  EXPECT_EQ(TextA(app.Item(kOutputField)), dir.path());

  // One file: its name; the output field, no longer empty, stays.
  SetText(app.Item(kOutputField), "D:\\elsewhere");
  Click(app.Item(kSelectFiles));
  PickInOpenDialog(app, dir.path(), "d.nwa");
  Settle(app);
  EXPECT_EQ(app.ListEntries(), std::vector<std::string>{"d.nwa"});
  EXPECT_EQ(TextA(app.Item(kOutputField)), "D:\\elsewhere");

  // Cancel changes nothing.
  Click(app.Item(kSelectFiles));
  HWND open = app.WaitForDialog(kOpenCaption);
  ASSERT_NE(open, nullptr);
  Click(GetDlgItem(open, IDCANCEL));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(open); }));
  Settle(app);
  EXPECT_EQ(app.ListEntries(), std::vector<std::string>{"d.nwa"});

  PostKey(app.Item(kOutputField), VK_ESCAPE);
  EXPECT_EQ(app.WaitForExit(), 2);
}

TEST(QuenbyGui, TooManyFilesShowsTheErrorAndKeepsTheList) {
  TempDir dir;
  std::string names;
  for (int i = 0; i < 12; ++i) {
    std::string name = "a-rather-long-name-for-a-sound-file-";
    name += std::to_string(i);
    name += ".nwa";
    ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
    names += '"';
    names += name;
    names += "\" ";
  }
  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  SendMessageA(app.Item(kList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("kept.nwa"));

  Click(app.Item(kSelectFiles));
  PickInOpenDialog(app, dir.path(), names);
  std::wstring text;
  ASSERT_TRUE(app.DismissMessageBox(Utf16("エラー"), &text));
  EXPECT_EQ(text, Utf16("あまりたくさんのファイルは指定できません"));
  Settle(app);
  EXPECT_EQ(app.ListEntries(), std::vector<std::string>{"kept.nwa"});
  EXPECT_EQ(TextA(app.Item(kOutputField)), "");

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

TEST(QuenbyGui, FolderBrowsersFillTheListAndTheOutputField) {
  TempDir dir, out;
  for (const char* name : {"b.nwk", "a.nwa", "c.ovk", "e.txt"}) ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
  QuenbyProcess app;
  ASSERT_TRUE(app.Start());

  Click(app.Item(kSelectFolder));
  PickInBrowser(app, dir.path());
  Settle(app);
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk"}));
  EXPECT_EQ(TextA(app.Item(kOutputField)), dir.path());

  Click(app.Item(kBrowseOutput));
  PickInBrowser(app, out.path());
  Settle(app);
  EXPECT_EQ(TextA(app.Item(kOutputField)), out.path()) << "the output browser always overwrites";
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk"}));

  // Cancel in the browser changes nothing.
  Click(app.Item(kSelectFolder));
  HWND browser = app.WaitForDialog(kBrowserCaption);
  ASSERT_NE(browser, nullptr);
  Click(GetDlgItem(browser, IDCANCEL));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
  Settle(app);
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk"}));

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

}  // namespace
}  // namespace quenby::test
