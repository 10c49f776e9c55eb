#include "cli/pack_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "cli/escape.h"
#include "cli/interrupt.h"
#include "cli/output_folder.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "cli/utf8_text.h"

#include "nwa/encoder.h"
#include "nwa/encoder_target.h"
#include "pack/pack.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

namespace {

// A line feed or an escape in a file name must not break the lines or drive the terminal.
std::string Printable(const std::string& text) { return EscapedText(text); }

class CliPackUi : public PackUi {
 public:
  CliPackUi(const CliOptions& options, const std::vector<std::string>& inputs)
      : m_options(options),
        m_inputs(inputs),
        m_terminal(stderr, !options.quiet && ShowsBar(options) ? ProgressStyle::kBar
                                                               : ProgressStyle::kNone),
        m_plain(!options.quiet && !ShowsBar(options)) {}
  ~CliPackUi() override { m_terminal.ClearLine(); }

  void Progress(const std::string& name, int32_t done, int32_t total) override {
    if (m_plain) {
      std::fprintf(stderr, "[%d/%d] %s\n", done, total, Printable(name).c_str());
      return;
    }
    m_terminal.UpdateProgress(ProgressEvent{name, 0, done, total});
  }
  void Written(const std::string& path) override {
    if (m_options.verbose) Line(Printable(path));
  }
  void Chose(const std::string& path, const NwaTargetResult& chosen) override {
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  "level %d, %lld bytes, SNR %.2f dB, segmental SNR %.2f dB, price %d/1024",
                  chosen.level, static_cast<long long>(chosen.bytes), chosen.quality.snr,
                  chosen.quality.segmentalSnr, chosen.relativePrice);
    if (m_options.verbose) Line(Printable(path) + ": " + figures);
    if (m_options.json) {
      nlohmann::ordered_json line;
      line["output"] = PathTextToUtf8(path);
      line["level"] = chosen.level;
      line["bytes"] = chosen.bytes;
      line["snr"] = std::round(chosen.quality.snr * 100) / 100;
      line["segmental_snr"] = std::round(chosen.quality.segmentalSnr * 100) / 100;
      line["relative_price"] = chosen.relativePrice;
      std::printf(
          "%s\n",
          line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
      std::fflush(stdout);
    }
  }
  void Skipped(const std::string& path) override {
    if (!m_options.quiet) Line("quenby: " + Printable(path) + ": exists, skipped (-n)");
  }
  void Failed(size_t input, const Failure& why) override {
    Failure shown = why;
    if (shown.path.empty() && input < m_inputs.size()) shown.path = m_inputs[input];
    Line("quenby: " + Printable(shown.Describe()));
  }
  bool IsCancelled() const override { return InterruptRequested(); }

 private:
  // --progress auto: a bar on a terminal whose TERM is not "dumb", plain lines otherwise.
  static bool ShowsBar(const CliOptions& o) {
    if (o.progress == ProgressMode::kBar) return true;
    if (o.progress == ProgressMode::kPlain) return false;
    const char* term = std::getenv("TERM");
    return IsTerminal(stderr) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  }
  void Line(const std::string& text) {
    m_terminal.ClearLine();
    std::fprintf(stderr, "%s\n", text.c_str());
  }

  const CliOptions& m_options;
  const std::vector<std::string>& m_inputs;
  TerminalUi m_terminal;
  bool m_plain;
};

bool HasExtension(const std::string& path, const char* extension) {
  return EqualsIgnoreCase(FindExtension(path), extension);
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "quenby: %s\n", Printable(message).c_str());
  return kExitUsage;
}

}  // namespace

int RunPack(const CliOptions& options) {
  PackSettings settings;
  settings.format.level = options.pack.level.value_or(PackOptions::kLevelDefault);
  settings.format.runLength = options.pack.runLength.value_or(PackOptions::kRunLengthDefault);
  settings.format.blockFrames = options.pack.blockFrames.value_or(PackOptions::kBlockFramesDefault);
  static_assert(PackOptions::kEffortDefault == kNwaDefaultEffort);
  settings.format.effort =
      static_cast<int32_t>(options.pack.effort.value_or(PackOptions::kEffortDefault));
  if (options.pack.quality) {
    settings.format.target.kind = NwaTarget::Kind::kQuality;
    settings.format.target.quality = *options.pack.quality;
  } else if (options.pack.size) {
    settings.format.target.kind = NwaTarget::Kind::kSize;
    settings.format.target.bytes =
        static_cast<int64_t>(std::min<uint64_t>(*options.pack.size, INT64_MAX));
  } else if (options.pack.ratio) {
    settings.format.ratio = *options.pack.ratio;
  }
  settings.format.sizeLikeOriginal = options.pack.sizeLike;
  // -l keeps its level under a target; without it the target chooses.
  settings.format.target.fixedLevel = options.pack.level.has_value();
  settings.like = options.pack.like;
  settings.noClobber = options.noClobber;
  settings.workers = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  if (settings.workers == 0) settings.workers = 1;

  const std::string& output = options.outputFolder;
  const bool toNwk = HasExtension(output, ".nwk");
  const bool toArchive = toNwk || HasExtension(output, ".ovk");
  std::vector<std::string> folders;
  for (const std::string& input : options.inputs) {
    if (IsFolder(input.c_str())) folders.push_back(input);
  }

  PackResult result;
  InstallInterruptHandler();
  if (toArchive) {
    if (options.inputs.size() == 1 && !PathExists(options.inputs[0].c_str())) {
      std::fprintf(stderr, "quenby: %s: no such file or folder\n",
                   Printable(options.inputs[0]).c_str());
      return kExitFailed;
    }
    if (options.inputs.size() != 1 || folders.size() != 1) {
      return Usage("pack -o " + output + " takes one FOLDER of " +
                   (toNwk ? "STEM_NNN.wav" : "STEM_NNN.ogg") + " files");
    }
    const char* kind = toNwk ? ".nwk" : ".ovk";
    if (!settings.like.empty() && !HasExtension(settings.like, kind)) {
      return Usage("--like " + settings.like + ": an " + kind + " archive is packed like an " +
                   kind + " archive");
    }
    if (IsFolder(output.c_str())) return Usage("-o " + output + ": is a folder, not an archive");
    CliPackUi ui(options, folders);
    result =
        PackFolder(folders[0], output, toNwk ? ArchiveKind::kNwk : ArchiveKind::kOvk, settings, ui);
  } else {
    if (!folders.empty()) {
      return Usage(folders[0] +
                   ": a folder is packed into an archive: give -o OUT.nwk or -o OUT.ovk");
    }
    if (!settings.like.empty() && !HasExtension(settings.like, ".nwa")) {
      return Usage("--like " + settings.like + ": WAV files are packed like an .nwa file");
    }
    if (!output.empty() && !CreateFolderTree(output)) {
      std::fprintf(stderr, "quenby: %s: cannot create the output folder\n",
                   Printable(output).c_str());
      return kExitFailed;
    }
    CliPackUi ui(options, options.inputs);
    result = PackWavFiles(options.inputs, output, settings, ui);
  }
  if (result.cancelled || InterruptRequested()) {
    std::fputs("quenby: interrupted\n", stderr);
    return InterruptExitStatus();
  }
  return result.failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
