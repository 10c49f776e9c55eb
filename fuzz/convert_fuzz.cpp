// ConvertNwaToWav on a file made from the fuzz input. Besides not faulting, the conversion must
// keep its promises about the output: none at all when the header is refused, the WAV header
// built from the NWA header on success, and for stored PCM exactly the stored bytes. Every
// failure has a reason: a header failure for a refused header, and always a detail and the path.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "nwa/wav_header.h"
#include "platform/fs.h"

using namespace quenby;
using quenby::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::InWorkDir("in.nwa");
  static const std::string output = fuzz::InWorkDir("out.wav");
  if (!fuzz::WriteWholeFile(input, data, size)) Finding("cannot write the input file");
  DeletePath(output.c_str());

  const Failure failure = ConvertNwaFile(output.c_str(), input.c_str(), ConversionOptions{});
  const bool ok = failure.ok();
  if (!ok && (failure.detail.empty() || failure.path.empty()))
    Finding("a failure without a reason");

  const bool headerOk =
      size >= static_cast<size_t>(kNwaHeaderSize) && CheckNwaHeader(ParseNwaHeader(data));
  const int64_t outSize = fuzz::FileSizeOf(output);
  if (!headerOk) {
    if (ok) Finding("a file with a refused header converted");
    if (outSize >= 0) Finding("a refused header created the output");
    if (failure.kind != FailureKind::kHeader) Finding("a refused header failed for another reason");
  }
  // No stream codes more than 256 samples (512 bytes) per byte of input; stored PCM is copied
  // in pieces of at most 1 MiB, the last of which may be padded.
  const int64_t justified = kWavHeaderSize + 512 * static_cast<int64_t>(size) + (int64_t{1} << 20);
  if (outSize > justified) Finding("the output is far larger than its input justifies");
  if (ok) {
    const NwaHeader header = ParseNwaHeader(data);
    std::vector<uint8_t> wav;
    if (!fuzz::ReadWholeFile(output, wav) || wav.size() < static_cast<size_t>(kWavHeaderSize)) {
      Finding("a successful conversion left no WAV header");
    }
    const WavHeader expected = BuildWavHeader(header);
    if (std::memcmp(wav.data(), expected.bytes.data(), kWavHeaderSize) != 0) {
      Finding("the WAV header does not match the NWA header");
    }
    if (header.compressionLevel == -1) {
      const size_t pcm = static_cast<size_t>(header.dataSize);
      if (header.dataSize < 0 || size < kNwaHeaderSize + pcm)
        Finding("a short PCM stream converted");
      if (wav.size() != kWavHeaderSize + pcm ||
          (pcm && std::memcmp(wav.data() + kWavHeaderSize, data + kNwaHeaderSize, pcm) != 0)) {
        Finding("stored PCM was not copied byte for byte");
      }
    }
  }
  DeletePath(output.c_str());
  DeletePath(input.c_str());
  return 0;
}
