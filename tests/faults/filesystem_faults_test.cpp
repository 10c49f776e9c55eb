// Real file-system trouble around a batch: output and temporary folders that are missing or
// unusable, a disk that fills up, inputs deleted while the batch runs, paths at and past the
// 260-character limit, and names with spaces and non-ASCII characters.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

#include "nwa/convert.h"
#include "platform/path.h"
#include "tests/faults/batch_fault_fixture.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kConvertible = {"a.nwa", "b.nwk", "c.ovk", "d.nwa"};

std::string Join(const std::string& a, const std::string& b) { return a + kPathSeparator + b; }

class FileSystemFaults : public BatchFaultTest {};

// Faults whose outcome does not depend on the order in which inputs are worked on: the same
// promises hold for the serial batch and for several workers side by side.
class SerialOrParallel : public BatchFaultTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    BatchFaultTest::SetUp();
    m_workers = GetParam();
  }
};
INSTANTIATE_TEST_SUITE_P(Workers, SerialOrParallel, ::testing::Values(1u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& workers) {
                           return workers.param == 1 ? std::string("Serial")
                                                     : std::string("Parallel");
                         });

TEST_P(SerialOrParallel, UnusableOutputFolderFailsEveryInputAndLeavesNoTemporaryFile) {
  AddStandardInputs();
  const std::string file = m_root / "a-file";
  ASSERT_TRUE(WriteFileBytes(file, Bytes{1, 2, 3}));
  const struct {
    const char* what;
    std::string folder;
  } cases[] = {
      {"missing", m_root / "missing"},
      {"missing parent", Join(m_root / "missing", "below")},
      {"a plain file", file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_out = c.folder;
    RecordingUi ui;
    const BatchResult result = Run(ui);
    ExpectAftermath(result, kConvertible);
    EXPECT_EQ(ui.report, BatchReport::kFailures);
    EXPECT_EQ(ReadFileBytes(file), (Bytes{1, 2, 3}));
  }
}

#ifndef _WIN32
TEST_F(FileSystemFaults, ReadOnlyOutputFolderFailsEveryInput) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root ignores permission bits; a plain file as output folder covers this";
  AddStandardInputs();
  ASSERT_EQ(chmod(m_out.c_str(), 0555), 0);
  const BatchResult result = Run();
  chmod(m_out.c_str(), 0755);
  ExpectAftermath(result, kConvertible);
}

TEST_F(FileSystemFaults, InputWithoutReadPermissionIsListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits; the fault seam covers this";
  AddStandardInputs();
  ASSERT_EQ(chmod(Join(m_in, "b.nwk").c_str(), 0), 0);
  const BatchResult result = Run();
  chmod(Join(m_in, "b.nwk").c_str(), 0644);
  ExpectAftermath(result, {"b.nwk"});
}
#endif

TEST_P(SerialOrParallel, UnusableTemporaryFolderFailsOnlyNwkArchives) {
  AddStandardInputs();
  const std::string file = m_root / "not-a-folder";
  ASSERT_TRUE(WriteFileBytes(file, Bytes{9}));
  for (const std::string& folder : {m_root / "no-such-folder", file}) {
    SCOPED_TRACE(folder);
    SetTemporaryFolder(folder);
    const BatchResult result = Run();
    ExpectAftermath(result, {"b.nwk"});
    // The archive's folder was made before the temporary file was needed, and stays empty.
    EXPECT_TRUE(fs::is_directory(m_out / fs::path("b")));
    EXPECT_TRUE(fs::is_empty(m_out / fs::path("b")));
    EXPECT_EQ(ReadFileBytes(file), Bytes{9});
    ClearOutputs();
  }
}

TEST_F(FileSystemFaults, InputsDeletedDuringTheBatch) {
  AddStandardInputs();
  // Deleted before their turn (c.ovk, d.nwa) or right before their own conversion (a.nwa).
  RecordingUi ui;
  ui.onUpdate = [this](const std::string& name) {
    if (name != "a.nwa") return;
    for (const char* n : {"a.nwa", "c.ovk", "d.nwa"}) fs::remove(Join(m_in, n));
  };
  const BatchResult result = Run(ui);
  ExpectAftermath(result, {"a.nwa", "c.ovk", "d.nwa"}, {"a.nwa", "c.ovk", "d.nwa"});
}

TEST_F(FileSystemFaults, ArchiveDeletedWhileItIsRead) {
  AddStandardInputs();
  // The reader holds the archive open: a POSIX system keeps its bytes until it is closed, and
  // Windows refuses to delete it. Either way every entry comes out.
  RecordingUi ui;
  ui.onUpdate = [this](const std::string& name) {
    if (name == "b.nwk") {
      std::error_code ec;
      fs::remove(Join(m_in, "b.nwk"), ec);
    }
  };
  const BatchResult result = Run(ui);
  ExpectAftermath(result, {}, {"b.nwk"});
}

#ifdef __linux__
// A small RAM disk, when this process may mount one (root on a machine that allows it).
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size) : m_path(path) {
    fs::create_directory(m_path);
    const std::string options = std::string("size=") + size;
    m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }

 private:
  std::string m_path;
  bool m_mounted = false;
};

TEST_F(FileSystemFaults, FullDiskFailsTheInputThatDoesNotFitAndTheRestGoesOn) {
  AddStandardInputs();
  SmallDisk disk(m_root / "disk", "256k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the fault seam covers full disks";
  m_out = m_root / "disk";
  // First in the list: a WAV file of about 1 MB that cannot fit. Its partial output is deleted,
  // so the inputs after it find room again.
  const PcmFormat stereo16{2, 16, 44100};
  const Bytes big = EncodeStream(MakeMusic(stereo16, 250000, 4), OptionsFor(stereo16, 2));
  ASSERT_TRUE(WriteFileBytes(Join(m_in, "big.nwa"), big));
  m_names.insert(m_names.begin(), "big.nwa");
  m_inputs["big.nwa"] = big;
  const BatchResult result = Run();
  ExpectAftermath(result, {"big.nwa"});
}

TEST_F(FileSystemFaults, FullDiskForTheTemporaryFileFailsItsArchive) {
  AddStandardInputs();
  SmallDisk disk(m_root / "disk", "256k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the fault seam covers full disks";
  m_tmp = m_root / "disk";
  SetTemporaryFolder(m_tmp);
  // An entry of 1 MB does not fit in the temporary folder; the archive's temporary file must be
  // gone afterwards all the same, and the next archive finds room again.
  const PcmFormat mono16{1, 16, 22050};
  const Bytes entry = EncodeStream(MakeRamp(mono16, 512 * 1024, 5), OptionsFor(mono16, -1));
  const Bytes archive =
      MakeArchiveBytes(12, {EncodeStream(MakeRamp(mono16, 100, 1), OptionsFor(mono16, 0)), entry});
  ASSERT_TRUE(WriteFileBytes(Join(m_in, "big.nwk"), archive));
  m_names.insert(m_names.begin(), "big.nwk");
  m_inputs["big.nwk"] = archive;
  const BatchResult result = Run();
  ExpectAftermath(result, {"big.nwk"});
  // The entry before the one that did not fit was converted.
  EXPECT_TRUE(FileExists(Join(Join(m_out, "big"), "big_000.wav")));
}
#endif

// A folder whose path is exactly `length` characters long, made of nested parts below `base`.
std::string FolderOfLength(const std::string& base, size_t length) {
  std::string path = base;
  fs::create_directories(path);
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;  // one for the separator
    const size_t part = room > 100 ? (room - 100 < 2 ? 50 : 100) : room;
    path += kPathSeparator;
    path += std::string(part, 'p');
    fs::create_directory(path);
  }
  return path;
}

TEST_P(SerialOrParallel, PathsAtAndPastTheLimit) {
  AddStandardInputs();
  const size_t limit = kMaxPath - 1;  // the longest path that fits: 259 characters
  const std::string deep = m_root / "deep";
  fs::create_directory(deep);
  ASSERT_LT(deep.size() + 20, limit);
  struct Case {
    const char* what;
    size_t outLength;  // length of the output folder
    std::set<std::string> failed;
  };
  // OUT/a.wav is 6 characters longer than OUT, OUT/b/b_000.wav 12.
  const Case cases[] = {
      {"a.wav at the limit", limit - 6, {"b.nwk", "c.ovk"}},
      {"a.wav one past", limit - 5, kConvertible},
      {"b_000.wav at the limit", limit - 12, {}},
      {"b_000.wav one past", limit - 11, {"b.nwk", "c.ovk"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_out = FolderOfLength(deep + kPathSeparator + std::to_string(n++), c.outLength);
    ASSERT_EQ(m_out.size(), c.outLength);
    ASSERT_TRUE(fs::is_directory(m_out));
    const BatchResult result = Run();
    ExpectAftermath(result, c.failed);
    // Nothing was written under a cut-down name: whatever exists is a complete, expected output.
    for (const auto& [path, bytes] : ReadTree(m_out)) {
      auto it = m_reference.find(path);
      EXPECT_TRUE(it != m_reference.end() && it->second == bytes) << "unexpected output " << path;
    }
  }
}

TEST_P(SerialOrParallel, InputPathPastTheLimitIsListed) {
  const size_t limit = kMaxPath - 1;
  const PcmFormat mono8{1, 8, 11025};
  const Bytes stream = EncodeStream(MakeMusic(mono8, 500, 6), OptionsFor(mono8, 1));
  const std::string fits(limit - m_in.size() - 1 - 4, 'f');
  const std::string tooLong(limit - m_in.size() - 4, 'g');
  AddInput(fits + ".nwa", stream);
  AddInput(tooLong + ".nwa", stream);
  m_out = m_root / "o";
  fs::create_directory(m_out);
  const BatchResult result = Run();
  ASSERT_EQ(result.failedItems, std::vector<size_t>{1});
  EXPECT_TRUE(FileExists(Join(m_out, fits + ".wav")));
  EXPECT_FALSE(FileExists(Join(m_out, tooLong + ".wav")));
  ExpectInputsUnchanged();
  ExpectNoTemporaryFiles();
}

TEST_P(SerialOrParallel, NamesWithSpacesAndNonAsciiCharacters) {
  // 8-bit names as the system's code page spells them: UTF-8 on POSIX systems; on Windows the
  // bytes of the ANSI code page (Latin-1 letters in 1252).
#ifdef _WIN32
  // In Shift-JIS (code page 932) "曲 01 ボーカル" and "ソース表" (whose characters end in the
  // byte of a backslash); elsewhere Latin-1 letters.
  const bool sjis = GetACP() == 932;
  const std::string japanese =
      sjis ? "\x8B\xC8 01 \x83\x7B\x81\x5B\x83\x4A\x83\x8B" : "caf\xE9 \xC0 la carte";
  const std::string accented = sjis ? "\x83\x5C\x81\x5B\x83\x58\x95\x5C"
                                    : "\xDCn\xEF"
                                      "c\xF6"
                                      "d\xE9";
#else
  const std::string japanese = "曲 01 ボーカル";
  const std::string accented = "Ünïcödé café";
#endif
  const PcmFormat stereo16{2, 16, 44100}, mono8{1, 8, 11025};
  const Bytes pcm1 = MakeMusic(stereo16, 1200, 7), pcm2 = MakeMusic(mono8, 900, 8);
  const Bytes ogg = {'O', 'g', 'g', 'S', 1, 2, 3};
  AddInput("my song.nwa", EncodeStream(pcm1, OptionsFor(stereo16, 3)));
  AddInput(japanese + ".nwk", MakeArchiveBytes(12, {EncodeStream(pcm2, OptionsFor(mono8, 4))}));
  AddInput(accented + ".OVK", MakeArchiveBytes(16, {ogg}));
  AddInput(japanese + " broken.nwa", Bytes(30, 0x55));
  AddInput(accented + ".NWA", EncodeStream(pcm2, OptionsFor(mono8, -1)));
  // What the same streams give under plain names.
  const std::string plain = m_root / "plain";
  fs::create_directory(plain);
  auto convertedPlainly = [&](const Bytes& stream) {
    const std::string in = Join(plain, "x.nwa"), out = Join(plain, "x.wav");
    EXPECT_TRUE(WriteFileBytes(in, stream));
    EXPECT_TRUE(ConvertNwaToWav(out.c_str(), in.c_str()));
    return ReadFileBytes(out);
  };
  const Bytes wav1 = convertedPlainly(EncodeStream(pcm1, OptionsFor(stereo16, 3)));
  const Bytes wav2 = convertedPlainly(EncodeStream(pcm2, OptionsFor(mono8, 4)));

  const BatchResult result = Run();
  EXPECT_EQ(result.failureList, japanese + " broken.nwa\n");
  EXPECT_EQ(ReadFileBytes(Join(m_out, "my song.wav")), wav1);
  EXPECT_EQ(ReadFileBytes(Join(Join(m_out, japanese), japanese + "_000.wav")), wav2);
  EXPECT_EQ(ReadFileBytes(Join(Join(m_out, accented), accented + "_000.ogg")), ogg);
  EXPECT_EQ(WavData(ReadFileBytes(Join(m_out, accented + ".wav"))), pcm2);
  EXPECT_FALSE(FileExists(Join(m_out, japanese + " broken.wav")));
  ExpectInputsUnchanged();
  ExpectNoTemporaryFiles();
}

#ifdef _WIN32
// Files another program holds open without sharing: each input whose file cannot be opened is
// listed, the rest of the batch goes on.
TEST_F(FileSystemFaults, FilesHeldByAnotherProgram) {
  AddStandardInputs();
  auto hold = [](const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  // An input held for writing, an OGG output and a WAV output held for reading.
  HANDLE input = hold(Join(m_in, "d.nwa"), GENERIC_WRITE);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CreateDirectoryA(Join(m_out, "c").c_str(), nullptr));
  HANDLE ogg = hold(Join(Join(m_out, "c"), "c_000.ogg"), GENERIC_READ);
  ASSERT_NE(ogg, INVALID_HANDLE_VALUE);
  const std::string wav = Join(m_out, "a.wav");
  ASSERT_TRUE(WriteFileBytes(wav, Bytes{7, 7}));
  HANDLE held = hold(wav, GENERIC_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const BatchResult result = Run();
  CloseHandle(input);
  CloseHandle(ogg);
  CloseHandle(held);
  const std::vector<std::string> failed = FailedNames(Request(), result);
  EXPECT_EQ(failed, (std::vector<std::string>{"a.nwa", "c.ovk", "d.nwa"}));
  EXPECT_EQ(ReadFileBytes(wav), (Bytes{7, 7}));  // neither replaced nor deleted while held
  EXPECT_EQ(ReadFileBytes(Join(Join(m_out, "b"), "b_000.wav")), m_reference["b/b_000.wav"]);
  EXPECT_EQ(ReadFileBytes(Join(Join(m_out, "b"), "b_001.wav")), m_reference["b/b_001.wav"]);
  ExpectInputsUnchanged();
  ExpectNoTemporaryFiles();
}

TEST_F(FileSystemFaults, ReadOnlyOutputFileFailsItsInput) {
  AddStandardInputs();
  const std::string wav = Join(m_out, "a.wav");
  ASSERT_TRUE(WriteFileBytes(wav, Bytes{7, 7}));
  ASSERT_TRUE(SetFileAttributesA(wav.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE probe = CreateFileA(wav.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesA(wav.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "read-only files are writable here (Wine run as root)";
  }
  const BatchResult result = Run();
  SetFileAttributesA(wav.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FailedNames(Request(), result), std::vector<std::string>{"a.nwa"});
  EXPECT_EQ(ReadFileBytes(wav), (Bytes{7, 7}));
  ExpectInputsUnchanged();
  ExpectNoTemporaryFiles();
}
#endif

#ifdef _WIN32
// Under a Japanese code page many double-byte characters end in 0x5C, the byte of a backslash.
// A folder whose name ends in one ("表", 0x95 0x5C) still needs a backslash before the file name.
TEST_F(FileSystemFaults, FoldersEndingInABackslashTrailByte) {
  if (GetACP() != 932)
    GTEST_SKIP() << "needs the Japanese code page 932 (Wine runs it under ja_JP)";
  const std::string hyo = "\x95\x5C", so = "\x83\x5C";
  m_in = m_root / ("in" + hyo);
  m_out = m_root / ("out" + so);
  ASSERT_TRUE(CreateDirectoryA(m_in.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(m_out.c_str(), nullptr));
  const PcmFormat mono8{1, 8, 11025};
  const Bytes pcm = MakeMusic(mono8, 700, 9);
  AddInput("a.nwa", EncodeStream(pcm, OptionsFor(mono8, -1)));
  AddInput("b.nwk", MakeArchiveBytes(12, {EncodeStream(pcm, OptionsFor(mono8, -1))}));
  const BatchResult result = Run();
  EXPECT_EQ(result.failureList, "");
  EXPECT_EQ(WavData(ReadFileBytes(m_out + "\\a.wav")), pcm);
  EXPECT_EQ(WavData(ReadFileBytes(m_out + "\\b\\b_000.wav")), pcm);
  EXPECT_EQ(GetFileAttributesA((m_root / ("out" + so + "a.wav")).c_str()), INVALID_FILE_ATTRIBUTES);
  ExpectNoTemporaryFiles();
}
#endif

}  // namespace
}  // namespace quenby::test
