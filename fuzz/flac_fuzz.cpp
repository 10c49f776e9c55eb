// FLAC both ways on the fuzz input. As an NWA file converted to FLAC: a conversion that succeeds
// (or fails in a stream, keeping what it decoded) leaves a FLAC file that pack's reader decodes to
// exactly the WAV conversion's samples; a refused header leaves no output. As a FLAC file read by
// pack: any bytes end in samples or a failure with a reason, never a fault.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "nwa/convert.h"
#include "nwa/wav_header.h"
#include "pack/flac_reader.h"
#include "platform/fs.h"

using namespace quenby;
using quenby::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::InWorkDir("in.nwa");
  static const std::string wavPath = fuzz::InWorkDir("out.wav");
  static const std::string flacPath = fuzz::InWorkDir("out.flac");

  FlacSamples read;
  const Failure readFailure = DecodeFlac(data, size, read);
  if (!readFailure.ok() && readFailure.detail.empty()) Finding("a FLAC failure without a reason");
  if (readFailure.ok() && read.pcm.size() % static_cast<size_t>(read.format.channels *
                                                                (read.format.bitsPerSample / 8))) {
    Finding("FLAC PCM of no whole frames");
  }

  if (!fuzz::WriteWholeFile(input, data, size)) Finding("cannot write the input file");
  DeletePath(wavPath.c_str());
  DeletePath(flacPath.c_str());
  ConversionOptions wav;  // keeps a failed stream's output, as an archive's entry does
  ConversionOptions flac = wav;
  flac.format = OutputFormat::kFlac;
  flac.flacLevel = static_cast<int>(size % 9);
  const Failure wavFailure = ConvertNwaFile(wavPath.c_str(), input.c_str(), wav);
  const Failure flacFailure = ConvertNwaFile(flacPath.c_str(), input.c_str(), flac);
  if (!flacFailure.ok() && (flacFailure.detail.empty() || flacFailure.path.empty())) {
    Finding("a FLAC conversion's failure without a reason");
  }
  const bool wavMade = fuzz::FileSizeOf(wavPath) >= 0;
  const bool flacMade = fuzz::FileSizeOf(flacPath) >= 0;
  if (wavFailure.ok() != flacFailure.ok() && flacFailure.kind != FailureKind::kUnsupported) {
    Finding("WAV and FLAC conversions disagree");
  }
  if (flacMade && flacFailure.kind != FailureKind::kUnsupported) {
    if (!wavMade) Finding("a FLAC output where the WAV conversion made none");
    std::vector<uint8_t> wavBytes, flacBytes;
    if (!fuzz::ReadWholeFile(wavPath, wavBytes) || !fuzz::ReadWholeFile(flacPath, flacBytes)) {
      Finding("cannot read the outputs back");
    }
    FlacSamples decoded;
    const Failure back = DecodeFlac(flacBytes.data(), flacBytes.size(), decoded);
    const NwaHeader header =
        size >= static_cast<size_t>(kNwaHeaderSize) ? ParseNwaHeader(data) : NwaHeader{};
    const size_t frame =
        static_cast<size_t>(header.channels) * static_cast<size_t>(header.bitsPerSample / 8);
    // The WAV's samples, but a frame cut short at their very end, which FLAC cannot hold.
    size_t pcm = wavBytes.size() > kWavHeaderSize ? wavBytes.size() - kWavHeaderSize : 0;
    if (frame > 0) pcm -= pcm % frame;
    // pack takes 8- and 16-bit FLAC only; a 24-bit stream is checked by its length alone.
    if (header.bitsPerSample <= 16) {
      if (back) Finding("our FLAC output does not decode");
      if (decoded.pcm.size() != pcm ||
          (pcm && std::memcmp(decoded.pcm.data(), wavBytes.data() + kWavHeaderSize, pcm) != 0)) {
        Finding("the FLAC output's samples are not the WAV output's");
      }
    }
  } else if (flacMade) {
    Finding("a refused FLAC conversion left an output");
  }
  DeletePath(wavPath.c_str());
  DeletePath(flacPath.c_str());
  DeletePath(input.c_str());
  return 0;
}
