/*
 * Converts text between UTF-8, the system code page and UTF-16 using one helper per direction.
 * UTF-16 is the pivot, so going from one 8-bit form to another means widening first and narrowing
 * second. Each helper calls its Windows function twice, once to learn the size and once to fill a
 * buffer of that size.
 */
#include "winui/text.h"

#include <windows.h>

#include <climits>

namespace quenby::winui {

namespace {

std::wstring Widen(UINT codePage, std::string_view text) {
  // The API takes an int length and rejects zero, so empty and oversized input both end here as an
  // empty string.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), needed);
  return wide;
}

bool Narrow(UINT codePage, std::wstring_view text, std::string& out, bool exact) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  // Best-fit lookalikes would not raise the lossy flag, so exact mode turns them off to have every
  // substitution reported.
  const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL lossy = FALSE;
  BOOL* lossyOut = exact ? &lossy : nullptr;
  int needed =
      WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, lossyOut);
  if (needed <= 0) return false;
  out.assign(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), needed, nullptr, lossyOut);
  // On a lossy result, out still holds the substituted text.
  return !lossy;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) { return Widen(CP_UTF8, text); }
std::wstring WideFromAnsi(std::string_view text) { return Widen(CP_ACP, text); }

std::string AnsiFromUtf8(std::string_view text) {
  std::string ansi;
  Narrow(CP_ACP, WideFromUtf8(text), ansi, false);
  return ansi;
}

bool AnsiFromWide(std::wstring_view text, std::string& ansi) {
  return Narrow(CP_ACP, text, ansi, true);
}

int MessageBoxUtf8(void* owner, std::string_view text, std::string_view caption, unsigned type) {
  return MessageBoxW(static_cast<HWND>(owner), WideFromUtf8(text).c_str(),
                     WideFromUtf8(caption).c_str(), type);
}

}  // namespace quenby::winui
