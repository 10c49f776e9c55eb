#pragma once
// `quenby pack`: WAV files back into NWA files, and a folder that `convert` made of an archive
// back into an NWK or OVK archive. Every file is written under a temporary name beside its final
// one and renamed when complete; pack never writes over one of its inputs or the --like original.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_index.h"
#include "pack/nwa_packing.h"
#include "platform/failure.h"

namespace quenby {

struct PackSettings {
  NwaPackFormat format;    // level, run lengths and block size; --like takes them from the original
  std::string like;        // the --like original (.nwa for WAV inputs, the archive's kind for a
                           // folder); empty when there is none
  unsigned workers = 1;    // WAV files (or archive entries) encoded at once
  bool noClobber = false;  // leave an output that exists alone
};

// What pack tells as it goes. Calls come from the calling thread, in input (entry) order.
class PackUi {
 public:
  virtual ~PackUi() = default;
  // Before each output (each WAV input, each archive entry), numbered from 1 out of `total`.
  virtual void Progress(const std::string& name, int32_t done, int32_t total) = 0;
  // An output was written (an archive once, when it is complete).
  virtual void Written(const std::string& /*path*/) {}
  // Before Written, for a stream made to a size or quality target: what pack chose for it.
  virtual void Chose(const std::string& /*path*/, const NwaTargetResult& /*chosen*/) {}
  // An input whose output exists was left alone (-n).
  virtual void Skipped(const std::string& /*path*/) {}
  // Input number `input` (of the list given) failed. An archive's failure is input 0.
  virtual void Failed(size_t input, const Failure& why) = 0;
  virtual bool IsCancelled() const = 0;
};

struct PackResult {
  size_t failed = 0;
  bool cancelled = false;  // stopped by IsCancelled; the output under way was not written
};

// Each WAV input becomes STEM.nwa in `outputFolder` (beside the input when it is empty).
PackResult PackWavFiles(const std::vector<std::string>& inputs, const std::string& outputFolder,
                        const PackSettings& settings, PackUi& ui);

// The folder's STEM_NNN.wav (NWK) or STEM_NNN.ogg (OVK) files, STEM the folder's own name, into
// the archive at `archivePath`. Without --like the numbers must run from 0 without a gap; with
// it, the original's index is kept but for sizes and offsets, and every entry the folder does not
// hold, or whose WAV is exactly what the original entry converts to, is copied unchanged.
PackResult PackFolder(const std::string& folder, const std::string& archivePath, ArchiveKind kind,
                      const PackSettings& settings, PackUi& ui);

}  // namespace quenby
