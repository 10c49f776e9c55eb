/*
 * Gives the fuzz targets that work on disk a private folder, whole-file reads and writes, and a
 * digest for comparing two output trees. The first call of WorkDir, directly or through InWorkDir,
 * creates the folder and sets the process's file size limit; later calls return the same path. A
 * target that builds its paths with InWorkDir therefore has the cap in place before it writes.
 * Finding and a failed mkdtemp end the process.
 */
#include "fuzz/fuzz_files.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quenby::fuzz {

namespace fs = std::filesystem;

namespace {

std::string MakeWorkDir() {
  std::error_code ec;
  std::string base = "/dev/shm";
  if (access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path(ec).string();
  std::string pattern = base + "/quenby-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place, so `pattern` then holds the real path.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  // A write that would pass the cap fails with EFBIG rather than killing the process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{static_cast<rlim_t>(kMaxWrittenFile), static_cast<rlim_t>(kMaxWrittenFile)};
  rlimit old{};
  // A hard limit cannot be raised without privileges, and a refused setrlimit would leave the old
  // limits standing. An inherited hard limit of 100 MiB therefore replaces the 256 MiB in both
  // fields.
  if (getrlimit(RLIMIT_FSIZE, &old) == 0 && old.rlim_max != RLIM_INFINITY &&
      old.rlim_max < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max = old.rlim_max;
  }
  setrlimit(RLIMIT_FSIZE, &limit);
  return pattern;
}

struct WorkDirHolder {
  std::string path = MakeWorkDir();
  ~WorkDirHolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

const std::string& WorkDir() {
  static WorkDirHolder holder;
  return holder.path;
}

std::string InWorkDir(const std::string& name) { return WorkDir() + "/" + name; }

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

int64_t FileSizeOf(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::map<std::string, uint64_t> TreeDigest(const std::string& folder) {
  std::map<std::string, uint64_t> digest;
  std::error_code ec;
  const fs::path base(folder);
  for (auto it = fs::recursive_directory_iterator(base, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    char buffer[65536];
    // A short last read sets the fail bit, but gcount still tells what arrived: 70000 bytes come
    // as 65536, then 4464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        hash = (hash ^ static_cast<uint8_t>(buffer[i])) * 1099511628211ull;
      }
    }
    // Relative keys let trees under different folders compare equal. Folders themselves get no
    // entry.
    digest[fs::relative(it->path(), base).string()] = hash;
  }
  return digest;
}

void Finding(const char* what) {
  std::fprintf(stderr, "==quenby-fuzz== %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quenby::fuzz
