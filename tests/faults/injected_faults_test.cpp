// File operations made to fail one at a time through the platform's fault seam: every write
// (a disk that fills up in the middle of it), every open (a locked or vanished file), every read
// (a read error) of a whole batch. Whichever fails, only the input it belongs to may be listed.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/path.h"
#include "tests/faults/batch_fault_fixture.h"

namespace quenby::test {
namespace {

enum class Op { kOpen, kRead, kWrite };

struct FileEvent {
  Op op;
  std::string path;  // opens only
  FileMode mode = FileMode::kReadShared;
  std::string input;  // the batch input the operation works for
};

// Records every file operation, attributes it to the input whose file was opened last (the
// driver works on one input at a time and opens its input file first), and fails the
// `failAt`-th operation of kind `failOp`.
class ScriptedFaults : public FileFaults {
 public:
  explicit ScriptedFaults(std::string inputFolder)
      : m_prefix(std::move(inputFolder) + kPathSeparator) {}

  Op failOp = Op::kWrite;
  int failAt = -1;
  std::vector<FileEvent> events;

  bool FailOpen(const char* path, FileMode mode) override {
    const std::string p(path);
    if (mode == FileMode::kReadShared && p.rfind(m_prefix, 0) == 0)
      m_current = p.substr(m_prefix.size());
    events.push_back({Op::kOpen, p, mode, m_current});
    return Decide(Op::kOpen);
  }
  bool FailWrite(size_t n, size_t& written) override {
    events.push_back({Op::kWrite, {}, FileMode::kReadShared, m_current});
    written = n / 2;  // half of it made it to the disk
    return Decide(Op::kWrite);
  }
  bool FailRead(size_t) override {
    events.push_back({Op::kRead, {}, FileMode::kReadShared, m_current});
    return Decide(Op::kRead);
  }

  std::vector<FileEvent> Of(Op op) const {
    std::vector<FileEvent> v;
    for (const FileEvent& e : events) {
      if (e.op == op) v.push_back(e);
    }
    return v;
  }

 private:
  bool Decide(Op op) { return op == failOp && m_counts[static_cast<int>(op)]++ == failAt; }

  std::string m_prefix;
  std::string m_current;
  int m_counts[3] = {0, 0, 0};
};

class InjectedFaults : public BatchFaultTest {
 protected:
  // A recording run without failures: the operations of the whole batch, in order.
  std::vector<FileEvent> Record(Op op) {
    ScriptedFaults faults(m_in);
    BatchResult result;
    {
      ScopedFileFaults scope(faults);
      result = Run();
    }
    EXPECT_TRUE(result.failureList.empty());
    ClearOutputs();
    return faults.Of(op);
  }

  BatchResult RunFailing(Op op, int index) {
    ScriptedFaults faults(m_in);
    faults.failOp = op;
    faults.failAt = index;
    ScopedFileFaults scope(faults);
    return Run();
  }

  void ExpectEveryInputTouched(const std::vector<FileEvent>& events) {
    std::set<std::string> inputs;
    for (const FileEvent& e : events) inputs.insert(e.input);
    for (const char* name : {"a.nwa", "b.nwk", "c.ovk", "d.nwa"})
      EXPECT_TRUE(inputs.count(name)) << name;
  }
};

TEST_F(InjectedFaults, EveryFailedWriteFailsExactlyItsInput) {
  AddStandardInputs();
  const std::vector<FileEvent> writes = Record(Op::kWrite);
  ExpectEveryInputTouched(writes);
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i) + " of " + writes[i].input);
    const BatchResult result = RunFailing(Op::kWrite, static_cast<int>(i));
    ExpectAftermath(result, {writes[i].input});
    ClearOutputs();
  }
}

TEST_F(InjectedFaults, EveryFailedOpenFailsExactlyItsInput) {
  AddStandardInputs();
  const std::vector<FileEvent> opens = Record(Op::kOpen);
  ExpectEveryInputTouched(opens);
  for (size_t i = 0; i < opens.size(); ++i) {
    SCOPED_TRACE("open " + std::to_string(i) + " of " + opens[i].path);
    // The temporary file is reopened after each NWK entry; when that fails, the next entry
    // cannot be written. After the archive's last entry nothing more is written, so nothing fails.
    bool laterInSameInput = false;
    for (size_t j = i + 1; j < opens.size(); ++j)
      laterInSameInput |= opens[j].input == opens[i].input;
    const bool harmless = opens[i].mode == FileMode::kOpenExistingExclusive && !laterInSameInput;
    const BatchResult result = RunFailing(Op::kOpen, static_cast<int>(i));
    ExpectAftermath(result,
                    harmless ? std::set<std::string>{} : std::set<std::string>{opens[i].input});
    ClearOutputs();
  }
}

TEST_F(InjectedFaults, EveryFailedReadFailsAtMostItsInput) {
  AddStandardInputs();
  const std::vector<FileEvent> reads = Record(Op::kRead);
  ExpectEveryInputTouched(reads);
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i) + " of " + reads[i].input);
    const BatchResult result = RunFailing(Op::kRead, static_cast<int>(i));
    // A failed read of an archive entry ends the archive like its end would; every other failed
    // read fails the input.
    const std::vector<std::string> failed = FailedNames(Request(), result);
    const bool archive = reads[i].input != "a.nwa" && reads[i].input != "d.nwa";
    if (archive && failed.empty()) {
      ExpectAftermath(result, {}, {}, {reads[i].input});
    } else {
      ExpectAftermath(result, {reads[i].input});
    }
    ClearOutputs();
  }
}

// An input that cannot be opened for reading: locked by another program on Windows, or without
// read permission (which root ignores, so the seam stands in for both).
TEST_F(InjectedFaults, UnreadableInputIsListedAndTheBatchGoesOn) {
  AddStandardInputs();
  for (const char* name : {"a.nwa", "b.nwk", "c.ovk", "d.nwa"}) {
    SCOPED_TRACE(name);
    struct LockedFile : FileFaults {
      std::string path;
      bool FailOpen(const char* p, FileMode) override { return path == p; }
    } locked;
    locked.path = m_in + kPathSeparator + name;
    BatchResult result;
    {
      ScopedFileFaults scope(locked);
      result = Run();
    }
    ExpectAftermath(result, {name});
    ClearOutputs();
  }
}

}  // namespace
}  // namespace quenby::test
