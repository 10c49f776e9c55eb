// pack's WAV reader and stream encoder on a file made from the fuzz input (its first byte picks
// the level, its second the block size). The reader, which walks the file's chunks on disk, must
// judge the file as ParseWav judges its image (the same kind, detail and layout) and name the
// file in its failures; the stream written as the samples are read must be byte for byte the one
// EncodeNwa makes of the image's samples in memory, or be refused as EncodeNwa refuses them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "nwa/encoder.h"
#include "nwa/stream_encoder.h"
#include "pack/nwa_packing.h"
#include "pack/wav_reader.h"

using namespace quenby;
using quenby::fuzz::Finding;

namespace {

class MemorySink : public NwaStreamSink {
 public:
  Failure Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return {};
  }
  Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (offset + size > bytes.size()) Finding("a stream written over bytes it never wrote");
    std::copy(data, data + size, bytes.begin() + static_cast<long>(offset));
    return {};
  }
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  NwaPackFormat format;
  format.level = data[0] % 7 - 1;
  format.blockFrames = data[1] % 4 == 0 ? 8192 : 1 + data[1] / 4u;
  format.effort = data[0] / 7 % 2 == 0 ? 0 : kNwaDefaultEffort;
  const uint8_t* file = data + 2;
  const size_t fileSize = size - 2;
  static const std::string path = fuzz::InWorkDir("in.wav");
  if (!fuzz::WriteWholeFile(path, file, fileSize)) Finding("cannot write the input file");

  WavLayout parsed;
  const Failure parsedWhy = ParseWav(file, fileSize, parsed);
  WavReader reader;
  const Failure openWhy = reader.Open(path);
  if (parsedWhy.kind != openWhy.kind || parsedWhy.detail != openWhy.detail) {
    Finding("the reader judges the file otherwise than ParseWav its image");
  }
  if (!openWhy.ok()) {
    if (openWhy.path != path) Finding("a refused WAV file not named");
    return 0;
  }
  if (parsed.format != reader.format() || parsed.dataOffset != reader.layout().dataOffset ||
      parsed.dataSize != reader.PcmSize()) {
    Finding("the reader finds the samples elsewhere than ParseWav");
  }

  NwaEncodeOptions options;
  const Failure optionsWhy = PackOptionsFor(parsed, format, options);
  MemorySink sink;
  const Failure encodeWhy = EncodeWavAsNwa(reader, format, sink);
  if (!optionsWhy.ok()) {
    if (encodeWhy.kind != optionsWhy.kind) Finding("a refused format encoded or refused otherwise");
    return 0;
  }
  std::vector<uint8_t> expected;
  const bool encoded =
      EncodeNwa(file + parsed.dataOffset, static_cast<size_t>(parsed.dataSize), options, expected);
  if (encoded != encodeWhy.ok()) Finding("the stream encoder and EncodeNwa disagree on refusing");
  if (!encoded && encodeWhy.detail.empty()) Finding("a refusal without a reason");
  if (encoded && sink.bytes != expected) Finding("the stream differs from EncodeNwa's");
  return 0;
}
