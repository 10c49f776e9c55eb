// Walks Quenby.exe through one batch for the documentation's screenshots. At each stage it
// prints "SHOT <name> <left> <top> <right> <bottom>" (the screen area to keep) and waits for a
// line on its input, which the screenshot script sends once it has taken the picture.
#include <windows.h>
#include <dlgs.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "res/resource.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/win/gui_driver.h"

using namespace quenby::test;

namespace {

RECT Union(HWND a, HWND b) {
  RECT ra{}, rb{}, u{};
  GetWindowRect(a, &ra);
  if (!b) return ra;
  GetWindowRect(b, &rb);
  UnionRect(&u, &ra, &rb);
  return u;
}

void Shot(const char* name, RECT r) {
  std::printf("SHOT %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
}

int Fail(const char* what) {
  std::printf("FAIL %s\n", what);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main() {
  TempDir in, out;
  const PcmFormat format{2, 16, 44100};
  const Bytes big = EncodeStream(MakeSilence(format, 4000000), OptionsFor(format, -1));
  for (const char* name : {"BGM01.nwa", "BGM02.nwa", "BGM03.nwa"}) {
    if (!WriteFileBytes(in / name, big)) return Fail("fixture");
  }

  QuenbyProcess app;
  if (!app.Start()) return Fail("start");
  Click(app.Item(IDC_SELECT_FILES));
  HWND open = app.WaitForDialog(Utf16("開く"));
  if (!open) return Fail("open dialog");
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(open, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
  HWND box = GetDlgItem(open, cmb13);  // the file name box
  SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(in.path().c_str()));
  Click(GetDlgItem(open, IDOK));
  Sleep(300);
  SendMessageA(box, WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>("\"BGM01.nwa\" \"BGM02.nwa\" \"BGM03.nwa\""));
  Click(GetDlgItem(open, IDOK));
  if (!WaitUntil([&] { return !IsWindow(open); })) return Fail("open dialog stayed");
  SendMessageA(app.Item(IDC_OUTPUT_FOLDER), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(out.path().c_str()));
  SendMessageTimeoutA(app.main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
  Sleep(300);
  Shot("main", Union(app.main(), nullptr));

  Click(app.Item(IDOK));
  HWND progress = app.WaitForDialog(Utf16("展開中..."));
  if (!progress) return Fail("progress dialog");
  HWND text = GetDlgItem(progress, IDC_PROGRESS_TEXT);
  const std::wstring wanted = Utf16("BGM02.nwa\n\n1/3");
  if (!WaitUntil([&] { return TextOf(text) == wanted; }, 30000)) return Fail("progress text");
  Sleep(20);  // painted by the update's dispatch
  SuspendThread(app.thread());
  Shot("progress", Union(app.main(), progress));
  ResumeThread(app.thread());

  HWND done = app.WaitForDialog(L"", 30000);
  if (!done) return Fail("closing box");
  Sleep(300);
  Shot("done", Union(app.main(), done));
  app.DismissMessageBox(L"", nullptr);
  Click(app.Item(IDCANCEL));
  return app.WaitForExit() == 2 ? 0 : Fail("exit code");
}
