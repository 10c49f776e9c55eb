#include "batch/parallel_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/batch/batch_fixture.h"
#include "tests/batch/recording_ui.h"

namespace quenby::test {
namespace {

// Every file under `folder`, by its path relative to it, with its bytes.
std::map<std::string, Bytes> Tree(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), folder).generic_string()] =
        ReadFileBytes(entry.path().string());
  }
  return files;
}

class ParallelBatchTest : public BatchTest {
 protected:
  // Good and bad inputs of every kind, and two inputs of the same name in different folders
  // whose outputs land on one file: the earlier one in the list owns it and the later one fails
  // (it used to overwrite it, silently).
  std::vector<BatchItem> MakeInputs() {
    const std::string other = Scratch("in2");
    EXPECT_TRUE(CreateFolder(other.c_str()));
    const Bytes junk(100, 0x5A);
    for (int i = 0; i < 12; ++i) {
      WriteInput(std::string("m") + std::to_string(i) + ".nwa",
                 EncodeStream(MakeMusic(kFormat, 2000 + 100 * i, i + 1),
                              OptionsFor(kFormat, i % 6)));
    }
    WriteInput("bad.nwa", junk);
    WriteInput("good.nwk", BuildArchive(kNwkRecord, {StoredNwa(300, 1),
                                                     EncodeStream(MakeMusic(kFormat, 900, 4),
                                                                  OptionsFor(kFormat, 3)),
                                                     StoredNwa(5, 2)}));
    WriteInput("broken.nwk", BuildArchive(kNwkRecord, {StoredNwa(100, 3), junk, StoredNwa(7, 4)}));
    WriteInput("sounds.ovk", BuildArchive(kOvkRecord, {junk, Bytes(3, 1)}));
    WriteInput("bad2.nwa", Bytes(10, 0));
    WriteInput("notes.txt", {'x'});
    WriteInput("same.nwa", StoredNwa(400, 5));
    EXPECT_TRUE(WriteFileBytes(other + Sep() + "same.nwa", StoredNwa(600, 6)));
    WatchInput(other + Sep() + "same.nwa");

    std::vector<BatchItem> items;
    for (int i = 0; i < 6; ++i)
      items.push_back({InFolder(), std::string("m") + std::to_string(i) + ".nwa", ""});
    for (const char* name :
         {"bad.nwa", "good.nwk", "same.nwa", "broken.nwk", "sounds.ovk", "notes.txt", "bad2.nwa"}) {
      items.push_back({InFolder(), name, ""});
    }
    items.push_back({other, "same.nwa", ""});
    for (int i = 6; i < 12; ++i)
      items.push_back({InFolder(), std::string("m") + std::to_string(i) + ".nwa", ""});
    return items;
  }

  static std::vector<BatchItem> Into(std::vector<BatchItem> items, const std::string& folder) {
    for (BatchItem& item : items) item.outputFolder = folder;
    return items;
  }
};

TEST_F(ParallelBatchTest, SameOutputsFailuresAndReportAsSerialRun) {
  const std::vector<BatchItem> items = MakeInputs();
  const std::string serialOut = Scratch("serial");
  ASSERT_TRUE(CreateFolder(serialOut.c_str()));
  RecordingUi serialUi;
  const BatchResult serial = BatchConvertItems(Into(items, serialOut), serialUi);
  const std::map<std::string, Bytes> expected = Tree(serialOut);
  ASSERT_EQ(serial.failureList, "bad.nwa\nbroken.nwk\nbad2.nwa\nsame.nwa\n");
  ASSERT_EQ(serial.failures.back().why.kind, FailureKind::kConflict);
  ASSERT_EQ(expected.at("same.wav").size(), 44u + 400 * 4);  // the earlier one owns it
  ASSERT_EQ(serialUi.doneInputs.size(), items.size());
  for (size_t i = 0; i < serialUi.events.size(); ++i) {
    EXPECT_EQ(serialUi.events[i].done, static_cast<int32_t>(i + 1));
    EXPECT_EQ(serialUi.events[i].name, items[serialUi.events[i].item].name);
  }

  for (unsigned workers : {2u, 4u, 16u}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << workers << " workers, round " << round);
      const std::string out =
          Scratch("parallel" + std::to_string(workers) + "_" + std::to_string(round));
      ASSERT_TRUE(CreateFolder(out.c_str()));
      RecordingUi ui;
      const BatchResult result =
          ParallelBatchConvertItems(Into(items, out), ui, SideBySide(workers));
      EXPECT_EQ(result.failedItems, serial.failedItems);
      EXPECT_EQ(result.failureList, serial.failureList);
      EXPECT_FALSE(result.cancelled);
      // The progress display goes through the very steps of the serial run, totals included,
      // each update numbered as the serial run numbers it, each input told done in list order
      // with the reason the serial run gives.
      EXPECT_EQ(ui.calls, serialUi.calls);
      EXPECT_EQ(ui.events, serialUi.events);
      EXPECT_EQ(ui.eventBytes, serialUi.eventBytes);
      EXPECT_EQ(ui.doneInputs, serialUi.doneInputs);
      ASSERT_EQ(result.failures.size(), serial.failures.size());
      for (size_t i = 0; i < serial.failures.size(); ++i) {
        EXPECT_EQ(result.failures[i].item, serial.failures[i].item);
        EXPECT_EQ(result.failures[i].why.kind, serial.failures[i].why.kind);
        EXPECT_FALSE(result.failures[i].why.ok());
      }
      EXPECT_EQ(ui.reportText, serialUi.reportText);
      EXPECT_EQ(ui.reports, 1);
      EXPECT_TRUE(Tree(out) == expected);
      EXPECT_TRUE(TemporaryFiles().empty());
    }
  }
}

TEST_F(ParallelBatchTest, CancelStopsTakingInputs) {
  const std::vector<BatchItem> items = Into(MakeInputs(), OutFolder());
  const std::string serialOut = Scratch("serial");
  ASSERT_TRUE(CreateFolder(serialOut.c_str()));
  RecordingUi serialUi;
  BatchConvertItems(Into(items, serialOut), serialUi);

  RecordingUi ui;
  // A request made at the first update can come after every input has been taken, when the first
  // input is slow to finish; one made after a few checks cannot.
  ui.cancelAtCheck = 6;
  const BatchResult result = ParallelBatchConvertItems(items, ui, SideBySide(4));
  EXPECT_TRUE(result.cancelled);
  // Inputs are taken and shown in list order, but inputs already under way when the cancel came
  // are still finished and shown, also behind one that was never started: what was shown is a
  // part of the serial run's progress, in its order, and less than all of it.
  EXPECT_LT(ui.updates.size(), serialUi.updates.size());
  size_t next = 0;
  for (const auto& update : ui.updates) {
    while (next < serialUi.updates.size() && serialUi.updates[next].name != update.name) ++next;
    ASSERT_LT(next, serialUi.updates.size()) << update.name << " shown out of list order";
    ++next;
  }
  // Every input is told once, in list order, also those never started.
  ASSERT_EQ(ui.doneInputs.size(), items.size());
  size_t notStarted = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(ui.doneInputs[i].item, i);
    if (ui.doneInputs[i].outcome == InputOutcome::kNotStarted) ++notStarted;
    EXPECT_EQ(ui.doneInputs[i].why == FailureKind::kInterrupted,
              ui.doneInputs[i].outcome == InputOutcome::kInterrupted);
  }
  EXPECT_GT(notStarted, 0u);
  // A failing input that was already under way still counts: the closing report lists it.
  EXPECT_EQ(ui.calls.back(), result.failedItems.empty() ? "Report none" : "Report failures");
  EXPECT_EQ(ui.reports, 1);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(ParallelBatchTest, OneWorkerOrOneItemIsTheSerialDriver) {
  WriteInput("a.nwa", StoredNwa(50, 1));
  for (unsigned workers : {0u, 1u, 8u}) {
    RecordingUi ui;
    const BatchResult result =
        ParallelBatchConvertItems({BatchItem{InFolder(), "a.nwa", OutFolder()}}, ui,
                                  SideBySide(workers));
    EXPECT_TRUE(result.failedItems.empty());
    EXPECT_EQ(ui.calls,
              (std::vector<std::string>{"Begin 1", "Update a.nwa 1", "End", "Report done"}));
  }
}

}  // namespace
}  // namespace quenby::test
