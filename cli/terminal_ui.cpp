#include "cli/terminal_ui.h"

#include <algorithm>
#include <cstring>

#include "cli/interrupt.h"
#include "cli/terminal.h"

namespace quenby::cli {

namespace {
constexpr int kBarWidth = 20;
constexpr size_t kMinNameColumns = 8;

// Cuts `name` to at most `columns` bytes, ending in "..." when it had to be cut, without
// splitting a UTF-8 sequence.
std::string FitName(std::string name, size_t columns) {
  // A control character in a file name would move the cursor and break the redraw.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (name.size() <= columns) return name;
  if (columns <= 3) return std::string(columns, '.');
  size_t keep = columns - 3;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + "...";
}
}  // namespace

std::string FormatProgressLine(const std::string& name, int32_t n, int32_t total, int width) {
  int32_t shownTotal = std::max(total, n);
  int32_t done = std::clamp(n - 1, 0, shownTotal);  // the n-th output is being made
  int filled = shownTotal > 0 ? static_cast<int>(int64_t{done} * kBarWidth / shownTotal) : 0;
  std::string line = "[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), '-');
  line += "] ";
  line += std::to_string(n) + "/" + std::to_string(shownTotal) + " ";
  size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  size_t nameRoom = room > line.size() ? room - line.size() : 0;
  line += FitName(name, std::max(nameRoom, kMinNameColumns));
  if (line.size() > room) line.resize(room);  // a very narrow terminal: cut the line itself
  return line;
}

TerminalUi::TerminalUi(std::FILE* stream, bool show) : m_stream(stream), m_show(show) {}

void TerminalUi::Begin(int32_t) {}

void TerminalUi::UpdateProgress(const ProgressEvent& event) {
  if (!m_show) return;
  Draw(FormatProgressLine(event.name, event.done, event.total, TerminalWidth(m_stream)));
}

bool TerminalUi::IsCancelled() const { return InterruptRequested(); }

void TerminalUi::End() { ClearLine(); }

void TerminalUi::Report(BatchReport, const std::string&) {}

void TerminalUi::ClearLine() {
  if (!m_show || m_drawnLength == 0) return;
  Draw("");
  std::fputc('\r', m_stream);
  std::fflush(m_stream);
  m_drawnLength = 0;
}

void TerminalUi::Draw(const std::string& line) {
  std::string out = "\r" + line;
  const char* clear = ClearToEndOfLine();
  if (*clear) {
    out += clear;
  } else if (line.size() < m_drawnLength) {
    out.append(m_drawnLength - line.size(), ' ');
  }
  std::fputs(out.c_str(), m_stream);
  std::fflush(m_stream);
  m_drawnLength = line.size();
}

}  // namespace quenby::cli
