// pack as a library: the streams it writes are the encoder's for the options given and decode to
// the encoder's reconstruction, in an archive too, whatever their size; a folder that does not
// describe an archive, an output that would replace an input, a WAV too large for a stream and a
// disk that fills up fail with their kind of reason and leave nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "archive/sound_archive.h"
#include "nwa/byte_buffer.h"
#include "nwa/nwa_header.h"
#include "pack/pack.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/path.h"
#include "platform/temp_file_registry.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/disk_full.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

// Keeps what a pack run reports so that a test can check it afterwards. Nothing clears the vectors
// between runs: a test that packs twice with one object assigns a fresh RecordingUi{} first, or
// the second run's checks would see the first run's entries too.
class RecordingUi : public PackUi {
 public:
  void UpdateProgress(const ProgressEvent&) override { ++progress; }
  void Written(const std::string& path) override { written.push_back(path); }
  // Only failed inputs are kept, any other outcome is dropped. A size of 1 therefore means that
  // exactly one input was reported as failed.
  void OnInputDone(size_t, InputOutcome outcome, const Failure& why) override {
    if (outcome == InputOutcome::kFailed) failures.push_back(why);
  }
  // A run is never cancelled from here, so a failure that a test sees has another cause.
  bool IsCancelled() const override { return false; }

  int progress = 0;
  std::vector<std::string> written;
  std::vector<Failure> failures;
};

// Names only, one level deep. Subfolders are listed like files, which lets a test compare a whole
// temporary folder with {"VOICE"} and so notice any file left beside it.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // The order of a directory_iterator is unspecified; without the sort, comparing with a literal
  // list would depend on the file system.
  std::sort(names.begin(), names.end());
  return names;
}

// Joins with the platform's separator because `written` and Failure::path are compared as text
// with the result.
std::string In(const std::string& folder, const std::string& name) {
  return folder + std::string(1, kPathSeparator) + name;
}

TEST(PackLibrary, WritesTheEncodersStreamForTheOptionsAndItDecodesToTheReconstruction) {
  struct Case {
    PcmFormat format;
    int32_t level;
    bool runLength;
    uint32_t blockFrames;
    // Against the WAV's samples; infinity: exact. 8-bit samples get the shifts of 16-bit ones, so
    // their steps are coarse.
    double minSnrDb;
  };
  const double exact = std::numeric_limits<double>::infinity();
  // The exact cases are those of level -1, the stored streams; from level 0 on the samples only
  // come close. Most block lengths do not divide the 5000 frames: at 777 there are six full blocks
  // (4662 frames) and a last one of 338, at 8192 a single short one.
  const std::vector<Case> cases = {
      {{2, 16, 44100}, -1, true, 8192, exact}, {{1, 8, 11025}, -1, false, 100, exact},
      {{2, 16, 44100}, 0, true, 8192, 30},     {{2, 16, 22050}, 1, false, 1000, 25},
      {{1, 16, 48000}, 2, true, 777, 20},      {{2, 16, 32000}, 3, true, 4096, 12},
      {{1, 16, 44100}, 4, false, 8192, 30},    {{2, 16, 44100}, 5, true, 1, 30},
      {{2, 8, 22050}, 2, true, 8192, 3},       {{1, 8, 8000}, 5, false, 333, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.format.channels) +
                 " ch, " + std::to_string(c.format.bitsPerSample) + " bit, blocks of " +
                 std::to_string(c.blockFrames));
    TempDir tmp;
    const Bytes pcm = MakeMusic(c.format, 5000, 7);
    ASSERT_TRUE(WriteFileBytes(tmp / "in.wav", WavOf(c.format, pcm)));
    PackSettings settings;
    settings.format.level = c.level;
    settings.format.runLength = c.runLength;
    settings.format.blockFrames = c.blockFrames;
    RecordingUi ui;
    // The first run has no output folder and must fail rather than create it; create_directory
    // below would return false if the run had made one.
    const PackResult result = PackWavFiles({tmp / "in.wav"}, tmp / "out", settings, ui);
    // The output folder is the caller's to make.
    ASSERT_EQ(result.failed, 1u);
    ASSERT_TRUE(fs::create_directory(tmp / "out"));
    // Starts the record again, so that `written` below holds the second run's path alone.
    ui = RecordingUi{};
    ASSERT_EQ(PackWavFiles({tmp / "in.wav"}, tmp / "out", settings, ui).failed, 0u);
    EXPECT_EQ(ui.written, std::vector<std::string>{In(tmp / "out", "in.nwa")});
    EXPECT_EQ(FilesIn(tmp / "out"), std::vector<std::string>{"in.nwa"});

    const Bytes stream = ReadFileBytes(In(tmp / "out", "in.nwa"));
    // PackSettings counts a block in frames, the encoder's options in samples over all channels:
    // 1000 stereo frames are 2000 samples here. The same product is expected in the header below.
    NwaEncodeOptions options = OptionsFor(c.format, c.level, c.runLength,
                                          static_cast<int32_t>(c.blockFrames) * c.format.channels);
    EXPECT_EQ(stream, EncodeStream(pcm, options));
    // ParseNwaHeader gets a bare pointer and no size, so the 44 bytes must be known to be there
    // before it reads them.
    ASSERT_GE(stream.size(), 44u);
    const NwaHeader h = ParseNwaHeader(stream.data());
    EXPECT_EQ(h.compressionLevel, c.level);
    // Run length and block size are compared for compressed levels only; for a stored stream just
    // the level is checked.
    if (c.level >= 0) {
      EXPECT_EQ(h.useRunLength != 0, c.runLength);
      EXPECT_EQ(h.blockSamples, static_cast<int32_t>(c.blockFrames) * c.format.channels);
    }

    const Bytes decoded = DecodedPcm(stream);
    ASSERT_EQ(decoded.size(), pcm.size());
    Bytes modelledStream, modelled;
    // Encodes a second time to get the encoder's own reconstruction. Only that is compared below;
    // the stream itself has already been matched byte for byte.
    EncoderReconstruction(pcm, options, modelledStream, modelled);
    EXPECT_EQ(decoded, modelled) << "the decoder does not reconstruct what the encoder modelled";
    // Infinity equals itself, so this picks the exact cases, where a signal-to-noise bound would
    // say less than comparing the bytes.
    if (c.minSnrDb == exact) {
      EXPECT_EQ(decoded, pcm);
    } else {
      EXPECT_GE(SnrDb(pcm, decoded, c.format.bitsPerSample), c.minSnrDb);
    }
  }
}

// A folder VOICE of entries 0..n-1 as `convert` would make it.
void MakeVoiceFolder(const std::string& folder, int entries) {
  // The ASSERT macros return from this helper only; the calling test goes on with whatever was
  // made by then.
  ASSERT_TRUE(fs::create_directories(folder));
  // Each entry has 300 mono 16-bit frames, so 600 bytes of samples and a file of 644. The seed is
  // i + 1, and tests that need the same samples again pass seed 1 for entry 0 and seed 2 for entry
  // 1.
  for (int i = 0; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "VOICE_%03d.wav", i);
    const PcmFormat f{1, 16, 22050};
    ASSERT_TRUE(WriteFileBytes(folder + std::string(1, kPathSeparator) + name,
                               WavOf(f, MakeMusic(f, 300, static_cast<uint32_t>(i + 1)))));
  }
}

TEST(PackLibrary, AFolderThatDoesNotDescribeAnArchiveFailsAndWritesNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the folder
    // of its own case and changes it in place.
    void (*damage)(const std::string& folder);
    FailureKind kind;
  };
  const std::vector<Case> cases = {
      {"a gap", [](const std::string& f) { fs::remove(In(f, "VOICE_001.wav")); },
       FailureKind::kIndex},
      {"not from 000", [](const std::string& f) { fs::remove(In(f, "VOICE_000.wav")); },
       FailureKind::kIndex},
      {"a name that does not fit",
       [](const std::string& f) { fs::copy_file(In(f, "VOICE_000.wav"), In(f, "VOICE_0003.wav")); },
       FailureKind::kIndex},
      {"a copy beside its entry",
       [](const std::string& f) {
         // The copy has the same number as its entry but a name with something behind it. It must
         // make the folder fail, not be passed over in silence.
         fs::copy_file(In(f, "VOICE_000.wav"), In(f, "VOICE_000 (2).wav"));
       },
       FailureKind::kIndex},
#ifndef _WIN32  // names that differ in case only are one name on Windows
      {"one number twice",
       [](const std::string& f) { fs::copy_file(In(f, "VOICE_001.wav"), In(f, "voice_001.wav")); },
       FailureKind::kIndex},
#endif
      {"no entries at all",
       [](const std::string& f) {
         // Takes away all three entries that the loop below creates; the two numbers have to
         // change together.
         for (int i = 0; i < 3; ++i) fs::remove(In(f, "VOICE_00" + std::to_string(i) + ".wav"));
         // Leaves a file that is no entry, so the case covers a folder that has files but nothing
         // to pack.
         WriteFileBytes(In(f, "notes.txt"), {'x'});
       },
       FailureKind::kIndex},
      {"a 24-bit entry",
       [](const std::string& f) {
         // 30 bytes are ten whole frames of three bytes, so the chunk is well formed and the
         // sample width is the only reason to refuse it.
         WriteFileBytes(In(f, "VOICE_002.wav"),
                        RiffWave({{"fmt ", FmtBody(1, 24, 44100)}, {"data", Bytes(30, 0)}}));
       },
       FailureKind::kUnsupported},
      {"an entry cut short",
       [](const std::string& f) {
         // The header stays as it was and still announces 600 bytes of samples, while only 590 are
         // left in the file.
         Bytes wav = ReadFileBytes(In(f, "VOICE_001.wav"));
         wav.resize(wav.size() - 10);
         WriteFileBytes(In(f, "VOICE_001.wav"), wav);
       },
       FailureKind::kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string folder = tmp / "VOICE";
    MakeVoiceFolder(folder, 3);
    c.damage(folder);
    // Taken after the damage, so the comparison at the end shows what packing did to the folder
    // and not what the case did.
    const std::vector<std::string> before = FilesIn(folder);
    RecordingUi ui;
    const PackResult result = PackFolder(folder, tmp / "OUT.nwk", ArchiveKind::kNwk, {}, ui);
    // A folder counts as one input: one failure is expected even where other entries could have
    // been packed.
    EXPECT_EQ(result.failed, 1u);
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].kind, c.kind) << ui.failures[0].Describe();
    EXPECT_EQ(FilesIn(tmp.path()), std::vector<std::string>{"VOICE"});  // no archive, no leftover
    EXPECT_EQ(FilesIn(folder), before);
  }
}

TEST(PackLibrary, AnOvkFolderTakesIntactOggStreamsOnly) {
  TempDir tmp;
  const std::string folder = tmp / "SE";
  ASSERT_TRUE(fs::create_directory(folder));
  // Header type 2 marks the first page of a logical Ogg stream.
  const Bytes ogg = OggPage(2, 0, 1, 0, Bytes(40, 'v'));
  ASSERT_TRUE(WriteFileBytes(In(folder, "SE_000.ogg"), ogg));
  // Changes the lowest bit of the last body byte, 'v' (0x76) to 'w' (0x77), while the page keeps
  // the CRC computed for the old byte. The page is otherwise the same as the intact one, so the
  // checksum alone tells them apart.
  Bytes bad = ogg;
  bad.back() ^= 1;
  ASSERT_TRUE(WriteFileBytes(In(folder, "SE_001.ogg"), bad));
  RecordingUi ui;
  // SE_000.ogg is intact, yet no archive may appear: one bad entry fails the whole folder.
  EXPECT_EQ(PackFolder(folder, tmp / "SE.ovk", ArchiveKind::kOvk, {}, ui).failed, 1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kHeader);
  EXPECT_EQ(FilesIn(tmp.path()), std::vector<std::string>{"SE"});

  // A folder of WAV files has no entries of an OVK archive.
  fs::remove(In(folder, "SE_000.ogg"));
  // Both Ogg files have to go, or the damaged one would fail the next run with kHeader before the
  // lack of entries could show.
  fs::remove(In(folder, "SE_001.ogg"));
  ASSERT_TRUE(WriteFileBytes(In(folder, "SE_000.wav"), WavOf({1, 16, 8000}, Bytes(4, 0))));
  ui = RecordingUi{};
  EXPECT_EQ(PackFolder(folder, tmp / "SE.ovk", ArchiveKind::kOvk, {}, ui).failed, 1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kIndex);
}

TEST(PackLibrary, NeverWritesOverAnInputOrTheOriginal) {
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  MakeVoiceFolder(folder, 2);
  const Bytes entry0 = ReadFileBytes(In(folder, "VOICE_000.wav"));
  struct Case {
    const char* name;
    std::string output;
    std::string like;
  };
  const PcmFormat f{1, 16, 22050};
  // Matches the folder in entry count and format, so that `like` gives no other reason to fail and
  // the conflict is what gets reported.
  const Bytes original =
      BuildArchive(kNwkRecord, {EncodeStream(MakeMusic(f, 300, 1), OptionsFor(f, 2)),
                                EncodeStream(MakeMusic(f, 300, 2), OptionsFor(f, 2))});
  ASSERT_TRUE(WriteFileBytes(tmp / "ORIG.nwk", original));
  std::error_code ec;
  // With the error_code overload a file system without hard links does not throw; the case that
  // needs the link is then left out. The link is the same file under a different name, which
  // comparing paths as text would not notice.
  fs::create_hard_link(tmp / "ORIG.nwk", tmp / "LINK.nwk", ec);
  std::vector<Case> cases = {
      {"an entry by name", In(folder, "VOICE_000.wav"), ""},
      {"the original by name", tmp / "ORIG.nwk", tmp / "ORIG.nwk"},
  };
  if (!ec) cases.push_back({"the original by another link", tmp / "LINK.nwk", tmp / "ORIG.nwk"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackSettings settings;
    settings.like = c.like;
    RecordingUi ui;
    EXPECT_EQ(PackFolder(folder, c.output, ArchiveKind::kNwk, settings, ui).failed, 1u);
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].kind, FailureKind::kConflict) << ui.failures[0].Describe();
    // Both files are read back in every case, since a refused run must leave the entry and the
    // original as they were, whichever of them was the output.
    EXPECT_EQ(ReadFileBytes(In(folder, "VOICE_000.wav")), entry0);
    EXPECT_EQ(ReadFileBytes(tmp / "ORIG.nwk"), original);
  }

  // A WAV file packed beside itself with --like its own NWA file: the output is the original.
  ASSERT_TRUE(WriteFileBytes(In(folder, "VOICE_000.nwa"),
                             EncodeStream(MakeMusic(f, 300, 1), OptionsFor(f, 2))));
  const Bytes before = ReadFileBytes(In(folder, "VOICE_000.nwa"));
  PackSettings settings;
  settings.like = In(folder, "VOICE_000.nwa");
  RecordingUi ui;
  // The output takes its name from the input, VOICE_000.wav giving VOICE_000.nwa, and that is the
  // very file `like` points to.
  EXPECT_EQ(PackWavFiles({In(folder, "VOICE_000.wav")}, "", settings, ui).failed, 1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kConflict);
  EXPECT_EQ(ReadFileBytes(In(folder, "VOICE_000.nwa")), before);

  // Two inputs that would share one output: the second fails, the first is written.
  ASSERT_TRUE(fs::create_directory(tmp / "other"));
  // Same file name in a different folder: both inputs map to VOICE_001.nwa in `out`, although
  // neither input path equals the other.
  ASSERT_TRUE(WriteFileBytes(In(tmp / "other", "VOICE_001.wav"), entry0));
  ASSERT_TRUE(fs::create_directory(tmp / "out"));
  ui = RecordingUi{};
  EXPECT_EQ(PackWavFiles({In(folder, "VOICE_001.wav"), In(tmp / "other", "VOICE_001.wav")},
                         tmp / "out", {}, ui)
                .failed,
            1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kConflict);
  EXPECT_EQ(FilesIn(tmp / "out"), std::vector<std::string>{"VOICE_001.nwa"});
}

TEST(PackLibrary, LikeRefusesAWavOfAnotherFormatThanItsEntry) {
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  MakeVoiceFolder(folder, 2);  // 22050 Hz mono
  const PcmFormat stereo{2, 16, 22050};
  ASSERT_TRUE(
      WriteFileBytes(tmp / "ORIG.nwk",
                     BuildArchive(kNwkRecord,
                                  {EncodeStream(MakeMusic(stereo, 300), OptionsFor(stereo, 2)),
                                   EncodeStream(MakeMusic(stereo, 300), OptionsFor(stereo, 2))})));
  PackSettings settings;
  // The original differs from the folder's files in the channel count alone; the rate and the
  // sample width agree.
  settings.like = tmp / "ORIG.nwk";
  RecordingUi ui;
  EXPECT_EQ(PackFolder(folder, tmp / "NEW.nwk", ArchiveKind::kNwk, settings, ui).failed, 1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kUnsupported);
  EXPECT_FALSE(FileExists(tmp / "NEW.nwk"));

  // An entry number the original does not have.
  ASSERT_TRUE(WriteFileBytes(tmp / "ONE.nwk",
                             BuildArchive(kNwkRecord, {EncodeStream(MakeMusic(stereo, 300),
                                                                    OptionsFor(stereo, 2))})));
  // The single entry here is stereo as well, so entry 000 would not match in format either. kIndex
  // is expected nevertheless: the missing number 001 is what must be reported.
  settings.like = tmp / "ONE.nwk";
  ui = RecordingUi{};
  EXPECT_EQ(PackFolder(folder, tmp / "NEW.nwk", ArchiveKind::kNwk, settings, ui).failed, 1u);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0].kind, FailureKind::kIndex);
  EXPECT_FALSE(FileExists(tmp / "NEW.nwk"));
}

// The entries of the NWK archive at `path`, as our reader hands them out.
std::vector<Bytes> NwkEntries(const std::string& path) {
  // An archive that does not open gives an empty list, which the callers notice when they compare
  // the entries or their count.
  NwkArchive archive;
  std::vector<Bytes> entries;
  if (!archive.Open(path.c_str())) return entries;
  // One buffer serves all reads, so each entry is copied out before the next one is read into it.
  ByteBuffer entry;
  while (archive.ReadNext(entry)) entries.emplace_back(entry.Data(), entry.Data() + entry.Size());
  // ReadNext returns false at the end as well as on an error; only LastFailure tells a complete
  // list from one cut short.
  EXPECT_TRUE(archive.LastFailure().ok()) << archive.LastFailure().Describe();
  return entries;
}

TEST(PackLibrary, ArchiveEntriesOfAnySizeAreTheEncodersStreams) {
  // Entries that wait for their turn in memory, and one whose stream is too long for that.
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  ASSERT_TRUE(fs::create_directory(folder));
  const PcmFormat f{2, 16, 44100};
  // The second entry is 600000 bytes of PCM, the long one; small ones stand before and after it,
  // so order is tested across the two ways of waiting. The others include a single frame and an
  // entry with no frames at all.
  const std::vector<int32_t> frames = {300, 150000, 1, 8193, 0};
  std::vector<Bytes> pcm;
  // The name is built with two fixed zeros, which gives three digits only while there are at most
  // ten entries.
  for (size_t i = 0; i < frames.size(); ++i) {
    pcm.push_back(MakeMusic(f, frames[i], static_cast<uint32_t>(i + 3)));
    ASSERT_TRUE(
        WriteFileBytes(In(folder, "VOICE_00" + std::to_string(i) + ".wav"), WavOf(f, pcm[i])));
  }
  // The entries and their order must not depend on how many workers encode them, so both runs are
  // held to the same expected streams.
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    PackSettings settings;
    settings.format.level = 5;
    settings.workers = workers;
    RecordingUi ui;
    // Both runs share one temporary folder, so each gets an archive name of its own.
    const std::string archive = tmp / ("OUT" + std::to_string(workers) + ".nwk");
    ASSERT_EQ(PackFolder(folder, archive, ArchiveKind::kNwk, settings, ui).failed, 0u);
    const std::vector<Bytes> entries = NwkEntries(archive);
    // Has to stop the test on a mismatch, because the loop below indexes `entries` by the
    // positions of `pcm`.
    ASSERT_EQ(entries.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
      EXPECT_EQ(entries[i], EncodeStream(pcm[i], OptionsFor(f, 5))) << "entry " << i;
    }
    // Guards the test itself: if the long stream came out at 262144 bytes or less, the comparisons
    // above would still pass without covering the case they are meant for.
    EXPECT_GT(entries[1].size(), size_t{256} << 10) << "no entry was long enough to leave memory";
  }
  // Checked after both runs, when no temporary file may still be registered.
  EXPECT_EQ(RegisteredTempFileCount(), 0);
}

TEST(PackLibrary, AnOffsetTableLargerThanWhatWaitsInMemoryIsWrittenOverInPlace) {
  // Blocks of one frame: 70001 of them, a table of 280 KB, past the file's write buffer and past
  // what an archive entry keeps in memory, written over its zeros piece by piece.
  const PcmFormat f{1, 8, 8000};
  // One mono 8-bit frame is one byte and one block, and a table entry takes four bytes: 70001 * 4
  // = 280004 bytes of offsets, more than 262144.
  const Bytes pcm = MakeMusic(f, 70001, 4);
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_TRUE(WriteFileBytes(In(folder, "VOICE_000.wav"), WavOf(f, pcm)));
  ASSERT_TRUE(fs::create_directory(tmp / "out"));
  PackSettings settings;
  // Not -1: a stored stream has its samples directly behind the header and so no table to write
  // over.
  settings.format.level = 0;
  settings.format.blockFrames = 1;
  RecordingUi files, archive;
  ASSERT_EQ(PackWavFiles({In(folder, "VOICE_000.wav")}, tmp / "out", settings, files).failed, 0u);
  ASSERT_EQ(PackFolder(folder, tmp / "OUT.nwk", ArchiveKind::kNwk, settings, archive).failed, 0u);
  // The last argument is the block length in samples; with one channel, one sample is the one
  // frame set above.
  const Bytes expected = EncodeStream(pcm, OptionsFor(f, 0, true, 1));
  EXPECT_EQ(ReadFileBytes(In(tmp / "out", "VOICE_000.nwa")), expected);
  EXPECT_EQ(NwkEntries(tmp / "OUT.nwk"), std::vector<Bytes>{expected});
}

// Counts the bytes that files are asked for.
class CountingReads : public FileFaults {
 public:
  // Returning false lets the read go ahead. The count is of bytes asked for, not bytes delivered,
  // so it can only overstate what was read.
  bool FailRead(size_t n) override {
    bytes += n;
    return false;
  }
  size_t bytes = 0;
};

// A WAV file whose data chunk holds `dataSize` bytes, the file that long but sparse: only the
// header and the last byte are written. (Not std::filesystem::resize_file: MinGW's takes 32 bits.)
void WriteSparseWav(const std::string& path, const PcmFormat& f, uint32_t dataSize) {
  // The body is empty and the size field is set by hand, so the header announces `dataSize` bytes
  // without the memory for them being needed.
  const Bytes header = RiffWave(
      {{"fmt ", FmtBody(f.channels, f.bitsPerSample, f.sampleRate)}, {"data", {}, dataSize}});
  // Added in 64 bits: with a data size of 0xFFFFFFFF, a 32-bit sum would wrap around to a few
  // dozen bytes.
  const uint64_t size = header.size() + uint64_t{dataSize};
  File file;
  const uint8_t last = 0;
  ASSERT_TRUE(file.Open(path.c_str(), FileMode::kCreateExclusive));
  ASSERT_TRUE(file.Write(header.data(), header.size()));
  // Writing one byte at the last position gives the file its full length; the gap before it reads
  // as zeros.
  ASSERT_TRUE(file.Seek(size - 1));
  ASSERT_TRUE(file.Write(&last, 1));
  ASSERT_TRUE(file.Close());
  ASSERT_EQ(fs::file_size(path), size);
}

TEST(PackLibrary, AWavTooLargeForAStreamIsRefusedFromItsHeaderAlone) {
  struct Case {
    const char* name;
    PcmFormat format;
    int32_t level;
    uint32_t dataSize;
  };
  // A stored stream holds its samples behind the 44-byte header within a signed 32-bit size.
  const uint32_t storedLimit = std::numeric_limits<int32_t>::max() - 44;
  // In the first case 2147483604 bytes are 536870901 whole stereo frames, and with the header the
  // stream would be 2147483648 bytes, one more than a signed 32-bit size holds. 3u << 30 still
  // fits in 32 unsigned bits, as it must for a WAV size field.
  const std::vector<Case> cases = {
      {"stored, one frame beyond the stream's size", {2, 16, 44100}, -1, storedLimit + 1},
      {"compressed, 3 GiB", {1, 16, 22050}, 2, 3u << 30},
      {"compressed 8-bit, 4 GiB less a byte", {1, 8, 8000}, 5, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string folder = tmp / "VOICE";
    MakeVoiceFolder(folder, 3);
    WriteSparseWav(In(folder, "VOICE_001.wav"), c.format, c.dataSize);
    ASSERT_TRUE(fs::create_directory(tmp / "out"));
    PackSettings settings;
    settings.format.level = c.level;
    CountingReads reads;
    RecordingUi files, archive;
    {
      // Installed around the two runs only, so that reads made while setting up do not count. The
      // total covers both runs together.
      ScopedFileFaults installed(reads);
      EXPECT_EQ(PackWavFiles({In(folder, "VOICE_001.wav")}, tmp / "out", settings, files).failed,
                1u);
      EXPECT_EQ(PackFolder(folder, tmp / "OUT.nwk", ArchiveKind::kNwk, settings, archive).failed,
                1u);
    }
    for (const RecordingUi* ui : {&files, &archive}) {
      ASSERT_EQ(ui->failures.size(), 1u);
      EXPECT_EQ(ui->failures[0].kind, FailureKind::kTooLarge) << ui->failures[0].Describe();
      // For the folder too, the failure must name the entry that is too large and not the folder
      // or the archive.
      EXPECT_EQ(ui->failures[0].path, In(folder, "VOICE_001.wav"));
    }
    // The headers and the small entry before it, not the samples.
    EXPECT_LT(reads.bytes, size_t{64} << 10);
    EXPECT_TRUE(FilesIn(tmp / "out").empty());
    EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"VOICE", "out"}));
  }
}

TEST(PackLibrary, ADiskThatFillsUpPartWayThroughAStreamLeavesNothingBehind) {
  const PcmFormat f{2, 16, 44100};
  const Bytes big = MakeMusic(f, 75000, 2);  // 300000 bytes, past what waits in memory
  struct Case {
    const char* name;
    size_t room;
    bool archive;
    FailureKind kind;
  };
  // The big stream is 300044 bytes and is written up to three times: temporary file, spill file,
  // archive. 100000 bytes end inside the first copy. 400000 leave 99956 after it, too few for the
  // spill file. 700000 hold two copies (600088) and end in the archive. Changing the length of
  // `big` moves these limits.
  const std::vector<Case> cases = {
      {"a WAV file's stream", 100000, false, FailureKind::kOutputWrite},
      {"an entry's own temporary file", 100000, true, FailureKind::kTemporaryFile},
      {"the archive's spill file", 400000, true, FailureKind::kTemporaryFile},
      {"the archive", 700000, true, FailureKind::kOutputWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string folder = tmp / "VOICE";
    MakeVoiceFolder(folder, 3);
    ASSERT_TRUE(WriteFileBytes(In(folder, "VOICE_001.wav"), WavOf(f, big)));
    ASSERT_TRUE(fs::create_directory(tmp / "out"));
    PackSettings settings;
    // Stored, so the stream's size follows from the PCM alone and the room in each case ends in
    // the intended file, however well the samples would compress.
    settings.format.level = -1;
    RecordingUi ui;
    // A new one for each case, as the room is used up by the writes. The input files are written
    // before it is installed and take nothing from it.
    DiskFull disk(c.room);
    {
      // The block ends before the checks, so they run with the faults no longer installed.
      ScopedFileFaults installed(disk);
      if (c.archive) {
        EXPECT_EQ(PackFolder(folder, tmp / "OUT.nwk", ArchiveKind::kNwk, settings, ui).failed, 1u);
      } else {
        EXPECT_EQ(PackWavFiles({In(folder, "VOICE_001.wav")}, tmp / "out", settings, ui).failed,
                  1u);
      }
    }
    ASSERT_EQ(ui.failures.size(), 1u);
    EXPECT_EQ(ui.failures[0].kind, c.kind) << ui.failures[0].Describe();
    EXPECT_TRUE(FilesIn(tmp / "out").empty());
    EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"VOICE", "out"}));
    // The listings above cover only this test's folder; the count also shows a temporary file that
    // is still registered, wherever it lies.
    EXPECT_EQ(RegisteredTempFileCount(), 0);
  }
}

}  // namespace
}  // namespace quenby::test
