#pragma once
// Drives Quenby.exe from another process, as a user's input would: finds its windows, reads
// their texts, clicks buttons, types keys, and waits for the process to end.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace quenby::test {

// Repeats `condition` every few milliseconds until it holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

std::wstring TextOf(HWND hwnd);
std::string ClassOf(HWND hwnd);
std::vector<HWND> ChildrenOf(HWND parent);  // direct children, in Z (= template) order
std::wstring Utf16(const std::string& utf8);
// A path of this process as the program sees it (Windows form).
std::string WindowsPath(const std::string& unixOrWindowsPath);

class QuenbyProcess {
 public:
  QuenbyProcess() = default;
  ~QuenbyProcess();
  QuenbyProcess(const QuenbyProcess&) = delete;
  QuenbyProcess& operator=(const QuenbyProcess&) = delete;

  // Starts the program (with `arguments` on its command line, which it must ignore) and waits
  // for its main dialog. `showCommand` >= 0 is passed through STARTUPINFO.
  bool Start(const std::string& arguments = "", int showCommand = -1);
  // The exit code, or -1 when the process is still running after `timeoutMs`.
  int WaitForExit(DWORD timeoutMs = 10000);

  HWND main() const { return m_main; }
  HWND Item(int id) const { return GetDlgItem(m_main, id); }
  DWORD pid() const { return m_info.dwProcessId; }
  HANDLE process() const { return m_info.hProcess; }
  HANDLE thread() const { return m_info.hThread; }

  // A top-level dialog of the program with this caption (UTF-16), other than the main one.
  HWND FindDialog(const std::wstring& caption) const;
  HWND WaitForDialog(const std::wstring& caption, DWORD timeoutMs = 10000) const;

  // A message box: its caption and text, then its OK pressed. False when none came.
  bool DismissMessageBox(const std::wstring& caption, std::wstring* text,
                         DWORD timeoutMs = 10000) const;

  // The list box's entries, read across the process boundary.
  std::vector<std::string> ListEntries() const;

 private:
  PROCESS_INFORMATION m_info{};
  HWND m_main = nullptr;
};

// Posts a click to a button (works while the target waits in its message loop).
void Click(HWND button);
// Key press and release posted to the window with the keyboard focus of `thread`'s windows.
void PostKey(HWND target, WORD vk);
// Real keyboard input to the foreground window.
void SendKeys(const std::vector<WORD>& downThenUp);
HWND FocusOf(DWORD threadId);

// Makes the folder browser select `folder`: the path is written into the program's memory for
// the browser's BFFM_SETSELECTIONA.
bool SelectInBrowser(HANDLE process, HWND browser, const std::string& folder);

}  // namespace quenby::test
