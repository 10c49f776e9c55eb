#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.

#include <string>
#include <vector>

namespace quenby::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // path() joined with `name` by the platform's separator.
  std::string operator/(const std::string& name) const;

 private:
  std::string m_path;
};

std::vector<unsigned char> ReadFileBytes(const std::string& path);  // empty when missing
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool FileExists(const std::string& path);

}  // namespace quenby::test
