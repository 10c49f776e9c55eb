// Archives, conversion and packing through the C interface, against the batch driver the command
// line runs: entries as its outputs (NWK entries decoded, OVK entries byte for byte), the index's
// fields, a cut-short archive's kind and words, and pack's encoder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "nwa/convert.h"
#include "nwa/encoder.h"
#include "quenby.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Runs the batch driver and the C interface over the same inputs in temporary folders and requires
// equal bytes, failure kinds and messages. The fixtures build NWA streams and pack them into
// archives in memory. ConvertByBatch then leaves its outputs on disk, where EntryName finds them,
// or returns its first failure. The tests next drive library handles from open through read to
// free and compare, with ReadStream collecting decoded samples. The batch has to run before the
// comparison, since its files and its Failure are the expected values.
class SilentUi final : public BatchUi {
 public:
  void Begin(int32_t) override {}
  void UpdateProgress(const ProgressEvent&) override {}
  // Never cancelling lets the batch run to its own end, so a failure it returns comes from the
  // input.
  bool IsCancelled() const override { return false; }
  void End() override {}
  void Report(BatchReport, const std::string&) override {}
};

// The batch driver's conversion of `name` in `dir`: its failure, if any.
Failure ConvertByBatch(const TempDir& dir, const std::string& name) {
  SilentUi ui;
  BatchOptions options;
  options.conversion.batchedWrites = true;
  // The empty third field names no output folder, so the outputs land under the input's own
  // folder, where the tests look for them.
  const BatchResult r = BatchConvertItems({BatchItem{dir.path(), name, ""}}, ui, options);
  // Only the first failure is kept. The damage test relies on this: it stops at the library's
  // first failure too, so the two can be compared.
  return r.failures.empty() ? Failure{} : r.failures.front().why;
}

// The path, relative to the test folder, of the output the batch writes for entry `i`, counted
// from 0: stem "v", entry 2 and ".wav" give "v/v_002.wav".
std::string EntryName(const std::string& stem, int i, const char* ext) {
  char number[16];
  std::snprintf(number, sizeof number, "_%03d", i);
  return stem + "/" + stem + number + ext;
}

// Three entries that differ in format, level and block size, one of them stored (level -1), so a
// reader that carried one entry's settings over to the next would give wrong samples.
std::vector<Bytes> NwaEntries() {
  const PcmFormat stereo{2, 16, 44100}, mono{1, 8, 11025};
  return {EncodeStream(MakeMusic(stereo, 20000, 1), OptionsFor(stereo, 2)),
          EncodeStream(MakeNoise(mono, 5000, 2), OptionsFor(mono, 1, false, 300)),
          EncodeStream(MakeMusic(stereo, 3000, 3), OptionsFor(stereo, -1))};
}

// Collects the samples from the stream's current position. A failure ends the loop just as the end
// of the stream does, so it shows only as missing bytes when the caller compares the result.
Bytes ReadStream(quenby_stream* s) {
  quenby_format f{};
  EXPECT_EQ(quenby_stream_format(s, &f), QUENBY_OK);
  // Reads return a count of frames, not bytes, so this factor sizes the buffer and converts each
  // count. 16-bit stereo gives 2 * (16 / 8) = 4 bytes a frame and a buffer of 16384 bytes.
  const size_t frameBytes = static_cast<size_t>(f.channels * (f.bits / 8));
  std::vector<unsigned char> buffer(4096 * frameBytes);
  Bytes out;
  for (int64_t n; (n = quenby_stream_read(s, buffer.data(), buffer.size())) > 0;) {
    out.insert(out.end(), buffer.begin(), buffer.begin() + n * static_cast<int64_t>(frameBytes));
  }
  return out;
}

TEST(LibraryArchive, NwkEntriesAsTheBatchConvertsThem) {
  TempDir dir;
  const std::vector<Bytes> entries = NwaEntries();
  const Bytes archive = BuildArchive(kNwkRecord, entries);
  ASSERT_TRUE(WriteFileBytes(dir / "v.nwk", archive));
  ASSERT_TRUE(ConvertByBatch(dir, "v.nwk").ok());
  // The same checks run on the archive opened from its file and from memory. The memory open is
  // given the name "v.nwk", because BY_NAME takes the kind from a name.
  for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
    quenby_archive* a = nullptr;
    const std::string path = dir / "v.nwk";
    ASSERT_EQ(fromMemory ? quenby_archive_open_memory(archive.data(), archive.size(),
                                                      QUENBY_ARCHIVE_BY_NAME, "v.nwk", &a)
                         : quenby_archive_open(path.c_str(), QUENBY_ARCHIVE_BY_NAME, &a),
              QUENBY_OK);
    EXPECT_EQ(quenby_archive_kind(a), QUENBY_ARCHIVE_NWK);
    ASSERT_EQ(quenby_archive_count(a), 3);
    // Out of order: the entries do not depend on the ones read before.
    for (int i : {2, 0, 1}) {
      quenby_entry e{};
      ASSERT_EQ(quenby_archive_entry(a, i, &e), QUENBY_OK);
      EXPECT_EQ(e.size, entries[static_cast<size_t>(i)].size());
      quenby_stream* s = nullptr;
      ASSERT_EQ(quenby_archive_open_stream(a, i, &s), QUENBY_OK) << quenby_error_message();
      // The stream yields bare samples, so the batch's WAV file is reduced to its data before the
      // comparison.
      EXPECT_TRUE(ReadStream(s) == WavData(ReadFileBytes(dir / EntryName("v", i, ".wav"))));
      quenby_stream_free(s);
      std::vector<unsigned char> raw(e.size);
      // This read gives the entry as stored, still encoded, and a buffer of exactly the entry's
      // size is enough.
      EXPECT_EQ(quenby_archive_read(a, i, raw.data(), raw.size()), e.size);
      EXPECT_TRUE(raw == entries[static_cast<size_t>(i)]);
    }
    quenby_entry none{};
    // Valid indexes are 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(quenby_archive_entry(a, 3, &none), QUENBY_E_ARGUMENT);
    quenby_archive_free(a);
  }
}

TEST(LibraryArchive, OvkEntriesByteForByteWithTheirIndexFields) {
  TempDir dir;
  // The contents are plain filler, since OVK entries are copied and not decoded. The empty entry
  // in the middle checks that a size of 0 is an entry like the others.
  const std::vector<Bytes> entries = {Bytes(100, 1), Bytes(0), Bytes(3000, 7)};
  Bytes archive = BuildArchive(kOvkRecord, entries);
  // The record's fields that the reader never reads: number and granule position.
  for (uint32_t i = 0; i < 3; ++i) {
    // A 4-byte count comes before records of 16 bytes, so record 1 starts at byte 20 and its two
    // patched fields at bytes 28 and 32.
    const size_t record = 4 + 16 * i;
    archive[record + 8] = static_cast<unsigned char>(10 + i);
    archive[record + 12] = static_cast<unsigned char>(200 + i);
  }
  ASSERT_TRUE(WriteFileBytes(dir / "s.ovk", archive));
  ASSERT_TRUE(ConvertByBatch(dir, "s.ovk").ok());
  quenby_archive* a = nullptr;
  ASSERT_EQ(quenby_archive_open((dir / "s.ovk").c_str(), QUENBY_ARCHIVE_BY_NAME, &a), QUENBY_OK);
  EXPECT_EQ(quenby_archive_kind(a), QUENBY_ARCHIVE_OVK);
  for (int i = 0; i < 3; ++i) {
    quenby_entry e{};
    ASSERT_EQ(quenby_archive_entry(a, i, &e), QUENBY_OK);
    EXPECT_EQ(e.field[0], 10u + static_cast<uint32_t>(i));
    EXPECT_EQ(e.field[1], 200u + static_cast<uint32_t>(i));
    // One byte more than needed: the call must return the entry's size and not the buffer's, and
    // the empty entry still gets a real buffer.
    std::vector<unsigned char> raw(e.size + 1);
    ASSERT_EQ(quenby_archive_read(a, i, raw.data(), raw.size()), e.size);
    raw.resize(e.size);
    EXPECT_TRUE(raw == ReadFileBytes(dir / EntryName("s", i, ".ogg")));
  }
  // One byte short of entry 0's 100.
  std::vector<unsigned char> small(99);
  EXPECT_EQ(quenby_archive_read(a, 0, small.data(), small.size()), QUENBY_E_BUFFER_TOO_SMALL);
  quenby_stream* s = nullptr;
  EXPECT_EQ(quenby_archive_open_stream(a, 0, &s), QUENBY_E_UNSUPPORTED);
  // Closing leaves the handle valid for calls, which then answer QUENBY_E_CLOSED. It still has to
  // be freed afterwards.
  EXPECT_EQ(quenby_archive_close(a), QUENBY_OK);
  EXPECT_EQ(quenby_archive_count(a), QUENBY_E_CLOSED);
  EXPECT_EQ(quenby_archive_read(a, 0, small.data(), small.size()), QUENBY_E_CLOSED);
  quenby_archive_free(a);
  EXPECT_EQ(quenby_archive_count(nullptr), QUENBY_E_NULL);
}

// Each damage: the batch's reason for the archive, and the library's for the same archive (its
// index when it opens, otherwise the first entry that cannot be had or decoded).
TEST(LibraryArchive, DamagedArchivesGiveTheBatchsKindAndWords) {
  const std::vector<Bytes> entries = NwaEntries();
  const Bytes good = BuildArchive(kNwkRecord, entries);
  Bytes brokenStream = entries[1];
  // The stream is shortened before the archive is built around it, so the index agrees with the
  // shorter entry and the fault lies in the stream alone.
  brokenStream.resize(brokenStream.size() - 50);
  std::vector<Bytes> withBroken = entries;
  withBroken[1] = brokenStream;
  Bytes firstOffset = good;
  firstOffset[8] = 99;
  struct Case {
    const char* name;
    Bytes archive;
  } cases[] = {
      {"count cut short", Bytes(good.begin(), good.begin() + 3)},
      {"index cut short", Bytes(good.begin(), good.begin() + 20)},
      {"first offset wrong", firstOffset},
      {"entry cut short", Bytes(good.begin(), good.end() - 10)},
      {"an entry's stream damaged", BuildArchive(kNwkRecord, withBroken)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps one case's outputs away from the next.
    TempDir dir;
    const std::string path = dir / "v.nwk";
    ASSERT_TRUE(WriteFileBytes(path, c.archive));
    const Failure want = ConvertByBatch(dir, "v.nwk");
    ASSERT_FALSE(want.ok());
    int code = 0;
    std::string message;
    quenby_archive* a = nullptr;
    code = quenby_archive_open(path.c_str(), QUENBY_ARCHIVE_BY_NAME, &a);
    message = quenby_error_message();
    // Stops at the first failure. When the open itself failed, the code check comes first and the
    // count is not asked for.
    for (int64_t i = 0; code == QUENBY_OK && i < quenby_archive_count(a); ++i) {
      quenby_stream* s = nullptr;
      code = quenby_archive_open_stream(a, i, &s);
      if (code == QUENBY_OK) {
        std::vector<unsigned char> buffer(1 << 16);
        int64_t n;
        while ((n = quenby_stream_read(s, buffer.data(), buffer.size())) > 0) {
        }
        // The last read returned 0 at a clean end, which lets the loop go on to the next entry, or
        // a negative code, which ends it.
        code = static_cast<int>(n);
        quenby_stream_free(s);
      }
      // Taken after the stream is freed, so the test also needs the error message to outlast that
      // call.
      message = quenby_error_message();
    }
    quenby_archive_free(a);
    // Library codes are the failure kinds negated, so a kind numbered 3 would be expected as -3.
    EXPECT_EQ(code, -static_cast<int>(want.kind));
    EXPECT_EQ(message, want.Describe());
  }
}

TEST(LibraryConvert, OneInputAsTheBatchConvertsIt) {
  TempDir dir;
  const PcmFormat f{2, 16, 44100};
  const Bytes stream = EncodeStream(MakeMusic(f, 30000, 1), OptionsFor(f, 3));
  ASSERT_TRUE(WriteFileBytes(dir / "a.nwa", stream));
  ASSERT_TRUE(ConvertNwaFile((dir / "want.wav").c_str(), (dir / "a.nwa").c_str(), {}).ok());
  quenby_convert_options o;
  quenby_convert_options_init(&o);
  quenby_convert_result r{};
  ASSERT_EQ(quenby_convert((dir / "a.nwa").c_str(), &o, &r), QUENBY_OK) << quenby_error_message();
  EXPECT_EQ(r.converted, 1);
  EXPECT_EQ(r.outputs, 1);
  EXPECT_TRUE(ReadFileBytes(dir / "a.wav") == ReadFileBytes(dir / "want.wav"));
  // No clobber: skipped.
  o.no_clobber = 1;
  // a.wav exists from the call above. Skipping it counts as success, so only `converted` tells the
  // two outcomes apart.
  ASSERT_EQ(quenby_convert((dir / "a.nwa").c_str(), &o, &r), QUENBY_OK);
  EXPECT_EQ(r.converted, 0);
  // A damaged input: the batch's reason, and nothing under the output's name changed.
  Bytes cut(stream.begin(), stream.begin() + 3000);
  ASSERT_TRUE(WriteFileBytes(dir / "b.nwa", cut));
  const Failure want = ConvertByBatch(dir, "b.nwa");
  ASSERT_FALSE(want.ok());
  // Options and result may both be null.
  EXPECT_EQ(quenby_convert((dir / "b.nwa").c_str(), nullptr, nullptr),
            -static_cast<int>(want.kind));
  EXPECT_EQ(quenby_error_message(), want.Describe());
  // Starts from a zeroed struct instead of the init call, which also clears no_clobber.
  o = quenby_convert_options{};
  o.output_format = QUENBY_OUTPUT_FLAC;
  if (!quenby_has_flac()) {
    EXPECT_EQ(quenby_convert((dir / "a.nwa").c_str(), &o, nullptr), QUENBY_E_UNSUPPORTED);
    return;
  }
  // FLAC where the build has it: the same file as the command line's --to flac makes.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "lib"));
  // The options hold only a raw pointer to the folder's name, so the string needs a variable that
  // lives through the call.
  const std::string lib = dir / "lib";
  o.output_folder = lib.c_str();
  ASSERT_EQ(quenby_convert((dir / "a.nwa").c_str(), &o, &r), QUENBY_OK) << quenby_error_message();
  EXPECT_EQ(r.converted, 1);
  EXPECT_EQ(r.outputs, 1);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "batch"));
  SilentUi ui;
  BatchOptions flac;
  flac.conversion.batchedWrites = true;
  flac.conversion.format = OutputFormat::kFlac;
  const BatchResult batch =
      BatchConvertItems({BatchItem{dir.path(), "a.nwa", dir / "batch"}}, ui, flac);
  ASSERT_TRUE(batch.failures.empty());
  const Bytes made = ReadFileBytes(dir / "lib/a.flac");
  // Two empty results would compare equal, so the size is checked before the bytes.
  EXPECT_GT(made.size(), 42u);
  EXPECT_TRUE(made == ReadFileBytes(dir / "batch/a.flac"));
}

TEST(LibraryPack, TheEncodersStreamReadsBackAsItsModel) {
  const PcmFormat f{2, 16, 22050};
  const Bytes pcm = MakeMusic(f, 10000, 9);
  for (int level : {-1, 0, 2, 5}) {
    SCOPED_TRACE(level);
    quenby_pack_options o;
    quenby_pack_options_init(&o);
    o.rate = 22050;
    o.level = level;
    o.block_frames = 1000;
    o.effort = 1;
    void* stream = nullptr;
    size_t size = 0;
    ASSERT_EQ(quenby_pack(pcm.data(), pcm.size(), &o, &stream, &size), QUENBY_OK)
        << quenby_error_message();
    // The library counts a block in frames and the encoder in samples over all channels: 1000
    // stereo frames are 2000 samples.
    NwaEncodeOptions e = OptionsFor(f, level, true, 2000);
    e.effort = 1;
    std::vector<uint8_t> want, model;
    // `model` receives the samples the stream should decode to. The readback is compared with it
    // and not with `pcm`, so the test does not ask for the input back exactly.
    ASSERT_TRUE(EncodeNwa(pcm.data(), pcm.size(), e, want, &model));
    const auto* bytes = static_cast<const unsigned char*>(stream);
    EXPECT_TRUE(Bytes(bytes, bytes + size) == Bytes(want.begin(), want.end()));
    quenby_stream* s = nullptr;
    ASSERT_EQ(quenby_stream_open_memory(stream, size, nullptr, &s), QUENBY_OK);
    EXPECT_TRUE(ReadStream(s) == Bytes(model.begin(), model.end()));
    quenby_stream_free(s);
    // The packed stream belongs to the caller and is released with quenby_free, after the handle
    // opened on it is gone.
    quenby_free(stream);
  }
  TempDir dir;
  quenby_pack_options o;
  quenby_pack_options_init(&o);
  ASSERT_EQ(quenby_pack_file((dir / "p.nwa").c_str(), pcm.data(), pcm.size(), &o), QUENBY_OK);
  EXPECT_FALSE(ReadFileBytes(dir / "p.nwa").empty());
  // Refusals: pack's reasons for what it cannot write, codes for what is out of range.
  o.bits = 24;
  void* stream = nullptr;
  size_t size = 0;
  // Rounding 40000 bytes down to 39996 leaves whole frames of two 24-bit samples, 6 bytes each, so
  // the refusal is about the bit depth and not the length.
  EXPECT_EQ(quenby_pack(pcm.data(), pcm.size() / 6 * 6, &o, &stream, &size), QUENBY_E_UNSUPPORTED);
  quenby_pack_options_init(&o);
  // One byte less leaves the last frame incomplete.
  EXPECT_EQ(quenby_pack(pcm.data(), pcm.size() - 1, &o, &stream, &size), QUENBY_E_HEADER);
  o.level = 6;
  EXPECT_EQ(quenby_pack(pcm.data(), pcm.size(), &o, &stream, &size), QUENBY_E_ARGUMENT);
  // The level is still 6 here, so this also fixes the order of the checks: a null output pointer
  // is reported before a level out of range.
  EXPECT_EQ(quenby_pack(pcm.data(), pcm.size(), &o, nullptr, &size), QUENBY_E_NULL);
}

}  // namespace
}  // namespace quenby::test
