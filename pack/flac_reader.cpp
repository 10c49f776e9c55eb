#include "pack/flac_reader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "pack/file_image.h"
#include "platform/file.h"
#include "platform/fs.h"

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

// Where libFLAC's bytes come from: an image in memory or a file read piece by piece.
class FlacBytes {
 public:
  virtual ~FlacBytes() = default;
  // The next `size` bytes (the caller asks for no more than are left).
  virtual Failure Read(uint8_t* data, size_t size) = 0;
};

class ImageBytes : public FlacBytes {
 public:
  explicit ImageBytes(const uint8_t* bytes) : m_next(bytes) {}
  Failure Read(uint8_t* data, size_t size) override {
    if (size > 0) std::memcpy(data, m_next, size);
    m_next += size;
    return {};
  }

 private:
  const uint8_t* m_next;
};

class FileBytes : public FlacBytes {
 public:
  FileBytes(File& file, const std::string& path) : m_file(file), m_path(path) {}
  Failure Read(uint8_t* data, size_t size) override {
    if (m_file.ReadExact(data, size)) return {};
    return MakeFailure(FailureKind::kInputUnreadable, m_path, "cannot read", m_file.LastError());
  }

 private:
  File& m_file;
  const std::string& m_path;
};

// Every sample in memory, for DecodeFlac.
class VectorSink : public FlacPcmSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& pcm) : m_pcm(pcm) {}
  Failure Begin(const WavFormat& f, uint64_t pcmBytes) override {
    format = f;
    // Room reserved up front from STREAMINFO's count at most: a lying count must not allocate.
    try {
      m_pcm.reserve(static_cast<size_t>(std::min(pcmBytes, kMostReserved)));
    } catch (const std::bad_alloc&) {
    }
    return {};
  }
  Failure Write(const uint8_t* data, size_t size) override {
    try {
      m_pcm.insert(m_pcm.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return MakeFailure(FailureKind::kTooLarge, "", "not enough memory for the samples");
    }
    return {};
  }

  WavFormat format;

 private:
  std::vector<uint8_t>& m_pcm;
};

struct Decoding {
  FlacBytes* bytes = nullptr;
  uint64_t size = 0;
  uint64_t at = 0;  // the next byte libFLAC reads

  bool haveInfo = false;
  uint32_t channels = 0;
  uint32_t bits = 0;
  uint32_t rate = 0;
  uint64_t totalSamples = 0;  // 0: STREAMINFO does not say
  uint64_t decoded = 0;       // frames written out so far
  uint64_t pcmBytes = 0;      // bytes of samples handed to the sink
  FlacPcmSink* sink = nullptr;
  std::vector<uint8_t> frame;  // one frame's samples, as the sink takes them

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
    const size_t n = static_cast<size_t>(std::min<uint64_t>(*bytes, d.size - d.at));
    if (Failure why = d.bytes->Read(buffer, n)) {
      if (!d.failure) d.failure = std::move(why);
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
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
    if (d.pcmBytes + add > kMostPcmBytes) {
      d.Fail(FailureKind::kTooLarge, "more samples than an NWA stream holds (" +
                                         std::to_string(kMostPcmBytes) + " bytes), " + d.Place());
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // A frame holds at most 65535 samples of each channel: 256 KiB of 16-bit stereo at most.
    try {
      d.frame.resize(static_cast<size_t>(add));
    } catch (const std::bad_alloc&) {
      d.Fail(FailureKind::kTooLarge, "not enough memory for the samples, " + d.Place());
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = d.frame.data();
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
    if (Failure why = d.sink->Write(d.frame.data(), d.frame.size())) {
      if (!why.detail.empty()) why.detail += ", ";
      why.detail += d.Place();
      if (!d.failure) d.failure = std::move(why);
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    d.pcmBytes += add;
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

// Whether the first bytes can start a FLAC file.
Failure CheckMark(const uint8_t* head, uint64_t size) {
  // libFLAC skips an ID3v2 tag in front of the stream; anything else must start with "fLaC".
  const bool marked =
      size >= 4 && (std::memcmp(head, "fLaC", 4) == 0 || std::memcmp(head, "ID3", 3) == 0);
  if (!marked) {
    return MakeFailure(FailureKind::kHeader, "", "not a FLAC stream (no \"fLaC\" at its start)");
  }
  return {};
}

Failure Decode(FlacBytes& bytes, uint64_t size, FlacPcmSink& sink) {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) {
    return MakeFailure(FailureKind::kTooLarge, "", "not enough memory for the FLAC decoder");
  }
  Decoding d;
  d.bytes = &bytes;
  d.size = size;
  d.sink = &sink;
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  Failure failure;
  if (FLAC__stream_decoder_init_stream(decoder, &Decoding::Read, nullptr, nullptr, nullptr, nullptr,
                                       &Decoding::Write, &Decoding::Metadata, &Decoding::Error,
                                       &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    FLAC__stream_decoder_delete(decoder);
    return MakeFailure(FailureKind::kTooLarge, "", "the FLAC decoder cannot start");
  }
  // The metadata first, so that the format is known (and judged) before the frames.
  const bool metadataRead = FLAC__stream_decoder_process_until_end_of_metadata(decoder) != 0;
  // A format an NWA stream cannot hold is refused before any frame is decoded.
  if (metadataRead && d.haveInfo && ((d.bits != 8 && d.bits != 16) || d.channels > 2)) {
    d.Fail(FailureKind::kUnsupported,
           std::to_string(d.bits) + "-bit, " + std::to_string(d.channels) +
               "-channel FLAC: an NWA stream holds 8- or 16-bit samples, mono or stereo");
  }
  WavFormat format;
  format.channels = static_cast<int16_t>(d.channels);
  format.bitsPerSample = static_cast<int16_t>(d.bits);
  format.sampleRate = d.rate;
  if (metadataRead && d.haveInfo && !d.failure) {
    // The count of bytes the samples take, bounded before it is multiplied (36 bits of samples).
    const uint64_t expected =
        std::min(d.totalSamples, kMostPcmBytes) * d.channels * std::max<uint32_t>(d.bits / 8, 1);
    if (Failure why = sink.Begin(format, expected)) d.failure = std::move(why);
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
  return failure;
}

}  // namespace

Failure DecodeFlac(const uint8_t* bytes, size_t size, FlacSamples& wav) {
  wav = FlacSamples{};
  if (Failure why = CheckMark(bytes, size)) return why;
  ImageBytes image(bytes);
  VectorSink sink(wav.pcm);
  Failure why = Decode(image, size, sink);
  if (why) {
    wav = FlacSamples{};
    return why;
  }
  wav.format = sink.format;
  return {};
}

Failure DecodeFlacFile(const std::string& path, FlacPcmSink& sink) {
  auto named = [&](Failure why) {
    if (why && why.path.empty()) why.path = path;
    return why;
  };
  File file;
  int64_t size = 0;
  if (Failure why = OpenInputFile(path, file, size)) return why;
  uint8_t head[4] = {};
  const size_t headSize = static_cast<size_t>(std::min<int64_t>(size, sizeof head));
  if (!file.ReadExact(head, headSize) || !file.Seek(uint64_t{0})) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot read", file.LastError());
  }
  if (Failure why = CheckMark(head, static_cast<uint64_t>(size))) return named(std::move(why));
  FileBytes bytes(file, path);
  return named(Decode(bytes, static_cast<uint64_t>(size), sink));
}

}  // namespace quenby
