/*
 * Runs whole batches over real files and compares three accounts of each: the calls the
 * RecordingUi received, the BatchResult, and the files in the output folders. A test writes its
 * inputs, runs the list and checks that these agree, above all on which inputs failed and what was
 * left behind. Inputs are built in memory, with seeds that make each entry recognisable in its
 * output. Failures are brought about by damaged inputs, by files or folders put in the way, or by
 * a FaultRule that makes chosen opens and writes fail while its scope lasts.
 */
#include "batch/batch_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nwa/convert.h"
#include "platform/file_faults.h"
#include "platform/fs.h"
#include "tests/batch/batch_fixture.h"
#include "tests/batch/recording_ui.h"
#include "tests/batch/user_tools.h"

namespace quenby::test {
namespace {

using Names = std::vector<std::string>;

// Each byte is 7 more than the one before, modulo 256, so Junk(4, 1) is 1, 8, 15, 22. It serves as
// the content of OVK entries, which are copied out without being looked into, and as a stream that
// does not convert where an NWA file is expected.
Bytes Junk(size_t n, unsigned char seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + 7 * i);
  return b;
}

// What ConvertNwaToWav makes of `stream` on its own: an archive entry must give the same file.
Bytes ConvertedAlone(const Bytes& stream) {
  // The checks are EXPECT because the function returns a value. The WAV file is read into memory
  // before dir is destroyed.
  TempDir dir;
  EXPECT_TRUE(WriteFileBytes(dir / "x.nwa", stream));
  EXPECT_TRUE(ConvertNwaToWav((dir / "x.wav").c_str(), (dir / "x.nwa").c_str()));
  return ReadFileBytes(dir / "x.wav");
}

// Adds nothing to BatchTest; it gives the tests here a suite name of their own.
class BatchConvertTest : public BatchTest {};

// a.nwa, b.nwk with 3 entries, c.ovk with 2 and d.txt: the batch walked through from start to end.
TEST_F(BatchConvertTest, WorkedExample) {
  // The NWK archive mixes one compressed stream with two stored ones, all of different length, so
  // an entry written under another's number would be noticed.
  const Bytes compressed = EncodeStream(MakeMusic(kFormat, 3000, 2), OptionsFor(kFormat, 2));
  const std::vector<Bytes> bEntries = {compressed, StoredNwa(500, 3), StoredNwa(10, 4)};
  const std::vector<Bytes> cEntries = {Junk(300, 1), Junk(17, 2)};
  WriteInput("a.nwa", StoredNwa(1000, 1));
  WriteInput("b.nwk", BuildArchive(kNwkRecord, bEntries));
  WriteInput("c.ovk", BuildArchive(kOvkRecord, cEntries));
  WriteInput("d.txt", {'x'});

  RecordingUi ui;
  // While b.nwk's entries are written there is one temporary file, empty before each entry.
  std::vector<std::string> tempStates;
  // Runs inside the batch at each update, just before the entry is handled, and notes the name,
  // the number of temporary files and, when there is exactly one, its size. "b.nwk 1 0" is thus
  // one temporary file of no bytes.
  ui.onUpdate = [&](int, const ProgressUpdate& u) {
    const std::vector<std::string> temps = TemporaryFiles();
    std::string state = u.name + " " + std::to_string(temps.size());
    if (temps.size() == 1) {
      state += ' ';
      state += std::to_string(ReadFileBytes(TmpFolder() + Sep() + temps[0]).size());
    }
    tempStates.push_back(state);
  };
  const BatchResult result = Run({"a.nwa", "b.nwk", "c.ovk", "d.txt"}, ui);

  // The total starts with one for each name, and an archive that opens swaps its one for its
  // number of entries: 4 - 1 + 3 = 6 at b.nwk, then 6 - 1 + 2 = 7 at c.ovk. The skipped d.txt
  // keeps its one, so the last update is number 6 of 7.
  EXPECT_EQ(ui.calls,
            (Names{"Begin 4", "Update a.nwa 4", "Update b.nwk 6", "Update b.nwk 6",
                   "Update b.nwk 6", "Update c.ovk 7", "Update c.ovk 7", "End", "Report done"}));
  // Neither the plain NWA file nor the OVK entries go through a temporary file. The size of 0 at
  // the second and third entry of b.nwk shows that the file is emptied between entries and not
  // only when it is made.
  EXPECT_EQ(tempStates,
            (Names{"a.nwa 0", "b.nwk 1 0", "b.nwk 1 0", "b.nwk 1 0", "c.ovk 0", "c.ovk 0"}));
  // Each update carries its input's place and its own number of the batch: the progress
  // dialog's 0/4, 1/6, 2/6, 3/6, 4/7, 5/7 are these numbers less one.
  EXPECT_EQ(ui.events, (std::vector<RecordedEvent>{{"a.nwa", 0, 1, 4},
                                                   {"b.nwk", 1, 2, 6},
                                                   {"b.nwk", 1, 3, 6},
                                                   {"b.nwk", 1, 4, 6},
                                                   {"c.ovk", 2, 5, 7},
                                                   {"c.ovk", 2, 6, 7}}));
  // Every input is told done in list order, the skipped one too.
  EXPECT_EQ(ui.doneInputs,
            (std::vector<DoneInput>{{0, InputOutcome::kConverted, FailureKind::kNone},
                                    {1, InputOutcome::kConverted, FailureKind::kNone},
                                    {2, InputOutcome::kConverted, FailureKind::kNone},
                                    {3, InputOutcome::kSkipped, FailureKind::kNone}}));
  // A skipped input is no failure, so d.txt appears in none of these.
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(ui.reportText, "");
  EXPECT_EQ(result.failureList, "");
  EXPECT_TRUE(result.failedItems.empty());
  EXPECT_FALSE(result.cancelled);

  // FilesIn gives files and not folders; b and c are in the output folder too.
  EXPECT_EQ(FilesIn(OutFolder()), Names{"a.wav"});
  EXPECT_EQ(FilesIn(Out("b")), (Names{"b_000.wav", "b_001.wav", "b_002.wav"}));
  EXPECT_EQ(FilesIn(Out("c")), (Names{"c_000.ogg", "c_001.ogg"}));
  EXPECT_EQ(WavData(ReadFileBytes(Out("a.wav"))), StoredPcm(1000, 1));
  // The compressed entry is compared as a whole file with a separate conversion, while the stored
  // ones can be checked against the samples they were made from.
  EXPECT_EQ(ReadFileBytes(Out("b", "b_000.wav")), ConvertedAlone(compressed));
  EXPECT_EQ(WavData(ReadFileBytes(Out("b", "b_001.wav"))), StoredPcm(500, 3));
  EXPECT_EQ(WavData(ReadFileBytes(Out("b", "b_002.wav"))), StoredPcm(10, 4));
  // OVK entries come out byte for byte as they were in the archive.
  EXPECT_EQ(ReadFileBytes(Out("c", "c_000.ogg")), cEntries[0]);
  EXPECT_EQ(ReadFileBytes(Out("c", "c_001.ogg")), cEntries[1]);
}

// Lets a separate program read the headers, so an error shared by the writer and the test's own
// WavData would not pass unseen.
TEST_F(BatchConvertTest, WavOutputsReadBackWithSoxi) {
  if (!HaveTool("soxi")) GTEST_SKIP() << "soxi is not available here";
  // The two inputs have different lengths, 1234 and 4321, so the sample counts also tell the files
  // apart.
  WriteInput("a.nwa", StoredNwa(1234, 1));
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {EncodeStream(MakeMusic(kFormat, 4321, 2),
                                                             OptionsFor(kFormat, 3))}));
  RecordingUi ui;
  Run({"a.nwa", "b.nwk"}, ui);
  // Stops here if an input failed, before the tool is run on files that may not exist.
  ASSERT_EQ(ui.reportKind, BatchReport::kDone);
  struct Expected {
    std::string path;
    const char* samples;
  };
  for (const Expected& e :
       {Expected{Out("a.wav"), "1234"}, Expected{Out("b", "b_000.wav"), "4321"}}) {
    SCOPED_TRACE(e.path);
    std::string channels, rate, bits, samples;
    ASSERT_TRUE(RunTool("soxi -c " + Quoted(e.path), channels));
    ASSERT_TRUE(RunTool("soxi -r " + Quoted(e.path), rate));
    ASSERT_TRUE(RunTool("soxi -b " + Quoted(e.path), bits));
    ASSERT_TRUE(RunTool("soxi -s " + Quoted(e.path), samples));
    // RunTool hands back the output with its line end, which is why the expected texts have one.
    EXPECT_EQ(channels, "2\n");
    EXPECT_EQ(rate, "22050\n");
    EXPECT_EQ(bits, "16\n");
    EXPECT_EQ(samples, std::string(e.samples) + "\n");
  }
}

TEST_F(BatchConvertTest, OvkEntriesComeOutAsValidOggFiles) {
  if (!HaveTool("oggenc") || !HaveTool("ogginfo") || !HaveTool("sox")) {
    GTEST_SKIP() << "oggenc, ogginfo or sox is not available here";
  }
  // Two real streams of different length, made by sox and oggenc: i + 2 behind "0." gives 0.2 and
  // 0.3 seconds of tone.
  std::vector<Bytes> streams;
  for (int i = 0; i < 2; ++i) {
    const std::string wav = Scratch(std::string("s") + std::to_string(i) + ".wav");
    const std::string ogg = Scratch(std::string("s") + std::to_string(i) + ".ogg");
    std::string out;
    ASSERT_TRUE(RunTool("sox -n -r 22050 -c 2 -b 16 -e signed-integer " + Quoted(wav) +
                            " synth 0." + std::to_string(i + 2) + " sine 440",
                        out));
    ASSERT_TRUE(RunTool("oggenc -Q -o " + Quoted(ogg) + " " + Quoted(wav), out));
    streams.push_back(ReadFileBytes(ogg));
    ASSERT_FALSE(streams.back().empty());
  }
  WriteInput("se.ovk", BuildArchive(kOvkRecord, streams));
  RecordingUi ui;
  Run({"se.ovk"}, ui);
  ASSERT_EQ(ui.reportKind, BatchReport::kDone);
  for (const char* name : {"se_000.ogg", "se_001.ogg"}) {
    std::string info;
    // RunTool's result is the verdict on the file; the text ogginfo printed is only shown when
    // that is false.
    EXPECT_TRUE(RunTool("ogginfo " + Quoted(Out("se", name)), info)) << info;
  }
}

// With nothing to do the batch returns before it calls the UI at all: no Begin, no End, no report,
// and not even a question whether to cancel.
TEST_F(BatchConvertTest, EmptyListTouchesNothing) {
  RecordingUi ui;
  const BatchResult result = Run(Names{}, ui);
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_EQ(ui.cancelChecks, 0);
  EXPECT_EQ(result.failureList, "");
  EXPECT_FALSE(result.cancelled);
}

// Only the last extension counts, and it has to match exactly apart from case: "a.nwa.bak" ends in
// bak, and the blank behind "blank.nwa " is part of its extension. "x.txt" and "dot." are never
// written, yet do not fail, so the name settles the matter before a file is looked for.
TEST_F(BatchConvertTest, NamesOfNoKindAreSkippedWithoutFailure) {
  WriteInput("a.nwa.bak", StoredNwa(10));
  WriteInput("noext", StoredNwa(10));
  WriteInput("blank.nwa ", StoredNwa(10));
  RecordingUi ui;
  const BatchResult result = Run({"a.nwa.bak", "noext", "x.txt", "blank.nwa ", "dot."}, ui);
  // Begin counts all five names, but a skipped one gets no update.
  EXPECT_EQ(ui.calls, (Names{"Begin 5", "End", "Report done"}));
  EXPECT_EQ(result.failureList, "");
  EXPECT_EQ(FilesIn(OutFolder()), Names{});
}

TEST_F(BatchConvertTest, ExtensionsAreRecognisedWhateverTheirCase) {
  WriteInput("BGM01.NWA", StoredNwa(20));
  WriteInput("V.NwK", BuildArchive(kNwkRecord, {StoredNwa(5)}));
  WriteInput("SE.OVK", BuildArchive(kOvkRecord, {Junk(3, 0)}));
  RecordingUi ui;
  Run({"BGM01.NWA", "SE.OVK", "V.NwK"}, ui);
  EXPECT_EQ(ui.reportKind, BatchReport::kDone);
  // The stem keeps its case, and the new extension is lower case whatever the input's was.
  EXPECT_EQ(FilesIn(OutFolder()), Names{"BGM01.wav"});
  EXPECT_EQ(FilesIn(Out("V")), Names{"V_000.wav"});
  EXPECT_EQ(FilesIn(Out("SE")), Names{"SE_000.ogg"});
}

TEST_F(BatchConvertTest, ArchivesWithoutEntriesGiveAnEmptyFolderAndLowerTheTotal) {
  WriteInput("z.nwk", BuildArchive(kNwkRecord, {}));
  WriteInput("y.ovk", BuildArchive(kOvkRecord, {}));
  WriteInput("a.nwa", StoredNwa(10));
  RecordingUi ui;
  const BatchResult result = Run({"z.nwk", "y.ovk", "a.nwa"}, ui);
  // Each empty archive swaps its one in the total for zero entries: 3 - 1 - 1 leaves 1 by the time
  // a.nwa is reached.
  EXPECT_EQ(ui.calls, (Names{"Begin 3", "Update a.nwa 1", "End", "Report done"}));
  EXPECT_EQ(result.failureList, "");
  // The folder is made once the archive has opened, not when the first entry is written.
  EXPECT_TRUE(IsFolder(Out("z").c_str()));
  EXPECT_TRUE(IsFolder(Out("y").c_str()));
  EXPECT_EQ(FilesIn(Out("z")), Names{});
  EXPECT_EQ(FilesIn(Out("y")), Names{});
}

TEST_F(BatchConvertTest, ZeroByteEntries) {
  // An empty OVK entry is an empty OGG file; an empty NWK entry has no header to convert, so the
  // archive fails there and its later entries are skipped.
  WriteInput("e.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1), {}, StoredNwa(5, 2)}));
  WriteInput("o.ovk", BuildArchive(kOvkRecord, {Junk(4, 1), {}, Junk(4, 2)}));
  RecordingUi ui;
  const BatchResult result = Run({"e.nwk", "o.ovk"}, ui);
  EXPECT_EQ(result.failureList, "e.nwk\n");
  // Holds places in the list of inputs, so 0 is e.nwk.
  EXPECT_EQ(result.failedItems, std::vector<size_t>{0});
  EXPECT_EQ(ui.reportKind, BatchReport::kFailures);
  EXPECT_EQ(ui.reportText, "e.nwk\n");
  EXPECT_EQ(FilesIn(Out("e")), Names{"e_000.wav"});
  // For OVK the empty entry is an ordinary one, and the entry behind it still gets its own number.
  EXPECT_EQ(FilesIn(Out("o")), (Names{"o_000.ogg", "o_001.ogg", "o_002.ogg"}));
  EXPECT_EQ(ReadFileBytes(Out("o", "o_001.ogg")), Bytes{});
  // Reading back no bytes does not by itself prove that the file is there.
  EXPECT_TRUE(FileExists(Out("o", "o_001.ogg")));
  EXPECT_EQ(ReadFileBytes(Out("o", "o_002.ogg")), Junk(4, 2));
}

// Numbers have at least three digits and simply grow: entry 999 is c_999 and entry 1000 is c_1000,
// with nothing cut off or wrapped round to an earlier name.
TEST_F(BatchConvertTest, EntryNumbersGrowPastThreeDigits) {
  std::vector<Bytes> oggs, nwas;
  for (int i = 0; i < 1001; ++i) {
    // The low and the high byte of the number keep all 1001 entries distinct, where one byte would
    // repeat after 256: entry 1000 is 0x3E8, stored as E8 03.
    oggs.push_back({static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8)});
    // Seeds start at 1, so entry 999 is checked below against seed 1000 and entry 1000 against
    // seed 1001.
    nwas.push_back(StoredNwa(1, static_cast<uint32_t>(i + 1)));
  }
  WriteInput("c.ovk", BuildArchive(kOvkRecord, oggs));
  WriteInput("b.nwk", BuildArchive(kNwkRecord, nwas));
  RecordingUi ui;
  Run({"b.nwk", "c.ovk"}, ui);
  ASSERT_EQ(ui.reportKind, BatchReport::kDone);
  EXPECT_EQ(ui.updates.size(), 2002u);
  // Two names at first, each swapped for 1001 entries: 2 - 1 + 1001 - 1 + 1001 = 2002.
  EXPECT_EQ(ui.updates.back().total, 2002);
  EXPECT_EQ(FilesIn(Out("c")).size(), 1001u);
  EXPECT_EQ(FilesIn(Out("b")).size(), 1001u);
  EXPECT_EQ(ReadFileBytes(Out("c", "c_000.ogg")), oggs[0]);
  EXPECT_EQ(ReadFileBytes(Out("c", "c_042.ogg")), oggs[42]);
  EXPECT_EQ(ReadFileBytes(Out("c", "c_999.ogg")), oggs[999]);
  EXPECT_EQ(ReadFileBytes(Out("c", "c_1000.ogg")), oggs[1000]);
  EXPECT_EQ(WavData(ReadFileBytes(Out("b", "b_999.wav"))), StoredPcm(1, 1000));
  EXPECT_EQ(WavData(ReadFileBytes(Out("b", "b_1000.wav"))), StoredPcm(1, 1001));
}

TEST_F(BatchConvertTest, ExistingOutputsAreReplacedAndOtherFilesStay) {
  WriteInput("a.nwa", StoredNwa(10));
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {Junk(5, 1)}));
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(7, 2)}));
  // The old files are longer than the new ones, so a file written over without being cut to its
  // new length would keep a tail.
  ASSERT_TRUE(WriteFileBytes(Out("a.wav"), Junk(100000, 3)));
  ASSERT_TRUE(CreateFolder(Out("c").c_str()));
  ASSERT_TRUE(CreateFolder(Out("b").c_str()));
  ASSERT_TRUE(WriteFileBytes(Out("c", "c_000.ogg"), Junk(5000, 4)));
  ASSERT_TRUE(WriteFileBytes(Out("b", "b_000.wav"), Junk(5000, 4)));
  ASSERT_TRUE(WriteFileBytes(Out("c", "keep.txt"), {'k'}));
  RecordingUi ui;
  Run({"a.nwa", "b.nwk", "c.ovk"}, ui);
  EXPECT_EQ(ui.reportKind, BatchReport::kDone);
  // The whole length is checked besides the data, because bytes left behind the data chunk need
  // not show up in WavData. Ten frames of two 16-bit channels are 40 bytes, which with the 44-byte
  // header makes 84.
  EXPECT_EQ(ReadFileBytes(Out("a.wav")).size(), 44u + StoredPcm(10).size());
  EXPECT_EQ(WavData(ReadFileBytes(Out("a.wav"))), StoredPcm(10));
  EXPECT_EQ(WavData(ReadFileBytes(Out("b", "b_000.wav"))), StoredPcm(7, 2));
  EXPECT_EQ(ReadFileBytes(Out("b", "b_000.wav")).size(), 44u + StoredPcm(7, 2).size());
  EXPECT_EQ(ReadFileBytes(Out("c", "c_000.ogg")), Junk(5, 1));
  EXPECT_EQ(ReadFileBytes(Out("c", "keep.txt")), Bytes{'k'});
}

// One input is junk from its first byte, and the other has a good header and fails in the middle
// of its data. Both must leave no output, and the good one between them must not suffer.
TEST_F(BatchConvertTest, FailedNwaInputsLeaveNoWavFileAndAreListedInOrder) {
  Bytes truncated = StoredNwa(500);
  truncated.resize(truncated.size() / 2);  // the header passes; the data runs out
  WriteInput("bad.nwa", Junk(100, 9));
  WriteInput("ok.nwa", StoredNwa(8));
  WriteInput("trunc.nwa", truncated);
  // A failed input also takes away the output of an earlier run, so an old file cannot pass for
  // the result of this batch.
  ASSERT_TRUE(WriteFileBytes(Out("bad.wav"), Junk(64, 1)));  // from an earlier batch
  ASSERT_TRUE(WriteFileBytes(Out("trunc.wav"), Junk(64, 1)));
  RecordingUi ui;
  const BatchResult result = Run({"bad.nwa", "ok.nwa", "trunc.nwa"}, ui);
  EXPECT_EQ(result.failureList, "bad.nwa\ntrunc.nwa\n");
  EXPECT_EQ(result.failedItems, (std::vector<size_t>{0, 2}));
  // A plain NWA file is announced before it is converted, so failed ones get their update as well
  // and the total stays at 3.
  EXPECT_EQ(ui.calls, (Names{"Begin 3", "Update bad.nwa 3", "Update ok.nwa 3", "Update trunc.nwa 3",
                             "End", "Report failures"}));
  EXPECT_EQ(ui.reportText, "bad.nwa\ntrunc.nwa\n");
  EXPECT_EQ(FilesIn(OutFolder()), Names{"ok.wav"});
}

// One missing file of each kind, with a good input among them. A missing archive fails at its
// open, which comes before its output folder is made, so neither c nor d may exist afterwards.
TEST_F(BatchConvertTest, MissingInputsFailAndTheBatchGoesOn) {
  WriteInput("b.nwa", StoredNwa(8));
  RecordingUi ui;
  const BatchResult result = Run({"a.nwa", "b.nwa", "c.nwk", "d.ovk"}, ui);
  EXPECT_EQ(result.failureList, "a.nwa\nc.nwk\nd.ovk\n");
  EXPECT_EQ(FilesIn(OutFolder()), Names{"b.wav"});
  EXPECT_FALSE(PathExists(Out("c").c_str()));
  EXPECT_FALSE(PathExists(Out("d").c_str()));
}

TEST_F(BatchConvertTest, ArchivesThatDoNotOpenAreListedAndLeaveNothing) {
  WriteInput("bad.nwk", Junk(40, 1));
  WriteInput("nwk.ovk", BuildArchive(kNwkRecord, {Junk(4, 1)}));  // an NWK archive by another name
  WriteInput("a.nwa", StoredNwa(8));
  RecordingUi ui;
  const BatchResult result = Run({"bad.nwk", "nwk.ovk", "a.nwa"}, ui);
  EXPECT_EQ(result.failureList, "bad.nwk\nnwk.ovk\n");
  // Archives that do not open get no update and keep the one they were counted with, so the total
  // is still 3.
  EXPECT_EQ(ui.updates, (std::vector<ProgressUpdate>{{"a.nwa", 3}}));
  EXPECT_FALSE(PathExists(Out("bad").c_str()));
  EXPECT_FALSE(PathExists(Out("nwk").c_str()));
}

// An archive cut short (a broken download) used to end like a complete one, reported as done.
// It is a failed input now, listed once with the reason; the entries before the cut stay.
TEST_F(BatchConvertTest, ArchiveCutShortIsAFailedInputThatKeepsItsEarlierEntries) {
  Bytes nwk = BuildArchive(kNwkRecord, {StoredNwa(5, 1), StoredNwa(5, 2)});
  // Takes the last byte of the second entry, so the first stays complete.
  nwk.pop_back();
  Bytes ovk = BuildArchive(kOvkRecord, {Junk(4, 1), Junk(4, 2), Junk(4, 3)});
  // Each entry has 4 bytes, so taking 5 removes the third and the last byte of the second. The
  // archive ends at the second, and only c_000.ogg is written.
  ovk.resize(ovk.size() - 5);
  WriteInput("b.nwk", nwk);
  WriteInput("c.ovk", ovk);
  RecordingUi ui;
  const BatchResult result = Run({"b.nwk", "c.ovk"}, ui);
  EXPECT_EQ(result.failureList, "b.nwk\nc.ovk\n");
  EXPECT_EQ(ui.reportKind, BatchReport::kFailures);
  ASSERT_EQ(result.failures.size(), 2u);
  // The index of both files is whole, so they open, and the reason is that of the entry and not of
  // the index.
  EXPECT_EQ(result.failures[0].why.kind, FailureKind::kEntryCutShort);
  EXPECT_EQ(result.failures[1].why.kind, FailureKind::kEntryCutShort);
  EXPECT_EQ(FilesIn(Out("b")), Names{"b_000.wav"});
  EXPECT_EQ(FilesIn(Out("c")), Names{"c_000.ogg"});
  // The total counted every entry of the index, and is not lowered again.
  EXPECT_EQ(ui.updates, (std::vector<ProgressUpdate>{{"b.nwk", 3}, {"c.ovk", 5}}));
}

// The second entry can be read but does not convert. The archive stops there without trying the
// third, which is valid, and the batch goes on with a.nwa.
TEST_F(BatchConvertTest, FailedNwkEntryKeepsEarlierFilesAndListsTheArchiveOnce) {
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1), Junk(60, 1), StoredNwa(5, 2)}));
  WriteInput("a.nwa", StoredNwa(8));
  RecordingUi ui;
  const BatchResult result = Run({"b.nwk", "a.nwa"}, ui);
  EXPECT_EQ(result.failureList, "b.nwk\n");
  EXPECT_EQ(FilesIn(Out("b")), Names{"b_000.wav"});
  // The failing entry was announced before it was converted, hence two updates for b.nwk. The
  // total of 2 - 1 + 3 = 4 still counts the third entry, which never gets its turn.
  EXPECT_EQ(ui.updates, (std::vector<ProgressUpdate>{{"b.nwk", 4}, {"b.nwk", 4}, {"a.nwa", 4}}));
  EXPECT_EQ(FilesIn(OutFolder()), Names{"a.wav"});
}

TEST_F(BatchConvertTest, OutputFolderThatCannotBeMadeFailsAtItsFirstFile) {
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1)}));
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {Junk(4, 1)}));
  ASSERT_TRUE(WriteFileBytes(Out("b"), {'f'}));  // a file where the folder should go
  ASSERT_TRUE(WriteFileBytes(Out("c"), {'f'}));
  RecordingUi ui;
  const BatchResult result = Run({"b.nwk", "c.ovk"}, ui);
  EXPECT_EQ(result.failureList, "b.nwk\nc.ovk\n");
  // The file in the way is left as it was, neither replaced by a folder nor deleted.
  EXPECT_EQ(ReadFileBytes(Out("b")), Bytes{'f'});
  EXPECT_EQ(ReadFileBytes(Out("c")), Bytes{'f'});
}

TEST_F(BatchConvertTest, OggFileThatCannotBeCreatedEndsTheArchive) {
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {Junk(4, 1), Junk(4, 2), Junk(4, 3)}));
  ASSERT_TRUE(CreateFolder(Out("c").c_str()));
  ASSERT_TRUE(CreateFolder(Out("c", "c_001.ogg").c_str()));  // in the way of the second entry
  RecordingUi ui;
  const BatchResult result = Run({"c.ovk"}, ui);
  EXPECT_EQ(result.failureList, "c.ovk\n");
  // The folder named c_001.ogg is still there but is no file, so FilesIn does not give it.
  EXPECT_EQ(FilesIn(Out("c")), Names{"c_000.ogg"});
  // The second entry is announced before its file is created, and the third is not reached.
  EXPECT_EQ(ui.updates.size(), 2u);
}

TEST_F(BatchConvertTest, EmptyOutputFolderPutsTheOutputsBesideTheInputs) {
  WriteInput("a.nwa", StoredNwa(6));
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1)}));
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {Junk(4, 1)}));
  // No output folder is set in the request, which stands for the folder of the inputs.
  BatchRequest request;
  request.names = {"a.nwa", "b.nwk", "c.ovk"};
  request.inputFolder = InFolder() + Sep();  // a trailing separator is not doubled
  RecordingUi ui;
  Run(request, ui);
  EXPECT_EQ(ui.reportKind, BatchReport::kDone);
  // The archives get their folders here too, so only a.wav joins the inputs at this level.
  EXPECT_EQ(FilesIn(InFolder()), (Names{"a.nwa", "a.wav", "b.nwk", "c.ovk"}));
  EXPECT_EQ(FilesIn(In("b")), Names{"b_000.wav"});
  EXPECT_EQ(FilesIn(In("c")), Names{"c_000.ogg"});
  EXPECT_EQ(FilesIn(OutFolder()), Names{});
}

// Items carry their own input and output folder, so two files of the same name can be in one
// batch. The second has no output folder and is written beside its input. The seeds 1 and 2 show
// which input each WAV file came from.
TEST_F(BatchConvertTest, ItemsFromSeveralFolders) {
  const std::string second = Scratch("second");
  ASSERT_TRUE(CreateFolder(second.c_str()));
  WriteInput("a.nwa", StoredNwa(6, 1));
  ASSERT_TRUE(WriteFileBytes(second + Sep() + "a.nwa", StoredNwa(6, 2)));
  WatchInput(second + Sep() + "a.nwa");
  RecordingUi ui;
  const BatchResult result =
      BatchConvertItems({{InFolder(), "a.nwa", OutFolder()}, {second, "a.nwa", ""}}, ui);
  EXPECT_EQ(result.failureList, "");
  EXPECT_EQ(ui.updates, (std::vector<ProgressUpdate>{{"a.nwa", 2}, {"a.nwa", 2}}));
  EXPECT_EQ(WavData(ReadFileBytes(Out("a.wav"))), StoredPcm(6, 1));
  EXPECT_EQ(WavData(ReadFileBytes(second + Sep() + "a.wav")), StoredPcm(6, 2));
}

// Failures of the file system that cannot be brought about for real on every machine.
class FaultRule : public FileFaults {
 public:
  // Has no effect while failOpens is 0.
  FileMode failOpenMode = FileMode::kReadShared;
  int failOpens = 0;         // how many opens in failOpenMode fail, from the first on
  size_t failWriteSize = 0;  // a write of exactly this many bytes fails...
  size_t writtenBefore = 0;  // ...after putting out this many

  // Opens in other modes pass and are not counted. Each failure uses up one of failOpens, after
  // which opens in that mode work again.
  bool FailOpen(const char*, FileMode mode) override {
    if (failOpens > 0 && mode == failOpenMode) {
      --failOpens;
      return true;
    }
    return false;
  }
  // Picks the write by its size alone, so a test must choose a size that no other write in the
  // scope has. Unlike failOpens this is not used up: every write of that size fails. Zero turns
  // the rule off.
  bool FailWrite(size_t n, size_t& written) override {
    if (failWriteSize == 0 || n != failWriteSize) return false;
    // Tells the caller how much is taken to have been put out before the failure, as on a disk
    // that fills up halfway.
    written = writtenBefore;
    return true;
  }
};

// The temporary file is missing in two ways, before its name exists and after. In both the archive
// fails before its first entry is announced, while a.nwa, which needs no temporary file, is
// converted.
TEST_F(BatchConvertTest, TemporaryFileThatCannotBeCreated) {
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1), StoredNwa(5, 2)}));
  WriteInput("a.nwa", StoredNwa(8));
  {
    // No temporary folder at all.
    ScopedTempFolder missing(Scratch("no-such-folder"));
    RecordingUi ui;
    const BatchResult result = Run({"b.nwk", "a.nwa"}, ui);
    EXPECT_EQ(result.failureList, "b.nwk\n");
    EXPECT_EQ(ui.updates, (std::vector<ProgressUpdate>{{"a.nwa", 2}}));  // the total stays
    // The output folder was already made when the temporary file failed, and it stays behind
    // empty.
    EXPECT_TRUE(IsFolder(Out("b").c_str()));
    EXPECT_EQ(FilesIn(Out("b")), Names{});
  }
  {
    // The name is made, but the file cannot be opened for writing.
    FaultRule faults;
    faults.failOpenMode = FileMode::kCreateTemporary;
    // Just the first such open fails.
    faults.failOpens = 1;
    ScopedFileFaults scope(faults);
    RecordingUi ui;
    const BatchResult result = Run({"b.nwk", "a.nwa"}, ui);
    EXPECT_EQ(result.failureList, "b.nwk\n");
    EXPECT_EQ(ui.updates, (std::vector<ProgressUpdate>{{"a.nwa", 2}}));
    // The name that was made before the failed open is cleared away again.
    EXPECT_EQ(TemporaryFiles(), Names{});
  }
}

TEST_F(BatchConvertTest, EntryThatCannotBeWrittenToTheTemporaryFile) {
  const Bytes second = StoredNwa(77, 2);
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1), second, StoredNwa(5, 3)}));
  FaultRule faults;
  faults.failWriteSize = second.size();  // no other write of the batch has this size
  faults.writtenBefore = 10;
  ScopedFileFaults scope(faults);
  RecordingUi ui;
  const BatchResult result = Run({"b.nwk"}, ui);
  EXPECT_EQ(result.failureList, "b.nwk\n");
  // The first entry had already been converted and stays. The third is not tried, although a write
  // of its size would have worked.
  EXPECT_EQ(FilesIn(Out("b")), Names{"b_000.wav"});
}

// The temporary file is opened again after an entry was converted, to take the next one. If that
// fails, the entry just done still counts, and the archive fails only when another entry needs the
// file. So two.nwk is listed, and one.nwk, which has nothing left to write, is not.
TEST_F(BatchConvertTest, TemporaryFileThatCannotBeReopenedFailsTheNextEntry) {
  WriteInput("two.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1), StoredNwa(5, 2)}));
  WriteInput("one.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 1)}));
  for (const char* name : {"two.nwk", "one.nwk"}) {
    SCOPED_TRACE(name);
    // A new rule for each archive, since the single failure is used up by the first.
    FaultRule faults;
    faults.failOpenMode = FileMode::kOpenExistingExclusive;
    faults.failOpens = 1;
    ScopedFileFaults scope(faults);
    RecordingUi ui;
    const BatchResult result = Run({name}, ui);
    // The first entry was converted; only an entry after it finds the file closed.
    const std::string stem = std::string(name).substr(0, 3);
    EXPECT_EQ(FilesIn(Out(stem)), Names{stem + "_000.wav"});
    // The stem is the first three letters, "two" or "one".
    EXPECT_EQ(result.failureList, stem == "two" ? "two.nwk\n" : "");
  }
}

// An OGG file whose write failed used to stay as far as it was written; on a full disk that left
// a cut-short file under its final name. Now nothing of it is left.
TEST_F(BatchConvertTest, OggFileThatCannotBeWrittenLeavesNothingUnderItsName) {
  // 333 bytes, where the other entries have 4, so the rule hits this one alone.
  const Bytes second = Junk(333, 2);
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {Junk(4, 1), second, Junk(4, 3)}));
  FaultRule faults;
  faults.failWriteSize = second.size();
  faults.writtenBefore = 3;
  ScopedFileFaults scope(faults);
  RecordingUi ui;
  const BatchResult result = Run({"c.ovk"}, ui);
  EXPECT_EQ(result.failureList, "c.ovk\n");
  // The three bytes that were put out are gone together with the file, and the third entry is not
  // tried.
  EXPECT_EQ(FilesIn(Out("c")), (Names{"c_000.ogg"}));
  // at() throws when the list is empty, so a missing failure ends as a failed test and not as a
  // read past the end.
  EXPECT_EQ(result.failures.at(0).why.kind, FailureKind::kOutputWrite);
}

}  // namespace
}  // namespace quenby::test
