#include "cli/progress_line.h"

#include "cli/escape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace quenby::cli {

namespace {
constexpr int kBarWidth = 20;
constexpr size_t kMinNameColumns = 8;
constexpr double kSteadyAfter = 0.5;  // seconds before the speed says anything

std::string Fixed1(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};

// `bytes` in tenths of `unit` (1000^unit bytes), rounded half up. In integers: a quotient in
// floating point rounds differently where the x87 unit keeps excess precision (32-bit Windows).
uint64_t Tenths(uint64_t bytes, int unit) {
  uint64_t divisor = 1;
  for (int i = 0; i < unit; ++i) divisor *= 1000;
  // bytes % divisor * 10 stays below 10^19, inside 64 bits.
  return bytes / divisor * 10 + (bytes % divisor * 10 + divisor / 2) / divisor;
}

// The unit FormatSize shows `bytes` in: the largest whose one-decimal figure is at least 1.0, so
// 999 960 bytes are 1.0 MB rather than 1000.0 kB.
int UnitOf(uint64_t bytes) {
  if (bytes < 1000) return 0;
  int unit = 1;
  while (unit < 6 && Tenths(bytes, unit) >= 10000) ++unit;
  return unit;
}

// The size in `unit`, without the unit: "0.5" of "0.5/1.2 GB", both sides in the total's unit.
std::string InUnit(uint64_t bytes, int unit) {
  if (unit == 0) return std::to_string(bytes);
  const uint64_t tenths = Tenths(bytes, unit);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

uint64_t NotNegative(int64_t bytes) { return bytes > 0 ? static_cast<uint64_t>(bytes) : 0; }

struct Part {
  std::string text;
  int drop;  // the lower, the sooner it goes where the line is too narrow; 0: never
};

}  // namespace

std::string FormatSize(int64_t bytes) {
  const uint64_t size = NotNegative(bytes);
  const int unit = UnitOf(size);
  return InUnit(size, unit) + " " + kUnits[unit];
}

std::string FormatClock(double seconds) {
  const int64_t s = seconds > 0 ? static_cast<int64_t>(std::llround(seconds)) : 0;
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

std::string FormatDuration(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  if (seconds < 59.95) return Fixed1(seconds) + " s";
  return FormatClock(seconds);
}

std::string FitName(std::string name, size_t columns) {
  // A control character in a file name would move the cursor and break the redraw; it is shown
  // escaped, as in every other message.
  name = EscapedText(name);
  if (name.size() <= columns) return name;
  if (columns <= 3) return std::string(columns, '.');
  // The end names the file; the folders in front of it go first.
  size_t from = name.size() - (columns - 3);
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
  return "..." + name.substr(from);
}

std::string FormatBarLine(const ProgressState& s, int width) {
  const BatchTotals& t = s.totals;
  // Without a plan the total grows as archives open; it never shows less than is done.
  const int32_t outputTotal = std::max(s.planned ? t.outputs : s.outputTotal, s.outputsDone);
  const int32_t inputTotal =
      std::max(s.planned ? t.inputs + t.refused : s.inputTotal, s.inputsDone);
  double share = 0;
  if (s.planned && t.bytes > 0) {
    share = static_cast<double>(s.bytesDone) / static_cast<double>(t.bytes);
  } else if (outputTotal > 0) {
    share = static_cast<double>(s.outputsDone) / outputTotal;
  }
  share = std::clamp(share, 0.0, 1.0);

  const int filled = static_cast<int>(share * kBarWidth);
  std::string bar = "[";
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  bar += "]";

  char percent[8];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(share * 100));
  std::vector<Part> parts;
  parts.push_back({bar + percent, 0});
  parts.push_back({std::to_string(s.inputsDone) + "/" + std::to_string(inputTotal) + " files", 3});
  if (!s.planned || t.archives > 0) {
    parts.push_back(
        {std::to_string(s.outputsDone) + "/" + std::to_string(outputTotal) + " outputs", 1});
  }
  if (s.planned && t.bytes > 0) {
    const int unit = UnitOf(t.bytes);
    parts.push_back(
        {InUnit(s.bytesDone, unit) + "/" + InUnit(t.bytes, unit) + " " + kUnits[unit], 2});
  } else if (s.bytesDone > 0) {
    parts.push_back({FormatSize(s.bytesDone), 2});
  }
  if (s.seconds >= kSteadyAfter) {
    if (s.bytesDone > 0) {
      const auto speed = static_cast<int64_t>(static_cast<double>(s.bytesDone) / s.seconds);
      parts.push_back({FormatSize(speed) + "/s", 4});
    }
    // The time left only with a plan: a growing total would make it jump back.
    if (s.planned && share > 0 && share < 1) {
      parts.push_back({FormatClock(s.seconds * (1 - share) / share) + " left", 5});
    }
  }

  const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  auto length = [&] {
    size_t n = 0;
    for (const Part& p : parts) n += p.text.size() + 2;
    return n;  // with the two blanks before the name
  };
  // The least useful part goes first until the name has a little room.
  while (length() + kMinNameColumns > room) {
    auto lowest = parts.end();
    for (auto p = parts.begin(); p != parts.end(); ++p) {
      if (p->drop > 0 && (lowest == parts.end() || p->drop < lowest->drop)) lowest = p;
    }
    if (lowest == parts.end()) break;
    parts.erase(lowest);
  }
  std::string line;
  for (const Part& p : parts) {
    if (!line.empty()) line += "  ";
    line += p.text;
  }
  if (!s.name.empty() && line.size() + 2 < room) {
    line += "  ";
    line += FitName(s.name, room - line.size());
  }
  if (line.size() > room) line.resize(room);  // a very narrow terminal: cut the line itself
  return line;
}

namespace {

std::string PlainLineStart(int32_t n, int32_t total, const std::string& name) {
  // Appended piece by piece: GCC 12 at -O3 takes the chain of temporaries for an overlapping
  // copy (-Wrestrict).
  std::string line = "[";
  line += std::to_string(n);
  line += '/';
  line += std::to_string(std::max(n, total));
  line += "] ";
  line += EscapedText(name);
  return line;
}

}  // namespace

std::string FormatInterruptedLine(int32_t n, int32_t total, const std::string& name, bool archive,
                                  int32_t entries, int32_t planned) {
  std::string line = PlainLineStart(n, total, name);
  line += ": ";
  if (archive) {
    line += std::to_string(entries);
    if (planned >= 0) {
      line += " of ";
      line += std::to_string(planned);
    }
    line += (planned >= 0 ? planned : entries) == 1 ? " entry, " : " entries, ";
  }
  line += "interrupted";
  return line;
}

std::string FormatPlainLine(int32_t n, int32_t total, const std::string& name, bool archive,
                            int32_t entries, bool failed) {
  // Appended piece by piece: GCC 12 at -O3 takes the chain of temporaries for an overlapping
  // copy (-Wrestrict).
  std::string line = "[";
  line += std::to_string(n);
  line += '/';
  line += std::to_string(std::max(n, total));
  line += "] ";
  line += EscapedText(name);
  if (failed) {
    line += ": failed";
  } else if (archive) {
    line += ": ";
    line += std::to_string(entries);
    line += entries == 1 ? " entry" : " entries";
  }
  return line;
}

}  // namespace quenby::cli
