/*
 * Finds and operates the windows of a separately started program through Win32 calls that cross
 * the process boundary. Start launches it and polls until the main dialog shows; the handle stored
 * in m_main is where Item looks up controls and what FindDialog leaves out of its search. Windows
 * that come and go are awaited by polling through WaitUntil. Click and PostKey post their
 * messages, so the caller is not held up while the program handles them. Start has to succeed
 * before windows or the exit code are asked for.
 */
#include "tests/win/gui_driver.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

#include "res/resource.h"

namespace quenby::test {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // The unsigned difference stays right when the tick count wraps round to 0. The condition is
    // tested before the time, so it gets one try even with a timeout of 0.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[2048] = {};
  GetWindowTextW(hwnd, text, 2048);
  return text;
}

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof(name));
  return name;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    children.push_back(c);
  return children;
}

std::wstring Utf16(const std::string& utf8) {
  // UTF-16 needs no more units than UTF-8 has bytes, so this is room enough. The extra unit keeps
  // the buffer non-empty for an empty input, where the conversion returns 0 and the result is cut
  // to nothing.
  std::wstring out(utf8.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string WindowsPath(const std::string& path) {
  std::string out = path;
  if (!out.empty() && out[0] == '/') out.insert(0, "Z:");
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

QuenbyProcess::~QuenbyProcess() {
  if (m_info.hProcess) {
    // A wait of 0 only asks whether the process still runs, as it does when a test stops early.
    // Termination is asynchronous, hence the second wait.
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(m_info.hProcess, 99);
      WaitForSingleObject(m_info.hProcess, 5000);
    }
    CloseHandle(m_info.hProcess);
    CloseHandle(m_info.hThread);
  }
}

namespace {

struct Search {
  DWORD pid;
  std::wstring caption;
  bool anyCaption;
  HWND exclude;
  HWND found;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // "#32770" is the window class of Windows dialog boxes, message boxes included. Returning TRUE
  // moves the enumeration on to the next window; FALSE ends it at the first match.
  if (pid != s->pid || hwnd == s->exclude || ClassOf(hwnd) != "#32770" || !IsWindowVisible(hwnd))
    return TRUE;
  if (!s->anyCaption && TextOf(hwnd) != s->caption) return TRUE;
  s->found = hwnd;
  return FALSE;
}

}  // namespace

bool QuenbyProcess::Start(const std::string& arguments, int showCommand) {
  std::string command = "\"";
  command += WindowsPath(QUENBY_GUI_EXE);
  command += '"';
  if (!arguments.empty()) {
    command += ' ';
    command += arguments;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  if (showCommand >= 0) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
  }
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &m_info)) {
    return false;
  }
  WaitForInputIdle(m_info.hProcess, 10000);
  Search s{m_info.dwProcessId, L"Quenby", false, nullptr, nullptr};
  // A minimised main dialog is visible too.
  WaitUntil([&] {
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&s));
    return s.found != nullptr;
  });
  m_main = s.found;
  return m_main != nullptr;
}

int QuenbyProcess::WaitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(m_info.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(m_info.hProcess, &code);
  return static_cast<int>(code);
}

HWND QuenbyProcess::FindDialog(const std::wstring& caption) const {
  // The main dialog is excluded, so a search for any caption, the empty one included, cannot
  // return it.
  Search s{m_info.dwProcessId, caption, false, m_main, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND QuenbyProcess::WaitForDialog(const std::wstring& caption, DWORD timeoutMs) const {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindDialog(caption)) != nullptr; }, timeoutMs);
  return found;
}

bool QuenbyProcess::DismissMessageBox(const std::wstring& caption, std::wstring* text,
                                      DWORD timeoutMs) const {
  HWND box = WaitForDialog(caption, timeoutMs);
  if (!box) return false;
  HWND ok = nullptr;
  WaitUntil([&] { return (ok = GetDlgItem(box, IDOK)) != nullptr; }, 2000);
  if (text) {
    text->clear();
    for (HWND child : ChildrenOf(box)) {
      // A message box's icon is a Static as well, but has no text, so empty ones are passed over.
      if (ClassOf(child) == "Static" && !TextOf(child).empty()) *text = TextOf(child);
    }
  }
  if (ok) {
    PostMessageA(ok, BM_CLICK, 0, 0);
  } else {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  return WaitUntil([&] { return !IsWindow(box); }, 5000);
}

std::vector<std::string> QuenbyProcess::ListEntries() const {
  std::vector<std::string> names;
  HWND list = Item(IDC_INPUT_LIST);
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Read as UTF-16: Wine hands the ANSI form of this message across processes wrongly.
    wchar_t name[600] = {};
    // LB_GETTEXT is not told the size of its buffer, so the length is checked first against the
    // 600 units of `name`. A longer entry ends the reading, and the entries before it are
    // returned.
    if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 500) break;
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
    char ansi[1200] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof(ansi), nullptr, nullptr);
    names.push_back(ansi);
  }
  return names;
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void PostKey(HWND target, WORD vk) {
  const UINT scan = MapVirtualKeyA(vk, 0);
  PostMessageA(target, WM_KEYDOWN, vk, 1 | (scan << 16));
  // A key-up message carries bits 30 and 31 set: the key was down before and is now being
  // released. The scan code sits from bit 16 up.
  PostMessageA(target, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
}

void SendKeys(const std::vector<WORD>& keys) {
  std::vector<INPUT> inputs;
  for (WORD vk : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    inputs.push_back(in);
  }
  // Released in reverse order, so {VK_MENU, VK_F4} becomes Alt down, F4 down, F4 up, Alt up, and
  // Alt is held throughout.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

HWND FocusOf(DWORD threadId) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(threadId, &info)) return nullptr;
  return info.hwndFocus;
}

bool SelectInBrowser(HANDLE process, HWND browser, const std::string& folder) {
  const SIZE_T size = folder.size() + 1;
  // The system does not copy the string behind this message across processes, so the pointer must
  // be valid in the browser's own address space.
  void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) return false;
  SIZE_T written = 0;
  bool ok = WriteProcessMemory(process, remote, folder.c_str(), size, &written) && written == size;
  // The browser fills its tree after it shows; a selection made before that is lost. The tree's
  // caret item changes once the selection has taken.
  HWND tree = FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
  const LRESULT before = tree ? SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) : 0;
  ok =
      ok && WaitUntil(
                [&] {
                  // Repeated at each poll until the caret moves. The message is sent, not posted,
                  // so the browser has handled it before the buffer is freed below.
                  SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote));
                  // Without a tree to watch there is no sign of success, so one send has to do.
                  if (!tree) return true;
                  const LRESULT now = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
                  return now != 0 && now != before;
                },
                5000);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return ok;
}

}  // namespace quenby::test
