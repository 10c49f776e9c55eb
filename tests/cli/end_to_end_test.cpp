// The real quenby binary on real files, its outputs read back by the tools a user would check
// them with: soxi for WAV files, ogginfo for Ogg files.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "nwa/nwa_header.h"
#include "tests/cli/process.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuenby = QUENBY_CLI_PATH;
const std::string kSamples = std::string(QUENBY_SOURCE_DIR) + "/samples";

ProcessResult Quenby(std::vector<std::string> args, const ProcessOptions& options = {}) {
  args.insert(args.begin(), kQuenby);
  return RunProcess(args, options);
}

// The input each line names, up to the colon behind it: "quenby: in/a.nwa: ..." gives "in/a.nwa".
// The reason behind it is the failure's own text, which the tests do not spell out.
std::vector<std::string> NamedInputs(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    const std::string prefix = "quenby: ";
    if (line.rfind(prefix, 0) != 0) {
      names.push_back("(not a quenby line) " + line);
      continue;
    }
    const size_t colon = line.find(": ", prefix.size());
    names.push_back(line.substr(prefix.size(), colon == std::string::npos ? std::string::npos
                                                                          : colon - prefix.size()));
  }
  return names;
}

struct WavFormat {
  long channels, bits, rate, frames;
  bool operator==(const WavFormat&) const = default;
};

std::ostream& operator<<(std::ostream& os, const WavFormat& f) {
  return os << f.channels << " ch, " << f.bits << " bit, " << f.rate << " Hz, " << f.frames
            << " frames";
}

WavFormat SoxiFormat(const std::string& path) {
  return {Soxi("-c", path), Soxi("-b", path), Soxi("-r", path), Soxi("-s", path)};
}

// What a WAV file made from this NWA stream must say.
WavFormat ExpectedFormat(const Bytes& nwa) {
  if (nwa.size() < kNwaHeaderSize) return {};
  NwaHeader h = ParseNwaHeader(nwa.data());
  return {h.channels, h.bitsPerSample, static_cast<long>(h.sampleRate),
          h.channels > 0 ? h.sampleCount / h.channels : 0};
}

void ExpectOggValid(const std::string& path) {
  ProcessResult r = RunProcess({"ogginfo", path});
  EXPECT_EQ(r.exitCode, 0) << path << "\n" << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("WARNING"), std::string::npos) << r.out << r.err;
}

// The entries of a well-formed archive, read the way the format lays them out.
std::vector<Bytes> ArchiveEntries(const Bytes& archive, uint32_t recordSize) {
  std::vector<Bytes> entries;
  auto u32 = [&](size_t at) {
    return uint32_t{archive[at]} | uint32_t{archive[at + 1]} << 8 |
           uint32_t{archive[at + 2]} << 16 | uint32_t{archive[at + 3]} << 24;
  };
  if (archive.size() < 4) return entries;
  uint32_t count = u32(0);
  size_t at = 4 + size_t{count} * recordSize;
  for (uint32_t i = 0; i < count && 4 + size_t{i + 1} * recordSize <= archive.size(); ++i) {
    uint32_t size = u32(4 + size_t{i} * recordSize);
    if (at + size > archive.size()) break;
    entries.emplace_back(archive.begin() + static_cast<long>(at),
                         archive.begin() + static_cast<long>(at + size));
    at += size;
  }
  return entries;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes Music(const PcmFormat& format, double seconds, uint32_t seed = 1) {
  return MakeMusic(format, static_cast<int32_t>(seconds * format.sampleRate), seed);
}

Bytes Nwa(const PcmFormat& format, int32_t level, double seconds = 0.2, uint32_t seed = 1) {
  return EncodeStream(Music(format, seconds, seed), OptionsFor(format, level));
}

TEST(QuenbyCommandLine, ConvertsEveryBundledSample) {
  TempDir tmp;
  const std::string out = tmp / "out";
  ProcessResult r = Quenby({"-o", out, kSamples});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // stderr is a pipe here, not a terminal: a plain line for each input, nothing failed, and the
  // summary.
  EXPECT_EQ(ReportLines(r.err), std::vector<std::string>{}) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  ASSERT_FALSE(Lines(r.err).empty());
  EXPECT_TRUE(IsSummaryLine(Lines(r.err).back())) << r.err;
  EXPECT_EQ(r.out, "");

  int nwaFiles = 0, nwkEntries = 0, ovkEntries = 0;
  for (const auto& e : fs::directory_iterator(kSamples)) {
    const std::string name = e.path().filename().string();
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::string stem = e.path().stem().string();
    const Bytes bytes = ReadFileBytes(e.path().string());
    SCOPED_TRACE(name);
    if (ext == ".nwa") {
      const std::string wav = out + "/" + stem + ".wav";
      EXPECT_EQ(SoxiFormat(wav), ExpectedFormat(bytes));
      ++nwaFiles;
    } else if (ext == ".nwk") {
      std::vector<Bytes> entries = ArchiveEntries(bytes, kNwkRecord);
      ASSERT_GE(entries.size(), 3u);
      for (size_t i = 0; i < entries.size(); ++i) {
        char file[64];
        std::snprintf(file, sizeof file, "/%s_%03zu.wav", stem.c_str(), i);
        EXPECT_EQ(SoxiFormat(out + "/" + stem + file), ExpectedFormat(entries[i])) << file;
      }
      EXPECT_EQ(FilesIn(out + "/" + stem).size(), entries.size());
      nwkEntries += static_cast<int>(entries.size());
    } else if (ext == ".ovk") {
      std::vector<Bytes> entries = ArchiveEntries(bytes, kOvkRecord);
      ASSERT_GE(entries.size(), 2u);
      for (size_t i = 0; i < entries.size(); ++i) {
        char file[64];
        std::snprintf(file, sizeof file, "/%s_%03zu.ogg", stem.c_str(), i);
        const std::string ogg = out + "/" + stem + file;
        EXPECT_EQ(ReadFileBytes(ogg), entries[i]) << file;
        ExpectOggValid(ogg);
      }
      EXPECT_EQ(FilesIn(out + "/" + stem).size(), entries.size());
      ovkEntries += static_cast<int>(entries.size());
    }
  }
  EXPECT_GE(nwaFiles, 5);
  EXPECT_GE(nwkEntries, 3);
  EXPECT_GE(ovkEntries, 2);
}

TEST(QuenbyCommandLine, WavFilesHaveTheStreamsFormatAndSamples) {
  struct Case {
    const char* name;
    PcmFormat format;
    int32_t level;
    double minSnrDb;  // lossy levels: near the encoded signal (garbage scores near 0 dB)
  };
  const Case cases[] = {
      {"m8_l0.nwa", {1, 8, 11025}, 0, 10},         {"s8_l5.nwa", {2, 8, 22050}, 5, 12},
      {"m16_l2.nwa", {1, 16, 44100}, 2, 40},       {"s16_l5.nwa", {2, 16, 48000}, 5, 60},
      {"s16_stored.nwa", {2, 16, 22050}, -1, 1e9}, {"m8_stored.NWA", {1, 8, 8000}, -1, 1e9},
  };
  TempDir tmp;
  std::vector<std::string> args = {"-o", tmp / "out"};
  std::vector<Bytes> pcm;
  for (const Case& c : cases) {
    pcm.push_back(Music(c.format, 0.5));
    ASSERT_TRUE(WriteNwaFile(tmp / c.name, pcm.back(), OptionsFor(c.format, c.level)));
    args.push_back(tmp / c.name);
  }
  ProcessResult r = Quenby(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string wav = tmp / "out" + "/" + fs::path(c.name).stem().string() + ".wav";
    const long frames =
        static_cast<long>(pcm[i].size() / c.format.channels / (c.format.bitsPerSample / 8));
    EXPECT_EQ(SoxiFormat(wav), (WavFormat{c.format.channels, c.format.bitsPerSample,
                                          static_cast<long>(c.format.sampleRate), frames}));
    const Bytes data = WavData(ReadFileBytes(wav));
    ASSERT_EQ(data.size(), pcm[i].size());
    EXPECT_GE(SnrDb(pcm[i], data, c.format.bitsPerSample), c.minSnrDb);
  }
}

TEST(QuenbyCommandLine, WithoutOutputFolderWritesBesideEachInput) {
  TempDir tmp;
  const PcmFormat mono{1, 16, 22050};
  fs::create_directories(tmp / "in");
  fs::create_directories(tmp / "other");
  ASSERT_TRUE(WriteFileBytes(tmp / "in/a.nwa", Nwa(mono, 2)));
  ASSERT_TRUE(WriteFileBytes(tmp / "in/b.nwk",
                             BuildArchive(kNwkRecord, {Nwa(mono, 1), Nwa(mono, 3, 0.1, 2)})));
  const Bytes ogg = {'O', 'g', 'g', 'S', 0, 2, 9, 9};
  ASSERT_TRUE(WriteFileBytes(tmp / "other/c.ovk", BuildArchive(kOvkRecord, {ogg})));

  // Relative paths, as a user types them.
  ProcessResult r = Quenby({"in/a.nwa", "in/b.nwk", "other"}, InFolder(tmp.path()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Soxi("-s", tmp / "in/a.wav"), 4410);
  EXPECT_EQ(FilesIn(tmp / "in/b"), (std::vector<std::string>{"b_000.wav", "b_001.wav"}));
  EXPECT_EQ(Soxi("-s", tmp / "in/b/b_001.wav"), 2205);
  EXPECT_EQ(ReadFileBytes(tmp / "other/c/c_000.ogg"), ogg);
  EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"in", "other"}));
}

TEST(QuenbyCommandLine, CreatesTheOutputFolderWithItsParents) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", Nwa({2, 8, 11025}, 4)));
  const std::string out = tmp / "x/y/z";
  ProcessResult r = Quenby({"--output", out, tmp / "a.nwa"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"a.wav"}));
  EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"a.nwa", "x"}));

  // A file where the folder should be is an error before anything is converted.
  ASSERT_TRUE(WriteFileBytes(tmp / "file", {1}));
  r = Quenby({"-o", tmp / "file/sub", tmp / "a.nwa"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("file/sub"), std::string::npos) << r.err;
}

TEST(QuenbyCommandLine, AFolderIsTakenInByteOrderAndEachFailureNamedInThatOrder) {
  TempDir tmp;
  fs::create_directories(tmp / "in");
  // Every file is damaged, so the failure report shows the order the files were taken in.
  const Bytes junk = {1, 2, 3};
  for (const char* name : {"b.nwa", "a.nwa", "A.NWK", "_x.nwa", "Z.ovk", "c.txt", "d"}) {
    ASSERT_TRUE(WriteFileBytes(tmp / "in" + "/" + name, junk));
  }
  const std::vector<std::string> order = {"in/A.NWK", "in/Z.ovk", "in/_x.nwa", "in/a.nwa",
                                          "in/b.nwa"};
  // Quiet: only the closing list.
  ProcessResult r = Quenby({"-q", "-o", "out", "in"}, InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(NamedInputs(ReportLines(r.err)), order) << r.err;
  // Otherwise each failure as it happens, then the closing list repeats them.
  r = Quenby({"-o", "out", "in"}, InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> twice = order;
  twice.insert(twice.end(), order.begin(), order.end());
  EXPECT_EQ(NamedInputs(ReportLines(r.err)), twice) << r.err;
  // A failed NWA input leaves no WAV file; a failed archive no folder.
  EXPECT_EQ(FilesIn(tmp / "out"), std::vector<std::string>{});
}

TEST(QuenbyCommandLine, AMissingInputFailsInItsPlaceAndTheRestIsConverted) {
  TempDir tmp;
  const PcmFormat stereo{2, 16, 22050};
  ASSERT_TRUE(WriteFileBytes(tmp / "bad.nwa", {0, 0, 0, 0}));
  ASSERT_TRUE(WriteFileBytes(tmp / "good.nwa", Nwa(stereo, 3)));
  ASSERT_TRUE(WriteFileBytes(tmp / "later.nwa", {9}));
  ProcessResult r =
      Quenby({"-o", "out", "bad.nwa", "missing.nwk", "good.nwa", "gone/", "later.nwa"},
             InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = ReportLines(r.err);
  const std::vector<std::string> order = {"bad.nwa", "missing.nwk", "gone/", "later.nwa"};
  std::vector<std::string> twice = order;  // as they come, then the closing list
  twice.insert(twice.end(), order.begin(), order.end());
  EXPECT_EQ(NamedInputs(lines), twice) << r.err;
  // Missing inputs keep their own words.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], "quenby: missing.nwk: no such file or folder");
  EXPECT_EQ(lines[6], "quenby: gone/: no such file or folder");
  EXPECT_EQ(lines[1], lines[5]);
  EXPECT_EQ(FilesIn(tmp / "out"), (std::vector<std::string>{"good.wav"}));
  EXPECT_EQ(Soxi("-s", tmp / "out/good.wav"), 4410);

  // Only missing inputs: still a failure.
  r = Quenby({"-q", "nothing-here.nwa"}, InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "quenby: nothing-here.nwa: no such file or folder\n");
}

TEST(QuenbyCommandLine, UsageErrorsExitWithTwoAndConvertNothing) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", Nwa({1, 16, 22050}, 2)));
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--bogus", "a.nwa"}, {"-x", "a.nwa"}, {"a.nwa", "-o"}, {"-q"},
  };
  for (const auto& args : cases) {
    ProcessResult r = Quenby(args, InFolder(tmp.path()));
    SCOPED_TRACE(args.empty() ? "(nothing)" : args.front());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: quenby"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"a.nwa"}));
}

TEST(QuenbyCommandLine, HelpAndVersion) {
  ProcessResult help = Quenby({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"usage: quenby [options] INPUT...", "-o, --output DIR", "-q, --quiet",
                           "--version", "examples:"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  ProcessResult version = Quenby({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quenby " QUENBY_PROJECT_VERSION "\n");
  EXPECT_EQ(version.out, "quenby 1.0.2.1\n");
}

TEST(QuenbyCommandLine, DrawsProgressOnATerminalUnlessQuiet) {
  TempDir tmp;
  const PcmFormat mono{1, 8, 11025};
  ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", Nwa(mono, 1)));
  ASSERT_TRUE(
      WriteFileBytes(tmp / "b.nwk", BuildArchive(kNwkRecord, {Nwa(mono, 2), Nwa(mono, 3)})));
  ASSERT_TRUE(WriteFileBytes(tmp / "c.nwa", {1}));

  // A terminal that takes control sequences, whatever the test itself runs in.
  ProcessOptions terminal = InFolder(tmp.path());
  terminal.environment = {"TERM=xterm"};
  ProcessResult r = RunOnTerminal({kQuenby, "-o", "out", "a.nwa", "b.nwk", "c.nwa"}, terminal);
  EXPECT_EQ(r.exitCode, 1);
  // The bar from the first output on, redrawn in place (at most ten times a second, so this
  // short batch may show it only at its start and after the failure line) and erased at the end;
  // then the closing list and the summary.
  EXPECT_NE(r.err.find("\r[--------------------]   0%  0/"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("a.nwa\x1b[K"), std::string::npos) << r.err;
  // c.nwa's failure line comes as it fails, on a line of its own, the progress line cleared
  // first; the closing list repeats it.
  const size_t failed = r.err.find("\r\x1b[K\rquenby: c.nwa: ");
  ASSERT_NE(failed, std::string::npos) << "the progress line must be gone before the report\n"
                                       << r.err;
  const size_t erased = r.err.rfind("\r\x1b[K\r");
  ASSERT_GT(erased, failed) << r.err;
  const std::string failure = r.err.substr(failed + 5, r.err.find('\n', failed) - failed - 5);
  const std::string tail = r.err.substr(erased + 5);
  const std::vector<std::string> lines = Lines(tail);
  ASSERT_EQ(lines.size(), 2u) << tail;
  EXPECT_EQ(lines[0], failure);
  EXPECT_TRUE(lines[0].ends_with("\r")) << "the terminal turns \\n into \\r\\n";
  EXPECT_GT(lines[0].size(), std::string("quenby: c.nwa: \r").size()) << "no reason given";
  EXPECT_TRUE(IsSummaryLine(lines[1].substr(0, lines[1].size() - 1))) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("; 1 failed\r")) << lines[1];
  EXPECT_EQ(tail.find('\x1b'), std::string::npos) << tail;

  r = RunOnTerminal({kQuenby, "-q", "-o", "out2", "a.nwa", "b.nwk", "c.nwa"}, terminal);
  EXPECT_EQ(r.exitCode, 1);
  // Only the closing list and, since something failed, the summary.
  const std::vector<std::string> quiet = Lines(r.err);
  ASSERT_EQ(quiet.size(), 2u) << r.err;
  EXPECT_EQ(quiet[0], lines[0]);
  EXPECT_TRUE(quiet[1].ends_with("; 1 failed\r")) << r.err;
  EXPECT_EQ(FilesIn(tmp / "out2"), (std::vector<std::string>{"a.wav", "b"}));
}

TEST(QuenbyCommandLine, SkippedInputsAreMentionedButAreNoFailure) {
  TempDir tmp;
  fs::create_directories(tmp / "empty");
  ASSERT_TRUE(WriteFileBytes(tmp / "notes.txt", {1}));
  ProcessResult r = Quenby({"notes.txt", "empty"}, InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("empty"), std::string::npos) << r.err;
  r = Quenby({"-q", "notes.txt", "empty"}, InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"empty", "notes.txt"}));
}

TEST(QuenbyCommandLine, CtrlCFinishesTheCurrentOutputRemovesTheTemporaryFileAndExits130) {
  TempDir tmp;
  fs::create_directories(tmp / "tmp");
  // Enough entries that the batch is surely still running when the signal comes.
  const PcmFormat format{2, 16, 44100};
  const Bytes entry = Nwa(format, 2, 2.0);
  ASSERT_FALSE(entry.empty());
  const int kEntries = 150;
  ASSERT_TRUE(WriteFileBytes(tmp / "long.nwk",
                             BuildArchive(kNwkRecord, std::vector<Bytes>(kEntries, entry))));
  const NwaHeader header = ParseNwaHeader(entry.data());

  ASSERT_TRUE(WriteFileBytes(tmp / "bad.nwa", {1, 2}));
  ASSERT_TRUE(WriteFileBytes(tmp / "never.nwa", entry));

  ProcessOptions options = InFolder(tmp.path());
  options.environment = {"TMPDIR=" + (tmp / "tmp")};
  options.stderrFile = tmp / "err.txt";
  // One input at a time: with several workers never.nwa would be under way beside the archive.
  RunningProcess quenby({kQuenby, "-j", "1", "-o", "out", "bad.nwa", "long.nwk", "never.nwa"},
                        options);
  ASSERT_TRUE(quenby.Started());
  // Interrupt as soon as the first output has been started.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(tmp / "out/long/long_000.wav") && !quenby.Exited() &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  quenby.Signal(SIGINT);
  ProcessResult r = quenby.Wait();
  EXPECT_EQ(r.exitCode, 130);

  std::vector<std::string> made = FilesIn(tmp / "out/long");
  ASSERT_GE(made.size(), 1u);
  EXPECT_LT(made.size(), static_cast<size_t>(kEntries));
  for (const std::string& name : made) {
    // Every output that was started is complete.
    EXPECT_EQ(fs::file_size(tmp / "out/long/" + name), 44u + static_cast<uint64_t>(header.dataSize))
        << name;
  }
  EXPECT_EQ(FilesIn(tmp / "tmp"), std::vector<std::string>{}) << "the temporary file stays";
  // The batch stopped there, and the failure before the interruption is still reported.
  EXPECT_EQ(FilesIn(tmp / "out"), std::vector<std::string>{"long"});
  const Bytes err = ReadFileBytes(tmp / "err.txt");
  const std::string errText(err.begin(), err.end());
  const std::vector<std::string> lines = ReportLines(errText);
  EXPECT_EQ(NamedInputs(lines), (std::vector<std::string>{"bad.nwa", "interrupted", "bad.nwa"}));
  ASSERT_FALSE(Lines(errText).empty());
  EXPECT_TRUE(IsSummaryLine(Lines(errText).back())) << errText;
  // The archive cut off is not "converted", and never.nwa was never begun.
  EXPECT_TRUE(Lines(errText).back().starts_with("converted 0 inputs in ")) << errText;
  EXPECT_TRUE(Lines(errText).back().ends_with("; 1 interrupted; 1 not started; 1 failed"))
      << errText;
  const std::string cutOff = "[2/3] long.nwk: " + std::to_string(made.size()) + " of " +
                             std::to_string(kEntries) + " entries, interrupted";
  EXPECT_NE(errText.find(cutOff + "\n"), std::string::npos) << errText;
}

// The reason as the user sees it: stderr names the input (or the file that could not be made)
// and the cause, and --json carries the same words with the kind a script can branch on.
TEST(QuenbyCommandLine, EachFailureNamesItsCauseOnStderrAndInJson) {
  TempDir tmp;
  const PcmFormat mono{1, 16, 22050};
  Bytes damaged = Nwa(mono, 2);
  damaged[0] = 7;  // channels
  ASSERT_TRUE(WriteFileBytes(tmp / "damaged.nwa", damaged));
  const Bytes archive = BuildArchive(kNwkRecord, {Nwa(mono, 1), Nwa(mono, 2)});
  ASSERT_TRUE(WriteFileBytes(tmp / "cut.nwk", Bytes(archive.begin(), archive.begin() + 10)));
  ASSERT_TRUE(WriteFileBytes(tmp / "blocked.nwa", Nwa(mono, 3)));
  fs::create_directories(tmp / "out/blocked.wav");  // a folder where the WAV file should go
  ASSERT_TRUE(WriteFileBytes(tmp / "good.nwk", archive));

  const struct {
    const char* input;
    const char* kind;
    const char* named;  // what the stderr line starts with behind "quenby: "
  } expected[] = {
      {"damaged.nwa", "header", "damaged.nwa: "},
      {"cut.nwk", "index", "cut.nwk: "},
      {"blocked.nwa", "output-create", "out/blocked.wav"},
  };
  ProcessResult r = Quenby({"-j", "1", "--json", "-o", "out", "damaged.nwa", "cut.nwk",
                            "blocked.nwa", "good.nwk", "missing.nwa"},
                           InFolder(tmp.path()));
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> err = ReportLines(r.err);
  const std::vector<std::string> json = Lines(r.out);
  ASSERT_EQ(json.size(), 5u) << r.out;
  ASSERT_EQ(err.size(), 8u) << r.err;  // three failures and the missing input, twice
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].input);
    const nlohmann::json line = nlohmann::json::parse(json[i]);
    EXPECT_EQ(line["input"], expected[i].input);
    EXPECT_EQ(line["result"], "failed");
    EXPECT_EQ(line["outputs"], nlohmann::json::array());
    EXPECT_EQ(line["reason"]["kind"], expected[i].kind);
    // The line written as the input failed is the reason's own message.
    EXPECT_EQ(err[i], "quenby: " + line["reason"]["message"].get<std::string>());
    EXPECT_TRUE(err[i].starts_with(std::string("quenby: ") + expected[i].named)) << err[i];
    EXPECT_GT(err[i].size(), std::string("quenby: ").size() + std::strlen(expected[i].named) + 3)
        << "no cause given: " << err[i];
    // The closing list leads with the input's name.
    EXPECT_TRUE(err[4 + i].starts_with(std::string("quenby: ") + expected[i].input + ": "))
        << err[4 + i];
  }
  // The system's own words for the folder in the way.
  EXPECT_NE(err[2].find(std::strerror(EISDIR)), std::string::npos) << err[2];
  const nlohmann::json good = nlohmann::json::parse(json[3]);
  EXPECT_EQ(good["result"], "converted");
  EXPECT_TRUE(good["reason"].is_null());
  EXPECT_EQ(good["outputs"],
            nlohmann::json::array({"out/good/good_000.wav", "out/good/good_001.wav"}));
  const nlohmann::json missing = nlohmann::json::parse(json[4]);
  EXPECT_EQ(missing["input"], "missing.nwa");
  EXPECT_EQ(missing["result"], "missing");
  EXPECT_EQ(err[3], "quenby: missing.nwa: no such file or folder");
}

// File names may hold any byte but / and NUL: each --json line must still parse, and stderr
// must not pass the control characters on to the terminal.
TEST(QuenbyCommandLine, JsonLinesAreValidWhateverTheFileNamesHold) {
  TempDir tmp;
  const std::string weird =
      "a\nb\x1b"
      "c\xff"
      "d.nwa";
  ASSERT_TRUE(WriteFileBytes(tmp / weird, {1, 2, 3}));
  ASSERT_TRUE(WriteFileBytes(tmp / "fine.nwa", Nwa({2, 16, 44100}, 2)));
  ASSERT_TRUE(WriteFileBytes(tmp / "notes.txt", {1}));
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    ProcessResult r =
        Quenby({"-j", jobs, "-q", "--json", "-o", "out", weird, "fine.nwa", "notes.txt"},
               InFolder(tmp.path()));
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    nlohmann::json parsed[3];
    for (size_t i = 0; i < 3; ++i)
      ASSERT_NO_THROW(parsed[i] = nlohmann::json::parse(lines[i])) << lines[i];
    EXPECT_EQ(parsed[0]["input"],
              "a\nb\x1b"
              "c\xef\xbf\xbd"
              "d.nwa");  // 0xFF as U+FFFD
    EXPECT_EQ(parsed[0]["result"], "failed");
    EXPECT_EQ(parsed[0]["reason"]["kind"], "header");
    EXPECT_EQ(parsed[1]["result"], "converted");
    EXPECT_EQ(parsed[1]["outputs"], nlohmann::json::array({"out/fine.wav"}));
    EXPECT_EQ(parsed[2]["input"], "notes.txt");
    EXPECT_EQ(parsed[2]["result"], "skipped");
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    // -q: the failure in the closing list, and the summary, since something failed.
    ASSERT_EQ(Lines(r.err).size(), 2u) << r.err;
    EXPECT_EQ(ReportLines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(Lines(r.err)[1].starts_with("converted 1 input ")) << r.err;
  }
  // A report that cannot be written fails the run, though every input converted.
  ProcessResult full =
      RunProcess({"sh", "-c", "\"$0\" --json -q -o out fine.nwa >/dev/full", kQuenby},
                 InFolder(tmp.path()));
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("stdout"), std::string::npos) << full.err;
}

}  // namespace
}  // namespace quenby::test
