// pack's encoder through quenby.h: PCM in, an NWA stream out, with pack's checks of the format
// (the PCM is given the WAV header pack would read it from) and its reasons.

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "libquenby/src/handles.h"
#include "nwa/encoder.h"
#include "nwa/wav_header.h"
#include "pack/nwa_packing.h"
#include "pack/wav_reader.h"
#include "platform/staged_file.h"

using quenby::Failure;
using namespace quenby::capi;

namespace {

int Encode(const void* pcm, size_t bytes, const quenby_pack_options* options,
           std::vector<uint8_t>& stream) {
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
  // The WAV file pack would read these samples from, checked by pack's own reader.
  quenby::NwaHeader shape;
  shape.channels = static_cast<int16_t>(o.channels);
  shape.bitsPerSample = static_cast<int16_t>(o.bits);
  shape.sampleRate = o.rate;
  shape.dataSize = static_cast<int32_t>(bytes);
  const quenby::WavHeader header = quenby::BuildWavHeader(shape);
  quenby::WavFile wav;
  try {
    wav.bytes.resize(header.bytes.size() + bytes);
  } catch (const std::bad_alloc&) {
    return Misuse(QUENBY_E_NO_MEMORY, "no memory for the samples");
  }
  std::memcpy(wav.bytes.data(), header.bytes.data(), header.bytes.size());
  if (bytes > 0) std::memcpy(wav.bytes.data() + header.bytes.size(), pcm, bytes);
  if (Failure f = quenby::ParseWav(wav.bytes.data(), wav.bytes.size(), wav.layout)) return Fail(f);
  quenby::NwaPackFormat format;
  format.level = o.level;
  format.runLength = o.run_length != 0;
  format.blockFrames = o.block_frames;
  format.effort = o.effort;
  if (Failure f = quenby::EncodeWavAsNwa(wav, format, stream)) return Fail(f);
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
  std::vector<uint8_t> encoded;
  if (int code = Encode(pcm, bytes, options, encoded)) return code;
  void* out = std::malloc(encoded.size());
  if (!out) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the stream");
  std::memcpy(out, encoded.data(), encoded.size());
  *stream = out;
  *stream_size = encoded.size();
  return Ok();
}

int quenby_pack_file(const char* path, const void* pcm, size_t bytes,
                     const quenby_pack_options* options) {
  if (!path) return Misuse(QUENBY_E_NULL, "no path");
  std::vector<uint8_t> encoded;
  if (int code = Encode(pcm, bytes, options, encoded)) return code;
  quenby::StagedFile staged;
  if (Failure f = staged.Open(path)) return Fail(f);
  if (!staged.file().Write(encoded.data(), encoded.size())) {
    const int error = staged.file().LastError();
    staged.Discard();
    return Fail(
        quenby::MakeFailure(quenby::FailureKind::kOutputWrite, path, "cannot write", error));
  }
  if (Failure f = staged.Commit()) return Fail(f);
  return Ok();
}

void quenby_free(void* buffer) { std::free(buffer); }

}  // extern "C"
