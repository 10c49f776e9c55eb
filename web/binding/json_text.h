#pragma once
// The little JSON the binding hands to the page: strings quoted and escaped, numbers as text.

#include <cstdio>
#include <string>
#include <string_view>

namespace quenby::web {

// `text` as a JSON string. Bytes of 0x80 and above pass as they are: names are UTF-8 in the page.
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quenby::web
