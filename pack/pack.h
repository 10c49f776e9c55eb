#pragma once
// `quenby pack`: WAV files back into NWA files, and a folder that `convert` made of an archive
// back into an NWK or OVK archive. Every file is written under a temporary name beside its final
// one and renamed when complete; pack never writes over one of its inputs or the --like original.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_ui.h"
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

// What pack tells as it goes, in the terms of the batch's front ends (batch/batch_ui.h), so that
// the command line shows a pack as it shows a conversion. Calls come from the calling thread; the
// progress updates and the ends of the inputs come in list (entry) order, each output's update
// after the end of every input before it, as one output after the other would give them.
class PackUi {
 public:
  virtual ~PackUi() = default;
  // Before the first output: what the pack holds. `inputs` counts the inputs that will be packed
  // and `refused` those the plan refuses (the skipped ones neither); `outputs` the NWA files to
  // make, or the archive's entries; `bytes` the bytes of input behind them (a copied entry's the
  // original's).
  virtual void OnPlanned(const BatchTotals& /*totals*/) {}
  // Once before each output is made (an NWA file, an archive's entry), numbered from 1 out of the
  // planned outputs; `item` is the input's place in the list (the folder's is 0).
  virtual void UpdateProgress(const ProgressEvent& /*event*/) {}
  // An output is complete under its final name (an archive once, at its end).
  virtual void Written(const std::string& /*path*/) {}
  // Before Written, for a stream made to a size or quality target: what pack chose for it (an
  // archive's entry named "ARCHIVE entry N").
  virtual void Chose(const std::string& /*path*/, const NwaTargetResult& /*chosen*/) {}
  // Input number `input` (of the list given; the folder is input 0) is done: kConverted when
  // packed, kSkipped when -n found its output, kFailed with the reason. Called once for every
  // input, also after a cancel request: a folder cut off is kInterrupted (its reason, of kind
  // kInterrupted, says how far it got; no archive is written), an input never begun kNotStarted.
  // A WAV file is never cut off: the one under way is written whole first.
  virtual void OnInputDone(size_t input, InputOutcome outcome, const Failure& why) = 0;
  virtual bool IsCancelled() const = 0;
};

struct PackResult {
  size_t failed = 0;
  bool cancelled = false;  // stopped by IsCancelled: a WAV file under way is still written whole,
                           // an archive is not written
};

// Each WAV input becomes STEM.nwa in `outputFolder` (beside the input when it is empty), which
// must exist. The outputs are planned first, as a conversion's are: an input whose output an
// earlier input has (the same folder however spelt, the same name), or whose output would
// replace an input or the --like original, is refused; with -n an existing output is skipped.
// With --like, a WAV that is byte for byte what convert made of the original gives the original.
PackResult PackWavFiles(const std::vector<std::string>& inputs, const std::string& outputFolder,
                        const PackSettings& settings, PackUi& ui);

// The folder's STEM_NNN.wav (NWK) or STEM_NNN.ogg (OVK) files, STEM the folder's own name, into
// the archive at `archivePath`. Without --like the numbers must run from 0 without a gap; with
// it, the original's index is kept but for sizes and offsets, and every entry the folder does not
// hold, whose file is byte for byte what convert made of the original entry (whatever that entry
// holds: pack/unchanged_entry.h), or whose WAV is exactly what the original entry converts to, is
// copied unchanged; an empty folder then gives the original's entries.
PackResult PackFolder(const std::string& folder, const std::string& archivePath, ArchiveKind kind,
                      const PackSettings& settings, PackUi& ui);

}  // namespace quenby
