// The real quenby binary where a folder it needs cannot be made or used: the -o folder, an
// archive's output folder, the folder of the temporary files. The message names that folder and
// the system's reason, as a read-only file system (EROFS), an immutable folder (EPERM) and a
// folder without write permission (EACCES) give it; a file given as the -o folder is a usage
// error.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/cli/process.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuenby = QUENBY_CLI_PATH;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The inputs: one stream and one archive of two streams, readable by everyone.
struct Inputs {
  TempDir dir;
  std::string nwa, nwk;
  Inputs() {
    const PcmFormat stereo{2, 16, 22050};
    nwa = dir / "a.nwa";
    nwk = dir / "b.nwk";
    const auto pcm = MakeMusic(stereo, 22050, 3);
    EXPECT_TRUE(WriteNwaFile(nwa, pcm, OptionsFor(stereo, 1)));
    EXPECT_TRUE(
        WriteFileBytes(nwk, BuildArchive(kNwkRecord, {EncodeStream(pcm, OptionsFor(stereo, 1)),
                                                      EncodeStream(pcm, OptionsFor(stereo, 2))})));
    // Another user (below) reads them and writes into the folder `ok`.
    fs::permissions(dir.path(),
                    fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::create_directory(dir / "ok");
    fs::permissions(dir / "ok", fs::perms::all);
  }
};

// A folder in which nothing can be created, and the system's code for trying.
class Blocked {
 public:
  virtual ~Blocked() = default;
  // Empty when it is in place, else why it cannot be here.
  virtual std::string Make(const std::string& base) = 0;
  virtual int Error() const = 0;
  virtual std::vector<std::string> Prefix() const { return {}; }
  const std::string& path() const { return m_path; }

 protected:
  std::string m_path;
};

class ReadOnlyFileSystem : public Blocked {
 public:
  std::string Make(const std::string&) override {
    m_disk = std::make_unique<SmallFilesystem>(1 << 20);
    if (!m_disk->mounted()) return m_disk->whyNot();
    if (::mount(nullptr, m_disk->path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("cannot remount read-only: ") + SystemErrorText(errno);
    }
    m_path = m_disk->path();
    return {};
  }
  int Error() const override { return EROFS; }

 private:
  std::unique_ptr<SmallFilesystem> m_disk;
};

class ImmutableFolder : public Blocked {
 public:
  ~ImmutableFolder() override { SetFlags(0); }
  std::string Make(const std::string& base) override {
    m_path = base + "/immutable";
    fs::create_directory(m_path);
    if (!SetFlags(FS_IMMUTABLE_FL)) {
      return std::string("cannot make a folder immutable here: ") + SystemErrorText(errno);
    }
    return {};
  }
  int Error() const override { return EPERM; }

 private:
  bool SetFlags(int flags) {
    if (m_path.empty()) return false;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return set;
  }
};

// Root writes into any folder whatever its mode, so quenby runs as nobody then.
class FolderWithoutWritePermission : public Blocked {
 public:
  std::string Make(const std::string& base) override {
    m_path = base + "/locked";
    fs::create_directory(m_path);
    fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    if (::geteuid() == 0 &&
        RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"})
                .exitCode != 0) {
      return "running as root, and setpriv cannot run quenby as another user";
    }
    return {};
  }
  int Error() const override { return EACCES; }
  std::vector<std::string> Prefix() const override {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
};

TEST(FolderFailures, MessageNamesTheFolderAndTheSystemsReason) {
  const std::vector<std::pair<const char*, std::function<std::unique_ptr<Blocked>()>>> blockers = {
      {"read-only file system", [] { return std::make_unique<ReadOnlyFileSystem>(); }},
      {"immutable folder", [] { return std::make_unique<ImmutableFolder>(); }},
      {"no write permission", [] { return std::make_unique<FolderWithoutWritePermission>(); }},
  };
  Inputs inputs;
  for (const auto& [what, make] : blockers) {
    SCOPED_TRACE(what);
    std::unique_ptr<Blocked> blocked = make();
    const std::string whyNot = blocked->Make(inputs.dir.path());
    if (!whyNot.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", what, whyNot.c_str());
      continue;
    }
    const std::string reason = SystemErrorText(blocked->Error());
    const std::string ok = inputs.dir / "ok";
    const struct {
      const char* what;
      std::vector<std::string> args;
      std::vector<std::string> environment;
      std::string named;  // what the message must name
    } cases[] = {
        {"-o folder", {"-o", blocked->path() + "/out", inputs.nwa}, {}, blocked->path() + "/out"},
        {"archive's folder", {"-o", blocked->path(), inputs.nwk}, {}, blocked->path() + "/b"},
        {"temporary file",
         {"-o", ok, inputs.nwk},
         {"TMPDIR=" + blocked->path()},
         "temporary file in " + blocked->path() + "/"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::string> args = blocked->Prefix();
      args.push_back(kQuenby);
      args.push_back("-q");
      args.insert(args.end(), c.args.begin(), c.args.end());
      ProcessOptions options;
      options.environment = c.environment;
      const ProcessResult r = RunProcess(args, options);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(Contains(r.err, c.named + ": ")) << r.err;
      EXPECT_TRUE(Contains(r.err, reason)) << r.err;
      EXPECT_FALSE(Contains(r.err, SystemErrorText(ENOENT))) << r.err;
      // Nothing written (an archive's folder is made before its temporary file, and stays).
      for (const auto& entry : fs::recursive_directory_iterator(ok)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
      }
      for (const auto& entry : fs::directory_iterator(ok)) fs::remove_all(entry.path());
    }
  }
}

// A file given as the -o folder: a usage error (exit 2). A file standing in the way of a folder
// below it: a failure (exit 1) that names both. Nothing is written either way.
TEST(FolderFailures, FileAsTheOutputFolderIsAUsageError) {
  Inputs inputs;
  const std::string file = inputs.dir / "afile";
  ASSERT_TRUE(WriteFileBytes(file, {1, 2}));
  for (const std::string& out : {file, file + "/below"}) {
    SCOPED_TRACE(out);
    const ProcessResult r = RunProcess({kQuenby, "-o", out, inputs.nwa, inputs.nwk});
    const bool itself = out == file;
    EXPECT_EQ(r.exitCode, itself ? 2 : 1) << r.err;
    EXPECT_TRUE(Contains(r.err, out + ": ")) << r.err;
    EXPECT_TRUE(Contains(r.err, file + ": exists and is not a folder")) << r.err;
    EXPECT_EQ(Contains(r.err, "usage: "), itself) << r.err;
    EXPECT_EQ(ReadFileBytes(file), (Bytes{1, 2}));
    EXPECT_FALSE(fs::exists(inputs.dir / "a.wav"));
    EXPECT_FALSE(fs::exists(inputs.dir / "b"));
  }
}

}  // namespace
}  // namespace quenby::test
