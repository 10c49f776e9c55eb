/*
 * Turns PCM into an NWA stream, pulling from a source and pushing to a sink. Encode does the work
 * for both entry points: it checks the options and sizes, then either copies stored PCM behind a
 * finished header or encodes block by block. In the second case it reserves the header and the
 * offset table as zeros and fills them in through WriteAt, the header last. EncodeNwaStream passes
 * the caller's source and sink through, while EncodeNwa wraps memory buffers in the same
 * interfaces and reduces the outcome to a bool.
 */
#include "nwa/stream_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/nwa_header.h"

namespace quenby {

namespace {

// Stored PCM is copied in pieces of this size.
constexpr size_t kCopyPiece = size_t{256} << 10;
// Offset table entries gathered before they are written over their zeros: 64 KiB of them.
constexpr size_t kTablePiece = 16384;

Failure Unsupported(std::string detail) {
  return MakeFailure(FailureKind::kUnsupported, "", std::move(detail));
}

Failure TooLarge(std::string detail) {
  return MakeFailure(FailureKind::kTooLarge, "", std::move(detail));
}

// `bytes` zeros, in pieces.
Failure WriteZeros(NwaStreamSink& sink, int64_t bytes) {
  // Never larger than the request, so a small table costs a small buffer; for 0 bytes the buffer
  // is empty and the loop does not run.
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(bytes, 65536)), 0);
  while (bytes > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(bytes, 65536));
    if (Failure why = sink.Write(zeros.data(), n)) return why;
    bytes -= static_cast<int64_t>(n);
  }
  return {};
}

// When `reconstruction` is given, it receives PCM of the same length as the input: the stored
// bytes themselves at level -1, otherwise what the block encoder puts there for each block. Checks
// come before the first write, except for the stream's final size, which is known only as the
// blocks are encoded.
Failure Encode(const NwaEncodeOptions& o, uint64_t pcmBytes, NwaPcmSource& source,
               NwaStreamSink& sink, uint32_t headerTail, std::vector<uint8_t>* reconstruction) {
  if (o.channels != 1 && o.channels != 2) {
    return Unsupported(std::to_string(o.channels) + " channels (1 or 2 are encoded)");
  }
  if (o.compressionLevel < -1 || o.compressionLevel > 5) {
    return Unsupported("compression level " + std::to_string(o.compressionLevel) +
                       " (-1 to 5 are encoded)");
  }
  // Stored PCM may have any whole number of bytes per sample, 24 bits for instance; the compressed
  // levels take 8 or 16 only.
  if (o.bitsPerSample <= 0 || o.bitsPerSample % 8 != 0 ||
      (o.compressionLevel >= 0 && o.bitsPerSample != 8 && o.bitsPerSample != 16)) {
    return Unsupported(std::to_string(o.bitsPerSample) + "-bit samples at level " +
                       std::to_string(o.compressionLevel));
  }
  // The header holds the PCM's size as a signed 32-bit count of bytes; stored PCM follows the
  // header within the stream's own size, a 32-bit count as well.
  const uint64_t maxPcm = o.compressionLevel == -1
                              ? uint64_t{std::numeric_limits<int32_t>::max()} - kNwaHeaderSize
                              : uint64_t{std::numeric_limits<int32_t>::max()};
  // Past this check pcmBytes fits a signed 32-bit count, which the narrowing casts below depend
  // on.
  if (pcmBytes > maxPcm) {
    return TooLarge(std::to_string(pcmBytes) + " bytes of samples (a stream holds at most " +
                    std::to_string(maxPcm) + ")");
  }
  const int64_t sampleBytes = o.bitsPerSample / 8;
  const int64_t frameBytes = sampleBytes * o.channels;
  // 10 bytes of 16-bit stereo, for example, leave 2 bytes over after two 4-byte frames and are
  // refused.
  if (static_cast<int64_t>(pcmBytes) % frameBytes != 0) {
    return Unsupported(std::to_string(pcmBytes) + " bytes of samples are not a whole number of " +
                       std::to_string(frameBytes) + "-byte frames");
  }
  const int64_t sampleCount = static_cast<int64_t>(pcmBytes) / sampleBytes;

  NwaHeader header;
  header.channels = o.channels;
  header.bitsPerSample = o.bitsPerSample;
  header.sampleRate = o.sampleRate;
  header.compressionLevel = o.compressionLevel;
  header.dataSize = static_cast<int32_t>(pcmBytes);
  header.sampleCount = static_cast<int32_t>(sampleCount);
  header.reserved = headerTail;
  uint8_t headerBytes[kNwaHeaderSize];

  if (o.compressionLevel == -1) {
    // Every field is known before the first sample: the header goes first, then the PCM.
    header.streamSize = static_cast<int32_t>(kNwaHeaderSize + pcmBytes);
    SerializeNwaHeader(header, headerBytes);
    if (Failure why = sink.Write(headerBytes, kNwaHeaderSize)) return why;
    // Sized by the PCM when that is shorter than a piece; with no PCM it is empty and the loop
    // below is skipped, leaving a stream of just the header.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(pcmBytes, kCopyPiece)));
    for (uint64_t left = pcmBytes; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
      if (Failure why = source.Read(piece.data(), n)) return why;
      if (Failure why = sink.Write(piece.data(), n)) return why;
      if (reconstruction != nullptr) {
        reconstruction->insert(reconstruction->end(), piece.begin(), piece.begin() + n);
      }
      left -= n;
    }
    return {};
  }

  // Every block starts on channel 0, so a block must hold whole frames.
  const int64_t blockSamples =
      o.blockSamples == 0 ? int64_t{kNwaDefaultBlockFrames} * o.channels : o.blockSamples;
  // Also refuses a negative block size. With two channels, 513 samples would end a block in the
  // middle of a frame.
  if (blockSamples <= 0 || blockSamples % o.channels != 0) {
    return Unsupported("blocks of " + std::to_string(blockSamples) +
                       " samples are not a whole number of " + std::to_string(o.channels) +
                       "-channel frames");
  }
  // Rounded up, so a short last block counts: 1000 samples in blocks of 512 make 2 blocks, the
  // last of 488, and an 8-byte table.
  const int64_t blockCount = (sampleCount + blockSamples - 1) / blockSamples;
  const int64_t dataStart = kNwaHeaderSize + blockCount * 4;
  // Tested in 64 bits before the casts below and before anything is written: 600 million
  // one-sample blocks would need a table of 2.4 GB.
  if (dataStart > std::numeric_limits<int32_t>::max()) {
    return TooLarge(std::to_string(blockCount) + " blocks: the offset table alone is larger than " +
                    "a stream can be");
  }
  header.useRunLength = o.useRunLength ? 1 : 0;
  header.blockCount = static_cast<int32_t>(blockCount);
  header.blockSamples = static_cast<int32_t>(blockSamples);
  header.lastBlockSamples =
      blockCount == 0 ? 0 : static_cast<int32_t>(sampleCount - (blockCount - 1) * blockSamples);

  // The header and the table are reserved, then written over once they are known: the table in
  // pieces as the blocks come, the header at the end, when the stream's size is known.
  if (Failure why = WriteZeros(sink, dataStart)) return why;
  NwaBlockEncoder encoder(o);
  // Bounded by the PCM as well, so a huge block size with little PCM does not allocate a huge
  // buffer.
  std::vector<uint8_t> pcm(static_cast<size_t>(std::min(blockSamples, sampleCount) * sampleBytes));
  std::vector<uint8_t> block;
  std::vector<uint8_t> table;
  table.reserve(std::min<size_t>(static_cast<size_t>(blockCount), kTablePiece) * 4);
  int64_t tableWritten = 0;  // entries written over their zeros
  int64_t position = dataStart;
  if (reconstruction != nullptr) reconstruction->reserve(static_cast<size_t>(pcmBytes));
  for (int64_t b = 0; b < blockCount; ++b) {
    const int32_t n = static_cast<int32_t>(std::min(blockSamples, sampleCount - b * blockSamples));
    const size_t bytes = static_cast<size_t>(n * sampleBytes);
    if (Failure why = source.Read(pcm.data(), bytes)) return why;
    uint8_t* modelled = nullptr;
    if (reconstruction != nullptr) {
      // The pointer is taken after the resize, which could move the data; it marks the start of
      // this block's part at the end of the vector.
      reconstruction->resize(reconstruction->size() + bytes);
      modelled = reconstruction->data() + reconstruction->size() - bytes;
    }
    // Emptied each time because its size is used below as the length of this block alone.
    block.clear();
    encoder.Encode(pcm.data(), n, block, modelled);
    uint8_t entry[4];
    // The entry is where the block starts, counted from the start of the stream, so it is stored
    // before the position moves on.
    StoreU32(entry, static_cast<uint32_t>(position));
    table.insert(table.end(), entry, entry + 4);
    position += static_cast<int64_t>(block.size());
    // Checked before the block is written and before the next entry is made, so every offset and
    // the final stream size fit their 32-bit fields.
    if (position > std::numeric_limits<int32_t>::max()) {
      return TooLarge("the stream grows past 2 GiB at block " + std::to_string(b) + " of " +
                      std::to_string(blockCount) + " (its size is a signed 32-bit count)");
    }
    if (Failure why = sink.Write(block.data(), block.size())) return why;
    // With 20000 blocks the table goes out twice: 16384 entries after block index 16383, then the
    // remaining 3616 at 65536 bytes behind the header's end. Without the second condition that
    // remainder would stay zeros.
    if (table.size() == kTablePiece * 4 || b + 1 == blockCount) {
      if (Failure why = sink.WriteAt(static_cast<uint64_t>(kNwaHeaderSize + tableWritten * 4),
                                     table.data(), table.size())) {
        return why;
      }
      tableWritten += static_cast<int64_t>(table.size() / 4);
      table.clear();
    }
  }
  // The position now stands just behind the last block, which makes it the whole stream's size;
  // without blocks it is still dataStart.
  header.streamSize = static_cast<int32_t>(position);
  SerializeNwaHeader(header, headerBytes);
  return sink.WriteAt(0, headerBytes, kNwaHeaderSize);
}

// Walks a borrowed buffer without checking its end: Encode asks for exactly pcmBytes in total, and
// the buffer must hold that many.
class MemorySource : public NwaPcmSource {
 public:
  explicit MemorySource(const uint8_t* pcm) : m_next(pcm) {}
  Failure Read(uint8_t* data, size_t size) override {
    // The pointer may be null when there is no PCM, and memcpy must not be given null even for 0
    // bytes.
    if (size == 0) return {};
    std::memcpy(data, m_next, size);
    m_next += size;
    return {};
  }

 private:
  const uint8_t* m_next;
};

// Appends to a vector owned by the caller. WriteAt does not grow it, so the range must have been
// written before.
class VectorSink : public NwaStreamSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : m_out(out) {}
  Failure Write(const uint8_t* data, size_t size) override {
    m_out.insert(m_out.end(), data, data + size);
    return {};
  }
  Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (size > 0) std::memcpy(m_out.data() + offset, data, size);
    return {};
  }

 private:
  std::vector<uint8_t>& m_out;
};

}  // namespace

// A failed allocation anywhere in the encoding becomes a kTooLarge failure here instead of leaving
// as an exception.
Failure EncodeNwaStream(const NwaEncodeOptions& options, uint64_t pcmBytes, NwaPcmSource& source,
                        NwaStreamSink& sink, uint32_t headerTail) {
  try {
    return Encode(options, pcmBytes, source, sink, headerTail, nullptr);
  } catch (const std::bad_alloc&) {
    return TooLarge("not enough memory to encode " + std::to_string(pcmBytes) +
                    " bytes of samples");
  }
}

// Returns true only for a complete stream; on failure both vectors are left empty, not partly
// filled. A null `pcm` is accepted only with a size of 0.
bool EncodeNwa(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
               std::vector<uint8_t>& stream, std::vector<uint8_t>* reconstruction) {
  stream.clear();
  if (reconstruction != nullptr) reconstruction->clear();
  if (pcmBytes == 0 || pcm != nullptr) {
    try {
      MemorySource source(pcm);
      VectorSink sink(stream);
      // A Failure tests true when something went wrong, so the negation means success. Failures
      // and failed allocations both fall through to the clearing below.
      if (!Encode(options, pcmBytes, source, sink, 0, reconstruction)) return true;
    } catch (const std::bad_alloc&) {
    }
  }
  stream.clear();
  if (reconstruction != nullptr) reconstruction->clear();
  return false;
}

}  // namespace quenby
