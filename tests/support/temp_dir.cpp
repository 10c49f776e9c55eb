/*
 * Each TempDir creates its own folder under the system's temporary directory and deletes it on
 * destruction, while free helpers read, write and look up files by path. The helpers report
 * trouble through their return values, so a missing file and an empty one read alike.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "platform/path.h"

namespace quenby::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("quenby-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // True only when this call made the folder, so a name already taken leads to another round
    // with a new name rather than a shared folder.
    if (fs::create_directory(p, ec)) {
      m_path = p.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code, a file that cannot be removed does not throw out of the destructor.
  fs::remove_all(m_path, ec);
}

std::string TempDir::operator/(const std::string& name) const {
  std::string p = m_path;
  if (!p.empty() && p.back() != kPathSeparator) p.push_back(kPathSeparator);
  return p + name;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace quenby::test
