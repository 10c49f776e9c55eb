#include "pack/flac_reader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "pack/file_image.h"

namespace quenby {

namespace {

// An NWA stream counts its PCM bytes in 32 bits (signed): no more samples can be packed.
constexpr uint64_t kMostPcmBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// Room reserved up front from STREAMINFO's count at most: a lying count must not allocate.
constexpr uint64_t kMostReserved = uint64_t{64} << 20;

// libFLAC's errors in words; its own names are identifiers.
const char* ErrorWords(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      return "bytes that are no FLAC frame (sync lost)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a damaged frame header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      return "a frame whose CRC does not match its bytes";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
      return "a frame libFLAC cannot parse";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: return "damaged metadata";
  }
  return "an error libFLAC does not name";
}

struct Decoding {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t at = 0;  // the next byte libFLAC reads

  bool haveInfo = false;
  uint32_t channels = 0;
  uint32_t bits = 0;
  uint32_t rate = 0;
  uint64_t totalSamples = 0;  // 0: STREAMINFO does not say
  uint64_t decoded = 0;       // frames written out so far
  std::vector<uint8_t>* pcm = nullptr;

  Failure failure;  // the first one; libFLAC is stopped by it

  void Fail(FailureKind kind, const std::string& detail) {
    if (!failure) failure = MakeFailure(kind, "", detail);
  }
  // libFLAC reads ahead: the byte is where its reading had got to.
  std::string Place() const {
    return "near byte " + std::to_string(at) + " of " + std::to_string(size) + ", after " +
           std::to_string(decoded) + " samples";
  }

  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                            size_t* bytes, void* data) {
    Decoding& d = *static_cast<Decoding*>(data);
    if (d.at >= d.size) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const size_t n = std::min(*bytes, d.size - d.at);
    std::memcpy(buffer, d.bytes + d.at, n);
    d.at += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                       void* data) {
    Decoding& d = *static_cast<Decoding*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    d.haveInfo = true;
    d.channels = info.channels;
    d.bits = info.bits_per_sample;
    d.rate = info.sample_rate;
    d.totalSamples = info.total_samples;
  }

  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* data) {
    Decoding& d = *static_cast<Decoding*>(data);
    if (d.failure) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (!d.haveInfo) {
      d.Fail(FailureKind::kHeader, "the stream has no STREAMINFO before its first frame");
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Frames of another format than STREAMINFO's would make the PCM contradict its header.
    if (frame->header.channels != d.channels || frame->header.bits_per_sample != d.bits) {
      d.Fail(FailureKind::kBlock,
             "a frame of " + std::to_string(frame->header.channels) + " channels and " +
                 std::to_string(frame->header.bits_per_sample) + " bits in a stream of " +
                 std::to_string(d.channels) + " and " + std::to_string(d.bits) + ", " + d.Place());
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const uint32_t frames = frame->header.blocksize;
    const uint64_t width = d.bits / 8;
    const uint64_t add = uint64_t{frames} * d.channels * width;
    if (d.pcm->size() + add > kMostPcmBytes) {
      d.Fail(FailureKind::kTooLarge, "more samples than an NWA stream holds (" +
                                         std::to_string(kMostPcmBytes) + " bytes), " + d.Place());
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const size_t start = d.pcm->size();
    try {
      d.pcm->resize(start + static_cast<size_t>(add));
    } catch (const std::bad_alloc&) {
      d.Fail(FailureKind::kTooLarge, "not enough memory for the samples, " + d.Place());
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = d.pcm->data() + start;
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint32_t c = 0; c < d.channels; ++c) {
        const FLAC__int32 s = buffer[c][i];
        if (width == 1) {
          *out++ = static_cast<uint8_t>(s + 128);
        } else {
          const auto u = static_cast<uint16_t>(static_cast<int16_t>(s));
          *out++ = static_cast<uint8_t>(u & 0xff);
          *out++ = static_cast<uint8_t>(u >> 8);
        }
      }
    }
    d.decoded += frames;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    Decoding& d = *static_cast<Decoding*>(data);
    // Before the first frame the metadata is at fault; after it, a frame.
    const FailureKind kind =
        d.decoded == 0 && !d.haveInfo ? FailureKind::kHeader : FailureKind::kBlock;
    d.Fail(kind, std::string("libFLAC found ") + ErrorWords(status) + ", " + d.Place());
  }
};

}  // namespace

Failure DecodeFlac(const uint8_t* bytes, size_t size, FlacSamples& wav) {
  // libFLAC skips an ID3v2 tag in front of the stream; anything else must start with "fLaC".
  const bool marked =
      size >= 4 && (std::memcmp(bytes, "fLaC", 4) == 0 || std::memcmp(bytes, "ID3", 3) == 0);
  if (!marked) {
    return MakeFailure(FailureKind::kHeader, "", "not a FLAC stream (no \"fLaC\" at its start)");
  }
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) {
    return MakeFailure(FailureKind::kTooLarge, "", "not enough memory for the FLAC decoder");
  }
  wav = FlacSamples{};
  Decoding d;
  d.bytes = bytes;
  d.size = size;
  d.pcm = &wav.pcm;
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  Failure failure;
  if (FLAC__stream_decoder_init_stream(decoder, &Decoding::Read, nullptr, nullptr, nullptr, nullptr,
                                       &Decoding::Write, &Decoding::Metadata, &Decoding::Error,
                                       &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    FLAC__stream_decoder_delete(decoder);
    return MakeFailure(FailureKind::kTooLarge, "", "the FLAC decoder cannot start");
  }
  // The metadata first, so that the PCM is reserved once (within bounds) before the frames.
  const bool metadataRead = FLAC__stream_decoder_process_until_end_of_metadata(decoder) != 0;
  // A format an NWA stream cannot hold is refused before any frame is decoded.
  if (metadataRead && d.haveInfo && ((d.bits != 8 && d.bits != 16) || d.channels > 2)) {
    d.Fail(FailureKind::kUnsupported,
           std::to_string(d.bits) + "-bit, " + std::to_string(d.channels) +
               "-channel FLAC: an NWA stream holds 8- or 16-bit samples, mono or stereo");
  }
  if (metadataRead && d.haveInfo && !d.failure) {
    const uint64_t expected = d.totalSamples * d.channels * std::max<uint32_t>(d.bits / 8, 1);
    try {
      wav.pcm.reserve(static_cast<size_t>(std::min(expected, kMostReserved)));
    } catch (const std::bad_alloc&) {
    }
  }
  const bool ended =
      metadataRead && !d.failure && FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
  // Finishing checks the MD5 of every sample decoded against STREAMINFO's.
  const bool md5Matches = FLAC__stream_decoder_finish(decoder) != 0;
  FLAC__stream_decoder_delete(decoder);

  if (d.failure) {
    failure = std::move(d.failure);
  } else if (!d.haveInfo) {
    failure = MakeFailure(FailureKind::kHeader, "",
                          std::string("no STREAMINFO could be read: the file ends or is damaged "
                                      "within its metadata (libFLAC's state: ") +
                              FLAC__StreamDecoderStateString[state] + ")");
  } else if (!ended || state != FLAC__STREAM_DECODER_END_OF_STREAM) {
    failure = MakeFailure(FailureKind::kBlock, "",
                          std::string("libFLAC stopped decoding (its state: ") +
                              FLAC__StreamDecoderStateString[state] + "), " + d.Place());
  } else if (d.totalSamples != 0 && d.decoded != d.totalSamples) {
    failure = MakeFailure(FailureKind::kBlock, "",
                          "the stream is cut short: " + std::to_string(d.decoded) + " of the " +
                              std::to_string(d.totalSamples) + " samples its STREAMINFO counts");
  } else if (!md5Matches) {
    failure = MakeFailure(FailureKind::kBlock, "",
                          "the decoded samples do not have the MD5 signature of the STREAMINFO");
  }
  if (failure) {
    wav = FlacSamples{};
    return failure;
  }
  wav.format.channels = static_cast<int16_t>(d.channels);
  wav.format.bitsPerSample = static_cast<int16_t>(d.bits);
  wav.format.sampleRate = d.rate;
  return {};
}

Failure ReadFlacFile(const std::string& path, FlacSamples& wav) {
  std::vector<uint8_t> image;
  if (Failure why = ReadFileImage(path, image)) return why;
  Failure why = DecodeFlac(image.data(), image.size(), wav);
  if (why && why.path.empty()) why.path = path;
  return why;
}

}  // namespace quenby
