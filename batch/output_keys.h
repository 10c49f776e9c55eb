#pragma once
// The keys under which a batch compares its outputs: two paths are one output when their folders
// are the same folder, however they are spelt (`a/x.wav`, `./a/x.wav`, `a//x.wav`, a link to
// `a`), and their names are equal as the file system compares names: byte for byte on POSIX
// systems, without regard to ASCII case on Windows.

#include <map>
#include <string>

namespace quenby {

class OutputKeys {
 public:
  // Equal keys for paths that name one output. A folder that does not exist (yet) is keyed by
  // its spelling. Each folder is asked for its identity once.
  std::string KeyOf(const std::string& path);

 private:
  std::map<std::string, std::string> m_folders;  // folder as spelt -> its part of the key
};

// `text` with ASCII letters in lower case.
std::string LowerAscii(std::string text);

}  // namespace quenby
