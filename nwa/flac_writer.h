#pragma once
// Decoded samples to a FLAC stream through libFLAC, the encoder running on a thread of its own
// so that decoding the next samples overlaps with encoding the last ones. The samples arrive as
// a WAV file's data chunk holds them (SampleSink); the FLAC stream decodes to exactly those
// bytes. Only in builds with libFLAC (QUENBY_HAVE_FLAC).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "nwa/nwa_header.h"
#include "nwa/output_tags.h"
#include "nwa/sample_sink.h"
#include "platform/failure.h"

namespace quenby {

class File;

// Whether a stream of this header can become FLAC: a kUnsupported failure naming the field
// (sample width, rate) otherwise. The path is left empty.
Failure CheckFlacHeader(const NwaHeader& header);

class FlacWriter final : public SampleSink {
 public:
  FlacWriter();
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Writes the stream's header and metadata (STREAMINFO, the tags, a seek table when the output
  // can be moved on) to `output` and starts the encoder. `header` must have passed
  // CheckFlacHeader. The failure's path is left empty.
  Failure Start(File& output, const NwaHeader& header, int level, const OutputTags& tags);
  bool Write(const void* data, size_t n) override;
  int LastError() const override;
  // Encodes what is left and completes the stream; where the output can be moved on, the
  // STREAMINFO is rewritten with the samples' count and MD5. Also after a conversion that
  // failed: the stream then holds the samples written so far. The failure's path is left empty.
  Failure Finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace quenby
