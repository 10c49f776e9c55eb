// The real quenby binary with --to flac, its outputs read back by the flac tools a user has:
// `flac -t` (the stream and its MD5), `flac -d` (the samples, compared with the WAV path's),
// `metaflac` (the stream's format and its tags).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/process.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuenby = QUENBY_CLI_PATH;
const std::string kSamples = std::string(QUENBY_SOURCE_DIR) + "/samples";

ProcessResult Quenby(std::vector<std::string> args, const std::string& cwd) {
  args.insert(args.begin(), {"timeout", "60", kQuenby});
  ProcessOptions options;
  options.cwd = cwd;
  return RunProcess(args, options);
}

// The data chunk of a RIFF/WAVE file, wherever it lies among the chunks.
Bytes DataChunk(const Bytes& wav) {
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const uint32_t size = static_cast<uint32_t>(wav[at + 4] | (wav[at + 5] << 8) |
                                                (wav[at + 6] << 16) | (wav[at + 7] << 24));
    if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4,
                   "data")) {
      const size_t end = std::min(wav.size(), at + 8 + size);
      return Bytes(wav.begin() + static_cast<long>(at) + 8, wav.begin() + static_cast<long>(end));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// What flac -d makes of a FLAC file: the samples of its WAV file.
Bytes DecodedByFlac(const std::string& flacPath, const std::string& scratch) {
  ProcessResult r = RunProcess({"flac", "-d", "-s", "-f", "-o", scratch, flacPath});
  EXPECT_EQ(r.exitCode, 0) << flacPath << ": " << r.err;
  return DataChunk(ReadFileBytes(scratch));
}

bool FlacTestPasses(const std::string& path) {
  ProcessResult r = RunProcess({"flac", "-t", "-s", path});
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << path << ": " << r.err;
  return r.exitCode == 0;
}

std::string Metaflac(const std::string& flag, const std::string& path) {
  ProcessResult r = RunProcess({"metaflac", flag, path});
  EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
  return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

std::map<std::string, std::string> Tags(const std::string& path) {
  std::map<std::string, std::string> tags;
  for (const std::string& line : Lines(Metaflac("--export-tags-to=-", path))) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) tags[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return tags;
}

// The files below `root` with this extension, relative to it.
std::vector<std::string> FilesWith(const std::string& root, const std::string& extension) {
  std::vector<std::string> found;
  for (const std::string& rel : RelativePaths(root)) {
    if (rel.size() > extension.size() && rel.ends_with(extension)) found.push_back(rel);
  }
  return found;
}

std::string Stem(const std::string& rel) { return fs::path(rel).replace_extension().string(); }

Bytes Nwa(const PcmFormat& format, int32_t level, double seconds, uint32_t seed) {
  return EncodeStream(MakeMusic(format, static_cast<int32_t>(seconds * format.sampleRate), seed),
                      OptionsFor(format, level));
}

// Every bundled sample, one at a time and side by side: each stream and NWK entry becomes a
// FLAC file that flac -t passes, whose STREAMINFO has the WAV's format (8-bit stays 8-bit) and
// an MD5, that flac -d turns into the WAV path's samples byte for byte, tagged with what the
// input tells; OVK entries stay the same OGG files.
TEST(FlacOutput, SamplesDecodeToTheWavPathsSamples) {
  TempDir tmp;
  ProcessResult wav = Quenby({"-q", "-o", tmp / "wav", kSamples}, tmp.path());
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  const std::vector<std::string> wavs = FilesWith(tmp / "wav", ".wav");
  ASSERT_GE(wavs.size(), 8u);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = tmp / (std::string("flac") + jobs);
    ProcessResult r = Quenby({"-q", "-j", jobs, "-t", "flac", "-o", out, kSamples}, tmp.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> flacs = FilesWith(out, ".flac");
    ASSERT_EQ(flacs.size(), wavs.size());
    EXPECT_TRUE(FilesWith(out, ".wav").empty());
    for (const std::string& rel : wavs) {
      SCOPED_TRACE(rel);
      const std::string flac = out + "/" + Stem(rel) + ".flac";
      const std::string wavPath = tmp / ("wav/" + rel);
      ASSERT_TRUE(FlacTestPasses(flac));
      EXPECT_EQ(Metaflac("--show-bps", flac), std::to_string(Soxi("-b", wavPath)));
      EXPECT_EQ(Metaflac("--show-channels", flac), std::to_string(Soxi("-c", wavPath)));
      EXPECT_EQ(Metaflac("--show-sample-rate", flac), std::to_string(Soxi("-r", wavPath)));
      EXPECT_EQ(Metaflac("--show-total-samples", flac), std::to_string(Soxi("-s", wavPath)));
      EXPECT_NE(Metaflac("--show-md5sum", flac), std::string(32, '0'));
      EXPECT_TRUE(DecodedByFlac(flac, tmp / "d.wav") == DataChunk(ReadFileBytes(wavPath)));
    }
    for (const std::string& rel : FilesWith(tmp / "wav", ".ogg")) {
      EXPECT_TRUE(ReadFileBytes(out + "/" + rel) == ReadFileBytes(tmp / ("wav/" + rel))) << rel;
    }
  }

  // The tags: a stream's title is its stem and its album the folder it lies in; an entry is a
  // track of its archive, numbered from 1.
  const std::map<std::string, std::string> stream = Tags(tmp / "flac1/voice_mono16_level5.flac");
  EXPECT_EQ(stream.at("TITLE"), "voice_mono16_level5");
  EXPECT_EQ(stream.at("ALBUM"), "samples");
  EXPECT_EQ(stream.at("COMMENT"), "voice_mono16_level5.nwa");
  EXPECT_EQ(stream.count("TRACKNUMBER"), 0u);
  EXPECT_EQ(stream.at("ENCODER").rfind("Quenby ", 0), 0u);
  const std::map<std::string, std::string> entry = Tags(tmp / "flac1/voices/voices_001.flac");
  EXPECT_EQ(entry.at("TITLE"), "voices_001");
  EXPECT_EQ(entry.at("ALBUM"), "voices");
  EXPECT_EQ(entry.at("TRACKNUMBER"), "2");
  EXPECT_EQ(entry.at("TRACKTOTAL"), "3");
  EXPECT_EQ(entry.at("COMMENT"), "voices.nwk, entry 1");
}

// At every level the audio is the flac tool's own at that level (the same library and
// settings): with the metadata taken off both, the files are equal byte for byte.
TEST(FlacOutput, EachLevelMakesTheFlacToolsStream) {
  TempDir tmp;
  const std::string input = kSamples + "/bgm_stereo16_level2_rle.nwa";
  ProcessResult wav = Quenby({"-q", "-o", tmp / "wav", input}, tmp.path());
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  for (int level : {0, 3, 5, 8}) {
    SCOPED_TRACE(level);
    const std::string ours = tmp / ("ours" + std::to_string(level));
    const std::string theirs = tmp / ("tool" + std::to_string(level) + ".flac");
    ProcessResult r = Quenby({"-q", "-t", "flac", "--compression-level", std::to_string(level),
                              "-o", ours, input},
                             tmp.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string oursFile = ours + "/bgm_stereo16_level2_rle.flac";
    ASSERT_EQ(RunProcess({"flac", "-s", "-" + std::to_string(level), "-f", "-o", theirs,
                          tmp / "wav/bgm_stereo16_level2_rle.wav"})
                  .exitCode,
              0);
    for (const std::string& f : {oursFile, theirs}) {
      ASSERT_EQ(RunProcess({"metaflac", "--remove-all", "--dont-use-padding", f}).exitCode, 0);
    }
    EXPECT_TRUE(ReadFileBytes(oursFile) == ReadFileBytes(theirs));
  }
}

// Damaged inputs fail as they do with WAV: a damaged NWA file leaves nothing under its final
// name (nor an older file); a damaged NWK entry keeps what the conversion decoded, as its WAV
// file does, and those are the same samples; the other entries are whole.
TEST(FlacOutput, DamagedStreamsFailAsWithWav) {
  TempDir tmp;
  const PcmFormat stereo{2, 16, 44100};
  const PcmFormat mono8{1, 8, 22050};
  // 25 s, cut off after about half: the seek points planned at 20 s lie beyond the kept end.
  Bytes cut = Nwa(PcmFormat{1, 16, 8000}, 3, 25.0, 1);
  cut.resize(cut.size() / 2);
  Bytes lying = Nwa(mono8, 1, 1.0, 2);
  lying[28] = 0x7f;  // the header's data size no longer matches its sample count
  ASSERT_TRUE(WriteFileBytes(tmp / "cut.nwa", cut));
  ASSERT_TRUE(WriteFileBytes(tmp / "lying.nwa", lying));
  ASSERT_TRUE(WriteFileBytes(tmp / "k.nwk", BuildArchive(kNwkRecord, {Nwa(stereo, 2, 0.5, 3), cut,
                                                                      Nwa(mono8, 0, 0.7, 4)})));
  fs::create_directories(tmp / "flac");
  ASSERT_TRUE(WriteFileBytes(tmp / "flac/cut.flac", Bytes{'o', 'l', 'd'}));

  std::map<std::string, nlohmann::json> byFormat;
  for (const char* format : {"wav", "flac"}) {
    ProcessResult r =
        Quenby({"--json", "-q", "-t", format, "-o", format, "cut.nwa", "lying.nwa", "k.nwk"},
               tmp.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(r.out)) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["reason"]["kind"], "block");
    EXPECT_EQ(lines[1]["reason"]["kind"], "header");
    EXPECT_EQ(lines[2]["reason"]["kind"], "block");
    EXPECT_EQ(lines[2]["outputs"].size(), 1u);  // the entries before the damaged one
    byFormat[format] = lines[2];
  }
  EXPECT_EQ(byFormat["flac"]["outputs"][0], "flac/k/k_000.flac");
  EXPECT_FALSE(FileExists(tmp / "flac/cut.flac"));
  EXPECT_FALSE(FileExists(tmp / "flac/lying.flac"));
  EXPECT_EQ(RelativePaths(tmp / "flac"),
            (std::vector<std::string>{"k", "k/k_000.flac", "k/k_001.flac"}));
  // The damaged entry's file holds what was decoded before the damage, as its WAV file does.
  EXPECT_TRUE(FlacTestPasses(tmp / "flac/k/k_001.flac"));
  // Its seek table points only at frames it has: the point beyond its end is a placeholder.
  const std::string list = Metaflac("--list", tmp / "flac/k/k_001.flac");
  EXPECT_NE(list.find("PLACEHOLDER"), std::string::npos) << list;
  EXPECT_EQ((list + "\n").find("frame_samples=0\n"), std::string::npos) << list;
  const Bytes kept = DecodedByFlac(tmp / "flac/k/k_001.flac", tmp / "d.wav");
  EXPECT_FALSE(kept.empty());
  EXPECT_TRUE(kept == WavData(ReadFileBytes(tmp / "wav/k/k_001.wav")));
  EXPECT_TRUE(DecodedByFlac(tmp / "flac/k/k_000.flac", tmp / "d.wav") ==
              WavData(ReadFileBytes(tmp / "wav/k/k_000.wav")));
}

// The FLAC outputs are owned as the WAV files are: two inputs that would make one x.flac, -n
// counting an existing FLAC file (and only that) as done, and -c writing the stream to standard
// output as `flac -c` does, with its MD5 where standard output is a file.
TEST(FlacOutput, OutputsAreOwnedSkippedAndStreamedAsWavFilesAre) {
  TempDir tmp;
  const PcmFormat mono{1, 16, 22050};
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  ASSERT_TRUE(WriteFileBytes(tmp / "a/x.nwa", Nwa(mono, 2, 0.5, 1)));
  ASSERT_TRUE(WriteFileBytes(tmp / "b/x.nwa", Nwa(mono, 4, 0.5, 2)));

  ProcessResult r =
      Quenby({"--json", "-q", "-t", "flac", "-o", "out", "a/x.nwa", "b/x.nwa"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["outputs"][0], "out/x.flac");
  EXPECT_EQ(nlohmann::json::parse(lines[1])["reason"]["kind"], "conflict");
  const Bytes first = ReadFileBytes(tmp / "out/x.flac");
  EXPECT_TRUE(FlacTestPasses(tmp / "out/x.flac"));

  // -n: the existing x.flac counts; an x.wav beside it does not make a FLAC run skip.
  r = Quenby({"--json", "-q", "-n", "-t", "flac", "-o", "out", "a/x.nwa"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["result"], "skipped");
  r = Quenby({"--json", "-q", "-n", "-o", "out", "a/x.nwa"}, tmp.path());
  EXPECT_EQ(nlohmann::json::parse(r.out)["result"], "converted");
  EXPECT_TRUE(FileExists(tmp / "out/x.wav"));

  // -c: into a file (which can be rewound: the STREAMINFO gets its MD5) the same stream; through
  // a pipe, one that flac decodes to the same samples.
  ProcessResult toFile = RunProcess({"sh", "-c", "'" + kQuenby + "' -t flac -c a/x.nwa > c.flac"},
                                    InFolder(tmp.path()));
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_TRUE(FlacTestPasses(tmp / "c.flac"));
  EXPECT_EQ(Metaflac("--show-md5sum", tmp / "c.flac"),
            Metaflac("--show-md5sum", tmp / "out/x.flac"));
  ProcessResult piped =
      RunProcess({"sh", "-c", "'" + kQuenby + "' -t flac -c a/x.nwa | cat > p.flac"},
                 InFolder(tmp.path()));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(DecodedByFlac(tmp / "p.flac", tmp / "d.wav") ==
              WavData(ReadFileBytes(tmp / "out/x.wav")));
  EXPECT_TRUE(ReadFileBytes(tmp / "out/x.flac") == first);
}

}  // namespace
}  // namespace quenby::test
