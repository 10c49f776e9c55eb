/*
 * Writes an in-memory stream to one scratch file, has ConvertNwaFile decode it into a second, and
 * compares that WAV's format, size and samples with those of the given reader.
 */
#include "pack/stream_decoding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nwa/convert.h"
#include "pack/scratch_file.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace quenby {

// `wav` must stand at its first sample on entry: nothing rewinds it before the loop, and its Read
// refuses more than is left.
Failure DecodesTo(const uint8_t* stream, size_t size, WavReader& wav, bool& same) {
  same = false;
  ScratchFile nwa, decoded;
  if (Failure why = nwa.Create()) return why;
  if (Failure why = decoded.Create()) return why;
  File file;
  if (!file.Open(nwa.Path().c_str(), FileMode::kCreateTemporary) || !file.Write(stream, size) ||
      !file.Close()) {
    return MakeFailure(FailureKind::kTemporaryFile, "",
                       "cannot write the temporary file " + nwa.Path(), file.LastError());
  }
  Failure why = ConvertNwaFile(decoded.Path().c_str(), nwa.Path().c_str(), ConversionOptions{});
  if (why) {
    if (why.path == nwa.Path()) why.path.clear();  // the stream's own fault
    return why;
  }
  WavReader converted;
  why = converted.Open(decoded.Path());
  if (why) {
    why.kind = FailureKind::kTemporaryFile;
    why.path.clear();
    return why;
  }
  if (converted.format() != wav.format() || converted.PcmSize() != wav.PcmSize()) return {};
  constexpr size_t kPiece = size_t{256} << 10;
  std::vector<uint8_t> mine(static_cast<size_t>(std::min<uint64_t>(wav.PcmSize(), kPiece)));
  std::vector<uint8_t> theirs(mine.size());
  bool differ = false;
  for (uint64_t left = wav.PcmSize(); left > 0 && !differ;) {
    // 600,000 bytes go as two pieces of 262,144 and a last one of 75,712.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, mine.size()));
    if ((why = wav.Read(mine.data(), n))) break;
    if ((why = converted.Read(theirs.data(), n))) {
      why.kind = FailureKind::kTemporaryFile;
      why.path.clear();
      break;
    }
    differ = std::memcmp(mine.data(), theirs.data(), n) != 0;
    left -= n;
  }
  // The rewind runs after a difference or a failed read too; its own failure is reported only when
  // no earlier one is waiting.
  if (Failure rewound = wav.Rewind(); rewound && !why) why = rewound;
  same = !why && !differ;
  return why;
}

}  // namespace quenby
