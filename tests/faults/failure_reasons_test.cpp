// What each fault makes of each input's reason: a table of faults (damaged files, unusable
// folders, a full disk, a temporary file that cannot be made or reused) and, per input of the
// standard batch, the kind of failure it must report, in a serial and in a side-by-side batch.
// Only kinds are checked, never wording; where a reason names the file it concerns, that is
// checked too, since the command line shows it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nwa/nwa_header.h"
#include "platform/file_faults.h"
#include "platform/path.h"
#include "tests/faults/batch_fault_fixture.h"

namespace quenby::test {
namespace {

using Kinds = std::set<FailureKind>;  // kinds any of which names the cause

const Kinds kConverted = {FailureKind::kNone};

std::string Join(const std::string& a, const std::string& b) { return a + kPathSeparator + b; }

Bytes WithHeader(Bytes nwa, const std::function<void(NwaHeader&)>& change) {
  NwaHeader header = ParseNwaHeader(nwa.data());
  change(header);
  SerializeNwaHeader(header, nwa.data());
  return nwa;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(std::min(bytes.size(), size));
  return bytes;
}

// The offset table of a compressed stream, then half of its blocks.
size_t TableEnd(const Bytes& nwa) {
  return kNwaHeaderSize + 4 * static_cast<size_t>(ParseNwaHeader(nwa.data()).blockCount);
}

Bytes ArchiveWithRawIndex(int recordSize, uint32_t count, uint32_t firstOffset, const Bytes& data) {
  Bytes a;
  auto put = [&a](uint32_t v) {
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  put(count);
  put(static_cast<uint32_t>(data.size()));
  put(firstOffset);
  for (int k = 8; k < recordSize; k += 4) put(0);
  a.insert(a.end(), data.begin(), data.end());
  return a;
}

// Fails every open of a file whose path starts with `prefix` in one of `modes`.
struct FailOpens : FileFaults {
  std::string prefix;
  std::set<FileMode> modes;
  bool FailOpen(const char* path, FileMode mode) override {
    return std::string(path).rfind(prefix, 0) == 0 && modes.count(mode) > 0;
  }
};

// A disk with no room left: every write puts out half its bytes and fails.
struct FullDisk : FileFaults {
  bool FailWrite(size_t n, size_t& written) override {
    written = n / 2;
    return true;
  }
};

class FailureReasons : public BatchFaultTest, public ::testing::WithParamInterface<unsigned> {
 public:
  void SetUp() override {
    BatchFaultTest::SetUp();
    m_workers = GetParam();
  }

  const std::string& In() const { return m_in; }
  const std::string& Out() const { return m_out; }
  std::string InRoot(const std::string& name) const { return m_root / name; }
  void SetOut(const std::string& folder) { m_out = folder; }

  // Replaces an input's bytes for one case; Restore() puts the standard ones back.
  void Replace(const std::string& name, const Bytes& bytes) {
    if (!m_standard.count(name)) m_standard[name] = m_inputs[name];
    ASSERT_TRUE(WriteFileBytes(Join(m_in, name), bytes));
    m_inputs[name] = bytes;
  }
  void Restore() {
    for (const auto& [name, bytes] : m_standard) {
      ASSERT_TRUE(WriteFileBytes(Join(m_in, name), bytes));
      m_inputs[name] = bytes;
    }
    m_standard.clear();
    SetTemporaryFolder(m_tmp);
    ClearOutputs();
  }
  Bytes Standard(const std::string& name) {
    return m_standard.count(name) ? m_standard[name] : m_inputs[name];
  }

 private:
  std::map<std::string, Bytes> m_standard;
};

INSTANTIATE_TEST_SUITE_P(Workers, FailureReasons, ::testing::Values(1u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& param) {
                           return param.param == 1 ? std::string("Serial")
                                                   : std::string("Parallel");
                         });

struct FaultCase {
  const char* what;
  // Prepares the fault; may return a fault seam to install for the batch.
  std::function<std::unique_ptr<FileFaults>(FailureReasons&)> make;
  std::map<std::string, Kinds> expected;  // inputs not named convert
  // Inputs whose reason must name a file of the batch: the input itself, or a file in out/ (the
  // start of its path: where the converter makes its output is its own business).
  std::map<std::string, std::string> pathOf = {};
};

TEST_P(FailureReasons, EachFaultGivesItsInputsTheKindThatNamesTheCause) {
  AddStandardInputs();
  const std::vector<FaultCase> cases = {
      {"damaged header",
       [](FailureReasons& t) {
         t.Replace("a.nwa", WithHeader(t.Standard("a.nwa"), [](NwaHeader& h) { h.channels = 3; }));
         return nullptr;
       },
       {{"a.nwa", {FailureKind::kHeader}}},
       {{"a.nwa", "in/a.nwa"}}},
      {"damaged header of an archive entry",
       [](FailureReasons& t) {
         const Bytes good = WithHeader(t.Standard("a.nwa"), [](NwaHeader&) {});
         const Bytes bad = WithHeader(good, [](NwaHeader& h) { h.compressionLevel = 9; });
         t.Replace("b.nwk", MakeArchiveBytes(12, {good, bad}));
         return nullptr;
       },
       {{"b.nwk", {FailureKind::kHeader}}},
       {{"b.nwk", "in/b.nwk"}}},  // the archive, not the temporary file
      {"cut-short offset table",
       [](FailureReasons& t) {
         t.Replace("a.nwa", Cut(t.Standard("a.nwa"), kNwaHeaderSize + 2));
         return nullptr;
       },
       {{"a.nwa", {FailureKind::kOffsetTable}}},
       {{"a.nwa", "in/a.nwa"}}},
      {"cut-short blocks",
       [](FailureReasons& t) {
         const Bytes a = t.Standard("a.nwa");
         t.Replace("a.nwa", Cut(a, TableEnd(a) + (a.size() - TableEnd(a)) / 2));
         return nullptr;
       },
       {{"a.nwa", {FailureKind::kBlock}}},
       {{"a.nwa", "in/a.nwa"}}},
      {"cut-short stored samples",
       [](FailureReasons& t) {
         t.Replace("d.nwa", Cut(t.Standard("d.nwa"), kNwaHeaderSize + 100));
         return nullptr;
       },
       {{"d.nwa", {FailureKind::kBlock}}}},
      {"cut-short stream in an archive entry",
       [](FailureReasons& t) {
         const Bytes a = t.Standard("a.nwa");
         t.Replace("b.nwk", MakeArchiveBytes(12, {a, Cut(a, TableEnd(a) + 8)}));
         return nullptr;
       },
       {{"b.nwk", {FailureKind::kBlock}}},
       {{"b.nwk", "in/b.nwk"}}},
      {"cut-short archive index",
       [](FailureReasons& t) {
         t.Replace("b.nwk", Cut(t.Standard("b.nwk"), 4 + 12 + 5));
         t.Replace("c.ovk", Cut(t.Standard("c.ovk"), 4 + 3));
         return nullptr;
       },
       {{"b.nwk", {FailureKind::kIndex}}, {"c.ovk", {FailureKind::kIndex}}},
       {{"b.nwk", "in/b.nwk"}, {"c.ovk", "in/c.ovk"}}},
      {"bad first offset and negative count",
       [](FailureReasons& t) {
         t.Replace("b.nwk", ArchiveWithRawIndex(12, 1, 17, Bytes(20, 1)));
         t.Replace("c.ovk", ArchiveWithRawIndex(16, 0xFFFFFFFFu, 20, Bytes(20, 1)));
         return nullptr;
       },
       {{"b.nwk", {FailureKind::kIndex}}, {"c.ovk", {FailureKind::kIndex}}}},
      // Once reported as a complete archive; a failure with its reason now.
      {"cut-short archive entry fails the archive",
       [](FailureReasons& t) {
         const Bytes b = t.Standard("b.nwk");
         t.Replace("b.nwk", Cut(b, b.size() - 10));
         const Bytes c = t.Standard("c.ovk");
         t.Replace("c.ovk", Cut(c, c.size() - 10));
         return nullptr;
       },
       {{"b.nwk", {FailureKind::kEntryCutShort}}, {"c.ovk", {FailureKind::kEntryCutShort}}},
       {{"b.nwk", "in/b.nwk"}, {"c.ovk", "in/c.ovk"}}},
      {"unreadable inputs",
       [](FailureReasons& t) {
         auto faults = std::make_unique<FailOpens>();
         faults->prefix = t.In();
         faults->modes = {FileMode::kReadShared};
         return faults;
       },
       {{"a.nwa", {FailureKind::kInputUnreadable}},
        {"b.nwk", {FailureKind::kInputUnreadable}},
        {"c.ovk", {FailureKind::kInputUnreadable}},
        {"d.nwa", {FailureKind::kInputUnreadable}}},
       {{"a.nwa", "in/a.nwa"}, {"b.nwk", "in/b.nwk"}, {"c.ovk", "in/c.ovk"}}},
      {"unwritable output folder",
       [](FailureReasons& t) {
         auto faults = std::make_unique<FailOpens>();
         faults->prefix = t.Out();
         faults->modes = {FileMode::kCreateNew};  // every output is staged
         return faults;
       },
       {{"a.nwa", {FailureKind::kOutputCreate}},
        {"b.nwk", {FailureKind::kOutputCreate}},
        {"c.ovk", {FailureKind::kOutputCreate}},
        {"d.nwa", {FailureKind::kOutputCreate}}},
       {{"a.nwa", "out/"}, {"b.nwk", "out/b/"}, {"c.ovk", "out/c/c_000.ogg"}}},
      {"output folder that is a plain file",
       [](FailureReasons& t) {
         EXPECT_TRUE(WriteFileBytes(t.InRoot("a-file"), Bytes{1}));
         t.SetOut(t.InRoot("a-file"));
         return nullptr;
       },
       {{"a.nwa", {FailureKind::kOutputCreate}},
        {"b.nwk", {FailureKind::kOutputCreate}},
        {"c.ovk", {FailureKind::kOutputCreate}},
        {"d.nwa", {FailureKind::kOutputCreate}}}},
      {"full disk",
       [](FailureReasons&) { return std::make_unique<FullDisk>(); },
       {{"a.nwa", {FailureKind::kOutputWrite}},
        {"b.nwk", {FailureKind::kTemporaryFile}},
        {"c.ovk", {FailureKind::kOutputWrite}},
        {"d.nwa", {FailureKind::kOutputWrite}}},
       {{"a.nwa", "out/"}, {"b.nwk", "in/b.nwk"}, {"c.ovk", "out/c/c_000.ogg"}}},
      {"temporary folder missing",
       [](FailureReasons& t) {
         SetTemporaryFolder(t.InRoot("no-such-folder"));
         return nullptr;
       },
       {{"b.nwk", {FailureKind::kTemporaryFile}}},
       {{"b.nwk", "in/b.nwk"}}},
      {"temporary file cannot be opened",
       [](FailureReasons&) {
         auto faults = std::make_unique<FailOpens>();
         faults->modes = {FileMode::kCreateTemporary};
         return faults;
       },
       {{"b.nwk", {FailureKind::kTemporaryFile}}}},
      {"temporary file cannot be reused for the second entry",
       [](FailureReasons&) {
         auto faults = std::make_unique<FailOpens>();
         faults->modes = {FileMode::kOpenExistingExclusive};
         return faults;
       },
       {{"b.nwk", {FailureKind::kTemporaryFile}}},
       {{"b.nwk", "in/b.nwk"}}},
  };

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string savedOut = m_out;
    std::unique_ptr<FileFaults> faults = c.make(*this);
    RecordingUi ui;
    BatchResult result;
    {
      std::unique_ptr<ScopedFileFaults> scope;
      if (faults) scope = std::make_unique<ScopedFileFaults>(*faults);
      result = Run(ui);
    }
    std::map<size_t, Failure> why;
    for (const InputFailure& f : result.failures) why[f.item] = f.why;
    std::set<std::string> failed;
    for (size_t i = 0; i < m_names.size(); ++i) {
      const std::string& name = m_names[i];
      const auto expected = c.expected.find(name);
      const Kinds kinds = expected == c.expected.end() ? kConverted : expected->second;
      const Failure reason = why.count(i) ? why[i] : Failure{};
      EXPECT_TRUE(kinds.count(reason.kind))
          << name << ": " << FailureKindName(reason.kind) << " (" << reason.Describe() << ")";
      if (!reason.ok()) failed.insert(name);
      const auto path = c.pathOf.find(name);
      if (path != c.pathOf.end()) {
        const std::string folder = path->second.substr(0, path->second.find('/'));
        std::string expectedPath = (folder == "in" ? m_in : m_out);
        std::string rest = path->second.substr(folder.size());
        for (char& ch : rest) {
          if (ch == '/') ch = kPathSeparator;
        }
        EXPECT_EQ(reason.path.substr(0, expectedPath.size() + rest.size()), expectedPath + rest)
            << name;
      }
    }
    EXPECT_EQ(result.failures.size(), result.failedItems.size());
    // The front end heard of every input, in list order, with the same reasons.
    ASSERT_EQ(ui.doneKinds.size(), m_names.size());
    for (size_t i = 0; i < m_names.size(); ++i) {
      EXPECT_EQ(ui.doneItems[i], i);
      EXPECT_EQ(ui.doneKinds[i], why.count(i) ? why[i].kind : FailureKind::kNone) << m_names[i];
    }
    if (m_out == savedOut) ExpectAftermath(result, failed, {}, {"b.nwk", "c.ovk"});
    m_out = savedOut;
    Restore();
  }
}

}  // namespace
}  // namespace quenby::test
