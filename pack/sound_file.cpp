#include "pack/sound_file.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/file.h"
#ifdef QUENBY_HAVE_FLAC
#include "pack/flac_reader.h"
#endif

namespace quenby {

namespace {

#ifdef QUENBY_HAVE_FLAC
void PutU16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* at, uint32_t v) {
  PutU16(at, v & 0xffff);
  PutU16(at + 2, v >> 16);
}

// The canonical 44-byte header of a PCM WAV file of `size` bytes of samples (the decoder bounds
// them below 2 GiB).
void WavHeaderOf(const WavFormat& f, uint32_t size, uint8_t header[44]) {
  const uint32_t blockAlign = static_cast<uint32_t>(f.channels * (f.bitsPerSample / 8));
  std::memcpy(header, "RIFF", 4);
  PutU32(header + 4, 36 + size);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, 1);  // PCM
  PutU16(header + 22, static_cast<uint32_t>(f.channels));
  PutU32(header + 24, f.sampleRate);
  PutU32(header + 28, f.sampleRate * blockAlign);
  PutU16(header + 32, blockAlign);
  PutU16(header + 34, static_cast<uint32_t>(f.bitsPerSample));
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, size);
}

// The samples, as libFLAC decodes them, written to the temporary WAV file behind a header whose
// sizes are written once the samples are all there (STREAMINFO may not count them).
class ScratchWavSink : public FlacPcmSink {
 public:
  ScratchWavSink(File& file, const std::string& path, const std::string& scratch)
      : m_file(file), m_path(path), m_scratch(scratch) {}
  Failure Begin(const WavFormat& format, uint64_t) override {
    m_format = format;
    uint8_t header[44];
    WavHeaderOf(format, 0, header);
    if (!m_file.Write(header, sizeof header)) return Fault("cannot write");
    return {};
  }
  Failure Write(const uint8_t* data, size_t size) override {
    if (!m_file.Write(data, size)) return Fault("cannot write");
    m_size += size;
    return {};
  }
  // The header again, with the sizes; the file closed.
  Failure Finish() {
    uint8_t header[44];
    WavHeaderOf(m_format, static_cast<uint32_t>(m_size), header);
    if (!m_file.Seek(uint64_t{0}) || !m_file.Write(header, sizeof header)) {
      return Fault("cannot write");
    }
    if (!m_file.Close()) return Fault("cannot close");
    return {};
  }
  Failure Fault(const char* what) const {
    return MakeFailure(FailureKind::kTemporaryFile, m_path,
                       std::string(what) + " the temporary file " + m_scratch, m_file.LastError());
  }

 private:
  File& m_file;
  const std::string& m_path;
  const std::string& m_scratch;
  WavFormat m_format;
  uint64_t m_size = 0;  // the decoder bounds it below 2 GiB
};
#endif

}  // namespace

bool IsFlacName(std::string_view name) {
  constexpr std::string_view kExtension = ".flac";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (size_t i = 0; i < kExtension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kExtension[i]) return false;
  }
  return true;
}

Failure SoundFile::Open(const std::string& path) {
  if (!IsFlacName(path)) return m_reader.Open(path);
#ifdef QUENBY_HAVE_FLAC
  if (Failure why = m_scratch.Create()) {
    why.path = path;
    return why;
  }
  File wav;
  ScratchWavSink sink(wav, path, m_scratch.Path());
  if (!wav.Open(m_scratch.Path().c_str(), FileMode::kCreateTemporary)) {
    return sink.Fault("cannot open");
  }
  // Read before anything is packed: a fault found at the end (the MD5 signature) stops it all.
  if (Failure why = DecodeFlacFile(path, sink)) return why;
  if (Failure why = sink.Finish()) return why;
  Failure why = m_reader.Open(m_scratch.Path());
  if (why && why.path == m_scratch.Path()) why.path = path;
  return why;
#else
  return MakeFailure(FailureKind::kUnsupported, path, "this build of Quenby reads no FLAC files");
#endif
}

}  // namespace quenby
