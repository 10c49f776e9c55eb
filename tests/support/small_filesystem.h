#pragma once
// A small file system of its own for full-disk tests: a tmpfs of a given size mounted on a fresh
// folder, unmounted and removed when the object goes. Mounting needs root (or a mount namespace);
// where it is not permitted the object says why, and the test skips:
//
//   test::SmallFilesystem disk(2 << 20);
//   if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
//   ... write into disk.path() until "No space left on device" ...

#include <cstddef>
#include <string>

namespace quenby::test {

class SmallFilesystem {
 public:
  explicit SmallFilesystem(size_t bytes);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& whyNot() const { return m_whyNot; }
  const std::string& path() const { return m_path; }
  // path() joined with `name`.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  // Bytes still free for files, as the file system counts them; -1 when it cannot be told.
  long long FreeBytes() const;

 private:
  std::string m_path;
  std::string m_whyNot;
  bool m_mounted = false;
};

}  // namespace quenby::test
