/*
 * Turns text into a printable form in one pass, taking bytes off the front of the view until none
 * are left. ASCII bytes go through a chain of cases, while any byte from 0x80 up is first measured
 * as a UTF-8 sequence, whose length and code point decide between copying it whole and spelling it
 * out in hex.
 */
#include "cli/escape.h"

#include <cstdint>
#include <cstdio>

#include "platform/path.h"

namespace quenby::cli {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(byte));
  out += hex;
}

// The length of the well-formed UTF-8 sequence at the start of `text` (shortest form, no
// surrogates, at most U+10FFFF), 0 when there is none; the code point in `cp`.
size_t Utf8SequenceAt(std::string_view text, uint32_t& cp) {
  // Reads the first byte unchecked, so `text` must not be empty. `cp` may hold a partial value
  // when 0 is returned.
  const auto b0 = static_cast<unsigned char>(text[0]);
  size_t length;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, min = 0x80, cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, min = 0x800, cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, min = 0x10000, cp = b0 & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // `min` rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string EscapedText(std::string_view text, std::string_view alsoEscaped) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text[0];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      uint32_t cp = 0;
      const size_t length = Utf8SequenceAt(text, cp);
      // A malformed sequence gives up just its first byte, so decoding resumes at the next one: E2
      // 41 becomes \xe2 followed by A.
      if (length == 0 || (cp >= 0x80 && cp <= 0x9F)) {
        // Not UTF-8, or a C1 control: every byte of it shown.
        const size_t shown = length == 0 ? 1 : length;
        for (size_t i = 0; i < shown; ++i) AppendHex(out, static_cast<unsigned char>(text[i]));
        text.remove_prefix(shown);
      } else {
        out.append(text.substr(0, length));
        text.remove_prefix(length);
      }
      continue;
    }
    text.remove_prefix(1);
    // Tested before `alsoEscaped`, so a backslash listed there too is still doubled only once.
    if (c == '\\' && kPathSeparator != '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHex(out, byte);
    } else if (alsoEscaped.find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quenby::cli
