// pack reading FLAC files (made by the flac tool from our own WAV files): they pack exactly as
// the WAV files of the same samples, alone, as an archive's folder and mixed with WAV entries;
// --like keeps an entry whose FLAC holds what the original converts to; a FLAC file that is
// damaged, cut short, not FLAC at all or of a format an NWA stream cannot hold fails with its
// kind of reason, and nothing is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "tests/cli/process.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

class RecordingUi : public PackUi {
 public:
  void Written(const std::string& path) override { written.push_back(path); }
  void OnInputDone(size_t, InputOutcome outcome, const Failure& why) override {
    if (outcome == InputOutcome::kFailed) failures.push_back(why);
  }
  bool IsCancelled() const override { return false; }

  std::vector<std::string> written;
  std::vector<Failure> failures;
};

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The flac tool's FLAC file of a WAV file, at its default level.
void FlacOf(const std::string& wav, const std::string& flac) {
  ProcessResult r = RunProcess({"flac", "-s", "-f", "-o", flac, wav});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Raw little-endian signed PCM of any width and channel count, as FLAC.
void RawFlac(const std::string& flac, int channels, int bits, const Bytes& raw,
             const std::string& scratch) {
  ASSERT_TRUE(WriteFileBytes(scratch, raw));
  ProcessResult r =
      RunProcess({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                  "--channels=" + std::to_string(channels), "--bps=" + std::to_string(bits),
                  "--sample-rate=44100", "--channel-map=none", "-o", flac, scratch});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Entry `i` of an archive image: its size and offset from the index record.
Bytes ArchiveEntry(const Bytes& archive, uint32_t recordSize, uint32_t i) {
  const size_t record = 4 + size_t{recordSize} * i;
  const uint32_t size = U32At(archive, record), offset = U32At(archive, record + 4);
  return Bytes(archive.begin() + offset, archive.begin() + offset + size);
}

std::string Entry(const std::string& folder, int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "VOICE_%03d%s", number, extension);
  return folder + "/" + name;
}

// One WAV file at a time, in every format pack takes, at a lossy level and stored: the FLAC file
// gives the WAV file's NWA bytes.
TEST(FlacInput, AFlacFilePacksAsTheWavFileOfItsSamples) {
  const std::vector<PcmFormat> formats = {{2, 16, 44100},
                                          {1, 16, 22050},
                                          {2, 8, 22050},
                                          {1, 8, 11025}};
  for (const PcmFormat& format : formats) {
    for (int32_t level : {-1, 3}) {
      SCOPED_TRACE(std::to_string(format.channels) + " ch, " +
                   std::to_string(format.bitsPerSample) + " bit, level " + std::to_string(level));
      TempDir tmp;
      ASSERT_TRUE(WriteFileBytes(tmp / "a.wav", WavOf(format, MakeMusic(format, 20000, 3))));
      FlacOf(tmp / "a.wav", tmp / "b.flac");
      fs::create_directories(tmp / "out");
      PackSettings settings;
      settings.format.level = level;
      RecordingUi ui;
      ASSERT_EQ(PackWavFiles({tmp / "a.wav", tmp / "b.flac"}, tmp / "out", settings, ui).failed,
                0u);
      const Bytes fromWav = ReadFileBytes(tmp / "out/a.nwa");
      ASSERT_FALSE(fromWav.empty());
      EXPECT_TRUE(ReadFileBytes(tmp / "out/b.nwa") == fromWav);
    }
  }
}

// A folder of FLAC entries, or of FLAC and WAV entries mixed, packs to the archive of its WAV
// files; one number given as both a WAV and a FLAC file fails the archive. With --like, entries
// whose FLAC files hold what the original's entries convert to keep the original's bytes.
TEST(FlacInput, AFolderOfFlacEntriesPacksAsItsWavFolder) {
  TempDir tmp;
  const std::string wavs = tmp / "w/VOICE", flacs = tmp / "f/VOICE", mixed = tmp / "m/VOICE";
  for (const std::string& folder : {wavs, flacs, mixed}) fs::create_directories(folder);
  const PcmFormat f{1, 16, 22050};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WriteFileBytes(Entry(wavs, i, ".wav"),
                               WavOf(f, MakeMusic(f, 3000 + 100 * i, static_cast<uint32_t>(i)))));
    FlacOf(Entry(wavs, i, ".wav"), Entry(flacs, i, ".flac"));
    if (i % 2 == 0) {
      fs::copy_file(Entry(flacs, i, ".flac"), Entry(mixed, i, ".flac"));
    } else {
      fs::copy_file(Entry(wavs, i, ".wav"), Entry(mixed, i, ".wav"));
    }
  }
  for (const std::string& folder : {wavs, flacs, mixed}) {
    RecordingUi ui;
    EXPECT_EQ(PackFolder(folder, folder + ".nwk", ArchiveKind::kNwk, {}, ui).failed, 0u) << folder;
  }
  const Bytes archive = ReadFileBytes(wavs + ".nwk");
  ASSERT_FALSE(archive.empty());
  EXPECT_TRUE(ReadFileBytes(flacs + ".nwk") == archive);
  EXPECT_TRUE(ReadFileBytes(mixed + ".nwk") == archive);

  // --like the archive: the FLAC files of its own conversion change nothing.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WriteFileBytes(Entry(wavs, i, ".wav"),
                               WavOf(f, DecodedPcm(ArchiveEntry(archive, kNwkRecord,
                                                                static_cast<uint32_t>(i))))));
    FlacOf(Entry(wavs, i, ".wav"), Entry(flacs, i, ".flac"));
  }
  PackSettings like;
  like.like = wavs + ".nwk";
  RecordingUi ui;
  ASSERT_EQ(PackFolder(flacs, tmp / "again.nwk", ArchiveKind::kNwk, like, ui).failed, 0u);
  EXPECT_TRUE(ReadFileBytes(tmp / "again.nwk") == archive);

  fs::copy_file(Entry(wavs, 1, ".wav"), Entry(mixed, 1, ".wav"),
                fs::copy_options::overwrite_existing);
  fs::copy_file(Entry(flacs, 1, ".flac"), Entry(mixed, 1, ".flac"));
  fs::remove(mixed + ".nwk");
  ui = RecordingUi{};
  EXPECT_EQ(PackFolder(mixed, mixed + ".nwk", ArchiveKind::kNwk, {}, ui).failed, 1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kIndex) << ui.failures[0].Describe();
  EXPECT_FALSE(fs::exists(mixed + ".nwk"));
}

// Every kind of bad FLAC file fails with its kind and a reason that names the file, alone and
// as an archive's entry; nothing is written for it.
TEST(FlacInput, BadFlacFilesFailWithTheirKindAndWriteNothing) {
  TempDir tmp;
  const PcmFormat stereo{2, 16, 44100};
  ASSERT_TRUE(WriteFileBytes(tmp / "good.wav", WavOf(stereo, MakeMusic(stereo, 30000, 5))));
  FlacOf(tmp / "good.wav", tmp / "good.flac");
  const Bytes good = ReadFileBytes(tmp / "good.flac");
  ASSERT_GT(good.size(), 2000u);

  struct Case {
    const char* name;
    Bytes bytes;
    FailureKind kind;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"a WAV file named .flac", ReadFileBytes(tmp / "good.wav"), FailureKind::kHeader});
  cases.push_back({"empty", {}, FailureKind::kHeader});
  cases.push_back(
      {"cut within its metadata", Bytes(good.begin(), good.begin() + 30), FailureKind::kHeader});
  cases.push_back({"cut within its frames", Bytes(good.begin(), good.begin() + good.size() / 2),
                   FailureKind::kBlock});
  Bytes damaged = good;
  for (size_t i = good.size() / 2; i < good.size() / 2 + 8; ++i) damaged[i] ^= 0x5a;
  cases.push_back({"a damaged frame", damaged, FailureKind::kBlock});
  Bytes wrongMd5 = good;
  wrongMd5[8 + 18 + 3] ^= 1;  // a byte of STREAMINFO's MD5 signature
  cases.push_back({"samples that are not its MD5's", wrongMd5, FailureKind::kBlock});
  RawFlac(tmp / "24.flac", 2, 24, Bytes(6 * 1000, 7), tmp / "raw");
  cases.push_back({"24-bit", ReadFileBytes(tmp / "24.flac"), FailureKind::kUnsupported});
  RawFlac(tmp / "3.flac", 3, 16, Bytes(6 * 1000, 9), tmp / "raw");
  cases.push_back({"three channels", ReadFileBytes(tmp / "3.flac"), FailureKind::kUnsupported});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    ASSERT_TRUE(WriteFileBytes(run / "bad.flac", c.bytes));
    fs::create_directories(run / "out");
    RecordingUi ui;
    EXPECT_EQ(PackWavFiles({run / "bad.flac"}, run / "out", {}, ui).failed, 1u);
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].kind, c.kind) << ui.failures[0].Describe();
    EXPECT_EQ(ui.failures[0].path, run / "bad.flac");
    EXPECT_TRUE(FilesIn(run / "out").empty());

    const std::string folder = run / "VOICE";
    fs::create_directories(folder);
    fs::copy_file(tmp / "good.flac", Entry(folder, 0, ".flac"));
    ASSERT_TRUE(WriteFileBytes(Entry(folder, 1, ".flac"), c.bytes));
    ui = RecordingUi{};
    EXPECT_EQ(PackFolder(folder, run / "VOICE.nwk", ArchiveKind::kNwk, {}, ui).failed, 1u);
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].kind, c.kind) << ui.failures[0].Describe();
    EXPECT_FALSE(fs::exists(run / "VOICE.nwk"));
  }
}

}  // namespace
}  // namespace quenby::test
