#include "pack/nwa_packing.h"

#include <limits>
#include <new>
#include <vector>

#include "nwa/bytes.h"

namespace quenby {

// Both outputs are filled before the later checks, so after a failure they may already hold the
// original's values.
Failure FormatOfOriginal(const NwaHeader& original, NwaPackFormat& format, WavFormat& wavFormat) {
  if (Failure why = NwaHeaderFailure(original)) return why;
  wavFormat.channels = original.channels;
  wavFormat.bitsPerSample = original.bitsPerSample;
  wavFormat.sampleRate = original.sampleRate;
  format.level = original.compressionLevel;
  format.runLength = original.useRunLength != 0;
  format.headerTail = original.reserved;
  // Level -1 stores plain PCM, so the width and block checks do not apply and blockFrames stays as
  // the caller set it.
  if (original.compressionLevel == -1) return {};
  if (original.bitsPerSample != 8 && original.bitsPerSample != 16) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "a compressed stream of " + std::to_string(original.bitsPerSample) +
                           "-bit samples (only 8 and 16 bits are compressed)");
  }
  // Every block starts on channel 0, so a block holds whole frames.
  if (original.blockSamples <= 0 || original.blockSamples % original.channels != 0) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "blocks of " + std::to_string(original.blockSamples) + " samples are not " +
                           "a whole number of " + std::to_string(original.channels) +
                           "-channel frames");
  }
  // The division is exact after the check above: 16384 samples of 2 channels give 8192 frames,
  // which EncodeWavAsNwa multiplies back.
  format.blockFrames = static_cast<uint32_t>(original.blockSamples / original.channels);
  return {};
}

Failure CheckSameFormat(const WavFormat& wav, const WavFormat& original) {
  if (wav == original) return {};
  return MakeFailure(FailureKind::kUnsupported, "",
                     "the WAV is " + DescribeFormat(wav) + ", the original " +
                         DescribeFormat(original) + "; they must be the same");
}

Failure PackOptionsFor(const WavLayout& wav, const NwaPackFormat& format,
                       NwaEncodeOptions& options) {
  const WavFormat& f = wav.format;
  // The header holds the PCM's size as a signed 32-bit count of bytes, and the whole stream's as
  // well; the encoder refuses what does not fit, this says why first.
  if (wav.dataSize > uint64_t{std::numeric_limits<int32_t>::max()} - kNwaHeaderSize) {
    return MakeFailure(FailureKind::kTooLarge, "",
                       std::to_string(wav.dataSize) +
                           " bytes of samples (an NWA stream holds less than 2 GiB)");
  }
  options = NwaEncodeOptions{};
  options.channels = f.channels;
  options.bitsPerSample = f.bitsPerSample;
  options.sampleRate = f.sampleRate;
  options.compressionLevel = format.level;
  options.useRunLength = format.runLength;
  // At most 2^20 frames of 2 channels by the options, and an original's blockSamples is itself a
  // 32-bit value: the product fits.
  const int64_t blockSamples = int64_t{format.blockFrames} * f.channels;
  if (format.blockFrames == 0 || blockSamples > std::numeric_limits<int32_t>::max()) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "blocks of " + std::to_string(format.blockFrames) + " frames");
  }
  options.blockSamples = static_cast<int32_t>(blockSamples);
  if (format.effort) options.effort = *format.effort;
  return {};
}

namespace {

// A size or quality target encodes the stream several times over and measures each: the samples
// are held in memory for it (at most the 2 GiB a stream holds), and the stream chosen is written
// through the sink at the end.
Failure EncodeWavToTarget(WavReader& wav, const NwaEncodeOptions& options, const NwaTarget& target,
                          uint32_t headerTail, NwaStreamSink& sink, NwaTargetResult* chosen) {
  std::vector<uint8_t> pcm, stream;
  try {
    pcm.resize(static_cast<size_t>(wav.PcmSize()));
  } catch (const std::bad_alloc&) {
    return MakeFailure(FailureKind::kTooLarge, "",
                       "not enough memory for the " + std::to_string(wav.PcmSize()) +
                           " bytes of samples a size or quality target measures");
  }
  if (Failure why = wav.Read(pcm.data(), pcm.size())) return why;
  NwaTargetResult result;
  if (Failure why = EncodeNwaToTarget(pcm.data(), pcm.size(), options, target, stream, result)) {
    return why;
  }
  if (stream.size() < static_cast<size_t>(kNwaHeaderSize)) {
    return MakeFailure(FailureKind::kUnsupported, "", "the encoder made no header");
  }
  StoreU32(stream.data() + 40, headerTail);
  if (Failure why = sink.Write(stream.data(), stream.size())) return why;
  if (chosen != nullptr) *chosen = result;
  return {};
}

}  // namespace

Failure EncodeWavAsNwa(WavReader& wav, const NwaPackFormat& format, NwaStreamSink& sink,
                       NwaTargetResult* chosen) {
  NwaEncodeOptions options;
  if (Failure why = PackOptionsFor(wav.layout(), format, options)) return why;
  NwaTarget target = format.target;
  if (format.ratio > 0) {
    target.kind = NwaTarget::Kind::kSize;
    target.bytes = static_cast<int64_t>(static_cast<double>(wav.PcmSize()) / format.ratio);
  }
  if (target.kind != NwaTarget::Kind::kNone) {
    return EncodeWavToTarget(wav, options, target, format.headerTail, sink, chosen);
  }
  Failure why = EncodeNwaStream(options, wav.PcmSize(), wav, sink, format.headerTail);
  if (why && why.path.empty()) {
    // The encoder's own refusal: say what it was asked to encode.
    why.detail = "the encoder could not make a stream of " + std::to_string(wav.PcmSize()) +
                 " bytes of samples (" + DescribeFormat(wav.format()) + ", level " +
                 std::to_string(format.level) + "): " + why.detail;
  }
  return why;
}

}  // namespace quenby
