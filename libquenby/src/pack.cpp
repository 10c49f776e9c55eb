// pack's encoder through quenby.h: PCM in, an NWA stream out, with pack's checks of the format
// (the PCM is given the WAV header pack would read it from) and its reasons.

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "libquenby/src/handles.h"
#include "nwa/encoder.h"
#include "nwa/stream_encoder.h"
#include "nwa/wav_header.h"
#include "pack/nwa_packing.h"
#include "pack/stream_output.h"
#include "pack/wav_reader.h"
#include "platform/staged_file.h"

using quenby::Failure;
using namespace quenby::capi;

namespace {

// The caller's samples, front to back.
class MemoryPcm final : public quenby::NwaPcmSource {
 public:
  MemoryPcm(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
  Failure Read(uint8_t* data, size_t size) override {
    const size_t n = size < m_left ? size : m_left;
    if (n > 0) std::memcpy(data, m_data, n);
    m_data += n;
    m_left -= n;
    return {};
  }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

// The stream in memory, as quenby_pack hands it out.
class MemorySink final : public quenby::NwaStreamSink {
 public:
  Failure Write(const uint8_t* data, size_t size) override {
    try {
      m_bytes.insert(m_bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return quenby::MakeFailure(quenby::FailureKind::kTooLarge, "",
                                 "the stream cannot be held in memory");
    }
    return {};
  }
  Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (offset > m_bytes.size() || size > m_bytes.size() - offset) {
      return quenby::MakeFailure(quenby::FailureKind::kOutputWrite, "",
                                 "a write over bytes not written yet");
    }
    std::memcpy(m_bytes.data() + offset, data, size);
    return {};
  }
  std::vector<uint8_t> m_bytes;
};

// The options checked, and the samples judged by pack's own reader of WAV files from the header
// pack would read them under: the encoder's options, or a code.
int Prepare(const void* pcm, size_t bytes, const quenby_pack_options* options,
            quenby::NwaEncodeOptions& encode) {
  if (!pcm && bytes > 0) return Misuse(QUENBY_E_NULL, "no samples");
  quenby_pack_options o;
  quenby_pack_options_init(&o);
  if (options) o = *options;
  if (o.level < -1 || o.level > 5) return Misuse(QUENBY_E_ARGUMENT, "level out of range (-1 to 5)");
  if (o.effort < 0 || o.effort > quenby::kNwaMaxEffort) {
    return Misuse(QUENBY_E_ARGUMENT, "effort out of range (0 to 9)");
  }
  if (o.block_frames < 1 || o.block_frames > (1u << 20)) {
    return Misuse(QUENBY_E_ARGUMENT, "block frames out of range (1 to 1048576)");
  }
  if (o.channels < 1 || o.channels > 0x7fff || o.bits < 1 || o.bits > 0x7fff) {
    return Misuse(QUENBY_E_ARGUMENT, "channels or bits out of range");
  }
  if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return Fail(quenby::MakeFailure(quenby::FailureKind::kTooLarge, "",
                                    std::to_string(bytes) +
                                        " bytes of samples (an NWA stream holds less than 2 GiB)"));
  }
  quenby::NwaHeader shape;
  shape.channels = static_cast<int16_t>(o.channels);
  shape.bitsPerSample = static_cast<int16_t>(o.bits);
  shape.sampleRate = o.rate;
  shape.dataSize = static_cast<int32_t>(bytes);
  const quenby::WavHeader header = quenby::BuildWavHeader(shape);
  // The header with the samples behind it: ParseWav judges a whole image. A data chunk that is no
  // whole number of frames is pack's header fault, as in a WAV file.
  std::vector<uint8_t> image;
  try {
    image.resize(header.bytes.size() + bytes);
  } catch (const std::bad_alloc&) {
    return Misuse(QUENBY_E_NO_MEMORY, "no memory for the samples");
  }
  std::memcpy(image.data(), header.bytes.data(), header.bytes.size());
  if (bytes > 0) std::memcpy(image.data() + header.bytes.size(), pcm, bytes);
  quenby::WavLayout layout;
  if (Failure f = quenby::ParseWav(image.data(), image.size(), layout)) return Fail(f);
  quenby::NwaPackFormat format;
  format.level = o.level;
  format.runLength = o.run_length != 0;
  format.blockFrames = o.block_frames;
  format.effort = o.effort;
  if (Failure f = quenby::PackOptionsFor(layout, format, encode)) return Fail(f);
  return Ok();
}

}  // namespace

extern "C" {

void quenby_pack_options_init(quenby_pack_options* options) {
  if (options) {
    *options = quenby_pack_options{2, 16, 44100, 2, 1, 8192, quenby::kNwaDefaultEffort};
  }
}

int quenby_pack(const void* pcm, size_t bytes, const quenby_pack_options* options, void** stream,
                size_t* stream_size) {
  if (!stream || !stream_size) return Misuse(QUENBY_E_NULL, "no place for the stream");
  *stream = nullptr;
  *stream_size = 0;
  quenby::NwaEncodeOptions encode;
  if (int code = Prepare(pcm, bytes, options, encode)) return code;
  MemoryPcm source(static_cast<const uint8_t*>(pcm), bytes);
  MemorySink sink;
  if (Failure f = quenby::EncodeNwaStream(encode, bytes, source, sink)) return Fail(f);
  void* out = std::malloc(sink.m_bytes.size());
  if (!out) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the stream");
  std::memcpy(out, sink.m_bytes.data(), sink.m_bytes.size());
  *stream = out;
  *stream_size = sink.m_bytes.size();
  return Ok();
}

int quenby_pack_file(const char* path, const void* pcm, size_t bytes,
                     const quenby_pack_options* options) {
  if (!path) return Misuse(QUENBY_E_NULL, "no path");
  quenby::NwaEncodeOptions encode;
  if (int code = Prepare(pcm, bytes, options, encode)) return code;
  // Staged beside its final name and written as it is made, as pack writes its files.
  quenby::StagedFile staged;
  if (Failure f = staged.Open(path)) return Fail(f);
  MemoryPcm source(static_cast<const uint8_t*>(pcm), bytes);
  quenby::FileStreamSink sink(staged);
  Failure f = quenby::EncodeNwaStream(encode, bytes, source, sink);
  if (f.ok()) f = sink.Finish();
  if (f) {
    staged.Discard();
    if (f.path.empty()) f.path = path;
    return Fail(f);
  }
  if (Failure committed = staged.Commit()) return Fail(committed);
  return Ok();
}

void quenby_free(void* buffer) { std::free(buffer); }

}  // extern "C"
