#include "cli/test_command.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/ogg_pages.h"
#include "archive/sound_archive.h"
#include "cli/interrupt.h"
#include "cli/json_line.h"
#include "cli/reading_inputs.h"
#include "cli/run.h"
#include "nwa/stream_convert.h"
#include "platform/fs.h"
#include "platform/temp_file_registry.h"

namespace quenby::cli {

namespace {

// Decoding for the test only: the samples go where they cost least, gathered into large writes.
ConversionOptions TestConversion() {
  ConversionOptions options;
  options.batchedWrites = true;
  return options;
}

Failure Interrupted(const std::string& path) {
  return MakeFailure(FailureKind::kInterrupted, path, "interrupted");
}

// The NWA stream of an open file into the null device.
Failure DecodeToNull(File& input, int64_t size) {
  File sink;
  if (!sink.OpenStandard(StandardStream::kNull)) {
    return MakeFailure(FailureKind::kOutputCreate, "", "cannot open the null device",
                       sink.LastError());
  }
  return ConvertNwaStream(sink, input, size, TestConversion());
}

Failure TestNwa(const ReadingInput& input) {
  File file;
  const bool opened = input.standardInput ? file.OpenStandard(StandardStream::kInput)
                                          : file.Open(input.path.c_str(), FileMode::kReadShared);
  if (!opened) {
    return MakeFailure(FailureKind::kInputUnreadable, ShownName(input), "cannot open",
                       file.LastError());
  }
  Failure why = DecodeToNull(file, input.standardInput ? -1 : file.Size());
  if (why && why.path.empty()) why.path = ShownName(input);
  return why;
}

// One temporary file for the NWK entries of an archive, which the decoder reads as a file.
class EntryFile {
 public:
  ~EntryFile() {
    if (!m_path.empty()) DeletePath(m_path.c_str());
  }
  Failure Decode(const ByteBuffer& entry) {
    if (m_path.empty()) {
      int error = 0;
      if (!CreateTempFile("TFR", m_path, &error)) {
        const std::string folder = std::move(m_path);
        m_path.clear();
        return MakeFailure(FailureKind::kTemporaryFile, "", CannotCreateTempFile(folder), error);
      }
      m_registration = TempFileRegistration(m_path.c_str());
    }
    File file;
    if (!file.Open(m_path.c_str(), FileMode::kCreateTemporary) ||
        !file.Write(entry.Data(), entry.Size()) || !file.Close()) {
      return MakeFailure(FailureKind::kTemporaryFile, "",
                         "cannot write the temporary file " + m_path, file.LastError());
    }
    if (!file.Open(m_path.c_str(), FileMode::kReadShared)) {
      return MakeFailure(FailureKind::kTemporaryFile, "",
                         "cannot reopen the temporary file " + m_path, file.LastError());
    }
    return DecodeToNull(file, static_cast<int64_t>(entry.Size()));
  }

 private:
  std::string m_path;
  TempFileRegistration m_registration;
};

template <typename Archive>
Failure TestArchive(const std::string& path, bool nwk) {
  Archive archive;
  if (!archive.Open(path.c_str())) return archive.LastFailure();
  const int32_t count = archive.EntryCount();
  ByteBuffer entry;
  EntryFile temporary;
  for (int32_t number = 0;; ++number) {
    if (InterruptRequested()) return Interrupted(path);
    if (!archive.ReadNext(entry)) return archive.LastFailure();  // ok() at the end of the index
    Failure why = nwk ? temporary.Decode(entry) : CheckOggPages(entry.Data(), entry.Size());
    if (why) {
      why.path = path;
      why.detail =
          "entry " + std::to_string(number) + " of " + std::to_string(count) + ": " + why.detail;
      return why;
    }
  }
}

Failure TestInput(const ReadingInput& input) {
  if (input.missing) {
    return MakeFailure(FailureKind::kInputUnreadable, input.path, "no such file or folder");
  }
  if (InterruptRequested()) return Interrupted(input.path);
  switch (input.kind) {
    case InputKind::kNwa: return TestNwa(input);
    case InputKind::kNwk: return TestArchive<NwkArchive>(input.path, true);
    case InputKind::kOvk: return TestArchive<OvkArchive>(input.path, false);
    case InputKind::kOther: break;
  }
  return MakeFailure(FailureKind::kUnsupported, input.path, "not an .nwa, .nwk or .ovk file");
}

unsigned Workers(const CliOptions& options, size_t inputs) {
  unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  jobs = std::max(jobs, 1u);
  return static_cast<unsigned>(std::min<size_t>(jobs, inputs));
}

}  // namespace

int RunTest(const CliOptions& options, std::FILE* out, std::FILE* err) {
  if (const std::string error = ReadingUsageError(options); !error.empty()) {
    std::fprintf(err, "quenby: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.memoryBudget != 0) {
    std::fputs("quenby: --memory: not available yet for test\n", err);
    return kExitUsage;
  }
  // One line per input as it is done is all test shows, which is what plain asks for.
  if (options.progress == ProgressMode::kBar) {
    std::fputs("quenby: --progress=bar: not available yet for test\n", err);
    return kExitUsage;
  }
  InstallInterruptHandler();
  const std::vector<ReadingInput> inputs = ReadingInputs(options);
  std::vector<Failure> results(inputs.size());
  std::vector<char> done(inputs.size(), 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < inputs.size(); i = next++) {
      Failure why = TestInput(inputs[i]);
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = std::move(why);
      done[i] = 1;
      finished.notify_all();
    }
  };
  // The inputs are taken in order by each worker in turn, and reported in order as they finish.
  std::vector<std::thread> workers;
  const unsigned count = Workers(options, inputs.size());
  for (unsigned w = 0; w < count; ++w) workers.emplace_back(work);

  size_t failed = 0;
  bool interrupted = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Failure why;
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i] != 0; });
      why = results[i];
    }
    const std::string name = ShownName(inputs[i]);
    if (why.kind == FailureKind::kInterrupted) {
      interrupted = true;
      continue;
    }
    if (why) {
      ++failed;
      std::fprintf(err, "quenby: %s\n", why.Describe().c_str());
    } else if (options.verbose) {
      std::fprintf(err, "%s: ok\n", name.c_str());
    }
    std::fflush(err);
    if (options.json) {
      std::fprintf(out, "%s\n",
                   JsonLine(name, {}, why ? "failed" : "ok", why ? &why : nullptr).c_str());
      std::fflush(out);
    }
  }
  for (std::thread& t : workers) t.join();

  if (interrupted || InterruptRequested()) {
    std::fputs("quenby: interrupted\n", err);
    return kExitInterrupted;
  }
  if (failed > 0 && !options.quiet) {
    std::fprintf(err, "quenby: %zu of %zu inputs failed the test\n", failed, inputs.size());
  }
  const bool reported = !options.json || (std::fflush(out) == 0 && !std::ferror(out));
  if (!reported) std::fputs("quenby: cannot write the --json report to stdout\n", err);
  return failed == 0 && reported ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
