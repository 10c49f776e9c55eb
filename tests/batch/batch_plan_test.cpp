// The plan of a batch, seen through both drivers: outputs that two inputs would share, outputs
// that are inputs, no-clobber, the totals counted before the first output, and the memory budget
// of inputs converted side by side.

#include "batch/batch_plan.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "batch/memory_budget.h"
#include "batch/parallel_batch.h"
#include "platform/fs.h"
#include "tests/batch/batch_fixture.h"
#include "tests/batch/recording_ui.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

// Byte i is seed + 7 * i cut to eight bits, so Filler(4, 1) is 1, 8, 15, 22 and longer runs wrap
// past 255. Two seeds below 256 that differ give blocks that differ at every position, so a
// swapped entry shows up in a byte comparison. A length of 0 gives an empty entry.
Bytes Filler(size_t n, unsigned char seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
  return b;
}

// The parameter is the number of workers. Each TEST_P body runs once for every value given at
// INSTANTIATE_TEST_SUITE_P, so its expectations must hold for one worker and for several.
class BatchPlanTest : public BatchTest, public testing::WithParamInterface<unsigned> {
 protected:
  BatchResult RunItems(const std::vector<BatchItem>& items, RecordingUi& ui,
                       BatchOptions options = {}) {
    // The parameter replaces whatever worker count the caller put into its copy of the options;
    // the other options pass through unchanged.
    options.workers = GetParam();
    return ParallelBatchConvertItems(items, ui, options);
  }
  BatchItem Item(const std::string& folder, const std::string& name) const {
    return BatchItem{folder, name, OutFolder()};
  }
  // Makes a folder beside in/ and out/, so that two inputs of one name can come from different
  // folders. A folder left by an earlier case is accepted as it is, with its files. The check is
  // EXPECT_TRUE because the ASSERT macros can only be used in functions that return void.
  std::string Sub(const std::string& name) {
    const std::string folder = Scratch(name);
    EXPECT_TRUE(CreateFolder(folder.c_str()) || IsFolder(folder.c_str()));
    return folder;
  }
};

// Each case: inputs (folder, name, bytes) in list order; which of them fail with kConflict and
// which earlier input the reason names; what the output folder then holds.
struct ConflictCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> inputs;  // sub-folder, name
  std::vector<size_t> conflicting;                          // indices refused
  std::vector<std::string> outputs;                         // top level of the output folder
};

TEST_P(BatchPlanTest, LaterInputWhoseOutputAnEarlierOwnsFailsNamingIt) {
  const std::vector<ConflictCase> cases = {
      {"same name in two folders", {{"a", "x.nwa"}, {"b", "x.nwa"}}, {1}, {"x.wav"}},
      {"extensions that differ in case", {{"a", "x.nwa"}, {"a", "x.NWA"}}, {1}, {"x.wav"}},
      {"the same input twice", {{"a", "x.nwa"}, {"a", "x.nwa"}}, {1}, {"x.wav"}},
      {"two archives of one stem", {{"a", "x.nwk"}, {"b", "x.ovk"}}, {1}, {"x"}},
      {"an archive folder named as a WAV file",
       {{"a", "x.nwa"}, {"a", "x.wav.nwk"}},
       {1},
       {"x.wav"}},
      {"a WAV file and a folder of one stem do not meet",
       {{"a", "x.nwa"}, {"a", "x.nwk"}},
       {},
       {"x", "x.wav"}},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one test folder, so the outputs of the case before must go, or they would
    // show up in the listing compared with c.outputs. The inputs in a/ and b/ stay.
    fs::remove_all(OutFolder());
    ASSERT_TRUE(CreateFolder(OutFolder().c_str()));
    std::vector<BatchItem> items;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      const auto& [sub, name] = c.inputs[i];
      const std::string folder = Sub(sub);
      const std::string path = folder + Sep() + name;
      Bytes bytes =
          name.find(".nw") != std::string::npos && name.back() != 'k' && name.back() != 'K'
              ? StoredNwa(100 + 50 * static_cast<int32_t>(i), static_cast<uint32_t>(i))
              : BuildArchive(name.back() == 'k' ? kNwkRecord : kOvkRecord,
                             {name.back() == 'k' ? StoredNwa(20) : Filler(9, 1)});
      // An input already on disk keeps its first bytes. In "the same input twice" the second pass
      // has i = 1 and would otherwise put a stream of 150 frames over the one of 100, changing a
      // watched input and the size expected of x.wav.
      if (!fs::exists(path)) {
        ASSERT_TRUE(WriteFileBytes(path, bytes));
      }
      WatchInput(path);
      items.push_back(Item(folder, name));
    }
    RecordingUi ui;
    const BatchResult result = RunItems(items, ui);
    // This must stop the test on a mismatch, because the loop below indexes result.failures by the
    // positions of c.conflicting.
    ASSERT_EQ(result.failures.size(), c.conflicting.size());
    for (size_t k = 0; k < c.conflicting.size(); ++k) {
      const InputFailure& f = result.failures[k];
      EXPECT_EQ(f.item, c.conflicting[k]);
      // In every case with a conflict the first input is the owner, so inputs[0] gives the path to
      // look for. A new case with another owner would need a field for it.
      EXPECT_EQ(f.why.kind, FailureKind::kConflict);
      // The reason names the input that owns the output.
      const std::string owner = Scratch(c.inputs[0].first) + Sep() + c.inputs[0].second;
      EXPECT_NE(f.why.Describe().find(owner), std::string::npos) << f.why.Describe();
    }
    // Only the top level is listed, files and folders alike, so an archive appears as the name of
    // its folder. Directory order is unspecified, hence the sort before the comparison.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(OutFolder())) {
      top.push_back(e.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, c.outputs);
    // The owner's output is the owner's, whole.
    if (c.inputs[0].second == "x.nwa") {
      // The size tells whose data it is: 100 frames of 4 bytes after a 44-byte header make 444
      // bytes. In the first case the refused b/x.nwa has 150 frames and would have left 644.
      EXPECT_EQ(ReadFileBytes(Out("x.wav")).size(), 44u + 100 * 4);
    }
  }
}

#ifndef _WIN32  // links made with the POSIX calls
// The output paths and the input paths differ as text, so comparing names would not find these
// conflicts; they meet only in the file that both lead to. Writing in place through either kind of
// link would destroy the input's bytes.
TEST_P(BatchPlanTest, OutputThatIsAnInputIsRefusedAndTheInputStaysIntact) {
  const std::string a = Sub("a");
  const Bytes stream = StoredNwa(300);
  ASSERT_TRUE(WriteFileBytes(a + "/x.nwa", stream));
  ASSERT_TRUE(WriteFileBytes(a + "/y.nwa", stream));
  ASSERT_TRUE(WriteFileBytes(a + "/z.nwa", stream));
  WatchInput(a + "/x.nwa");
  WatchInput(a + "/y.nwa");
  WatchInput(a + "/z.nwa");
  ASSERT_EQ(::symlink((a + "/x.nwa").c_str(), Out("x.wav").c_str()), 0);  // reached by a link
  ASSERT_EQ(::link((a + "/y.nwa").c_str(), Out("y.wav").c_str()), 0);     // the same inode
  // An archive's entry that is a link to an input.
  const std::string b = Sub("b");
  ASSERT_TRUE(
      WriteFileBytes(b + "/s.ovk", BuildArchive(kOvkRecord, {Filler(10, 1), Filler(5, 2)})));
  WatchInput(b + "/s.ovk");
  ASSERT_TRUE(CreateFolder(Out("s").c_str()));
  // z.nwa comes after s.ovk in the list, so the archive has to be refused for an input whose turn
  // has not come yet. Only the second entry is a link, yet the whole archive counts as failed.
  ASSERT_EQ(::symlink((a + "/z.nwa").c_str(), Out("s", "s_001.ogg").c_str()), 0);
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "entries counted" : "entries not counted");
    RecordingUi ui;
    BatchOptions options;
    options.countEntries = counted;
    const BatchResult result =
        RunItems({Item(a, "x.nwa"), Item(a, "y.nwa"), Item(b, "s.ovk"), Item(a, "z.nwa")}, ui,
                 options);
    // z.nwa itself is not at fault: its own output z.wav is a separate file, so it converts in
    // both rounds and is missing from the failure list.
    EXPECT_EQ(result.failureList, "x.nwa\ny.nwa\ns.ovk\n");
    for (const InputFailure& f : result.failures) EXPECT_EQ(f.why.kind, FailureKind::kConflict);
    EXPECT_EQ(ReadFileBytes(a + "/x.nwa"), stream);
    EXPECT_EQ(ReadFileBytes(a + "/y.nwa"), stream);
    EXPECT_EQ(ReadFileBytes(a + "/z.nwa"), stream);
    EXPECT_EQ(ReadFileBytes(Out("z.wav")).size(), 44u + 300 * 4);
  }
}
#endif

// Inputs that are no plain files fail at once with their kind, without blocking: a folder named
// like a stream or an archive, and (where the system has them) a FIFO without a writer and a
// device. The inputs after them convert.
TEST_P(BatchPlanTest, InputsThatAreNoPlainFilesFailAtOnce) {
  std::vector<BatchItem> items;
  for (const char* name : {"dir.nwa", "dir.nwk", "folder.ovk"}) {
    ASSERT_TRUE(CreateFolder(In(name).c_str()));
    items.push_back(Item(InFolder(), name));
  }
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until a writer opens it. There is none here, so a
  // driver that simply opened its inputs would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo(In("fifo.nwa").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(In("fifo.ovk").c_str(), 0666), 0);
  // The link leads to a device that reads as empty, so without a look at the file type it would
  // pass for an empty archive and fail with another kind.
  ASSERT_EQ(::symlink("/dev/null", In("null.nwk").c_str()), 0);
  for (const char* name : {"fifo.nwa", "fifo.ovk", "null.nwk"}) {
    items.push_back(Item(InFolder(), name));
  }
#endif
  WriteInput("good.nwa", StoredNwa(40));
  items.push_back(Item(InFolder(), "good.nwa"));
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted" : "not counted");
    RecordingUi ui;
    BatchOptions options;
    options.countEntries = counted;
    const BatchResult result = RunItems(items, ui, options);
    // Everything but good.nwa, the last item, must fail: six inputs where the POSIX calls exist,
    // three on Windows.
    ASSERT_EQ(result.failures.size(), items.size() - 1);
    for (const InputFailure& f : result.failures) {
      EXPECT_EQ(f.why.kind, FailureKind::kNotRegularFile) << items[f.item].name;
    }
    EXPECT_EQ(ReadFileBytes(Out("good.wav")).size(), 44u + 40 * 4);
  }
}

TEST_P(BatchPlanTest, NoClobberSkipsInputsWhoseOutputsAllExist) {
  WriteInput("a.nwa", StoredNwa(50));
  WriteInput("b.nwa", StoredNwa(60));
  WriteInput("c.nwk", BuildArchive(kNwkRecord, {StoredNwa(10, 1), StoredNwa(11, 2)}));
  WriteInput("d.ovk", BuildArchive(kOvkRecord, {Filler(4, 1), Filler(5, 2)}));
  ASSERT_TRUE(WriteFileBytes(Out("a.wav"), {'o', 'l', 'd'}));
  ASSERT_TRUE(CreateFolder(Out("c").c_str()));
  ASSERT_TRUE(WriteFileBytes(Out("c", "c_000.wav"), {'o'}));
  ASSERT_TRUE(WriteFileBytes(Out("c", "c_001.wav"), {'o'}));
  ASSERT_TRUE(CreateFolder(Out("d").c_str()));
  ASSERT_TRUE(WriteFileBytes(Out("d", "d_000.ogg"), {'o'}));  // d_001.ogg is missing
  RecordingUi ui;
  BatchOptions options;
  options.noClobber = true;
  options.countEntries = true;
  const std::vector<std::string> names = {"a.nwa", "b.nwa", "c.nwk", "d.ovk"};
  std::vector<BatchItem> items;
  for (const std::string& n : names) items.push_back(Item(InFolder(), n));
  const BatchResult result = RunItems(items, ui, options);
  EXPECT_EQ(result.failureList, "");
  // An archive is skipped only when all its entries' outputs exist. c.nwk has both, so it is
  // skipped; d.ovk lacks one, so it is converted, and its existing d_000.ogg is written anew.
  EXPECT_EQ(ui.doneInputs, (std::vector<DoneInput>{{0, InputOutcome::kSkipped},
                                                   {1, InputOutcome::kConverted},
                                                   {2, InputOutcome::kSkipped},
                                                   {3, InputOutcome::kConverted}}));
  EXPECT_EQ(ReadFileBytes(Out("a.wav")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFileBytes(Out("c", "c_000.wav")), Bytes{'o'});
  EXPECT_EQ(ReadFileBytes(Out("d", "d_000.ogg")), Filler(4, 1));  // converted whole
  // Skipped inputs are left out of the totals: b.nwa gives one output and d.ovk two, which makes 2
  // inputs and 3 outputs.
  EXPECT_EQ(ui.planned.inputs, 2);
  EXPECT_EQ(ui.planned.outputs, 3);
}

TEST_P(BatchPlanTest, CountedBatchKnowsItsTotalsBeforeTheFirstOutput) {
  const Bytes a = StoredNwa(70), nwk = BuildArchive(kNwkRecord, {StoredNwa(10), StoredNwa(12)});
  const Bytes ovkEntries[] = {Filler(30, 1), Filler(0, 2), Filler(7, 3)};
  WriteInput("a.nwa", a);
  WriteInput("b.nwk", nwk);
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {ovkEntries[0], ovkEntries[1], ovkEntries[2]}));
  WriteInput("d.txt", {'x'});
  WriteInput("e.nwk", {1, 2, 3});  // no archive: refused by the plan
  RecordingUi ui;
  BatchOptions options;
  options.countEntries = true;
  std::vector<BatchItem> items;
  for (const char* n : {"a.nwa", "b.nwk", "c.ovk", "d.txt", "e.nwk"}) {
    items.push_back(Item(InFolder(), n));
  }
  const BatchResult result = RunItems(items, ui, options);
  EXPECT_EQ(result.failureList, "e.nwk\n");
  // d.txt is of no kind that is converted and e.nwk is refused, so neither counts. The outputs are
  // 1 for a.nwa, 2 for b.nwk and 3 for c.ovk; the empty entry is an output too.
  EXPECT_EQ(ui.planned.inputs, 3);
  EXPECT_EQ(ui.planned.archives, 2);
  EXPECT_EQ(ui.planned.outputs, 6);
  // The planned bytes of an archive are the sizes of its entries, without the archive's own table.
  // The 37 is 30 + 0 + 7 for the entries of c.ovk.
  const int64_t entryBytes = static_cast<int64_t>(StoredNwa(10).size() + StoredNwa(12).size() + 37);
  EXPECT_EQ(ui.planned.bytes, static_cast<int64_t>(a.size()) + entryBytes);
  ASSERT_EQ(ui.calls.at(0), "Planned 6");
  ASSERT_EQ(ui.calls.at(1), "Begin 6");
  ASSERT_EQ(ui.events.size(), 6u);
  int64_t bytes = 0;
  for (size_t i = 0; i < ui.events.size(); ++i) {
    EXPECT_EQ(ui.events[i].total, 6);  // never grows
    EXPECT_EQ(ui.events[i].done, static_cast<int32_t>(i + 1));
    bytes += ui.eventBytes[i];
  }
  EXPECT_EQ(bytes, ui.planned.bytes);
  EXPECT_EQ(ui.eventBytes[0], static_cast<int64_t>(a.size()));
  // Events 0 to 2 belong to a.nwa and the two entries of b.nwk, so event 3 is the first entry of
  // c.ovk, with its 30 bytes.
  EXPECT_EQ(ui.eventBytes[3], 30);
}

// The plan names every output once, and the conversion writes exactly those files.
TEST_P(BatchPlanTest, TheConversionWritesTheOutputsThePlanNames) {
  WriteInput("a.nwa", StoredNwa(30));
  WriteInput("B.NWA", StoredNwa(40));
  WriteInput("c.nwk", BuildArchive(kNwkRecord, {StoredNwa(10), StoredNwa(12)}));
  WriteInput("d.ovk", BuildArchive(kOvkRecord, {Filler(5, 1), Filler(6, 2), Filler(7, 3)}));
  BatchOptions options;
  options.countEntries = true;
  options.workers = GetParam();
  std::vector<BatchItem> items;
  for (const char* n : {"a.nwa", "B.NWA", "c.nwk", "d.ovk"}) items.push_back(Item(InFolder(), n));
  RecordingUi ui;
  const BatchResult result = RunItems(items, ui, options);
  EXPECT_EQ(result.failureList, "");
  std::vector<std::string> planned, written;
  // Planned paths and paths from the directory walk may be spelt differently, for example with a
  // doubled separator, so both are normalized before they are compared as text.
  for (const std::string& path : ui.plannedOutputs) {
    planned.push_back(fs::path(path).lexically_normal().string());
  }
  for (const auto& entry : fs::recursive_directory_iterator(OutFolder())) {
    if (entry.is_regular_file()) written.push_back(entry.path().lexically_normal().string());
  }
  std::sort(planned.begin(), planned.end());
  std::sort(written.begin(), written.end());
  // One output each for the two streams, two for c.nwk and three for d.ovk. As both lists are
  // sorted and compared whole, a path planned twice or a stray file would break the match.
  EXPECT_EQ(planned.size(), 7u);
  EXPECT_EQ(written, planned);
}

INSTANTIATE_TEST_SUITE_P(Workers, BatchPlanTest, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<unsigned>& param) {
                           // The returned text becomes part of the test's name, which may hold
                           // only letters, digits and underscores.
                           return param.param == 1 ? std::string("Serial")
                                                   : std::string("Parallel");
                         });

// Archives whose entries together are far more than the budget: the workers never hold more
// than it at once, an entry larger than the whole budget is converted alone, and the outputs
// are those of a serial run.
TEST_F(BatchTest, MemoryBudgetBoundsTheEntriesHeldSideBySide) {
  // The entries of the s archives run from 20000 to 29700 bytes, so at most three fit into 65536
  // together: 20000 + 20100 + 20200 is 60300, and a fourth would pass the limit. Eight workers
  // therefore have to wait for one another.
  constexpr uint64_t kBudget = 64 * 1024;
  std::vector<BatchItem> items;
  for (int i = 0; i < 8; ++i) {
    std::vector<Bytes> entries;
    for (int e = 0; e < 4; ++e)
      entries.push_back(Filler(static_cast<size_t>(20000 + 3000 * e + 100 * i),
                               static_cast<unsigned char>(1 + e)));
    const std::string name = std::string("s") + std::to_string(i) + ".ovk";
    WriteInput(name, BuildArchive(kOvkRecord, entries));
    items.push_back({InFolder(), name, ""});
  }
  WriteInput("big.ovk", BuildArchive(kOvkRecord, {Filler(100000, 9), Filler(10, 3)}));
  items.push_back({InFolder(), "big.ovk", ""});
  for (int i = 0; i < 6; ++i) {
    const std::string name = std::string("n") + std::to_string(i) + ".nwk";
    WriteInput(name, BuildArchive(kNwkRecord, {StoredNwa(9000 + 500 * i, 1), StoredNwa(700, 2)}));
    items.push_back({InFolder(), name, ""});
  }
  // Each run gets its own folder and its own copy of the list, whose output folders were left
  // empty above, so that the runs' outputs can be compared afterwards.
  auto into = [&](const std::string& folder) {
    std::vector<BatchItem> copy = items;
    EXPECT_TRUE(CreateFolder(folder.c_str()));
    for (BatchItem& item : copy) item.outputFolder = folder;
    return copy;
  };
  RecordingUi serialUi;
  const BatchResult serial = BatchConvertItems(into(Scratch("serial")), serialUi);
  ASSERT_EQ(serial.failureList, "");
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted" : "not counted");
    const std::string out = Scratch(counted ? "counted" : "uncounted");
    RecordingUi ui;
    BatchOptions options = SideBySide(8);
    options.memoryBudget = kBudget;
    options.countEntries = counted;
    const BatchResult result = ParallelBatchConvertItems(into(out), ui, options);
    EXPECT_EQ(result.failureList, "");
    // The big entry alone reaches past the budget; nothing else is held beside it.
    EXPECT_EQ(result.peakEntryBytes, 100000u);
    for (const BatchItem& item : items) {
      // An archive's outputs lie in a folder named by its stem, so s0.ovk is compared through s0/
      // in both trees.
      const std::string stem = item.name.substr(0, item.name.find('.'));
      for (const std::string& f : FilesIn(Scratch("serial") + Sep() + stem)) {
        EXPECT_EQ(ReadFileBytes(out + Sep() + stem + Sep() + f),
                  ReadFileBytes(Scratch("serial") + Sep() + stem + Sep() + f))
            << stem << "/" << f;
      }
    }
  }
}

// Without the big entry, the peak stays within the budget.
TEST(MemoryBudget, HoldsNoMoreThanItsBudgetAndGrantsALargerRequestAlone) {
  MemoryBudget budget(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&budget, t] {
      for (int round = 0; round < 200; ++round) {
        // Declared inside the loop, so each round gives back what it holds when it ends; no
        // explicit release is made here, and the final Held() of 0 depends on this.
        HeldEntryBytes held(&budget);
        // Eight threads ask for 100 to 433 bytes, then for 200 to 350 while still holding some, so
        // requests regularly exceed the 1000 together. The joins below return only if every one of
        // these calls is granted in the end.
        held.GrowTo(static_cast<uint64_t>(100 + 37 * ((t + round) % 10)));
        held.GrowTo(static_cast<uint64_t>(200 + 50 * (t % 4)));
        // GrowTo names the new total, not an addition, which is why the peak is 5000 and not 5000
        // plus what this holder had. It happens once, in one thread.
        if (round == 100 && t == 3) held.GrowTo(5000);  // alone
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(budget.PeakHeld(), 5000u);
  EXPECT_EQ(budget.Held(), 0u);
  MemoryBudget small(1000);
  {
    HeldEntryBytes a(&small), b(&small);
    a.GrowTo(600);
    std::thread waiter([&] { b.GrowTo(500); });  // waits until a gives back
    // Gives the waiter time to reach its request. If it starts late, Held() is 600 all the same,
    // so a slow machine cannot make the check fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(small.Held(), 600u);
    a.ReleaseAll();
    waiter.join();
    EXPECT_EQ(small.Held(), 500u);
  }
  // 600 + 500 would pass the budget of 1000, so the two were never held together, and the peak
  // stays at the larger one.
  EXPECT_EQ(small.PeakHeld(), 600u);
  EXPECT_GT(DefaultMemoryBudget(), 0u);
  EXPECT_LE(DefaultMemoryBudget(), uint64_t{1} << 30);
}

}  // namespace
}  // namespace quenby::test
