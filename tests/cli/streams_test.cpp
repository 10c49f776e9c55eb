// quenby info, quenby test, -c and the INPUT "-" as typed in a shell: real pipes, real
// redirections, a real terminal, and the outputs read back by soxi and ogginfo.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nwa/nwa_header.h"
#include "tests/cli/process.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

const std::string kQuenby = QUENBY_CLI_PATH;
const std::string kSamples = std::string(QUENBY_SOURCE_DIR) + "/samples";
const std::vector<std::string> kNwaSamples = {"bgm_stereo16_level2_rle.nwa",
                                              "voice_mono16_level5.nwa", "se_mono8_level0_rle.nwa",
                                              "se_stereo8_level3.nwa", "JINGLE_PCM16.NWA"};

// A shell command line in `cwd`, with $Q the quenby binary.
ProcessResult Shell(const std::string& cwd, const std::string& command) {
  ProcessOptions options;
  options.cwd = cwd;
  options.environment = {"Q=" + kQuenby};
  return RunProcess({"sh", "-c", command}, options);
}

class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(kSamples)) {
      fs::copy_file(entry.path(), fs::path(m_dir.path()) / entry.path().filename());
    }
    // The reference outputs: what the ordinary conversion writes.
    ASSERT_EQ(Shell(m_dir.path(), "\"$Q\" -q -o ref *.nwa *.NWA").exitCode, 0);
  }
  const std::string& Dir() const { return m_dir.path(); }
  std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
  void Damage(const std::string& name, const std::string& copy, size_t at, bool cut) {
    std::vector<unsigned char> bytes = ReadFileBytes(m_dir / name);
    ASSERT_LT(at, bytes.size());
    if (cut) {
      bytes.resize(at);
    } else {
      bytes[at] ^= 0x01;
    }
    ASSERT_TRUE(WriteFileBytes(m_dir / copy, bytes));
  }

 private:
  TempDir m_dir;
};

TEST_F(StreamsTest, PipesAndRedirectionsGiveTheBytesOfTheOrdinaryConversion) {
  for (const std::string& name : kNwaSamples) {
    SCOPED_TRACE(name);
    const std::string wav = "ref/" + name.substr(0, name.size() - 4) + ".wav";
    // Standard input to standard output, through pipes on both sides.
    ProcessResult piped = Shell(Dir(), "cat " + name + " | \"$Q\" - | cmp - " + wav);
    EXPECT_EQ(piped.exitCode, 0) << piped.out << piped.err;
    // A file to a redirected standard output, and a redirected file to a pipe.
    ProcessResult redirected = Shell(Dir(), "\"$Q\" -c " + name + " > x.wav && cmp x.wav " + wav +
                                                " && \"$Q\" - < " + name + " | cmp - " + wav);
    EXPECT_EQ(redirected.exitCode, 0) << redirected.out << redirected.err;
    // sox reads the WAV from the pipe: the header's sizes are the final ones.
    ProcessResult sox = Shell(Dir(), "\"$Q\" -c " + name + " | sox -t wav - -n stat 2>&1");
    EXPECT_EQ(sox.exitCode, 0) << sox.out;
    EXPECT_EQ(sox.out.find("WARN"), std::string::npos) << sox.out;
  }
  ProcessResult soxi = RunProcess({"soxi", "-s", Dir() + "/x.wav"});
  EXPECT_EQ(soxi.exitCode, 0);
}

TEST_F(StreamsTest, RefusedBeforeAnythingIsWritten) {
  fs::create_directory(fs::path(Dir()) / "folder");
  struct Case {
    const char* command;
    int exitCode;
  };
  const Case cases[] = {
      {"\"$Q\" -c voices.nwk > out", 2},
      {"\"$Q\" -c effects.ovk > out", 2},
      {"\"$Q\" -c README.md > out", 2},
      {"\"$Q\" -c folder > out", 2},
      {"\"$Q\" -c a.nwa b.nwa > out", 2},
      {"\"$Q\" -c -o x a.nwa > out", 2},
      {"\"$Q\" -c missing.nwa > out", 1},
      {"head -c 30 voice_mono16_level5.nwa | \"$Q\" - > out", 1},  // inside the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ProcessResult r = Shell(Dir(), c.command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find("quenby: "), std::string::npos);
    EXPECT_EQ(fs::file_size(fs::path(Dir()) / "out"), 0u);
  }
}

TEST_F(StreamsTest, AudioIsNotWrittenToATerminal) {
  // script gives the command a pseudo-terminal as its standard output.
  ProcessResult r = Shell(Dir(), "script -qec '\"$Q\" -c voice_mono16_level5.nwa' /dev/null");
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("refusing to write audio to a terminal"), std::string::npos) << r.out;
  EXPECT_LT(r.out.size(), 200u);  // the message, no audio
  // Nor is a stream read from one (it would wait for the user to type it).
  for (const char* command : {"\"$Q\" - > out", "\"$Q\" info - > out", "\"$Q\" test -"}) {
    SCOPED_TRACE(command);
    ProcessResult typed =
        Shell(Dir(), std::string("script -qec '") + command + "' /dev/null < /dev/null");
    EXPECT_EQ(typed.exitCode, 2) << typed.out;
    EXPECT_NE(typed.out.find("refusing to read an NWA stream from a terminal"), std::string::npos)
        << typed.out;
  }
}

TEST_F(StreamsTest, InfoDescribesEveryKindFromItsHeaderOrIndex) {
  ProcessResult r = Shell(Dir(), "\"$Q\" info --json *.nwa *.NWA voices.nwk effects.ovk");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 7u);
  for (const nlohmann::json& line : lines) {
    SCOPED_TRACE(line.dump());
    const std::string name = line["input"];
    EXPECT_TRUE(line["reason"].is_null());
    const std::vector<unsigned char> bytes = ReadFileBytes(Dir() + "/" + name);
    EXPECT_EQ(line["fileSize"], bytes.size());
    if (line["kind"] == "nwa") {
      const NwaHeader h = ParseNwaHeader(bytes.data());
      EXPECT_EQ(line["channels"], h.channels);
      EXPECT_EQ(line["sampleRate"], h.sampleRate);
      EXPECT_EQ(line["samples"], h.sampleCount);
      EXPECT_EQ(line["compressionLevel"], h.compressionLevel);
      EXPECT_TRUE(line["layout"]["sane"]);
      // soxi agrees on the samples per channel of the converted file.
      const std::string wav = "ref/" + name.substr(0, name.size() - 4) + ".wav";
      ProcessResult soxi = RunProcess({"soxi", "-s", Dir() + "/" + wav});
      EXPECT_EQ(std::stol(soxi.out), line["frames"].get<long>());
    } else {
      EXPECT_EQ(line["entryCount"], 3);
      EXPECT_TRUE(line["index"]["sane"]);
      EXPECT_EQ(line["entries"].size(), 3u);
      EXPECT_EQ(line["entries"][0]["unread"].size(), line["kind"] == "nwk" ? 1u : 2u);
    }
  }
  // The plain text: one block per input, the table's lines beneath an archive's.
  ProcessResult text = Shell(Dir(), "\"$Q\" info voices.nwk bgm_stereo16_level2_rle.nwa");
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("voices.nwk: NWK archive, 3 entries"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("offset table     sane"), std::string::npos) << text.out;
  // Standard input: a stream of unknown size.
  ProcessResult piped = Shell(Dir(), "cat voice_mono16_level5.nwa | \"$Q\" info --json -");
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(JsonLines(piped.out)[0]["fileSize"].is_null());
}

TEST_F(StreamsTest, InfoNamesWhatItCannotDescribe) {
  Damage("bgm_stereo16_level2_rle.nwa", "cut.nwa", 20000, true);
  Damage("voice_mono16_level5.nwa", "short.nwa", 40, true);
  ProcessResult r = Shell(Dir(), "\"$Q\" info --json cut.nwa short.nwa missing.ovk README.md");
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<nlohmann::json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  // A cut stream is still described, its layout found wanting; the others are not described.
  EXPECT_FALSE(lines[0]["layout"]["sane"]);
  EXPECT_EQ(lines[1]["reason"]["kind"], "header");
  EXPECT_EQ(lines[2]["reason"]["kind"], "input-unreadable");
  EXPECT_EQ(lines[3]["reason"]["kind"], "unsupported");
}

TEST_F(StreamsTest, TestNamesTheDamageOfEachInput) {
  Damage("bgm_stereo16_level2_rle.nwa", "cut.nwa", 20000, true);
  Damage("voices.nwk", "cut.nwk", 9000, true);
  Damage("effects.ovk", "flipped.ovk", 6000, false);  // inside entry 1
  struct Case {
    const char* input;
    const char* kind;  // null: passes
  };
  const Case cases[] = {
      {"bgm_stereo16_level2_rle.nwa", nullptr},
      {"voices.nwk", nullptr},
      {"effects.ovk", nullptr},
      {"cut.nwa", "block"},
      {"cut.nwk", "entry-cut-short"},
      {"flipped.ovk", "block"},
      {"missing.nwa", "input-unreadable"},
  };
  std::string inputs;
  for (const Case& c : cases) inputs += std::string(" ") + c.input;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    ProcessResult r = Shell(Dir(), "\"$Q\" test --json -j " + std::string(jobs) + inputs);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<nlohmann::json> lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(cases[i].input);
      EXPECT_EQ(lines[i]["input"], cases[i].input);
      if (cases[i].kind == nullptr) {
        EXPECT_EQ(lines[i]["result"], "ok");
      } else {
        EXPECT_EQ(lines[i]["result"], "failed");
        EXPECT_EQ(lines[i]["reason"]["kind"], cases[i].kind);
      }
    }
  }
  // ogginfo agrees about the flipped entry, which `test` found without writing anything.
  ASSERT_EQ(Shell(Dir(), "\"$Q\" -q -o o flipped.ovk effects.ovk").exitCode, 0);
  EXPECT_NE(RunProcess({"ogginfo", Dir() + "/o/flipped/flipped_001.ogg"}).exitCode, 0);
  EXPECT_EQ(RunProcess({"ogginfo", Dir() + "/o/effects/effects_001.ogg"}).exitCode, 0);
  // Nothing but the conversion above was written.
  EXPECT_FALSE(fs::exists(fs::path(Dir()) / "cut.wav"));
  // Standard input, and -v naming what passed.
  ProcessResult piped = Shell(Dir(), "cat se_stereo8_level3.nwa | \"$Q\" test -v -");
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_NE(piped.err.find("standard input: ok"), std::string::npos) << piped.err;
}

TEST_F(StreamsTest, PathsLongerThan259BytesConvert) {
  // Eight folders of 200 bytes: every path is past 1600 bytes, within the system's own limits
  // (255 bytes a name, PATH_MAX a path).
  std::string deep = Dir();
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::copy_file(fs::path(Dir()) / "voices.nwk", deep + "/voices.nwk");
  fs::copy_file(fs::path(Dir()) / "se_stereo8_level3.nwa", deep + "/se_stereo8_level3.nwa");
  ProcessResult r = RunProcess(
      {kQuenby, "-q", "-o", deep + "/out", deep + "/voices.nwk", deep + "/se_stereo8_level3.nwa"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT((deep + "/out/voices/voices_002.wav").size(), 1600u);
  EXPECT_TRUE(fs::exists(deep + "/out/voices/voices_002.wav"));
  EXPECT_EQ(ReadFileBytes(deep + "/out/se_stereo8_level3.wav"),
            ReadFileBytes(Dir() + "/ref/se_stereo8_level3.wav"));
}

}  // namespace
}  // namespace quenby::test
