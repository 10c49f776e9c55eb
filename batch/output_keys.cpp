/*
 * Builds a key from two parts: the folder's, looked up once per spelling and then cached, and the
 * file name's. A folder keyed by its spelling keeps that key for the object's life, even if it is
 * created later.
 */
#include "batch/output_keys.h"

#include <cctype>
#include <utility>

#include "platform/file_identity.h"
#include "platform/path.h"

namespace quenby {

namespace {

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

}  // namespace

std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string OutputKeys::KeyOf(const std::string& path) {
  const size_t nameStart = FileNameStart(path);
  const std::string folder = path.substr(0, nameStart);
  std::string name = path.substr(nameStart);
  if (kNamesIgnoreCase) name = LowerAscii(std::move(name));
  auto [at, added] = m_folders.emplace(folder, std::string());
  if (added) {
    FileIdentity id;
    const std::string probe = folder.empty() ? std::string(".") : folder;
    if (GetFileIdentity(probe.c_str(), id)) {
      // Appended piece by piece: "literal" + std::string makes MinGW's g++ 12 warn falsely
      // (-Wrestrict).
      std::string& key = at->second;
      // The leading \x01 keeps device 5, file 77 apart from a folder spelt "5:77".
      key = '\x01';
      key += std::to_string(id.device);
      key += ':';
      key += std::to_string(id.file);
    } else {
      at->second = kNamesIgnoreCase ? LowerAscii(folder) : folder;
    }
  }
  std::string key = at->second;
  // Without the NUL, file 7 with "1.wav" and file 71 with ".wav" would share a key.
  key += '\0';
  key += name;
  return key;
}

}  // namespace quenby
