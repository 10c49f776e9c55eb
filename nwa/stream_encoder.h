#pragma once
// The NWA encoder for streams of any length in bounded memory: the PCM is read block by block,
// each block encoded and written at once. The header and the offset table, which come first in
// the stream but are known only when every block is, are written as zeros first and written
// again over them as the blocks become known. What it writes is, byte for byte, what EncodeNwa
// makes of the same PCM.

#include <cstddef>
#include <cstdint>

#include "nwa/encoder.h"
#include "platform/failure.h"

namespace quenby {

// Where the encoder takes the PCM from, front to back.
class NwaPcmSource {
 public:
  virtual ~NwaPcmSource() = default;
  // The next `size` bytes of PCM (fewer than are left, never more); a failure ends the encoding
  // and is handed back as it is.
  virtual Failure Read(uint8_t* data, size_t size) = 0;
};

// Where the stream goes.
class NwaStreamSink {
 public:
  virtual ~NwaStreamSink() = default;
  // Appends to the stream.
  virtual Failure Write(const uint8_t* data, size_t size) = 0;
  // Writes over bytes written before, `offset` bytes from the start of the stream; the next
  // Write still appends. The encoder rewrites only its header and its offset table, each piece
  // once, in order of their offsets.
  virtual Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
};

// Encodes `pcmBytes` bytes of PCM from `source` into `sink`. `headerTail` goes into the header's
// last four bytes, which no decoder reads (0 as EncodeNwa writes them). Failures:
// kUnsupported for options that cannot be encoded and PCM that is no whole number of frames,
// kTooLarge for more PCM (or a larger stream) than the header's 32-bit sizes hold and for memory
// the process cannot get; the source's and the sink's failures as they gave them. The path is
// left empty. After a failure the sink holds part of a stream.
Failure EncodeNwaStream(const NwaEncodeOptions& options, uint64_t pcmBytes, NwaPcmSource& source,
                        NwaStreamSink& sink, uint32_t headerTail = 0);

}  // namespace quenby
