/*
 * Finds the PCM samples of a RIFF/WAVE file and hands them out front to back. One chunk walk
 * serves both an image in memory and an open file through a small byte-source interface; it checks
 * the extent of the chunks it meets, has the format chunk parsed and records where the data chunk
 * lies. Opening a reader runs the walk and then seeks to the first sample, so it must succeed
 * before samples are read. Each successful read then lowers the count of sample bytes left.
 */
#include "pack/wav_reader.h"

#include <algorithm>
#include <cstring>

#include "nwa/bytes.h"
#include "platform/fs.h"

namespace quenby {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The tail of every KSDATAFORMAT_SUBTYPE_* GUID; its first two bytes are the plain format tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool Tag(const uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// Tags come from the file and end up in messages, so a byte outside printable ASCII becomes '?':
// 61 00 62 FF reads a?b?.
std::string TagText(const uint8_t* p) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(p[i]);
    text += (p[i] >= 0x20 && p[i] < 0x7F) ? c : '?';
  }
  return text;
}

Failure Fail(FailureKind kind, std::string detail) {
  return MakeFailure(kind, "", std::move(detail));
}

// The format chunk's fields that decide whether the samples fit an NWA stream.
Failure ParseFormat(const uint8_t* p, uint32_t size, WavFormat& format) {
  // `size` is the chunk's declared length and may exceed what `p` holds: WalkChunks supplies 40
  // bytes, zero-filled past a shorter chunk, so reads here must stay below offset 40.
  if (size < 16) {
    return Fail(FailureKind::kHeader,
                "the fmt chunk holds " + std::to_string(size) + " bytes, fewer than the 16 of PCM");
  }
  uint16_t tag = LoadU16(p);
  const uint16_t channels = LoadU16(p + 2);
  const uint32_t rate = LoadU32(p + 4);
  const uint16_t blockAlign = LoadU16(p + 12);
  const uint16_t bits = LoadU16(p + 14);
  if (tag == kFormatExtensible) {
    // cbSize (2), valid bits (2), channel mask (4), then the sub-format GUID (16).
    if (size < 40 || LoadU16(p + 16) < 22) {
      return Fail(FailureKind::kHeader, "a WAVE_FORMAT_EXTENSIBLE fmt chunk of " +
                                            std::to_string(size) + " bytes has no sub-format");
    }
    // The GUID starts at 16 + 2 + 2 + 4 = 24 and ends at 40, the length required above. Its first
    // two bytes replace `tag`, so the checks below treat both kinds of header alike.
    const uint8_t* guid = p + 24;
    if (std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) {
      return Fail(FailureKind::kUnsupported,
                  "WAVE_FORMAT_EXTENSIBLE with a sub-format that is not PCM");
    }
    tag = LoadU16(guid);
    if (tag == kFormatExtensible) {
      return Fail(FailureKind::kUnsupported,
                  "WAVE_FORMAT_EXTENSIBLE with a sub-format that is not PCM");
    }
  }
  if (tag == kFormatFloat) {
    return Fail(FailureKind::kUnsupported, "floating-point samples (NWA holds 8- or 16-bit PCM)");
  }
  if (tag != kFormatPcm) {
    return Fail(FailureKind::kUnsupported,
                "format tag " + std::to_string(tag) + " is not PCM (NWA holds 8- or 16-bit PCM)");
  }
  if (channels == 0) return Fail(FailureKind::kHeader, "the fmt chunk gives 0 channels");
  if (channels > 2) {
    return Fail(FailureKind::kUnsupported,
                std::to_string(channels) + " channels (NWA holds mono or stereo)");
  }
  if (bits == 0) return Fail(FailureKind::kHeader, "the fmt chunk gives 0 bits per sample");
  if (bits != 8 && bits != 16) {
    return Fail(FailureKind::kUnsupported,
                std::to_string(bits) + "-bit samples (NWA holds 8- or 16-bit PCM)");
  }
  if (rate == 0) return Fail(FailureKind::kHeader, "the fmt chunk gives a sample rate of 0");
  // Stereo 16-bit gives 2 * (16 / 8) = 4 bytes a frame, mono 8-bit gives 1. The depth is 8 or 16
  // by now, so the division is exact.
  const uint32_t frameBytes = uint32_t{channels} * (bits / 8u);
  if (blockAlign != frameBytes) {
    return Fail(FailureKind::kHeader, "block align " + std::to_string(blockAlign) + " for " +
                                          std::to_string(channels) + " channels of " +
                                          std::to_string(bits) + " bits (must be " +
                                          std::to_string(frameBytes) + ")");
  }
  // `format` is written only once the checks have passed; a failure leaves it as it was.
  format.channels = static_cast<int16_t>(channels);
  format.bitsPerSample = static_cast<int16_t>(bits);
  format.sampleRate = rate;
  return {};
}

// The bytes the walk of the chunks reads: the first 12, each chunk's header and the fmt chunk's
// first bytes, from an image or from a file.
class ChunkBytes {
 public:
  virtual ~ChunkBytes() = default;
  // The `size` bytes at `offset`, all within the file.
  virtual Failure Read(uint64_t offset, uint8_t* data, size_t size) = 0;
};

class ImageBytes : public ChunkBytes {
 public:
  explicit ImageBytes(const uint8_t* bytes) : m_bytes(bytes) {}
  Failure Read(uint64_t offset, uint8_t* data, size_t size) override {
    std::memcpy(data, m_bytes + offset, size);
    return {};
  }

 private:
  const uint8_t* m_bytes;
};

// A file's bytes through a small window, so that a file of many small chunks costs a read per
// window, not per chunk; and a window small enough that little of the samples is read with it.
class FileBytes : public ChunkBytes {
 public:
  FileBytes(File& file, const std::string& path, uint64_t size)
      : m_file(file), m_path(path), m_size(size) {}
  Failure Read(uint64_t offset, uint8_t* data, size_t size) override {
    // A request not wholly inside the window refills it from `offset`: with bytes 0 to 4095 held,
    // 8 bytes at 4090 end at 4098, so the window moves to 4090. The refill stops at the file's
    // end. A request must fit in 4096 bytes; the walk's largest is 40.
    if (offset < m_start || offset + size > m_start + m_filled) {
      m_filled = static_cast<size_t>(std::min<uint64_t>(sizeof m_window, m_size - offset));
      m_start = offset;
      if (!m_file.Seek(offset) || !m_file.ReadExact(m_window, m_filled)) {
        // An empty window makes the next request read the file again instead of taking bytes from
        // a failed refill.
        m_filled = 0;
        return MakeFailure(FailureKind::kInputUnreadable, m_path, "cannot read",
                           m_file.LastError());
      }
    }
    std::memcpy(data, m_window + (offset - m_start), size);
    return {};
  }

 private:
  File& m_file;
  const std::string& m_path;
  uint64_t m_size;
  uint64_t m_start = 0;
  size_t m_filled = 0;
  uint8_t m_window[4096];
};

// The fmt chunk's fields go no further than the sub-format GUID of WAVE_FORMAT_EXTENSIBLE.
constexpr uint32_t kFormatBytesRead = 40;

Failure WalkChunks(ChunkBytes& bytes, uint64_t size, WavLayout& layout) {
  layout = WavLayout{};
  uint8_t head[12];
  if (size < 12) return Fail(FailureKind::kHeader, "not a WAV file (no RIFF/WAVE header)");
  if (Failure why = bytes.Read(0, head, sizeof head)) return why;
  // The form type is checked first, so a RIFX or RF64 file that is not WAVE is reported as no WAV
  // file, not as an unsupported one.
  if (!Tag(head + 8, "WAVE")) {
    return Fail(FailureKind::kHeader, "not a WAV file (no RIFF/WAVE header)");
  }
  if (Tag(head, "RIFX") || Tag(head, "RF64")) {
    return Fail(FailureKind::kUnsupported,
                "a " + TagText(head) + " file (only little-endian RIFF WAV files are read)");
  }
  if (!Tag(head, "RIFF")) return Fail(FailureKind::kHeader, "not a WAV file (no RIFF/WAVE header)");

  // The chunks lie within the RIFF chunk; a RIFF size beyond the file (a file cut short) leaves
  // the file's end as the bound, and each chunk is then checked against it.
  const uint64_t riffEnd = uint64_t{8} + LoadU32(head + 4);
  const uint64_t end = riffEnd < size ? riffEnd : size;
  bool haveFormat = false, haveData = false;
  uint64_t dataOffset = 0, dataSize = 0;
  // With a 16-byte fmt chunk at 12, its body starts at 20 and the next header is at 36; a 5-byte
  // chunk there has its body at 44 and, after the pad byte, is followed by a header at 50.
  uint64_t pos = 12;
  // A chunk header needs 8 bytes; fewer left over (a missing pad byte, a stray byte) end the walk.
  while (pos + 8 <= end) {
    uint8_t chunk[8];
    if (Failure why = bytes.Read(pos, chunk, sizeof chunk)) return why;
    const uint32_t chunkSize = LoadU32(chunk + 4);
    const uint64_t body = pos + 8;
    const bool isData = Tag(chunk, "data");
    // The limit is the file's size, not `end`: a chunk that outruns the RIFF size but still lies
    // in the file is accepted. Only a cut data chunk yields kBlock.
    if (body + chunkSize > size) {
      if (isData) {
        return Fail(FailureKind::kBlock, "the data chunk is cut short: it promises " +
                                             std::to_string(chunkSize) + " bytes, the file holds " +
                                             std::to_string(size - body));
      }
      return Fail(FailureKind::kHeader,
                  "chunk '" + TagText(chunk) + "' at byte " + std::to_string(pos) +
                      " runs past the end of the file (" + std::to_string(chunkSize) +
                      " bytes promised, " + std::to_string(size - body) + " there)");
    }
    if (Tag(chunk, "fmt ")) {
      if (haveFormat) return Fail(FailureKind::kHeader, "a second fmt chunk");
      // Reading no more than the chunk holds keeps the request inside the file, as the extent
      // check has shown; an 18-byte chunk leaves the last 22 bytes zero.
      uint8_t fields[kFormatBytesRead] = {};
      if (Failure why = bytes.Read(body, fields, std::min(chunkSize, kFormatBytesRead))) {
        return why;
      }
      Failure why = ParseFormat(fields, chunkSize, layout.format);
      if (why) return why;
      haveFormat = true;
    } else if (isData) {
      if (haveData) return Fail(FailureKind::kHeader, "a second data chunk");
      haveData = true;
      dataOffset = body;
      dataSize = chunkSize;
    }
    // Chunks are padded to an even length; the pad byte is not counted in the size.
    pos = body + chunkSize + (chunkSize & 1u);
  }
  if (!haveFormat) return Fail(FailureKind::kHeader, "no fmt chunk");
  if (!haveData) return Fail(FailureKind::kHeader, "no data chunk");
  // The data chunk may precede fmt, so its size is judged only after the walk. The test for a
  // missing fmt chunk must come first: without one both factors are 0 and the remainder below
  // would divide by zero. With 4-byte frames, 10 bytes leave 2 over and are refused.
  const uint64_t frameBytes = static_cast<uint64_t>(layout.format.channels) *
                              static_cast<uint64_t>(layout.format.bitsPerSample / 8);
  if (dataSize % frameBytes != 0) {
    return Fail(FailureKind::kHeader, "the data chunk's " + std::to_string(dataSize) +
                                          " bytes are not a whole number of " +
                                          std::to_string(frameBytes) + "-byte frames");
  }
  // Stored last, so a failed walk leaves offset and size at 0, though the format may already be
  // filled in.
  layout.dataOffset = dataOffset;
  layout.dataSize = dataSize;
  return {};
}

}  // namespace

Failure ParseWav(const uint8_t* bytes, size_t size, WavLayout& layout) {
  ImageBytes image(bytes);
  return WalkChunks(image, size, layout);
}

Failure WavReader::Open(const std::string& path) {
  m_path = path;
  m_layout = WavLayout{};
  m_left = 0;
  m_file.Close();
  if (IsFolder(path.c_str())) {
    return MakeFailure(FailureKind::kNotRegularFile, path, "is a folder, not a file");
  }
  if (!m_file.Open(path.c_str(), FileMode::kReadShared)) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot open", m_file.LastError());
  }
  const int64_t size = m_file.Size();
  if (size < 0) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot tell the size of the file",
                       m_file.LastError());
  }
  FileBytes bytes(m_file, m_path, static_cast<uint64_t>(size));
  Failure why = WalkChunks(bytes, static_cast<uint64_t>(size), m_layout);
  // The walk leaves the file wherever its last window ended, so the seek to the samples has to
  // follow it; this also sets the count of bytes left.
  if (!why) why = Rewind();
  if (why) {
    // Walk failures about the contents come without a path, while read failures already name the
    // file. Clearing the layout makes PcmSize 0 after a failed opening.
    if (why.path.empty()) why.path = path;
    m_layout = WavLayout{};
    m_file.Close();
  }
  return why;
}

Failure WavReader::ReadFault(const char* what) {
  return MakeFailure(FailureKind::kInputUnreadable, m_path, what, m_file.LastError());
}

Failure WavReader::Read(uint8_t* data, size_t size) {
  // Refusing before any reading keeps chunks after the data from being handed out as samples: with
  // 100 bytes left, a request for 101 takes nothing.
  if (size > m_left) {
    return MakeFailure(FailureKind::kInputUnreadable, m_path,
                       "asked for " + std::to_string(size) + " bytes of samples, " +
                           std::to_string(m_left) + " are left");
  }
  if (size == 0) return {};
  if (!m_file.ReadExact(data, size)) return ReadFault("cannot read");
  // Lowered only after a complete read. After a failed one the file position may no longer match
  // this count, until Rewind sets both.
  m_left -= size;
  return {};
}

Failure WavReader::Rewind() {
  if (!m_file.Seek(m_layout.dataOffset)) return ReadFault("cannot read");
  m_left = m_layout.dataSize;
  return {};
}

std::string DescribeFormat(const WavFormat& format) {
  std::string text =
      std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.bitsPerSample) + "-bit, ";
  if (format.channels == 1) return text + "mono";
  if (format.channels == 2) return text + "stereo";
  return text + std::to_string(format.channels) + " channels";
}

}  // namespace quenby
