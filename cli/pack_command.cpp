#include "cli/pack_command.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/escape.h"
#include "cli/interrupt.h"
#include "cli/output_folder.h"
#include "cli/pack_report.h"
#include "cli/run.h"
#include "nwa/encoder.h"
#include "nwa/encoder_target.h"
#include "pack/pack.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

namespace {

// A line feed or an escape in a file name must not break the lines or drive the terminal.
std::string Printable(const std::string& text) { return EscapedText(text); }

// Letter case is ignored, so OUT.NWK selects an archive just as OUT.nwk does.
bool HasExtension(const std::string& path, const char* extension) {
  return EqualsIgnoreCase(FindExtension(path), extension);
}

// Escapes the whole message, so callers put raw paths into it, and returns the status so that they
// can return the call itself.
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
  // The INPUTs that exist, as the user gave them, and the places of those that do not.
  std::vector<std::string> items;
  std::vector<size_t> itemInput, missing;
  std::vector<std::string> folders;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    if (input.empty() || !PathExists(input.c_str())) {
      missing.push_back(i);
      continue;
    }
    if (IsFolder(input.c_str())) folders.push_back(input);
    items.push_back(input);
    itemInput.push_back(i);
  }

  // Usage first: nothing is read or made for a command that cannot run.
  if (toArchive) {
    const char* kind = toNwk ? ".nwk" : ".ovk";
    if (options.inputs.size() != 1 || (missing.empty() && folders.size() != 1)) {
      return Usage("pack -o " + output + " takes one FOLDER of " +
                   (toNwk ? "STEM_NNN.wav or STEM_NNN.flac" : "STEM_NNN.ogg") + " files");
    }
    if (!settings.like.empty() && !HasExtension(settings.like, kind)) {
      return Usage("--like " + settings.like + ": -o " + output + " is an " +
                   (toNwk ? "NWK" : "OVK") +
                   " archive, and an archive is packed like one of its own kind: give --like an " +
                   kind + " file");
    }
    if (IsFolder(output.c_str())) return Usage("-o " + output + ": is a folder, not an archive");
  } else {
    if (!folders.empty()) {
      return Usage(folders[0] +
                   ": a folder is packed into an archive: give -o OUT.nwk or -o OUT.ovk");
    }
    if (!settings.like.empty() && !HasExtension(settings.like, ".nwa")) {
      return Usage("--like " + settings.like +
                   ": WAV files are packed like an NWA stream: give --like an .nwa file");
    }
  }

  // The original is no INPUT, but missing it is told in the same words, before anything is made.
  if (!settings.like.empty() && !PathExists(settings.like.c_str())) {
    std::fprintf(stderr, "quenby: %s: no such file or folder\n", Printable(settings.like).c_str());
    return kExitFailed;
  }

  // The folder the outputs go to, made (with every missing parent) before anything is encoded.
  std::string outputFolder = output;
  if (toArchive) {  // the archive's folder, named without its separator ("/" and "C:\" with it)
    outputFolder.resize(FileNameStart(output));
    while (outputFolder.size() > 1 && EndsWithSeparator(outputFolder) &&
           outputFolder[outputFolder.size() - 2] != ':') {
      outputFolder.pop_back();
    }
  }
  if (!items.empty() && !outputFolder.empty()) {
    if (const int status = MakeOutputFolder(outputFolder)) return status;
  }

  InstallInterruptHandler();
  PackReport report(options, items, itemInput, missing, toArchive);
  PackResult result;
  if (!items.empty()) {
    result = toArchive ? PackFolder(items[0], output, toNwk ? ArchiveKind::kNwk : ArchiveKind::kOvk,
                                    settings, report)
                       : PackWavFiles(items, output, settings, report);
  }
  return report.Finish(result.cancelled || InterruptRequested());
}

}  // namespace quenby::cli
