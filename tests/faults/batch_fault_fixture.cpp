/*
 * Runs batches in a scratch tree and compares what they leave behind with an undisturbed run.
 * SetUp makes the folders and redirects temporary files, AddStandardInputs writes the inputs and
 * records the reference outputs, Run converts into the output folder, and ExpectAftermath checks
 * the result against the recorded names, input bytes and reference. The inputs must therefore be
 * added before any fault is set up, and TearDown gives the environment back.
 */
#include "tests/faults/batch_fault_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "batch/parallel_batch.h"
#include "platform/path.h"

namespace quenby::test {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& a, const std::string& b) { return a + kPathSeparator + b; }

// The seed shifts every byte after the four-byte mark, so entries with different seeds can't be
// mistaken for each other.
Bytes OvkEntry(unsigned char seed, size_t size) {
  Bytes b = {'O', 'g', 'g', 'S'};
  for (size_t i = 4; i < size; ++i) b.push_back(static_cast<unsigned char>(seed + i * 7));
  return b;
}

}  // namespace

Bytes MakeArchiveBytes(int recordSize, const std::vector<Bytes>& entries) {
  Bytes a;
  // Writes the low byte first whatever the host's byte order: 28 becomes 1C 00 00 00.
  auto put = [&a](uint32_t v) {
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(entries.size()));
  // Data starts after the count and all the records. Two entries of 100 and 50 bytes with 12-byte
  // records get offsets 4 + 24 = 28 and 128.
  uint32_t offset = 4 + static_cast<uint32_t>(entries.size() * recordSize);
  for (const Bytes& e : entries) {
    put(static_cast<uint32_t>(e.size()));
    put(offset);
    // Fills the rest of the record after size and offset: one zero field for 12 bytes, two for 16.
    for (int k = 8; k < recordSize; k += 4) put(0);
    offset += static_cast<uint32_t>(e.size());
  }
  for (const Bytes& e : entries) a.insert(a.end(), e.begin(), e.end());
  return a;
}

std::string TemporaryFolderVariable() {
#ifdef _WIN32
  return "TMP";
#else
  return "TMPDIR";
#endif
}

void SetTemporaryFolder(const std::string& folder) {
#ifdef _WIN32
  // GetTempPath looks at TMP first, then TEMP; it wants the trailing backslash-free form either
  // way.
  SetEnvironmentVariableA("TMP", folder.c_str());
  SetEnvironmentVariableA("TEMP", folder.c_str());
#else
  setenv("TMPDIR", folder.c_str(), 1);
#endif
}

FileMap ReadTree(const std::string& folder) {
  FileMap files;
  std::error_code ec;
  const fs::path base(folder);
  for (auto it = fs::recursive_directory_iterator(base, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Folders are walked but not recorded, so an empty one doesn't show in the map.
    if (!it->is_regular_file()) continue;
    // The generic form has forward slashes on every platform, which the "/" test in
    // OutputBelongsTo relies on.
    const std::string relative = fs::relative(it->path(), base).generic_string();
    files[relative] = ReadFileBytes(it->path().string());
  }
  return files;
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that can't be opened gives an end iterator, hence an empty list rather than an
  // exception.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("TFR", 0) == 0) names.push_back(name);
  }
  return names;
}

bool OutputBelongsTo(const std::string& relativePath, const std::string& inputName) {
  const size_t dot = inputName.rfind('.');
  const std::string stem = dot == std::string::npos ? inputName : inputName.substr(0, dot);
  // The slash after the stem keeps "b.nwk" from owning "bc/x.wav", while "b.wav" and "b/b_000.wav"
  // are its own.
  return relativePath == stem + ".wav" || relativePath.rfind(stem + "/", 0) == 0;
}

void BatchFaultTest::SetUp() {
  m_in = m_root / "in";
  m_out = m_root / "out";
  m_tmp = m_root / "tmp";
  fs::create_directory(m_in);
  fs::create_directory(m_out);
  fs::create_directory(m_tmp);
  // The old value must be copied before SetTemporaryFolder changes the variable, as the pointer
  // from getenv may not survive that.
  const char* old = std::getenv(TemporaryFolderVariable().c_str());
  m_hadTmp = old != nullptr;
  if (old) m_savedTmp = old;
  SetTemporaryFolder(m_tmp);
}

void BatchFaultTest::TearDown() {
#ifdef _WIN32
  SetEnvironmentVariableA("TMP", m_hadTmp ? m_savedTmp.c_str() : nullptr);
  SetEnvironmentVariableA("TEMP", m_hadTmp ? m_savedTmp.c_str() : nullptr);
#else
  // A variable that was unset before the test is removed again, not left as an empty string.
  if (m_hadTmp) {
    setenv("TMPDIR", m_savedTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
#endif
}

// Position in m_names is the item number that results refer to, and the kept bytes are what
// ExpectInputsUnchanged later compares with.
void BatchFaultTest::AddInput(const std::string& name, const Bytes& bytes) {
  ASSERT_TRUE(WriteFileBytes(Join(m_in, name), bytes)) << name;
  m_names.push_back(name);
  m_inputs[name] = bytes;
}

void BatchFaultTest::AddStandardInputs() {
  const PcmFormat stereo16{2, 16, 44100}, mono8{1, 8, 11025}, mono16{1, 16, 22050};
  AddInput("a.nwa",
           EncodeStream(MakeMusic(stereo16, 3000, 1), OptionsFor(stereo16, 2, true, 1024)));
  AddInput("b.nwk",
           MakeArchiveBytes(12, {EncodeStream(MakeMusic(mono8, 2000, 2), OptionsFor(mono8, 0)),
                                 EncodeStream(MakeNoise(mono16, 1500, 3), OptionsFor(mono16, 5))}));
  AddInput("c.ovk", MakeArchiveBytes(16, {OvkEntry(1, 3000), OvkEntry(2, 500)}));
  AddInput("d.nwa", EncodeStream(MakeRamp(mono16, 2500, 3), OptionsFor(mono16, -1)));
  // Takes part in the batch but has no output in the reference and must not be listed as failed.
  AddInput("e.txt", Bytes{'n', 'o', 't', 'e'});

  // The undisturbed batch, into a folder of its own.
  const std::string refOut = m_root / "reference";
  // Lies beside the output folder, so ReadTree(m_out) never picks up reference files.
  fs::create_directory(refOut);
  BatchRequest request = Request();
  request.outputFolder = refOut;
  RecordingUi ui;
  const BatchResult result = BatchConvert(request, ui);
  ASSERT_TRUE(result.failureList.empty()) << result.failureList;
  m_reference = ReadTree(refOut);
  ASSERT_EQ(m_reference.size(),
            6u);  // a.wav, b/b_000.wav, b/b_001.wav, c/c_000.ogg, c/c_001.ogg, d.wav
}

BatchResult BatchFaultTest::Run(RecordingUi& ui) {
  if (m_workers <= 1) return BatchConvert(Request(), ui);
  std::vector<BatchItem> items;
  // Items are built in list order, so item i stands for m_names[i] just as in the serial request.
  for (const std::string& name : m_names) items.push_back(BatchItem{m_in, name, m_out});
  return ParallelBatchConvertItems(items, ui, SideBySide(m_workers));
}

BatchRequest BatchFaultTest::Request() const {
  BatchRequest request;
  request.names = m_names;
  request.inputFolder = m_in;
  request.outputFolder = m_out;
  return request;
}

std::vector<std::string> BatchFaultTest::FailedNames(const BatchRequest& request,
                                                     const BatchResult& result) {
  std::vector<std::string> names;
  // An index past the list becomes "?", which shows up as an unexpected name instead of reading
  // out of bounds.
  for (size_t i : result.failedItems)
    names.push_back(i < request.names.size() ? request.names[i] : "?");
  return names;
}

void BatchFaultTest::ExpectInputsUnchanged(const std::set<std::string>& removed) {
  for (const auto& [name, bytes] : m_inputs) {
    if (removed.count(name)) continue;
    EXPECT_EQ(ReadFileBytes(Join(m_in, name)), bytes) << "input changed: " << name;
  }
}

void BatchFaultTest::ExpectNoTemporaryFiles() {
  // The message is evaluated only when the expectation fails, so the index [0] isn't applied to
  // the empty list of a passing check.
  EXPECT_TRUE(TemporaryFilesIn(m_tmp).empty())
      << "temporary file left: " << TemporaryFilesIn(m_tmp)[0];
}

void BatchFaultTest::ExpectOutputsOfSucceeded(const std::set<std::string>& failed,
                                              const std::set<std::string>& cutShort) {
  const FileMap now = ReadTree(m_out);
  for (const auto& [path, bytes] : m_reference) {
    bool ownerFailed = false, ownerCut = false;
    for (const std::string& f : failed) ownerFailed = ownerFailed || OutputBelongsTo(path, f);
    for (const std::string& f : cutShort) ownerCut = ownerCut || OutputBelongsTo(path, f);
    if (ownerFailed) continue;
    auto it = now.find(path);
    if (it == now.end()) {
      // An archive that ended early may lack this output, but one that is present still has to
      // match byte for byte.
      if (ownerCut) continue;
      ADD_FAILURE() << "missing output " << path;
    } else {
      EXPECT_TRUE(it->second == bytes) << "wrong output " << path;
    }
  }
}

void BatchFaultTest::ExpectAftermath(const BatchResult& result,
                                     const std::set<std::string>& expectedFailures,
                                     const std::set<std::string>& removed,
                                     const std::set<std::string>& cutShort) {
  const BatchRequest request = Request();
  const std::vector<std::string> failed = FailedNames(request, result);
  EXPECT_EQ(std::set<std::string>(failed.begin(), failed.end()), expectedFailures);
  // The set comparison above hides repeats: a.nwa listed twice still equals {a.nwa}. Comparing
  // sizes, 2 against 1, reveals it.
  EXPECT_EQ(failed.size(), std::set<std::string>(failed.begin(), failed.end()).size())
      << "an input was listed twice";
  // The text has to hold the failed names in the order of failedItems, each ended by a newline,
  // such as "a.nwa\nb.nwk\n"; with no failures it is empty.
  std::string list;
  for (const std::string& name : failed) list += name + "\n";
  EXPECT_EQ(result.failureList, list);
  ExpectInputsUnchanged(removed);
  ExpectNoTemporaryFiles();
  ExpectOutputsOfSucceeded(expectedFailures, cutShort);
  // A failed NWA input leaves no WAV file behind.
  for (const std::string& name : expectedFailures) {
    // ExpectOutputsOfSucceeded skips failed inputs, so their leftovers are looked for here. The
    // length test comes first because size() - 4 would wrap for a shorter name.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".nwa") {
      EXPECT_FALSE(FileExists(Join(m_out, name.substr(0, name.size() - 4) + ".wav"))) << name;
    }
  }
}

// Empties the output folder but keeps the folder itself, so that another batch can run into it.
// Errors are dropped, so an entry that can't be removed stays.
void BatchFaultTest::ClearOutputs() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m_out, ec)) {
    std::error_code ignored;
    fs::remove_all(e.path(), ignored);
  }
}

}  // namespace quenby::test
