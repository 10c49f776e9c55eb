#include "nwa/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "nwa/block_decoder.h"
#include "nwa/block_loop_helpers.h"
#include "nwa/byte_buffer.h"
#include "nwa/bytes.h"
#include "nwa/parallel_blocks.h"
#include "nwa/wav_header.h"
#include "platform/file.h"
#include "platform/staged_file.h"

namespace quenby {

namespace {

// Stored PCM is copied through a buffer of this size, so memory never depends on dataSize.
constexpr size_t kCopyPiece = size_t{1} << 20;

// Decoded samples are written in batches of about this many bytes (see DecodeNwaBlocks).
constexpr int64_t kWriteBatchBytes = int64_t{256} << 10;

// The in-region is kept zeroed this far beyond the longest block read, so the decoder reads the
// end of every block from memory at full speed.
constexpr int64_t kZeroedBeyondBlock = 64;

// Zero bytes behind the in-region's last byte that any block can be read into. The decoder
// already reads bits beyond `available` as zeros; the padding keeps the region non-empty.
constexpr int64_t kInRegionPadding = 8;

// Whatever the header says, the work buffers of one stream never grow beyond this many bytes
// per byte of input (plus a fixed allowance). Real streams need a small fraction of it: a block
// can shrink at most about 290-fold (a 14-bit run code for 256 16-bit samples), and the in-region
// never holds more than the file. Without a file size only the fixed allowance applies.
constexpr int64_t kWorkBytesPerInputByte = 64;
constexpr int64_t kWorkAllowance = int64_t{16} << 20;
// More samples than a stream of this many bytes can code at the format's best ratio.
constexpr int64_t kMaxSamplesPerInputByte = 256;
// Stored PCM that ran out early is padded with zeros up to this many bytes per byte of input.
constexpr int64_t kMaxStoredBytesPerInputByte = 256;

bool IsCompressedWidth(int16_t bitsPerSample) { return bitsPerSample == 8 || bitsPerSample == 16; }

// Level -1: the PCM bytes go to the output as they are. A stream shorter than its header promises
// is reported as failed, and its data chunk is filled up with zeros to dataSize bytes, so the WAV
// file still has the length its header gives. The zeros stop, though, at the piece where the
// output reaches kMaxStoredBytesPerInputByte times the input's size: a few bytes of file with a
// lying dataSize must not fill a disk with gigabytes of zeros that were never read.
bool CopyStoredPcm(File& output, File& input, int32_t dataSize, int64_t inputSize) {
  if (dataSize < 0) return false;
  const int64_t padLimit =
      inputSize >= 0 ? std::min<int64_t>(inputSize, int64_t{1} << 40) * kMaxStoredBytesPerInputByte
                     : int64_t{0};
  size_t remaining = static_cast<size_t>(dataSize);
  int64_t written = 0;
  const size_t pieceSize = std::min(remaining, kCopyPiece);
  ByteBuffer area;
  if (!area.Resize(pieceSize + kPage)) return false;
  // Whole pieces keep the output's place in a page, and the input's is the same: both headers
  // are 44 bytes long.
  uint8_t* const piece = PlaceInPageLike(area.Data(), kWavHeaderSize);
  bool readOk = true;
  bool writeOk = true;
  while (remaining > 0 && writeOk && (readOk || written < padLimit)) {
    const size_t n = std::min(remaining, pieceSize);
    // Zeroed before every read: a short read leaves the bytes that came at the front and zeros
    // behind them, and once the input has ended every further piece stays all zeros.
    std::memset(piece, 0, n);
    if (readOk) readOk = input.ReadExact(piece, n);
    writeOk = output.Write(piece, n);
    remaining -= n;
    written += static_cast<int64_t>(n);
  }
  return readOk && writeOk;
}

}  // namespace

namespace {

bool DecodeBlocks(File& output, File& input, const NwaHeader& header, int64_t inputSize,
                  const ConversionOptions& options) {
  if (!CheckNwaHeader(header) || header.compressionLevel < 0 ||
      !IsCompressedWidth(header.bitsPerSample)) {
    return false;
  }
  if (header.blockCount < 0 || header.blockSamples < 0) return false;
  const int64_t blockCount = header.blockCount;
  const int64_t tableBytes = blockCount * 4;
  const bool sizeKnown = inputSize >= 0;
  // Bytes the file holds behind the header and behind the offset table. A table the file cannot
  // hold fails as its read would, but before anything is sized by blockCount.
  const int64_t behindHeader = sizeKnown ? std::max<int64_t>(inputSize - kNwaHeaderSize, 0) : 0;
  if (sizeKnown && tableBytes > behindHeader) return false;
  const int64_t behindTable = behindHeader - tableBytes;
  // Every size here stays below 2^47, so none of the sums can overflow 64 bits.
  const int64_t budget =
      (sizeKnown ? std::min<int64_t>(inputSize, int64_t{1} << 40) * kWorkBytesPerInputByte : 0) +
      kWorkAllowance;
  if (tableBytes > budget) return false;

  ByteBuffer table;
  if (!table.Resize(static_cast<size_t>(tableBytes))) return false;
  if (!input.ReadExact(table.Data(), table.Size())) return false;
  if (blockCount == 0) return true;

  const int64_t width = header.bitsPerSample / 8;
  const int64_t blockSamples = header.blockSamples;
  // A block is at most bitsPerSample * blockSamples bytes long: 14 code bits per sample at most,
  // plus the initial values, stays well inside. Longer lengths come only from damaged offsets.
  const int64_t nominalIn = header.bitsPerSample * blockSamples;
  // No block can be read longer than what the file has behind the table, so the in-region need
  // not be larger; the bytes no block reached read as zeros either way.
  const int64_t inRegion = sizeKnown ? std::min(nominalIn, behindTable) : nominalIn;
  // The out-region holds at most 8 * blockSamples samples of a block; a last block that claims
  // more is refused when it comes, so it must not size the buffer. Every call may overrun by a
  // whole run.
  const int64_t maxOutSamples = 8 * blockSamples;
  const int64_t lastSamples = std::clamp<int64_t>(header.lastBlockSamples, 0, maxOutSamples);
  // No code takes fewer than 14 bits for 256 samples, so a well-formed stream never yields more
  // than about 150 samples per byte of file. Empty or short blocks that claim millions of samples
  // decode from zero bits; unchecked, a few hundred bytes would write gigabytes. A block that
  // would pass this total fails before it is decoded, so the out-region need not be larger.
  const int64_t maxTotalSamples =
      sizeKnown ? kMaxSamplesPerInputByte * std::min<int64_t>(inputSize, int64_t{1} << 40) : -1;
  int64_t outSamples = std::max(blockSamples, lastSamples);
  if (maxTotalSamples >= 0) outSamples = std::min(outSamples, maxTotalSamples);
  const int64_t outBytes = (outSamples + kRunOverhang) * width;
  const int64_t inBytes = inRegion + kInRegionPadding;
  if (tableBytes + inBytes + outBytes > budget) return false;
  // A 32-bit size_t cannot even express every budget a large file allows.
  if (static_cast<uint64_t>(inBytes + outBytes) > std::numeric_limits<size_t>::max()) return false;

  // With threads to spare the blocks are decoded side by side, to the same bytes and the same
  // result; that loop declines before reading anything when it cannot run.
  const int threads = options.threads;
  if (threads > 1) {
    BlockLoopLimits limits;
    limits.blockCount = blockCount;
    limits.width = width;
    limits.nominalIn = nominalIn;
    limits.inRegion = inRegion;
    limits.inBytes = inBytes;
    limits.outBytes = outBytes;
    limits.maxOutSamples = maxOutSamples;
    limits.maxTotalSamples = maxTotalSamples;
    limits.spareBudget = budget - (tableBytes + inBytes + outBytes);
    limits.outputAt = kWavHeaderSize;
    limits.inputAt = kNwaHeaderSize + tableBytes;
    const ParallelBlocksResult result =
        DecodeNwaBlocksInParallel(output, input, header, table.Data(), limits, threads);
    if (result != ParallelBlocksResult::kNotStarted) {
      return result == ParallelBlocksResult::kSucceeded;
    }
  }

  // Where the caller allows it, samples go out a batch of blocks at a time: the page cache takes
  // large writes in large pieces of memory, and 32 KiB writes made its per-page work (allocation,
  // page lists, accounting) cost about twice as much per byte. A stream with less output than a
  // batch gets a smaller one. Otherwise each block's samples are written as soon as they are
  // decoded.
  const bool batched = options.batchedWrites;
  const int64_t blockOut = std::max<int64_t>(blockSamples * width, 1);
  const int64_t streamOut =
      blockCount > kWriteBatchBytes / blockOut ? kWriteBatchBytes : blockCount * blockOut;
  const int64_t batchBytes =
      batched ? std::max(outBytes, std::min(kWriteBatchBytes, streamOut)) : outBytes;

  // The in-region stays in place (a block may read on into what earlier blocks left there); the
  // batch moves within its kPage spare bytes to follow the output's place in a page.
  //
  // The in-region starts as zeros, but blocks are usually far shorter than the longest one the
  // stream may have. So only its front is zeroed, up to a little beyond the longest block read so
  // far, and the decoder is given that front alone: it reads bits beyond `available` as zeros,
  // which is what the rest of the region would hold. The memory behind the front and the batch
  // (which only ever holds decoded samples) is never filled at all, so its pages are not even
  // touched on a short stream.
  // Checked in 64 bits: near a 32-bit size_t's limit the page of spare room would wrap it.
  const uint64_t workSize = static_cast<uint64_t>(inBytes + batchBytes) + kPage;
  if (workSize > std::numeric_limits<size_t>::max()) return false;
  const size_t workBytes = static_cast<size_t>(workSize);
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workBytes]);
  if (!work) return false;
  uint8_t* const in = work.get();
  uint8_t* const outArea = work.get() + inBytes;
  size_t zeroed = 0;  // in[0, zeroed) is the in-region as it stands; the rest reads as zeros
  uint64_t outputAt = kWavHeaderSize;
  uint8_t* batch = PlaceInPageLike(outArea, outputAt);
  size_t pending = 0;
  // Also before every failure: the blocks before the failing one are in the output, as when
  // each block is written on its own (a failing batched write may take earlier blocks with it).
  auto flush = [&]() {
    if (pending == 0) return true;
    const bool written = output.Write(batch, pending);
    outputAt += pending;
    pending = 0;
    batch = PlaceInPageLike(outArea, outputAt);
    return written;
  };
  auto fail = [&]() {
    flush();
    return false;
  };

  int64_t totalSamples = 0;

  for (int64_t i = 0; i < blockCount; ++i) {
    const bool last = i + 1 == blockCount;
    const int32_t offset = LoadI32(table.Data() + i * 4);
    const int32_t end = last ? header.streamSize : LoadI32(table.Data() + (i + 1) * 4);
    const int64_t length = WrappingDifference(end, offset);
    if (length < 0 || length > nominalIn) return fail();
    // A length the in-region cannot take is longer than the rest of the file: the read would
    // come up short, so it fails the same way without reading.
    if (length > inRegion) return fail();
    if (length + kZeroedBeyondBlock > static_cast<int64_t>(zeroed) &&
        zeroed < static_cast<size_t>(inBytes)) {
      const int64_t page = static_cast<int64_t>(kPage);
      const int64_t front = (length + kZeroedBeyondBlock + page - 1) / page * page;
      const size_t upTo = static_cast<size_t>(std::min(front, inBytes));
      std::memset(in + zeroed, 0, upTo - zeroed);
      zeroed = upTo;
    }
    if (!input.ReadExact(in, static_cast<size_t>(length))) return fail();

    const int32_t n = last ? header.lastBlockSamples : header.blockSamples;
    if (n > maxOutSamples) return fail();
    if (n <= 0) continue;
    totalSamples += n;
    if (maxTotalSamples >= 0 && totalSamples > maxTotalSamples) return fail();
    // Every decode may use a whole out-region, overhang included.
    if (static_cast<int64_t>(pending) + outBytes > batchBytes && !flush()) return false;
    uint8_t* const out = batch + pending;
    if (width == 1) {
      DecodeNwaBlock8(out, in, zeroed, header, n);
    } else {
      DecodeNwaBlock16(out, in, zeroed, header, n);
    }
    pending += static_cast<size_t>(n * width);
    if (!batched && !flush()) return false;
  }
  return flush();
}

}  // namespace

Failure DecodeNwaStream(File& output, File& input, const NwaHeader& header, int64_t inputSize,
                        const ConversionOptions& options) {
  if (DecodeBlocks(output, input, header, inputSize, options)) return {};
  return MakeFailure(FailureKind::kBlock, "", "the stream cannot be decoded");
}

bool DecodeNwaBlocks(File& output, File& input, const NwaHeader& header, int64_t inputSize) {
  return DecodeNwaStream(output, input, header, inputSize, ConversionOptions{}).ok();
}

bool ConvertNwaToWav(const char* outputPath, const char* inputPath) {
  return ConvertNwaFile(outputPath, inputPath, ConversionOptions{}).ok();
}

Failure ConvertNwaFile(const char* outputPath, const char* inputPath,
                       const ConversionOptions& options) {
  File input;
  if (!input.Open(inputPath, FileMode::kReadShared)) {
    return MakeFailure(FailureKind::kInputUnreadable, inputPath, "cannot open",
                       input.LastError());
  }
  uint8_t headerBytes[kNwaHeaderSize];
  if (!input.ReadExact(headerBytes, sizeof headerBytes)) {
    return MakeFailure(FailureKind::kHeader, inputPath, "cannot read the 44-byte header",
                       input.LastError());
  }
  const NwaHeader header = ParseNwaHeader(headerBytes);
  if (!CheckNwaHeader(header)) return MakeFailure(FailureKind::kHeader, inputPath, "bad header");
  // Refused before the output exists: compressed samples are 8 or 16 bits wide (other widths
  // would be decoded as 16-bit samples that do not match the WAV header), and stored PCM of a
  // negative size has nothing to copy.
  const bool stored = header.compressionLevel == -1;
  if (!stored && !IsCompressedWidth(header.bitsPerSample)) {
    return MakeFailure(FailureKind::kHeader, inputPath, "bad sample width");
  }
  if (stored && header.dataSize < 0) return MakeFailure(FailureKind::kHeader, inputPath, "bad size");

  const WavHeader wav = BuildWavHeader(header);
  const int64_t inputSize = input.Size();
  // Written under a temporary name and renamed over outputPath when done: a run killed meanwhile
  // leaves the old file there, never a part of the new one.
  StagedFile staged;
  if (Failure refused = staged.Open(outputPath)) return refused;
  File& output = staged.file();
  Failure failure;
  if (!output.Write(wav.bytes.data(), wav.bytes.size())) {
    failure = MakeFailure(FailureKind::kOutputWrite, outputPath, "cannot write",
                          output.LastError());
  } else if (stored) {
    if (!CopyStoredPcm(output, input, header.dataSize, inputSize)) {
      failure = MakeFailure(FailureKind::kBlock, inputPath, "the stored samples are cut short");
    }
  } else {
    failure = DecodeNwaStream(output, input, header, inputSize, options);
    if (failure && failure.path.empty()) failure.path = inputPath;
  }
  // After a failure too: what the conversion wrote is what the caller finds at outputPath.
  Failure committed = staged.Commit();
  if (failure.ok()) failure = std::move(committed);
  input.Close();
  return failure;
}

}  // namespace quenby
