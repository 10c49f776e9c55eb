// Quenby.exe driven from outside: its windows found by caption, buttons clicked, keys typed,
// the shell dialogs filled in, message boxes read and dismissed, exit codes checked.
#include <windows.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/win/gui_driver.h"

namespace quenby::test {
namespace {

// FindDialog compares captions whole, so these must match to the last character, the three dots of
// the progress caption included.
const std::wstring kOpenCaption = Utf16("開く");
const std::wstring kBrowserCaption = Utf16("フォルダーの参照");
const std::wstring kProgressCaption = Utf16("展開中...");
const std::wstring kFailureCaption = Utf16("変換に失敗したファイル");
// The open dialog's file name box.
constexpr int kOpenNameBox = cmb13;

// SetWindowText cannot change a control of another process, but a sent WM_SETTEXT can. It returns
// once the control has taken the text, so a Click that follows finds it in place.
void SetText(HWND hwnd, const std::string& text) {
  SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// GetWindowText, which TextOf uses, does not read what an edit control of another process holds. A
// sent WM_GETTEXT does, and the system copies the text back across the boundary.
std::string TextA(HWND hwnd) {
  char text[1024] = {};
  SendMessageA(hwnd, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// The open dialog: `folder` typed into the name box and opened, then `names`.
void PickInOpenDialog(const QuenbyProcess& app, const std::string& folder,
                      const std::string& names) {
  HWND open = app.WaitForDialog(kOpenCaption);
  // A failed ASSERT in a helper returns from the helper alone; the calling test runs on from
  // there.
  ASSERT_NE(open, nullptr) << "the open dialog did not come";
  DWORD_PTR ignored = 0;
  // The dialog answers once its thread handles messages again, which is after its own set-up. The
  // name box is looked up and filled only then.
  SendMessageTimeoutA(open, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
  HWND box = GetDlgItem(open, kOpenNameBox);
  ASSERT_NE(box, nullptr);
  SetText(box, folder);
  Click(GetDlgItem(open, IDOK));
  // The click is only posted, and entering a folder leaves the dialog open with nothing here to
  // wait for. The pause lets it change folder before the names, which are relative to it, are
  // typed.
  Sleep(300);
  SetText(box, names);
  Click(GetDlgItem(open, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(open); })) << "the open dialog stayed";
}

void PickInBrowser(const QuenbyProcess& app, const std::string& folder) {
  HWND browser = app.WaitForDialog(kBrowserCaption);
  ASSERT_NE(browser, nullptr) << "the folder browser did not come";
  // Once it answers, its tree is filled and it takes a selection.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(browser, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
  Sleep(100);
  ASSERT_TRUE(SelectInBrowser(app.process(), browser, folder));
  Sleep(100);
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
      {IDOK, "Button", "変換"},
      {IDCANCEL, "Button", "終了"},
      {IDC_OUTPUT_FOLDER, "Edit", ""},
      {IDC_BROWSE_OUTPUT, "Button", "参照"},
      {IDC_SELECT_FOLDER, "Button", "フォルダ指定"},
      {IDC_SELECT_FILES, "Button", "ファイル単位 (複数可)"},
      {IDC_STATIC & 0xFFFF, "Static", "出力フォルダ"},
      {IDC_STATIC & 0xFFFF, "Button", "NWAファイルの指定"},
      {IDC_INPUT_LIST, "ListBox", ""},
  };
  const std::vector<HWND> children = ChildrenOf(app.main());
  // Fatal on a mismatch, because the loop below indexes `expected` by the child's position. The
  // table must therefore list the controls in the template's order.
  ASSERT_EQ(children.size(), std::size(expected));
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(i);
    // Both sides keep just the low 16 bits, so an id that was sign-extended on one side still
    // matches.
    EXPECT_EQ(GetDlgCtrlID(children[i]) & 0xFFFF, expected[i].id);
    EXPECT_EQ(ClassOf(children[i]), expected[i].cls);
    EXPECT_EQ(TextOf(children[i]), Utf16(expected[i].text));
  }
  EXPECT_TRUE(app.ListEntries().empty()) << "arguments have no effect";
  EXPECT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), "");
  EXPECT_EQ(FocusOf(GetWindowThreadProcessId(app.main(), nullptr)), app.Item(IDOK));

  RECT work{}, r{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(app.main(), &r);
  // Each half is rounded down on its own. With a work area from 0 to 1920 and a window 401 wide,
  // 960 - 200 gives 760, while halving the difference of 1519 would give 759.
  EXPECT_EQ(r.left, (work.left + work.right) / 2 - (r.right - r.left) / 2);
  EXPECT_EQ(r.top, (work.top + work.bottom) / 2 - (r.bottom - r.top) / 2);

  // Enter on the empty list runs the convert command, which does nothing.
  PostKey(app.Item(IDOK), VK_RETURN);
  Settle(app);
  // A sent message is delivered ahead of posted ones, so Settle can return before the posted key
  // is handled. The pause gives a progress dialog or message box time to appear before their
  // absence is checked.
  Sleep(200);
  EXPECT_EQ(app.FindDialog(kProgressCaption), nullptr);
  EXPECT_EQ(app.FindDialog(L""), nullptr) << "no message box";
  // With a timeout of 0 this only asks whether the program still runs; -1 says that it does.
  EXPECT_EQ(app.WaitForExit(0), -1);

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

TEST(QuenbyGui, StartedMinimisedItShowsMinimised) {
  QuenbyProcess app;
  // Start still finds this window, because a minimised one counts as visible. No activation is
  // asked for, so the focus stays where it was.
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
       [](const QuenbyProcess& app) {
         // The key goes to whichever control has the focus at that moment, as typed input would.
         // The next case names the edit field instead, since an edit control handles keys
         // differently from a button.
         PostKey(FocusOf(GetWindowThreadProcessId(app.main(), nullptr)), VK_ESCAPE);
       }},
      {"Esc in the output field",
       [](const QuenbyProcess& app) { PostKey(app.Item(IDC_OUTPUT_FOLDER), VK_ESCAPE); }},
      {"Close on the system menu",
       [](const QuenbyProcess& app) { PostMessageA(app.main(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4 typed",
       [](const QuenbyProcess& app) {
         // SendKeys feeds the system's input queue, which goes to the foreground window. The
         // program must be in front first, or another window would receive Alt+F4.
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
             // The window itself is asked what lies at each screen point, so no size or position
             // of the close box is assumed. The search covers the top 30 rows and the rightmost 60
             // columns in steps of 2 pixels.
             LRESULT hit = SendMessageA(app.main(), WM_NCHITTEST, 0, MAKELPARAM(x, y));
             if (hit == HTCLOSE) {
               SetCursorPos(x, y);
               INPUT in[2] = {};
               in[0].type = in[1].type = INPUT_MOUSE;
               in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
               in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
               // Press and release go in by one call, so no other input can come between them.
               // They act where the cursor was just placed.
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
    // Each way ends the process, so each gets a new one. If a way fails to close it, the
    // destructor terminates it before the next round.
    QuenbyProcess app;
    ASSERT_TRUE(app.Start());
    Settle(app);
    // For standard list box messages the system copies the string into the other process, so a
    // local pointer will do here, unlike in SelectInBrowser.
    SendMessageA(app.Item(IDC_INPUT_LIST), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a.nwa"));
    way.close(app);
    EXPECT_EQ(app.WaitForExit(), 2);
  }
}

TEST(QuenbyGui, FilesPickedInTheOpenDialogReplaceTheListAndFillAnEmptyOutputField) {
  TempDir dir;
  // One byte is content enough, because this test picks the files and does not convert them.
  for (const char* name : {"b.nwk", "a.nwa", "c.ovk", "d.nwa"})
    ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  SendMessageA(app.Item(IDC_INPUT_LIST), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("old.nwa"));

  Click(app.Item(IDC_SELECT_FILES));
  PickInOpenDialog(app, dir.path(), "\"c.ovk\" \"a.nwa\" \"b.nwk\"");
  Settle(app);
  // Picked as c, a, b but listed as a, b, c: the order comes from sorting, not from the dialog.
  // "old.nwa" is gone, since a pick replaces the entries.
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk", "c.ovk"}));
  EXPECT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), dir.path());

  // One file: its name; the output field, no longer empty, stays.
  SetText(app.Item(IDC_OUTPUT_FOLDER), "D:\\elsewhere");
  Click(app.Item(IDC_SELECT_FILES));
  PickInOpenDialog(app, dir.path(), "d.nwa");
  Settle(app);
  EXPECT_EQ(app.ListEntries(), std::vector<std::string>{"d.nwa"});
  EXPECT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), "D:\\elsewhere");

  // Cancel changes nothing.
  Click(app.Item(IDC_SELECT_FILES));
  HWND open = app.WaitForDialog(kOpenCaption);
  ASSERT_NE(open, nullptr);
  Click(GetDlgItem(open, IDCANCEL));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(open); }));
  Settle(app);
  EXPECT_EQ(app.ListEntries(), std::vector<std::string>{"d.nwa"});

  PostKey(app.Item(IDC_OUTPUT_FOLDER), VK_ESCAPE);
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
    // The names are 41 characters long, 42 from number 10 on, and quotes and a space add 3 to
    // each. That makes 10 * 44 + 2 * 45 = 530 characters, which the program answers with its error
    // box.
    names += '"';
    names += name;
    names += "\" ";
  }
  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  SendMessageA(app.Item(IDC_INPUT_LIST), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("kept.nwa"));

  Click(app.Item(IDC_SELECT_FILES));
  PickInOpenDialog(app, dir.path(), names);
  std::wstring text;
  ASSERT_TRUE(app.DismissMessageBox(Utf16("エラー"), &text));
  EXPECT_EQ(text, Utf16("あまりたくさんのファイルは指定できません"));
  Settle(app);
  EXPECT_EQ(app.ListEntries(), std::vector<std::string>{"kept.nwa"});
  // The refused pick leaves the output field alone too; a successful one would have filled it with
  // the folder.
  EXPECT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), "");

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

TEST(QuenbyGui, FolderBrowsersFillTheListAndTheOutputField) {
  TempDir dir, out;
  for (const char* name : {"b.nwk", "a.nwa", "c.ovk", "e.txt"})
    ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
  QuenbyProcess app;
  ASSERT_TRUE(app.Start());

  Click(app.Item(IDC_SELECT_FOLDER));
  PickInBrowser(app, dir.path());
  Settle(app);
  // Choosing a folder takes its .nwa and .nwk files. The .ovk file is left out here, although the
  // open dialog accepts one, and so is the .txt file.
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk"}));
  EXPECT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), dir.path());

  Click(app.Item(IDC_BROWSE_OUTPUT));
  PickInBrowser(app, out.path());
  Settle(app);
  EXPECT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), out.path())
      << "the output browser always overwrites";
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk"}));

  // Cancel in the browser changes nothing.
  Click(app.Item(IDC_SELECT_FOLDER));
  HWND browser = app.WaitForDialog(kBrowserCaption);
  ASSERT_NE(browser, nullptr);
  Click(GetDlgItem(browser, IDCANCEL));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
  Settle(app);
  EXPECT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk"}));

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

// ---- Batches run from the main dialog ----

const PcmFormat kFormat{2, 16, 44100};

Bytes StoredSilence(int32_t frames) {
  return EncodeStream(MakeSilence(kFormat, frames), OptionsFor(kFormat, -1));
}

// Noise at level 0 decodes slowly: an output that takes a while, from a small file.
Bytes SlowNwa() {
  // Static, so the 1,500,000 frames, about 34 seconds of sound, are generated and encoded once.
  // Later calls return a copy of the same stream.
  static const Bytes stream = EncodeStream(MakeNoise(kFormat, 1500000, 7), OptionsFor(kFormat, 0));
  return stream;
}

// The WAV file's format fields and data as a player reads them.
void ExpectWav(const std::string& path, const Bytes& pcm) {
  const Bytes wav = ReadFileBytes(path);
  // 44 bytes is the header length the offsets below rely on. Stopping here keeps a short or
  // missing file from being read past its end.
  ASSERT_GE(wav.size(), 44u) << path;
  auto u32 = [&](size_t at) {
    // WAV numbers are little-endian; putting them together byte by byte needs neither alignment
    // nor a given byte order of the host.
    return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 |
           uint32_t(wav[at + 3]) << 24;
  };
  auto u16 = [&](size_t at) { return unsigned(wav[at]) | unsigned(wav[at + 1]) << 8; };
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF") << path;
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ") << path;
  EXPECT_EQ(u16(20), 1u) << "PCM";
  // Channels, rate and sample size repeat the values of kFormat, so a change there has to be made
  // here too.
  EXPECT_EQ(u16(22), 2u) << "channels";
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32(40), pcm.size());
  // With both ends given, std::equal also compares the lengths, so extra bytes after the samples
  // fail as well.
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + 44, wav.end()))
      << path << ": samples differ";
}

// Records every text the progress dialog shows until it is gone; `onText` sees each new one.
std::vector<std::wstring> WatchProgress(
    const QuenbyProcess& app,
    const std::function<void(HWND dialog, HWND text, const std::wstring&)>& onText = {}) {
  std::vector<std::wstring> seen;
  HWND dialog = app.WaitForDialog(kProgressCaption);
  EXPECT_NE(dialog, nullptr) << "no progress dialog";
  if (!dialog) return seen;
  HWND text = GetDlgItem(dialog, IDC_PROGRESS_TEXT);
  const DWORD start = GetTickCount();
  // The dialog's disappearance is the normal end. The limit of 60 seconds keeps a batch that hangs
  // from blocking the test run.
  while (IsWindow(dialog) && GetTickCount() - start < 60000) {
    const std::wstring now = TextOf(text);
    // The windows are checked after the text was read: a dialog destroyed in between would yield
    // an empty text that was never shown. Repeats of the last text are dropped, so each update is
    // recorded once.
    if (IsWindow(dialog) && IsWindow(text) && (seen.empty() || now != seen.back())) {
      seen.push_back(now);
      // The callback runs inside the polling loop, so no text is read until it returns.
      if (onText) onText(dialog, text, now);
    }
    Sleep(1);
  }
  return seen;
}

std::wstring Progress(const std::string& name, int n, int total) {
  return Utf16(name + "\n\n" + std::to_string(n) + "/" + std::to_string(total));
}

// `seen` (minus the "initializing..." before the first update) appears in `expected` in order.
void ExpectInOrder(const std::vector<std::wstring>& seen,
                   const std::vector<std::wstring>& expected) {
  // `at` moves forward only. Polling can miss a short-lived text, so expected entries may be
  // skipped: 0/4 then 2/5 passes without 1/5, but 2/5 then 1/5 runs off the end and fails.
  size_t at = 0;
  for (const std::wstring& text : seen) {
    if (text == L"initializing...") continue;
    while (at < expected.size() && expected[at] != text) ++at;
    ASSERT_LT(at, expected.size())
        << "unexpected or out-of-order progress text: " << testing::PrintToString(seen);
  }
}

std::vector<std::string> TempFilesNamedTfr() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((std::string(temp) + "TFR*.tmp").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    // FindFirstFile has already delivered the first match, so it is stored before the next one is
    // asked for.
    do names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
  }
  return names;
}

TEST(QuenbyGuiBatch, ConvertsTheListWithProgressAndClosesWithDone) {
  TempDir in, out;
  // The inputs all differ in content, so an output written under another's name fails the
  // comparison below.
  const Bytes pcmA = MakeMusic(kFormat, 200000, 1);
  const Bytes pcmB0 = MakeMusic(kFormat, 150000, 2), pcmB1 = MakeMusic(kFormat, 1000, 3);
  ASSERT_TRUE(WriteFileBytes(in / "a.nwa", EncodeStream(pcmA, OptionsFor(kFormat, -1))));
  ASSERT_TRUE(
      WriteFileBytes(in / "b.nwk",
                     BuildArchive(kNwkRecord, {EncodeStream(pcmB0, OptionsFor(kFormat, -1)),
                                               EncodeStream(pcmB1, OptionsFor(kFormat, -1))})));
  // The first entry is no real Ogg stream, just 300,000 equal bytes. Entries of this archive are
  // expected to come out byte for byte, so their content need not be playable.
  const Bytes ogg0(300000, 0x4F), ogg1{'O', 'g', 'g', 'S', 0, 1, 2};
  ASSERT_TRUE(WriteFileBytes(in / "c.ovk", BuildArchive(kOvkRecord, {ogg0, ogg1})));
  ASSERT_TRUE(WriteFileBytes(in / "d.txt", {1, 2, 3}));

  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  Click(app.Item(IDC_SELECT_FILES));
  PickInOpenDialog(app, in.path(), "\"d.txt\" \"c.ovk\" \"b.nwk\" \"a.nwa\"");
  Settle(app);
  ASSERT_EQ(app.ListEntries(), (std::vector<std::string>{"a.nwa", "b.nwk", "c.ovk", "d.txt"}));
  SetText(app.Item(IDC_OUTPUT_FOLDER), out.path());

  Click(app.Item(IDOK));
  const std::vector<std::wstring> seen = WatchProgress(app);
  // The total starts at the 4 inputs and grows as archives are opened: b.nwk counts as its 2
  // entries, 4 - 1 + 2 = 5, and c.ovk likewise makes it 6. No text is expected for d.txt, so one
  // would fail here.
  ExpectInOrder(seen, {Progress("a.nwa", 0, 4), Progress("b.nwk", 1, 5), Progress("b.nwk", 2, 5),
                       Progress("c.ovk", 3, 6), Progress("c.ovk", 4, 6)});
  std::wstring text;
  // The closing box of a batch without failures has an empty caption. It comes although d.txt was
  // in the list, so a file of another type does not count as a failure.
  ASSERT_TRUE(app.DismissMessageBox(L"", &text));
  EXPECT_EQ(text, Utf16("完了"));

  ExpectWav(out / "a.wav", pcmA);
  ExpectWav(out / "b\\b_000.wav", pcmB0);
  ExpectWav(out / "b\\b_001.wav", pcmB1);
  EXPECT_EQ(ReadFileBytes(out / "c\\c_000.ogg"), ogg0);
  EXPECT_EQ(ReadFileBytes(out / "c\\c_001.ogg"), ogg1);
  EXPECT_FALSE(FileExists(out / "d.wav"));

  // The main dialog works again: a second batch counts from 0.
  Click(app.Item(IDOK));
  // Starting again at 0/4 shows that neither the count nor the grown total is carried over. The
  // outputs of the first batch are still in place, so this one also meets existing files.
  const std::vector<std::wstring> again = WatchProgress(app);
  ExpectInOrder(again, {Progress("a.nwa", 0, 4), Progress("b.nwk", 1, 5), Progress("b.nwk", 2, 5),
                        Progress("c.ovk", 3, 6), Progress("c.ovk", 4, 6)});
  ASSERT_TRUE(app.DismissMessageBox(L"", &text));

  PostKey(app.Item(IDOK), VK_ESCAPE);
  EXPECT_EQ(app.WaitForExit(), 2);
}

TEST(QuenbyGuiBatch, FailedInputsAreListedInTheClosingBox) {
  TempDir in;
  const Bytes pcm = MakeMusic(kFormat, 1000, 4);
  ASSERT_TRUE(WriteFileBytes(in / "good.nwa", EncodeStream(pcm, OptionsFor(kFormat, -1))));
  ASSERT_TRUE(WriteFileBytes(in / "bad.nwa", Bytes(100, 0xEE)));
  ASSERT_TRUE(WriteFileBytes(in / "broken.nwk", Bytes{9, 0, 0, 0, 1, 2}));

  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  Click(app.Item(IDC_SELECT_FOLDER));
  PickInBrowser(app, in.path());
  Settle(app);
  ASSERT_EQ(app.ListEntries(), (std::vector<std::string>{"bad.nwa", "broken.nwk", "good.nwa"}));
  ASSERT_EQ(TextA(app.Item(IDC_OUTPUT_FOLDER)), in.path())
      << "the input folder became the output folder";

  Click(app.Item(IDOK));
  std::wstring text;
  // The box comes only after the whole batch, hence a longer limit than the default.
  ASSERT_TRUE(app.DismissMessageBox(kFailureCaption, &text, 30000));
  // Names stand in list order, each followed by a line break, the last one too. good.nwa is
  // absent, and its output below shows that the failures before it did not stop the batch.
  EXPECT_EQ(text, Utf16("bad.nwa\nbroken.nwk\n"));
  ExpectWav(in / "good.wav", pcm);
  EXPECT_FALSE(FileExists(in / "bad.wav")) << "a failed conversion leaves no WAV file";

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

// An archive cut short (a broken download) is a failed input: the closing box names it once,
// and the entries before the cut are there, whole. It used to end as a complete one, with "done".
TEST(QuenbyGuiBatch, ArchiveCutShortIsListedInTheClosingBox) {
  TempDir in, out;
  const Bytes pcm0 = MakeMusic(kFormat, 3000, 5), pcm1 = MakeMusic(kFormat, 2000, 6);
  const Bytes pcm = MakeMusic(kFormat, 1000, 7);
  Bytes nwk = BuildArchive(kNwkRecord, {EncodeStream(pcm0, OptionsFor(kFormat, -1)),
                                        EncodeStream(pcm1, OptionsFor(kFormat, -1))});
  // The cut falls at the end of the archive, so the second entry loses data while the first stays
  // complete.
  nwk.resize(nwk.size() - 100);
  Bytes ovk = BuildArchive(kOvkRecord, {Bytes(500, 0x4F), Bytes(400, 0x50)});
  // A single missing byte is enough for the archive to count as cut short.
  ovk.resize(ovk.size() - 1);
  ASSERT_TRUE(WriteFileBytes(in / "voice.nwk", nwk));
  ASSERT_TRUE(WriteFileBytes(in / "se.ovk", ovk));
  ASSERT_TRUE(WriteFileBytes(in / "good.nwa", EncodeStream(pcm, OptionsFor(kFormat, -1))));

  QuenbyProcess app;
  ASSERT_TRUE(app.Start());
  Click(app.Item(IDC_SELECT_FILES));
  PickInOpenDialog(app, in.path(), "\"voice.nwk\" \"se.ovk\" \"good.nwa\"");
  Settle(app);
  ASSERT_EQ(app.ListEntries(), (std::vector<std::string>{"good.nwa", "se.ovk", "voice.nwk"}));
  SetText(app.Item(IDC_OUTPUT_FOLDER), out.path());

  Click(app.Item(IDOK));
  std::wstring text;
  ASSERT_TRUE(app.DismissMessageBox(kFailureCaption, &text, 30000));
  EXPECT_EQ(text, Utf16("se.ovk\nvoice.nwk\n"));
  ExpectWav(out / "voice\\voice_000.wav", pcm0);
  // The entry that was cut leaves nothing under its final name, not even a partial file.
  EXPECT_FALSE(FileExists(out / "voice\\voice_001.wav"));
  EXPECT_EQ(ReadFileBytes(out / "se\\se_000.ogg"), Bytes(500, 0x4F));
  EXPECT_FALSE(FileExists(out / "se\\se_001.ogg"));
  ExpectWav(out / "good.wav", pcm);
  // This expects no such file in the temporary folder at all, so it also depends on none being
  // there beforehand. The cancel test compares with a list taken earlier instead.
  EXPECT_TRUE(TempFilesNamedTfr().empty());

  Click(app.Item(IDCANCEL));
  EXPECT_EQ(app.WaitForExit(), 2);
}

// A press on the progress dialog waits until the next update; the output that update announced
// is still made. The program is frozen for the press so that it lands while one output is made.
TEST(QuenbyGuiBatch, CancelIsTakenAtTheNextUpdate) {
  TempDir in, out;
  const std::vector<std::string> nwaNames{"a.nwa", "b.nwa", "c.nwa", "d.nwa"};
  for (size_t i = 0; i < nwaNames.size(); ++i)
    ASSERT_TRUE(WriteFileBytes(in / nwaNames[i], SlowNwa()));
  std::vector<Bytes> entries;
  for (uint32_t i = 0; i < 4; ++i) entries.push_back(SlowNwa());
  ASSERT_TRUE(WriteFileBytes(in / "e.nwk", BuildArchive(kNwkRecord, entries)));
  // Short and quick to convert, so its absence after a cancel shows that the batch ended and did
  // not merely run out of time.
  ASSERT_TRUE(WriteFileBytes(in / "f.nwa", StoredSilence(1000)));

  enum Press { kCancelButton, kCloseBox, kEscape };
  struct Case {
    const char* what;
    std::string picked;
    // Compared with the whole progress text, so the count and total must be those shown at that
    // moment. For e.nwk with f.nwa the total is 2 - 1 + 4 = 5.
    std::wstring pressAt;
    Press press;
    // In the first case the press falls while b.wav is made at 1/4. The update to c.nwa at 2/4
    // takes it, c.wav is still made, and d.wav is not. With the last output no update follows, so
    // both files are made and the done box comes.
    std::vector<std::string> made, notMade;
    bool doneBox;
  } cases[] = {
      {"cancel during an NWA output: the next input is still made, then the batch ends",
       "\"a.nwa\" \"b.nwa\" \"c.nwa\" \"d.nwa\"",
       Progress("b.nwa", 1, 4),
       kCancelButton,
       {"a.wav", "b.wav", "c.wav"},
       {"d.wav"},
       false},
      {"close box during an archive entry: the next entry is made, the one after is read but not "
       "written",
       "\"e.nwk\" \"f.nwa\"",
       Progress("e.nwk", 1, 5),
       kCloseBox,
       {"e\\e_000.wav", "e\\e_001.wav", "e\\e_002.wav"},
       {"e\\e_003.wav", "f.wav"},
       false},
      {"cancel during the last output has no effect",
       "\"a.nwa\" \"b.nwa\"",
       Progress("b.nwa", 1, 2),
       kCancelButton,
       {"a.wav", "b.wav"},
       {},
       true},
      {"Esc does not cancel",
       "\"a.nwa\" \"b.nwa\" \"c.nwa\"",
       Progress("a.nwa", 0, 3),
       kEscape,
       {"a.wav", "b.wav", "c.wav"},
       {},
       true},
  };
  // Taken before the first case, so files that other programs left in the temporary folder do not
  // count against this test.
  const std::vector<std::string> tempBefore = TempFilesNamedTfr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case, or files made by an earlier case would upset the checks
    // of what was not made.
    TempDir output;
    QuenbyProcess app;
    ASSERT_TRUE(app.Start());
    Click(app.Item(IDC_SELECT_FILES));
    PickInOpenDialog(app, in.path(), c.picked);
    Settle(app);
    SetText(app.Item(IDC_OUTPUT_FOLDER), output.path());

    bool pressed = false;
    Click(app.Item(IDOK));
    WatchProgress(app, [&](HWND dialog, HWND text, const std::wstring& now) {
      if (pressed || now != c.pressAt) return;
      // Frozen while the output is being made, the press is certain to wait for the next
      // update. The update is over once the new text has been painted: it paints in its
      // dispatch step, the last thing it does.
      Sleep(5);
      for (int attempt = 0; attempt < 100 && !pressed; ++attempt) {
        // From here until the resume the program's thread cannot answer. A message sent to it
        // would block this test for good, so the steps between use calls that need no answer.
        SuspendThread(app.thread());
        // The program may have moved on between the reading of the text and the freeze. TextOf is
        // usable here because GetWindowText reads another process's window without sending it a
        // message; TextA would wait on the frozen thread.
        if (TextOf(text) != c.pressAt) {
          ResumeThread(app.thread());
          break;
        }
        // A pending update region means the new text is not painted yet. The thread is then
        // resumed for a millisecond and frozen again, up to 100 times.
        if (!GetUpdateRect(text, nullptr, FALSE)) {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          // The three kinds of press are posted and so wait in the frozen thread's queue until it
          // runs again.
          if (c.press == kCancelButton) Click(cancel);
          if (c.press == kCloseBox) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
          if (c.press == kEscape) PostKey(cancel, VK_ESCAPE);
          pressed = true;
        }
        // Each suspend needs its own resume. The early exit above does this itself, because its
        // break skips this line.
        ResumeThread(app.thread());
        if (!pressed) Sleep(1);
      }
    });
    // Without the press a batch that runs to its end would say nothing about cancelling, so the
    // case stops here.
    ASSERT_TRUE(pressed) << "the update to press at was not seen";
    std::wstring text;
    if (c.doneBox) {
      ASSERT_TRUE(app.DismissMessageBox(L"", &text));
      EXPECT_EQ(text, Utf16("完了"));
    } else {
      Settle(app);
      // A closing box would appear shortly after the progress dialog has gone, so its absence
      // means something only after a pause.
      Sleep(300);
      EXPECT_EQ(app.FindDialog(L""), nullptr) << "a cancelled batch without failures shows no box";
    }
    for (const std::string& name : c.made) EXPECT_TRUE(FileExists(output / name)) << name;
    for (const std::string& name : c.notMade) EXPECT_FALSE(FileExists(output / name)) << name;
    // The main dialog must still take a click after a cancelled batch, and the cancel must not
    // change the exit code.
    Click(app.Item(IDCANCEL));
    EXPECT_EQ(app.WaitForExit(), 2);
  }
  EXPECT_EQ(TempFilesNamedTfr(), tempBefore) << "temporary files are deleted, also after a cancel";
}

}  // namespace
}  // namespace quenby::test
