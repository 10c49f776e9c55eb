// The real quenby binary packing real files: WAV files sox writes, folders that `convert` made of
// archives, Ogg files oggenc writes. What it writes is read back by `convert`, by sox and by
// ogginfo, as a modder would check it.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/nwa_header.h"
#include "nwa/signal_quality.h"
#include "pack/wav_reader.h"
#include "tests/cli/process.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

// Runs the built command line program as a child process on files made in a temporary folder, and
// judges it by exit code, by what it prints and by the files it leaves. Most tests follow one
// path: write WAV or Ogg inputs, run pack, take the archive apart with Parse, run convert on the
// result and compare both with the encoder and decoder called directly in the test. The helpers
// here start the tools, list folders, and cut files into samples, entries and index records. Tests
// share no state, since each has its own temporary folder.
ProcessResult Quenby(std::vector<std::string> args, const std::string& cwd = {}) {
  args.insert(args.begin(), QUENBY_CLI_PATH);
  ProcessOptions options;
  options.cwd = cwd;
  return RunProcess(args, options);
}

// Goes through sh because command is a shell builtin, not a program that could be started by
// itself. Exit code 0 means the tool was found.
bool HaveTool(const std::string& name) {
  return RunProcess({"sh", "-c", "command -v " + name + " >/dev/null"}).exitCode == 0;
}

// A folder that does not exist gives an empty list, because the iterator gets an error code
// instead of throwing; tests use this to show that nothing was written. The names are sorted since
// directory order is unspecified, and callers compare whole lists.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The samples of a WAV file, found as pack's reader finds them.
Bytes PcmOf(const std::string& wavPath) {
  const Bytes file = ReadFileBytes(wavPath);
  WavLayout layout;
  // The value returned by ParseWav converts to true on failure. ASSERT macros need a function
  // returning void, so this one records the failure and returns no samples.
  if (Failure why = ParseWav(file.data(), file.size(), layout)) {
    ADD_FAILURE() << wavPath << ": " << why.Describe();
    return {};
  }
  // Cuts out the data chunk alone, so that other chunks, such as the LIST chunk sox writes, do not
  // take part in comparisons.
  return Bytes(file.begin() + static_cast<long>(layout.dataOffset),
               file.begin() + static_cast<long>(layout.dataOffset + layout.dataSize));
}

// Entries of an archive as our readers hand them out, and its records' raw bytes.
struct Archive {
  std::vector<Bytes> entries;
  // Whole index records: size at byte 0, offset at byte 4, the entry's number at byte 8 and, in
  // OVK, the sample count at byte 12. records[i] belongs to entries[i].
  std::vector<Bytes> records;
};

// Walks the entries by adding up their sizes instead of following the stored offsets, and expects
// each offset to equal the running position. For an NWK archive of four entries the first must lie
// at 4 + 4 * 12 = 52. Gaps, overlaps and trailing bytes all show up as failures this way.
Archive Parse(const Bytes& file, uint32_t recordSize) {
  Archive a;
  const uint32_t count = U32At(file, 0);
  size_t at = 4 + size_t{count} * recordSize;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = 4 + size_t{i} * recordSize;
    a.records.emplace_back(file.begin() + static_cast<long>(record),
                           file.begin() + static_cast<long>(record + recordSize));
    const uint32_t size = U32At(file, record);
    EXPECT_EQ(U32At(file, record + 4), at) << "entry " << i << ": its offset is not its position";
    // Stops before slicing beyond the buffer. The record is already stored by then, so entries
    // ends up shorter than records, which the callers' checks of entries.size() notice.
    if (at + size > file.size()) {
      ADD_FAILURE() << "entry " << i << " runs past the end";
      break;
    }
    a.entries.emplace_back(file.begin() + static_cast<long>(at),
                           file.begin() + static_cast<long>(at + size));
    at += size;
  }
  EXPECT_EQ(at, file.size()) << "bytes behind the last entry";
  return a;
}

// Builds the names convert gives and pack expects: at least three digits, so 7 becomes _007 and
// 1000 becomes _1000.
std::string Numbered(const std::string& stem, size_t i, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%03zu%s", stem.c_str(), i, extension);
  return name;
}

// A failed ASSERT in here ends this helper only; the calling test is marked as failed but runs on.
void Sox(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sox"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = RunProcess(argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Five inputs go into one run, and the three that an NWA stream cannot hold (24-bit, floating
// point, three channels) must not keep the other two from being packed. Each stream is then
// checked three ways: against the encoder called directly, against the decoder, and for lossy
// levels by its signal-to-noise ratio.
TEST(PackCommand, SoxWavFilesBecomeNwaFilesThatConvertBackToWhatTheEncoderModelled) {
  TempDir tmp;
  // sox writes a LIST chunk for the comment, and WAVE_FORMAT_EXTENSIBLE for more than two
  // channels or more than 16 bits.
  Sox({"-n", "-r", "44100", "-b", "16", "-c", "2", "--comment", "a voice line", tmp / "stereo.wav",
       "synth", "0.3", "pluck", "220", "sine", "330"});
  Sox({"-n", "-r", "11025", "-b", "8", "-c", "1", tmp / "mono8.wav", "synth", "0.3", "sine",
       "440"});
  Sox({"-n", "-r", "48000", "-b", "24", "-c", "2", tmp / "deep.wav", "synth", "0.1", "sine",
       "440"});
  Sox({"-n", "-r", "44100", "-e", "floating-point", "-b", "32", "-c", "1", tmp / "float.wav",
       "synth", "0.1", "sine", "440"});
  Sox({"-n", "-r", "44100", "-b", "16", "-c", "3", tmp / "three.wav", "synth", "0.1", "sine",
       "440"});

  for (int level : {-1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    // Adding 1 keeps a minus sign out of the folder name: level -1 writes to out0 and level 2 to
    // out3.
    const std::string out = tmp / ("out" + std::to_string(level + 1));
    ProcessResult r =
        Quenby({"pack", "-l", std::to_string(level), "-o", out, tmp / "stereo.wav",
                tmp / "deep.wav", tmp / "mono8.wav", tmp / "float.wav", tmp / "three.wav"});
    // A single failed input is enough for exit code 1, even though two files were written.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // One line for each input that fails, naming it.
    for (const char* failed : {"deep.wav", "float.wav", "three.wav"}) {
      EXPECT_NE(r.err.find(std::string(failed) + ": "), std::string::npos) << r.err;
    }
    EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"mono8.nwa", "stereo.nwa"}));

    r = Quenby({"-q", "-o", out + "/wav", out + "/stereo.nwa", out + "/mono8.nwa"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* stem : {"stereo", "mono8"}) {
      SCOPED_TRACE(stem);
      const std::string original = tmp / (std::string(stem) + ".wav");
      const std::string converted = out + "/wav/" + stem + ".wav";
      EXPECT_EQ(Soxi("-c", converted), Soxi("-c", original));
      EXPECT_EQ(Soxi("-r", converted), Soxi("-r", original));
      EXPECT_EQ(Soxi("-b", converted), Soxi("-b", original));
      EXPECT_EQ(Soxi("-s", converted), Soxi("-s", original));
      const Bytes stream = ReadFileBytes(out + "/" + stem + ".nwa");
      const Bytes pcm = PcmOf(original);
      // Convert has to give the same samples as the decoder called here. Together with the checks
      // below this ties three things to each other: the file pack wrote, what the encoder expected
      // a decoder to make of it, and what convert really makes of it.
      EXPECT_EQ(PcmOf(converted), DecodedPcm(stream));
      const int16_t bits = std::string(stem) == "mono8" ? 8 : 16;
      const PcmFormat format{static_cast<int16_t>(Soxi("-c", original)), bits,
                             static_cast<uint32_t>(Soxi("-r", original))};
      Bytes modelledStream, modelled;
      EncoderReconstruction(pcm, OptionsFor(format, level), modelledStream, modelled);
      EXPECT_EQ(stream, modelledStream);
      EXPECT_EQ(PcmOf(converted), modelled);
      if (level == -1) {
        EXPECT_EQ(PcmOf(converted), pcm);  // stored: exact
      } else {
        // Lossy 8-bit sound is held to a far lower limit, 3 dB against 20 dB for 16-bit.
        EXPECT_GE(SnrDb(pcm, PcmOf(converted), bits), bits == 8 ? 3.0 : 20.0);
      }
    }
  }
}

// A folder as `convert` makes of an archive, from PCM of our own.
void WriteWavFolder(const std::string& folder, const std::vector<PcmFormat>& formats) {
  // create_directories returns false for a folder that is already there, so the caller must name a
  // new one.
  ASSERT_TRUE(fs::create_directories(folder));
  // Entry names must begin with the folder's own name, or pack refuses them.
  const std::string stem = fs::path(folder).filename().string();
  for (size_t i = 0; i < formats.size(); ++i) {
    // Entry i gets 2000 + 500 * i frames and its own seed, so the entries differ in length and
    // content and a swapped pair would be noticed.
    ASSERT_TRUE(
        WriteFileBytes(folder + "/" + Numbered(stem, i, ".wav"),
                       WavOf(formats[i], MakeMusic(formats[i], 2000 + 500 * static_cast<int32_t>(i),
                                                   static_cast<uint32_t>(i + 3)))));
  }
}

// Packs four entries of different formats with options that are not the defaults, first with three
// jobs and then with one. The order in which jobs finish must not show in the archive, so both
// files have to be equal byte for byte.
TEST(PackCommand, AFolderBecomesAnNwkArchiveWhoseEntriesConvertBack) {
  TempDir tmp;
  const std::vector<PcmFormat> formats = {{2, 16, 44100},
                                          {1, 16, 22050},
                                          {1, 8, 11025},
                                          {2, 8, 8000}};
  WriteWavFolder(tmp / "VOICE", formats);
  ProcessResult r = Quenby({"pack", "-q", "-j", "3", "-l", "3", "--no-run-length", "--block-frames",
                            "500", tmp / "VOICE", "-o", tmp / "V.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Bytes archive = ReadFileBytes(tmp / "V.nwk");
  // Checked before Parse, which steps through as many records as this count says.
  ASSERT_EQ(U32At(archive, 0), formats.size());
  const Archive a = Parse(archive, kNwkRecord);
  ASSERT_EQ(a.entries.size(), formats.size());

  // Side by side or one after the other: the same archive.
  r = Quenby({"pack", "-q", "-j", "1", "-l", "3", "--no-run-length", "--block-frames", "500",
              tmp / "VOICE", "-o", tmp / "V1.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(tmp / "V1.nwk"), archive);

  r = Quenby({"-q", "-o", tmp / "conv", tmp / "V.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(U32At(a.records[i], 8), i);  // the entry's number
    const Bytes pcm = PcmOf(tmp / "VOICE" + "/" + Numbered("VOICE", i, ".wav"));
    // --block-frames counts frames while the encoder option counts samples of all channels, hence
    // the factor: 500 frames are 1000 samples in stereo and 500 in mono.
    const NwaEncodeOptions options = OptionsFor(formats[i], 3, false, 500 * formats[i].channels);
    EXPECT_EQ(a.entries[i], EncodeStream(pcm, options));
    const std::string wav = tmp / "conv/V" + "/" + Numbered("V", i, ".wav");
    EXPECT_EQ(PcmOf(wav), DecodedPcm(a.entries[i]));
    Bytes modelledStream, modelled;
    EncoderReconstruction(pcm, options, modelledStream, modelled);
    EXPECT_EQ(PcmOf(wav), modelled);
    EXPECT_EQ(Soxi("-c", wav), formats[i].channels);
    EXPECT_EQ(Soxi("-b", wav), formats[i].bitsPerSample);
    EXPECT_EQ(Soxi("-r", wav), static_cast<long>(formats[i].sampleRate));
    // Samples per channel: entry 0 has 2000 stereo 16-bit frames, and its 8000 bytes / 2 channels
    // / 2 bytes give 2000 again.
    EXPECT_EQ(Soxi("-s", wav),
              static_cast<long>(pcm.size() / formats[i].channels / (formats[i].bitsPerSample / 8)));
  }
  // Lists the whole temporary folder, so a work file left beside the outputs would fail the test.
  EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"V.nwk", "V1.nwk", "VOICE", "conv"}));
}

// Ogg entries are copied, not encoded, so the bytes must survive both pack and convert. Where
// oggenc is not installed, the test still runs with the one stream put together from pages here.
TEST(PackCommand, AFolderOfOggFilesBecomesAnOvkArchiveOfThemUnchanged) {
  TempDir tmp;
  const std::string folder = tmp / "SE";
  ASSERT_TRUE(fs::create_directory(folder));
  std::vector<Bytes> oggs;
  std::vector<long> samples;
  const bool oggenc = HaveTool("oggenc");
  if (oggenc) {
    for (int i = 0; i < 2; ++i) {
      const std::string wav = tmp / ("se" + std::to_string(i) + ".wav");
      Sox({"-n", "-r", "22050", "-b", "16", "-c", "1", wav, "synth", i == 0 ? "0.5" : "1.25",
           "sine", "500"});
      // The number is the count of files so far, which keeps the folder free of gaps in either
      // case: the handmade stream becomes SE_002 when oggenc ran and SE_000 when it did not.
      const std::string ogg = folder + "/" + Numbered("SE", oggs.size(), ".ogg");
      ProcessResult r = RunProcess({"oggenc", "-Q", "-o", ogg, wav});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      oggs.push_back(ReadFileBytes(ogg));
      samples.push_back(Soxi("-s", ogg));
    }
  }
  // A stream of our own making: two pages, the last one's granule position 4321.
  Bytes own = OggPage(2, 0, 9, 0, Bytes(30, 'h'));
  const Bytes last = OggPage(4, 4321, 9, 1, Bytes(100, 'd'));
  own.insert(own.end(), last.begin(), last.end());
  ASSERT_TRUE(WriteFileBytes(folder + "/" + Numbered("SE", oggs.size(), ".ogg"), own));
  oggs.push_back(own);
  samples.push_back(4321);

  ProcessResult r = Quenby({"pack", "-q", folder, "-o", tmp / "SE.ovk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Archive a = Parse(ReadFileBytes(tmp / "SE.ovk"), kOvkRecord);
  ASSERT_EQ(a.entries.size(), oggs.size());
  r = Quenby({"-q", "-o", tmp / "conv", tmp / "SE.ovk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < oggs.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(a.entries[i], oggs[i]);
    EXPECT_EQ(U32At(a.records[i], 8), i);                                   // its number
    // For an Ogg entry this field comes from the granule position of the last page: 4321 for the
    // handmade stream, and for oggenc's files the length sox reports.
    EXPECT_EQ(U32At(a.records[i], 12), static_cast<uint32_t>(samples[i]));  // its samples
    const std::string out = tmp / "conv/SE" + "/" + Numbered("SE", i, ".ogg");
    EXPECT_EQ(ReadFileBytes(out), oggs[i]);
    // Leaves out the last stream, the handmade one: its page bodies are filler and not Vorbis
    // packets, so ogginfo has nothing to decode there.
    if (oggenc && i + 1 < oggs.size()) {
      ProcessResult info = RunProcess({"ogginfo", out});
      EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    }
  }
}

// An original archive as a game might hold it: entries of several formats, index fields and
// header tails that are not what pack would write.
Bytes GameArchive(const std::vector<PcmFormat>& formats,
                  const std::vector<NwaEncodeOptions>& options, uint32_t recordSize,
                  std::vector<Bytes>& entries) {
  // entries is an output: it receives the streams as they lie in the archive, for the caller to
  // compare with later.
  entries.clear();
  for (size_t i = 0; i < formats.size(); ++i) {
    Bytes e = EncodeStream(MakeMusic(formats[i], 3000, static_cast<uint32_t>(10 + i)), options[i]);
    // A value that differs per entry, so that a header tail that was lost or taken from another
    // entry can be told apart.
    StoreU32(e.data() + 40, 0xA0B0C000u + static_cast<uint32_t>(i));  // the header's unread field
    entries.push_back(e);
  }
  Bytes file;
  AppendU32(file, static_cast<uint32_t>(entries.size()));
  // Offsets are worked out from the sizes before the entries are appended, because the index
  // stands in front of them. Four NWK entries start at 4 + 12 * 4 = 52.
  uint32_t at = 4 + recordSize * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    AppendU32(file, static_cast<uint32_t>(entries[i].size()));
    AppendU32(file, at);
    // Fills the record behind size and offset with a pattern: entry 0 of an NWK archive gets 48 49
    // 4A 4B in hex, where pack by itself would write the number 0.
    for (uint32_t b = 8; b < recordSize; ++b)
      file.push_back(static_cast<unsigned char>(0x40 + 7 * i + b));
    at += static_cast<uint32_t>(entries[i].size());
  }
  for (const Bytes& e : entries) file.insert(file.end(), e.begin(), e.end());
  return file;
}

// Follows a modder's round trip: convert an archive, change one file, delete another, pack with
// --like. Files that still hold what the original converts to, and entries with no file, must come
// out with the original's bytes; just the changed one is encoded anew.
TEST(PackCommand, LikeKeepsTheOriginalsIndexAndEveryEntryTheModderDidNotChange) {
  TempDir tmp;
  const std::vector<PcmFormat> formats = {{2, 16, 22050},
                                          {1, 8, 11025},
                                          {1, 16, 44100},
                                          {1, 16, 8000}};
  // Each entry has its own level, run-length setting and block size, so the re-encoded one can
  // match only if its settings were read from its own original.
  const std::vector<NwaEncodeOptions> options = {OptionsFor(formats[0], 1, true, 1000 * 2),
                                                 OptionsFor(formats[1], 4, false, 300),
                                                 OptionsFor(formats[2], 0, false, 777),
                                                 OptionsFor(formats[3], -1)};
  std::vector<Bytes> originals;
  const Bytes game = GameArchive(formats, options, kNwkRecord, originals);
  ASSERT_TRUE(WriteFileBytes(tmp / "VOICE.nwk", game));

  // Take it apart, re-record line 2, drop line 1 from the folder.
  ProcessResult r = Quenby({"-q", tmp / "VOICE.nwk"});  // beside it: VOICE/VOICE_00N.wav
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string folder = tmp / "VOICE";
  const Bytes retake = MakeMusic(formats[2], 5000, 99);
  ASSERT_TRUE(WriteFileBytes(folder + "/VOICE_002.wav", WavOf(formats[2], retake)));
  // Without --like a gap in the numbers is an error; with it, the gap means that the original's
  // entry stays.
  fs::remove(folder + "/VOICE_001.wav");

  r = Quenby({"pack", "-q", "--like", tmp / "VOICE.nwk", folder, "-o", tmp / "NEW.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes packed = ReadFileBytes(tmp / "NEW.nwk");
  const Archive a = Parse(packed, kNwkRecord), o = Parse(game, kNwkRecord);
  ASSERT_EQ(a.entries.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Sizes and offsets aside, each record is the original's byte for byte.
    EXPECT_EQ(Bytes(a.records[i].begin() + 8, a.records[i].end()),
              Bytes(o.records[i].begin() + 8, o.records[i].end()));
    // Entries 0 and 3 were converted and left alone, entry 1 has no file any more. Only entry 2
    // may differ.
    if (i != 2) {
      EXPECT_EQ(a.entries[i], originals[i]);  // untouched, or not in the folder
    }
  }
  // The retake in the original entry's format, header tail and all.
  ASSERT_GE(a.entries[2].size(), 44u);
  const NwaHeader h = ParseNwaHeader(a.entries[2].data()), oh = ParseNwaHeader(originals[2].data());
  EXPECT_EQ(h.compressionLevel, oh.compressionLevel);
  EXPECT_EQ(h.useRunLength, oh.useRunLength);
  EXPECT_EQ(h.blockSamples, oh.blockSamples);
  EXPECT_EQ(h.reserved, oh.reserved);
  // The length comes from the new recording and not from the original: 5000 mono frames of 16 bits
  // are 10000 bytes, so 5000 samples against the original's 3000.
  EXPECT_EQ(h.sampleCount, static_cast<int32_t>(retake.size() / 2));
  EXPECT_GE(SnrDb(retake, DecodedPcm(a.entries[2]), 16), 25.0);

  // Convert what was packed and pack it again like it: nothing changed, so nothing is re-encoded.
  r = Quenby({"-q", tmp / "NEW.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Quenby({"pack", "-q", "--like", tmp / "NEW.nwk", tmp / "NEW", "-o", tmp / "AGAIN.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // This covers the lossy entries too. Their WAV files hold the decoded samples, which equal what
  // the archive's entries decode to, so the streams are kept instead of being encoded a second
  // time.
  EXPECT_EQ(ReadFileBytes(tmp / "AGAIN.nwk"), packed);
  for (size_t i = 0; i < 4; ++i) {
    const std::string wav = tmp / "NEW" + "/" + Numbered("NEW", i, ".wav");
    EXPECT_EQ(Soxi("-r", wav), static_cast<long>(formats[i].sampleRate));
  }

  // Level -1 round-trips exactly: entry 3 was copied, and a stored stream packed again is the same.
  EXPECT_EQ(PcmOf(tmp / "NEW/NEW_003.wav"), DecodedPcm(originals[3]));
}

// The OVK side of --like, where an entry counts as changed when its Ogg bytes differ. Entry 1 is
// replaced, entry 2 has its file removed and entry 0 is left as converted.
TEST(PackCommand, LikeOnAnOvkArchiveReplacesOnlyTheStreamsThatChanged) {
  TempDir tmp;
  std::vector<Bytes> originals = {OggPage(2, 0, 1, 0, Bytes(50, 'a')),
                                  OggPage(2, 0, 2, 0, Bytes(60, 'b')),
                                  OggPage(2, 0, 3, 0, Bytes(70, 'c'))};
  Bytes game;
  AppendU32(game, 3);
  uint32_t at = 4 + 3 * kOvkRecord;
  for (size_t i = 0; i < 3; ++i) {
    AppendU32(game, static_cast<uint32_t>(originals[i].size()));
    AppendU32(game, at);
    // These two values fill the number and sample count fields with something pack would not
    // compute from the streams, so finding them again proves that they were copied.
    AppendU32(game, 0x1000u + static_cast<uint32_t>(i));
    AppendU32(game, 0xBEEF0000u + static_cast<uint32_t>(i));
    at += static_cast<uint32_t>(originals[i].size());
  }
  for (const Bytes& e : originals) game.insert(game.end(), e.begin(), e.end());
  ASSERT_TRUE(WriteFileBytes(tmp / "BGM.ovk", game));
  ProcessResult r = Quenby({"-q", tmp / "BGM.ovk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Longer than the 60-byte body it replaces, so entry 2 has to move; Parse checks that its offset
  // moved along.
  const Bytes replacement = OggPage(2, 0, 7, 0, Bytes(500, 'z'));
  ASSERT_TRUE(WriteFileBytes(tmp / "BGM/BGM_001.ogg", replacement));
  fs::remove(tmp / "BGM/BGM_002.ogg");

  r = Quenby({"pack", "-q", "--like", tmp / "BGM.ovk", tmp / "BGM", "-o", tmp / "NEW.ovk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Archive a = Parse(ReadFileBytes(tmp / "NEW.ovk"), kOvkRecord), o = Parse(game, kOvkRecord);
  ASSERT_EQ(a.entries.size(), 3u);
  EXPECT_EQ(a.entries[0], originals[0]);
  EXPECT_EQ(a.entries[1], replacement);
  EXPECT_EQ(a.entries[2], originals[2]);
  for (size_t i = 0; i < 3; ++i) {
    // Holds for the replaced entry as well: its sample count field stays 0xBEEF0001 although the
    // stream is a new one.
    EXPECT_EQ(Bytes(a.records[i].begin() + 8, a.records[i].end()),
              Bytes(o.records[i].begin() + 8, o.records[i].end()));
  }
}

TEST(PackCommand, WhatCannotBePackedIsRefusedAndNothingIsWritten) {
  TempDir tmp;
  WriteWavFolder(tmp / "VOICE", {{1, 16, 22050}, {1, 16, 22050}, {1, 16, 22050}});
  // Leaves VOICE_000 and VOICE_002, the gap that the first case is about.
  fs::remove(tmp / "VOICE/VOICE_001.wav");
  ASSERT_TRUE(WriteFileBytes(tmp / "a.wav", WavOf({1, 16, 8000}, Bytes(100, 0))));
  // 3 GiB of samples, more than a stream holds: sparse, refused from the header.
  const uint32_t huge = 3u << 30;
  ASSERT_TRUE(WriteFileBytes(tmp / "huge.wav",
                             RiffWave({{"fmt ", FmtBody(2, 16, 44100)}, {"data", {}, huge}})));
  // Makes the file as long as its header says. Otherwise it would be a WAV file cut short, and the
  // refusal for its size would not be what is tested.
  fs::resize_file(tmp / "huge.wav", fs::file_size(tmp / "huge.wav") + huge);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 1 stands for an input that could not be packed, 2 for a command line whose arguments do not
    // go together. No archive named after --like exists here, so those cases are decided by the
    // arguments alone.
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"a gap in the numbers", {"pack", tmp / "VOICE", "-o", tmp / "out/V.nwk"}, 1},
      {"no such folder", {"pack", tmp / "NONE", "-o", tmp / "out/V.nwk"}, 1},
      {"a folder without an archive to write", {"pack", tmp / "VOICE", "-o", tmp / "out"}, 2},
      {"a folder and a WAV", {"pack", tmp / "VOICE", tmp / "a.wav", "-o", tmp / "out/V.nwk"}, 2},
      {"a WAV into an archive", {"pack", tmp / "a.wav", "-o", tmp / "out/V.nwk"}, 2},
      {"a WAV larger than a stream", {"pack", tmp / "huge.wav", "-o", tmp / "out"}, 1},
      {"WAV files like an archive",
       {"pack", "--like", tmp / "V.nwk", tmp / "a.wav", "-o", tmp / "out"},
       2},
      {"an NWK like an OVK",
       {"pack", "--like", tmp / "V.ovk", tmp / "VOICE", "-o", tmp / "out/V.nwk"},
       2},
      {"like options and --like",
       {"pack", "--like", tmp / "V.nwk", "-l", "3", tmp / "VOICE", "-o", tmp / "out/V.nwk"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = Quenby(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err, "");
    EXPECT_FALSE(fs::exists(tmp / "out/V.nwk"));
    EXPECT_EQ(FilesIn(tmp / "VOICE"), (std::vector<std::string>{"VOICE_000.wav", "VOICE_002.wav"}));
    // Holds whether the output folder was never made or was made and left empty, as FilesIn gives
    // an empty list for both.
    EXPECT_EQ(FilesIn(tmp / "out"), std::vector<std::string>{});
  }
}

TEST(PackCommand, TheEffortReachesTheEncoder) {
  TempDir tmp;
  const PcmFormat f{2, 16, 44100};
  const Bytes pcm = MakeMusic(f, 20000, 5);
  ASSERT_TRUE(WriteFileBytes(tmp / "a.wav", WavOf(f, pcm)));
  std::vector<Bytes> streams;
  // The empty string stands for no --effort at all. The order matters below: streams[0] is the
  // default, and streams[1], [2] and [3] are efforts 0, 2 and 7.
  for (const char* effort : {"", "0", "2", "7"}) {
    SCOPED_TRACE(std::string("--effort ") + effort);
    const std::string out = tmp / (std::string("e") + effort);
    std::vector<std::string> args = {"pack", "-q", "-o", out, tmp / "a.wav"};
    // Position 1 puts the option right behind the word pack, which has to stay first.
    if (*effort) args.insert(args.begin() + 1, {"--effort", effort});
    ProcessResult r = Quenby(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Level 2 is what pack uses when -l is not given, as in these runs.
    NwaEncodeOptions options = OptionsFor(f, 2);
    if (*effort) options.effort = std::atoi(effort);  // none given: the encoder's default
    const Bytes stream = ReadFileBytes(out + "/a.nwa");
    EXPECT_EQ(stream, EncodeStream(pcm, options));
    streams.push_back(stream);
  }
  EXPECT_EQ(streams[0], streams[2]);  // the default is effort 2
  EXPECT_NE(streams[1], streams[3]);  // and the effort changes the stream
}

// With a target the level is a result of the run, unless -l pins it. So the test reads the level
// from the stream that was written, and then holds the printed figures, the JSON and the converted
// sound against that file.
TEST(PackCommand, SizeAndQualityTargetsAreMetAndSaidOrRefusedWithNothingWritten) {
  TempDir tmp;
  const PcmFormat f{2, 16, 44100};
  const Bytes pcm = MakeMusic(f, 60000, 3);
  ASSERT_TRUE(WriteFileBytes(tmp / "a.wav", WavOf(f, pcm)));
  // Used as a size limit below. A stream of exactly this size is known to exist, so the case must
  // succeed and the limit has to be inclusive.
  const size_t level2 = EncodeStream(pcm, OptionsFor(f, 2)).size();
  struct Case {
    std::vector<std::string> target;
    bool ok;
  };
  // --size 10 is less than the 44-byte stream header alone. Level 3 reaches a quality of 30 but
  // not of 60, and with the level pinned the encoder may not move to another one to get there.
  const Case cases[] = {
      {{"--size", std::to_string(level2)}, true},
      {{"--ratio", "5.5"}, true},
      {{"--quality", "30"}, true},
      {{"-l", "3", "--quality", "30"}, true},
      {{"--size", "10"}, false},
      {{"--quality", "200"}, false},
      {{"-l", "3", "--quality", "60"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = tmp / ("t" + std::to_string(n++));
    std::string shown;
    for (const std::string& a : c.target) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"pack", "-v", "--json", "--progress=plain", "-o", out};
    args.insert(args.end(), c.target.begin(), c.target.end());
    args.push_back(tmp / "a.wav");
    ProcessResult r = Quenby(args);
    if (!c.ok) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      // The reason, with the nearest figure reachable; no stream, no temporary file.
      EXPECT_TRUE(r.err.find("smaller than") != std::string::npos ||
                  r.err.find("best reachable is") != std::string::npos)
          << r.err;
      // Trying for a target may take work files, and a failed search must not leave them behind.
      EXPECT_TRUE(FilesIn(out).empty());
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes stream = ReadFileBytes(out + "/a.nwa");
    const NwaHeader h = ParseNwaHeader(stream.data());
    // -v and --json say the level, the size and the figures; the size is the file's.
    EXPECT_NE(r.err.find("a.nwa: level " + std::to_string(h.compressionLevel) + ", " +
                         std::to_string(stream.size()) + " bytes, SNR "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"level\":" + std::to_string(h.compressionLevel) +
                         ",\"bytes\":" + std::to_string(stream.size())),
              std::string::npos)
        << r.out;
    if (c.target[0] == "--size") {
      EXPECT_LE(stream.size(), level2);
    } else if (c.target[0] == "--ratio") {
      // 60000 stereo 16-bit frames are 240000 bytes, so a ratio of 5.5 allows at most 43636 bytes.
      EXPECT_LE(static_cast<double>(stream.size()), static_cast<double>(pcm.size()) / 5.5);
    } else if (c.target[0] == "-l") {
      EXPECT_EQ(h.compressionLevel, 3);
    }
    // What convert makes of it is what the encoder measured: the JSON's segmental SNR again.
    ProcessResult back = Quenby({"-q", "-o", out, out + "/a.nwa"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    const Bytes decoded = PcmOf(out + "/a.wav");
    ASSERT_EQ(decoded.size(), pcm.size());
    const SignalQuality q = MeasureQuality(pcm.data(), decoded.data(), pcm.size(), 16, 2, 44100);
    char seg[32];
    // Rounds to two decimals and prints without trailing zeros, the way the JSON shows the figure:
    // 31.257 becomes 31.26 and 31.5 stays 31.5.
    std::snprintf(seg, sizeof seg, "\"segmental_snr\":%g", std::round(q.segmentalSnr * 100) / 100);
    EXPECT_NE(r.out.find(seg), std::string::npos) << r.out << " against " << seg;
    // Matches both cases that ask for a quality of 30, with and without -l 3.
    if (c.target.back() == "30") {
      EXPECT_GE(q.segmentalSnr, 30.0);
    }
  }
  // Usage errors: two targets, --size like without --like, a target at the stored level.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--size", "1000", "--quality", "20"},
        std::vector<std::string>{"--size", "like"},
        std::vector<std::string>{"-l", "-1", "--ratio", "2"},
        std::vector<std::string>{"--quality", "abc"}}) {
    std::vector<std::string> args = {"pack", "-o", tmp / "u"};
    args.insert(args.end(), bad.begin(), bad.end());
    args.push_back(tmp / "a.wav");
    // These exit with 2, unlike a target that is valid but out of reach, which exits with 1.
    EXPECT_EQ(Quenby(args).exitCode, 2) << bad[0];
  }
}

TEST(PackCommand, AnArchiveKeepsWithinItsSizeAsAWholeOrEntryByEntryLikeTheOriginal) {
  TempDir tmp;
  const std::vector<PcmFormat> formats = {{2, 16, 44100}, {1, 16, 22050}, {1, 8, 11025}};
  WriteWavFolder(tmp / "VOICE", formats);
  ProcessResult r = Quenby({"pack", "-q", tmp / "VOICE", "-o", tmp / "V.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes original = ReadFileBytes(tmp / "V.nwk");
  // The whole archive within three quarters of the level-2 archive's size.
  const size_t size = original.size() * 3 / 4;
  // Here --size limits the archive file as a whole, index included: 4 + 3 * 12 = 40 bytes of it
  // are not sound.
  r = Quenby({"pack", "-q", "--size", std::to_string(size), tmp / "VOICE", "-o", tmp / "S.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes packed = ReadFileBytes(tmp / "S.nwk");
  EXPECT_LE(packed.size(), size);
  const Archive a = Parse(packed, kNwkRecord);
  ASSERT_EQ(a.entries.size(), formats.size());
  for (const Bytes& entry : a.entries) EXPECT_EQ(DecodedPcm(entry).empty(), false);

  // --size like: a changed line (here louder, so it costs more at the original's level) stays
  // within its original entry's size; the untouched ones are kept byte for byte.
  r = Quenby({"-q", "-o", tmp / "work", tmp / "V.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const PcmFormat f = formats[1];
  // 30000 frames of noise take the place of 2500 frames of music. The entry must still fit into
  // the old one's size, which forces much coarser settings than the original's.
  ASSERT_TRUE(WriteFileBytes(tmp / "work/V/V_001.wav", WavOf(f, MakeNoise(f, 30000, 4))));
  r = Quenby({"pack", "-v", "--json", "--size", "like", "--like", tmp / "V.nwk", tmp / "work/V",
              "-o", tmp / "L.nwk"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Archive before = Parse(original, kNwkRecord);
  const Archive after = Parse(ReadFileBytes(tmp / "L.nwk"), kNwkRecord);
  ASSERT_EQ(after.entries.size(), before.entries.size());
  EXPECT_EQ(after.entries[0], before.entries[0]);
  EXPECT_EQ(after.entries[2], before.entries[2]);
  EXPECT_NE(after.entries[1], before.entries[1]);
  // The limit is the entry's own original size, so room left over in other entries does not count.
  EXPECT_LE(after.entries[1].size(), before.entries[1].size());

  // An impossible whole-archive size fails with the reason; nothing is written.
  r = Quenby({"pack", "-q", "--size", "100", tmp / "VOICE", "-o", tmp / "T.nwk"});
  // 100 bytes cannot be met at any level: the index takes 40 and the three stream headers 3 * 44 =
  // 132.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("smaller than"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "T.nwk"));
}

TEST(PackCommand, NoClobberLeavesOutputsAloneAndVerboseNamesThem) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "a.wav", WavOf({1, 16, 8000}, MakeMusic({1, 16, 8000}, 800))));
  ASSERT_TRUE(WriteFileBytes(tmp / "b.wav", WavOf({2, 16, 8000}, MakeMusic({2, 16, 8000}, 800))));
  ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", {'o', 'l', 'd'}));
  // Runs inside the temporary folder without -o, so the outputs land beside the inputs and the
  // messages show bare names.
  ProcessResult r =
      Quenby({"pack", "-n", "-v", "--progress", "plain", "a.wav", "b.wav"}, tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Three bytes that are no NWA stream: -n goes by the file being there, not by what it holds.
  EXPECT_EQ(ReadFileBytes(tmp / "a.nwa"), (Bytes{'o', 'l', 'd'}));
  // As convert reports it: the input skipped is counted, not shown; the one packed is named by
  // -v, then its plain line.
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "b.nwa");
  // The total is 1 and not 2, because the skipped input is taken out of the count.
  EXPECT_EQ(lines[1], "[1/1] b.wav");
  EXPECT_TRUE(IsSummaryLine(lines[2])) << lines[2];
  EXPECT_NE(lines[2].find("; 1 skipped"), std::string::npos) << lines[2];
  EXPECT_TRUE(fs::exists(tmp / "b.nwa"));
  EXPECT_EQ(FilesIn(tmp.path()), (std::vector<std::string>{"a.nwa", "a.wav", "b.nwa", "b.wav"}));

  r = Quenby({"pack", "-q", "a.wav"}, tmp.path());  // without -n the old file is replaced
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // More than the 44 bytes of a header, so a real stream has replaced the three old bytes.
  EXPECT_GT(ReadFileBytes(tmp / "a.nwa").size(), 44u);
}

}  // namespace
}  // namespace quenby::test

namespace quenby::test {
namespace {

// Interrupts a long run once entries are waiting in the temporary folder, and expects both that
// folder and the output folder to be empty afterwards. The same inputs serve for both signals; the
// second round can start from empty folders because the first has just checked them.
TEST(PackCommand, AnInterruptedPackLeavesNoArchiveAndNoTemporaryFile) {
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  ASSERT_TRUE(fs::create_directories(folder));
  ASSERT_TRUE(fs::create_directories(tmp / "out"));
  ASSERT_TRUE(fs::create_directories(tmp / "tmp"));
  const PcmFormat f{2, 16, 44100};
  // Eight seconds of stereo, 352800 frames of 4 bytes or 1411200 bytes. Sixty entries make about
  // 85 MB of PCM to encode.
  ASSERT_TRUE(WriteFileBytes(folder + "/VOICE_000.wav", WavOf(f, MakeMusic(f, 44100 * 8))));
  constexpr int kEntries = 60;  // links to one file: many seconds of encoding, little disk
  for (int i = 1; i < kEntries; ++i) {
    fs::create_hard_link(folder + "/VOICE_000.wav", folder + "/" + Numbered("VOICE", i, ".wav"));
  }
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    ProcessOptions options;
    options.environment = {"TMPDIR=" + tmp / "tmp"};  // where the made entries wait
    options.stderrFile = tmp / "err";
    RunningProcess run({QUENBY_CLI_PATH, "pack", "-j", "2", "--progress", "plain", folder, "-o",
                        tmp / "out/V.nwk"},
                       options);
    ASSERT_TRUE(run.Started());
    // Under way: a few entries are made, the spill file holds them.
    for (int wait = 0; wait < 1000; ++wait) {
      std::error_code ec;
      uint64_t spilled = 0;
      for (const auto& e : fs::directory_iterator(tmp / "tmp", ec)) spilled += e.file_size(ec);
      if (spilled > 1000000) break;  // an entry or two (1.4 MB of PCM each)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A run that is already over would leave its finished archive, and the signal would test
    // nothing.
    EXPECT_FALSE(run.Exited()) << "packed before it could be interrupted";
    run.Signal(signal);
    const ProcessResult r = run.Wait();
    // The shell's convention for a program ended by a signal: 130 for SIGINT (2) and 143 for
    // SIGTERM (15).
    EXPECT_EQ(r.exitCode, 128 + signal);
    EXPECT_EQ(FilesIn(tmp / "out"), std::vector<std::string>{});
    EXPECT_EQ(FilesIn(tmp / "tmp"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quenby::test
