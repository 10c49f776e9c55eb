// The real quenby binary where outputs could be lost or misreported: two inputs that would make
// one output, outputs that are links to inputs, read-only outputs, inputs that are no files, an
// archive cut short, names that would drive the terminal, a reader that goes away, a full disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/staged_file.h"
#include "tests/cli/process.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuenby = QUENBY_CLI_PATH;

ProcessResult Quenby(std::vector<std::string> args, const std::string& cwd,
                     std::vector<std::string> environment = {}) {
  // Under a timeout: an input that blocks must show as a failed test, not a hung one.
  args.insert(args.begin(), {"timeout", "60", kQuenby});
  ProcessOptions options;
  options.cwd = cwd;
  options.environment = std::move(environment);
  return RunProcess(args, options);
}

// The --json lines by input.
std::map<std::string, nlohmann::json> JsonByInput(const std::string& out) {
  std::map<std::string, nlohmann::json> byInput;
  for (const std::string& line : Lines(out)) {
    nlohmann::json j = nlohmann::json::parse(line);
    byInput[j["input"].get<std::string>()] = j;
  }
  return byInput;
}

Bytes Nwa(int32_t level, double seconds, uint32_t seed) {
  const PcmFormat stereo{2, 16, 44100};
  return EncodeStream(MakeMusic(stereo, static_cast<int32_t>(seconds * 44100), seed),
                      OptionsFor(stereo, level));
}

Bytes Filler(size_t n, unsigned char seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed * 31 + i * 7);
  return b;
}

// Every file below `folder`, by its path relative to it.
std::map<std::string, Bytes> Tree(const std::string& folder) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) {
      files[fs::relative(e.path(), folder).generic_string()] = ReadFileBytes(e.path().string());
    }
  }
  return files;
}

std::vector<std::string> StagedLeftovers(const std::string& folder) {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(kStagedSuffix) != std::string::npos || name.starts_with("TFR")) {
      left.push_back(e.path().string());
    }
  }
  return left;
}

// Inputs that would make one output, or whose output is an input: the later (or the linked)
// one fails with the kind conflict and a reason naming the owner; nothing of it is written, and
// every input stays as it was.
TEST(SafeOutputs, SharedOutputsAndLinksToInputsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // inputs written with a stream each
    std::vector<std::string> args;
    std::string refused;  // the input that fails
    std::string owner;    // what its reason names
    std::string kept;     // the output, made from the owner
    std::string keptFrom;
    // Made before the run: a link from an output name to an input.
    std::string linkFrom, linkTo;
    bool hardLink = false;
  };
  const std::vector<Case> cases = {
      {"one name in two folders",
       {"a/x.nwa", "b/x.nwa"},
       {"-o", "out", "a/x.nwa", "b/x.nwa"},
       "b/x.nwa",
       "a/x.nwa",
       "out/x.wav",
       "a/x.nwa",
       "",
       "",
       false},
      {"extensions that differ in case",
       {"x.nwa", "x.NWA"},
       {"x.nwa", "x.NWA"},
       "x.NWA",
       "x.nwa",
       "x.wav",
       "x.nwa",
       "",
       "",
       false},
      {"two archives of one stem",
       {"s.nwk", "s.ovk"},
       {"-o", "out", "s.nwk", "s.ovk"},
       "s.ovk",
       "s.nwk",
       "out/s/s_000.wav",
       "",
       "",
       "",
       false},
      {"an output that is a symbolic link to the input",
       {"y.nwa"},
       {"y.nwa"},
       "y.nwa",
       "y.wav",
       "",
       "",
       "y.wav",
       "y.nwa",
       false},
      {"an output that is a hard link to another input",
       {"p.nwa", "q.nwa"},
       {"p.nwa", "q.nwa"},
       "p.nwa",
       "p.wav",
       "q.wav",
       "q.nwa",
       "p.wav",
       "q.nwa",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::map<std::string, Bytes> inputs;
    uint32_t seed = 1;
    for (const std::string& f : c.files) {
      fs::create_directories(fs::path(tmp / f).parent_path());
      Bytes bytes = f.ends_with(".nwk")   ? BuildArchive(kNwkRecord, {Nwa(2, 0.05, seed)})
                    : f.ends_with(".ovk") ? BuildArchive(kOvkRecord, {Filler(50, 1)})
                                          : Nwa(2, 0.1, seed);
      ++seed;
      ASSERT_TRUE(WriteFileBytes(tmp / f, bytes));
      inputs[f] = bytes;
    }
    if (!c.linkFrom.empty()) {
      const std::string from = tmp / c.linkFrom, to = tmp / c.linkTo;
      ASSERT_EQ(c.hardLink ? ::link(to.c_str(), from.c_str()) : ::symlink(to.c_str(), from.c_str()),
                0);
    }
    std::vector<std::string> args = {"--json", "-j", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(jobs);
      args[2] = jobs;
      ProcessResult r = Quenby(args, tmp.path());
      EXPECT_EQ(r.exitCode, 1) << r.err;
      auto json = JsonByInput(r.out);
      ASSERT_TRUE(json.count(c.refused)) << r.out;
      EXPECT_EQ(json[c.refused]["result"], "failed");
      EXPECT_EQ(json[c.refused]["reason"]["kind"], "conflict");
      const std::string message = json[c.refused]["reason"]["message"].get<std::string>();
      EXPECT_NE(message.find(c.owner), std::string::npos) << message;
      // Listed once, as it failed and in the closing list, on stderr.
      const std::vector<std::string> err = Lines(r.err);
      EXPECT_EQ(std::count_if(err.begin(), err.end(),
                              [&](const std::string& l) {
                                return l.starts_with("quenby: " + c.refused);
                              }),
                2)
          << r.err;
      for (const auto& [name, bytes] : inputs) EXPECT_EQ(ReadFileBytes(tmp / name), bytes) << name;
      if (!c.kept.empty()) {
        EXPECT_TRUE(FileExists(tmp / c.kept)) << c.kept;
        // The owner converted: its WAV file is as long as its own stream makes it.
        if (c.kept.ends_with(".wav") && c.keptFrom.ends_with(".nwa")) {
          EXPECT_EQ(ReadFileBytes(tmp / c.kept).size(), 44u + static_cast<size_t>(0.1 * 44100) * 4);
        }
      }
    }
  }
}

// An output its owner made read-only (mode 444) is neither replaced nor removed, also when the
// program runs as root: the input fails with the reason.
TEST(SafeOutputs, ReadOnlyOutputStaysAndItsInputFails) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", Nwa(2, 0.1, 1)));
  ASSERT_TRUE(WriteFileBytes(tmp / "b.nwa", {1, 2, 3}));  // fails: its old WAV would be removed
  const Bytes old = {'o', 'l', 'd'};
  for (const char* name : {"a.wav", "b.wav"}) {
    ASSERT_TRUE(WriteFileBytes(tmp / name, old));
    ASSERT_EQ(::chmod((tmp / name).c_str(), 0444), 0);
  }
  ProcessResult r = Quenby({"--json", "a.nwa", "b.nwa"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  auto json = JsonByInput(r.out);
  EXPECT_EQ(json["a.nwa"]["reason"]["kind"], "output-create") << r.out;
  EXPECT_NE(json["a.nwa"]["reason"]["message"].get<std::string>().find(std::strerror(EACCES)),
            std::string::npos);
  EXPECT_EQ(json["b.nwa"]["result"], "failed");
  EXPECT_EQ(ReadFileBytes(tmp / "a.wav"), old);
  EXPECT_EQ(ReadFileBytes(tmp / "b.wav"), old);
  EXPECT_TRUE(StagedLeftovers(tmp.path()).empty());
}

// A FIFO or a device node with a sound file's name fails at once with the reason;
// nothing blocks, and the inputs after it convert.
TEST(SafeOutputs, InputsThatAreNoPlainFilesFailAtOnce) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo.nwa").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((tmp / "fifo.nwk").c_str(), 0666), 0);
  std::vector<std::string> args = {"--json", "-o", "out", "fifo.nwa", "fifo.nwk"};
  std::vector<std::string> refused = {"fifo.nwa", "fifo.nwk"};
  // A character device (the null device's numbers) where root may make one.
  if (::mknod((tmp / "dev.nwa").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    args.push_back("dev.nwa");
    refused.push_back("dev.nwa");
  }
  ASSERT_EQ(::symlink("/dev/zero", (tmp / "zero.ovk").c_str()), 0);  // reading it never ends
  args.push_back("zero.ovk");
  refused.push_back("zero.ovk");
  // (A folder given by its own name stands for the files in it, whatever its name: the folder
  // named like a stream is a case of the batch's own tests.)
  ASSERT_TRUE(WriteFileBytes(tmp / "good.nwa", Nwa(2, 0.05, 2)));
  args.push_back("good.nwa");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> withJobs = args;
    withJobs.insert(withJobs.begin(), {"-j", jobs});
    ProcessResult r = Quenby(withJobs, tmp.path());
    ASSERT_NE(r.exitCode, 124) << "blocked";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto json = JsonByInput(r.out);
    for (const std::string& name : refused) {
      SCOPED_TRACE(name);
      EXPECT_EQ(json[name]["result"], "failed") << r.out;
      EXPECT_EQ(json[name]["reason"]["kind"], "not-regular-file") << r.out;
    }
    EXPECT_EQ(json["good.nwa"]["result"], "converted");
  }
}

// An archive cut short (a broken download) fails, named once with the reason; the entries
// before the cut are there, whole.
TEST(SafeOutputs, ArchiveCutShortIsAFailedInput) {
  TempDir tmp;
  const Bytes first = Nwa(2, 0.05, 1), second = Nwa(2, 0.05, 2);
  Bytes nwk = BuildArchive(kNwkRecord, {first, second});
  nwk.resize(nwk.size() - 100);
  Bytes ovk = BuildArchive(kOvkRecord, {Filler(40, 1), Filler(40, 2), Filler(40, 3)});
  ovk.resize(ovk.size() - 50);
  ASSERT_TRUE(WriteFileBytes(tmp / "b.nwk", nwk));
  ASSERT_TRUE(WriteFileBytes(tmp / "c.ovk", ovk));
  ProcessResult r = Quenby({"--json", "-o", "out", "b.nwk", "c.ovk"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  auto json = JsonByInput(r.out);
  for (const char* name : {"b.nwk", "c.ovk"}) {
    EXPECT_EQ(json[name]["reason"]["kind"], "entry-cut-short") << r.out;
  }
  EXPECT_EQ(json["b.nwk"]["outputs"], nlohmann::json::array({"out/b/b_000.wav"}));
  EXPECT_EQ(json["c.ovk"]["outputs"], nlohmann::json::array({"out/c/c_000.ogg"}));
  EXPECT_EQ(Tree(tmp / "out/c"), (std::map<std::string, Bytes>{{"c_000.ogg", Filler(40, 1)}}));
  ProcessResult soxi = RunProcess({"soxi", "-s", tmp / "out/b/b_000.wav"});
  EXPECT_EQ(soxi.exitCode, 0) << soxi.err;
  EXPECT_EQ(std::stol(soxi.out), static_cast<long>(0.05 * 44100));
  const std::vector<std::string> err = ReportLines(r.err);
  ASSERT_EQ(err.size(), 4u) << r.err;  // as each failed, and the closing list
  EXPECT_TRUE(err[2].starts_with("quenby: b.nwk: ")) << err[2];
}

// A file name cannot forge lines of the report or drive the terminal: control characters, the
// backslash and bytes that are no UTF-8 are escaped in every message.
TEST(SafeOutputs, NamesAreEscapedInEveryMessage) {
  TempDir tmp;
  const std::string forged = "a\nquenby: b.nwa: \x1b[31mfine\t\\\xff.nwa";
  ASSERT_TRUE(WriteFileBytes(tmp / forged, {1, 2, 3}));
  ASSERT_TRUE(WriteFileBytes(tmp / "n\x1b.txt", {1}));
  ProcessResult r = Quenby({forged, "n\x1b.txt"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::string shown = "a\\nquenby: b.nwa: \\x1b[31mfine\\t\\\\\\xff.nwa";
  const std::vector<std::string> err = ReportLines(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;  // skipped, as it failed, the closing list
  EXPECT_EQ(err[0], "quenby: n\\x1b.txt: not an .nwa, .nwk or .ovk file, skipped");
  EXPECT_TRUE(err[1].starts_with("quenby: " + shown + ": ")) << err[1];
  EXPECT_TRUE(err[2].starts_with("quenby: " + shown + ": ")) << err[2];
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\xff'), std::string::npos);
  EXPECT_EQ(r.err.find('\t'), std::string::npos);
}

// A reader that goes away (`| head -1`) ends nothing by SIGPIPE: the run converts everything
// and exits with the status it earns.
TEST(SafeOutputs, ClosedPipeEndsTheRunCleanly) {
  TempDir tmp;
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "m" + std::to_string(i) + ".nwa";
    ASSERT_TRUE(WriteFileBytes(tmp / name, Nwa(2, 0.05, static_cast<uint32_t>(i))));
    names.push_back(name);
  }
  for (int i = 0; i < 30; ++i) {
    const std::string name = "bad" + std::to_string(i) + ".nwa";
    ASSERT_TRUE(WriteFileBytes(tmp / name, {1}));
  }
  struct Case {
    const char* what;
    std::string pipeline;  // "$Q" is quenby
    int status;
  };
  const std::vector<Case> cases = {
      {"--json to a reader that takes one line", "\"$Q\" --json -o out m*.nwa | head -1", 0},
      {"--json to a reader that takes nothing", "\"$Q\" --json -o out m*.nwa | true", 0},
      {"failures on stderr to a reader that takes one line",
       "\"$Q\" -o out m*.nwa bad*.nwa 2>&1 | head -1", 1},
      {"both streams, -j 1", "\"$Q\" -j 1 --json -o out m*.nwa bad*.nwa 2>&1 | head -c 10", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp / "out");
    const std::string script =
        "Q='" + kQuenby + "'; " + c.pipeline + " >/dev/null; echo \"status ${PIPESTATUS[0]}\"";
    ProcessOptions options;
    options.cwd = tmp.path();
    ProcessResult r = RunProcess({"timeout", "60", "bash", "-c", script}, options);
    EXPECT_EQ(r.out, "status " + std::to_string(c.status) + "\n") << r.err;
    for (const std::string& name : names) {
      EXPECT_TRUE(FileExists(tmp / ("out/" + name.substr(0, name.size() - 4) + ".wav"))) << name;
    }
  }
}

// A small file system that fills up: every output that exists afterwards is whole and the same
// as in a clean run, every input that could not be written is listed with the system's words,
// and no temporary file is left; one input at a time and eight side by side.
// `format` holds the options that choose the output format, `scale` lengthens the streams; the
// clean run's outputs must be more than `atLeast` bytes for the disk to fill.
void ExpectFullDiskLeavesWholeOutputsOrNone(const std::vector<std::string>& format, double scale,
                                            size_t atLeast) {
  SmallFilesystem disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  TempDir tmp;
  std::vector<std::string> args = {"--json", "-q"};
  args.insert(args.end(), format.begin(), format.end());
  for (int i = 0; i < 10; ++i) {
    const std::string name = "m" + std::to_string(i) + ".nwa";
    ASSERT_TRUE(
        WriteFileBytes(tmp / name, Nwa(i % 6, (0.6 + 0.1 * i) * scale, static_cast<uint32_t>(i))));
    args.push_back(name);
  }
  ASSERT_TRUE(WriteFileBytes(tmp / "k.nwk", BuildArchive(kNwkRecord, {Nwa(3, 0.5 * scale, 20),
                                                                      Nwa(0, 0.7 * scale, 21),
                                                                      Nwa(5, 0.4 * scale, 22)})));
  ASSERT_TRUE(WriteFileBytes(tmp / "v.ovk",
                             BuildArchive(kOvkRecord, {Filler(150000, 1), Filler(90000, 2)})));
  args.push_back("k.nwk");
  args.push_back("v.ovk");
  fs::create_directories(tmp / "tmp");
  const std::vector<std::string> environment = {"TMPDIR=" + (tmp / "tmp")};

  std::vector<std::string> clean = args;
  clean.insert(clean.end(), {"-o", tmp / "clean"});
  ProcessResult cleanRun = Quenby(clean, tmp.path(), environment);
  ASSERT_EQ(cleanRun.exitCode, 0) << cleanRun.err;
  const std::map<std::string, Bytes> expected = Tree(tmp / "clean");
  size_t total = 0;
  for (const auto& [name, bytes] : expected) total += bytes.size();
  ASSERT_GT(total, atLeast);

  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = disk / (std::string("out") + jobs);
    std::vector<std::string> full = args;
    full.insert(full.end(), {"-j", jobs, "-o", out});
    ProcessResult r = Quenby(full, tmp.path(), environment);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::map<std::string, Bytes> made = Tree(out);
    EXPECT_FALSE(made.empty());
    for (const auto& [name, bytes] : made) {
      ASSERT_TRUE(expected.count(name)) << name;
      EXPECT_TRUE(bytes == expected.at(name)) << name << " is not whole";
    }
    size_t failed = 0;
    for (const auto& [input, line] : JsonByInput(r.out)) {
      SCOPED_TRACE(input);
      for (const auto& output : line["outputs"]) {
        const std::string rel = fs::relative(output.get<std::string>(), out).generic_string();
        EXPECT_TRUE(made.count(rel)) << rel;
      }
      if (line["result"] != "failed") continue;
      ++failed;
      EXPECT_EQ(line["reason"]["kind"], "output-write");
      EXPECT_NE(line["reason"]["message"].get<std::string>().find("No space left on device"),
                std::string::npos)
          << line["reason"]["message"];
    }
    EXPECT_GT(failed, 0u);
    EXPECT_TRUE(StagedLeftovers(out).empty());
    EXPECT_TRUE(StagedLeftovers(tmp / "tmp").empty());
    fs::remove_all(out);
  }
}

TEST(SafeOutputs, FullDiskLeavesWholeOutputsOrNone) {
  ExpectFullDiskLeavesWholeOutputsOrNone({}, 1.0, size_t{2} << 20);  // twice what the disk holds
}

#ifdef QUENBY_HAVE_FLAC
// The same with FLAC outputs, written by the encoder's own thread: a write that fails there
// fails the input as a WAV file's does.
TEST(SafeOutputs, FullDiskLeavesWholeFlacOutputsOrNone) {
  ExpectFullDiskLeavesWholeOutputsOrNone({"--to", "flac", "--compression-level", "0"}, 2.5,
                                         size_t{3} << 19);  // half again what the disk holds
}
#endif

}  // namespace
}  // namespace quenby::test
