/*
 * Runs the conversion strictly in order: header read, header check, WAV header write, then samples
 * copied or decoded. The first failure ends it, and output already written stays.
 */
#include "nwa/stream_convert.h"

#include <string>

#include "nwa/convert.h"
#include "nwa/read_header.h"
#include "nwa/stored_pcm.h"
#include "nwa/stream_plan.h"
#include "nwa/wav_header.h"
#include "platform/file.h"

namespace quenby {

Failure ConvertNwaStream(File& output, File& input, int64_t inputSize,
                         const ConversionOptions& options, NwaHeader* headerOut) {
  NwaHeader header;
  if (Failure f = ReadNwaHeader(input, inputSize, header)) return f;
  // Handed out before the check, so the caller also gets the fields of a refused header.
  if (headerOut != nullptr) *headerOut = header;
  if (Failure f = CheckConvertibleHeader(header)) return f;

  const WavHeader wav = BuildWavHeader(header);
  if (!output.Write(wav.bytes.data(), wav.bytes.size())) {
    return MakeFailure(FailureKind::kOutputWrite, "", "cannot write the WAV header",
                       output.LastError());
  }
  // The input now stands just behind the NWA header, where both branches start reading.
  if (header.compressionLevel == -1) {
    return CopyStoredPcm(output, input, header.dataSize, inputSize);
  }
  return DecodeNwaStream(output, input, header, inputSize, options);
}

}  // namespace quenby
