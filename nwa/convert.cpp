#include "nwa/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "nwa/block_decoder.h"
#include "nwa/block_loop_helpers.h"
#include "nwa/byte_buffer.h"
#include "nwa/bytes.h"
#include "nwa/parallel_blocks.h"
#include "nwa/read_header.h"
#include "nwa/sample_output.h"
#include "nwa/sample_sink.h"
#include "nwa/stored_pcm.h"
#include "nwa/stream_plan.h"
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

// Stored PCM that ran out early is padded with zeros up to this many bytes per byte of input.
constexpr int64_t kMaxStoredBytesPerInputByte = 256;

}  // namespace

Failure StoredPcmCutShort(int32_t dataSize, int64_t inputSize) {
  const std::string had =
      inputSize >= 0
          ? std::to_string(std::max<int64_t>(inputSize - kNwaHeaderSize, 0)) + " in the file"
          : std::string("the file ends first");
  return MakeFailure(FailureKind::kBlock, "",
                     "the stored PCM is cut short: " + std::to_string(dataSize) +
                         " bytes expected, " + had);
}

// Level -1: the PCM bytes go to the output as they are. A stream shorter than its header promises
// is reported as failed, and its data chunk is filled up with zeros to dataSize bytes, so the WAV
// file still has the length its header gives. The zeros stop, though, at the piece where the
// output reaches kMaxStoredBytesPerInputByte times the input's size: a few bytes of file with a
// lying dataSize must not fill a disk with gigabytes of zeros that were never read.
Failure CopyStoredPcm(SampleSink& output, File& input, int32_t dataSize, int64_t inputSize) {
  // The header check refuses a negative size; it must never become a huge size_t here.
  if (dataSize < 0) return MakeFailure(FailureKind::kHeader, "", "data size is negative");
  const int64_t padLimit =
      inputSize >= 0 ? std::min<int64_t>(inputSize, int64_t{1} << 40) * kMaxStoredBytesPerInputByte
                     : int64_t{0};
  size_t remaining = static_cast<size_t>(dataSize);
  int64_t written = 0;
  const size_t pieceSize = std::min(remaining, kCopyPiece);
  ByteBuffer area;
  if (!area.Resize(pieceSize + kPage)) {
    return MakeFailure(FailureKind::kTooLarge, "",
                       "the copy buffer of " + std::to_string(pieceSize + kPage) +
                           " bytes cannot be allocated");
  }
  // Whole pieces keep the output's place in a page, and the input's is the same: both headers
  // are 44 bytes long.
  uint8_t* const piece = PlaceInPageLike(area.Data(), kWavHeaderSize);
  // The first failure is the one reported: a write that fails while the zeros are written
  // behind a stream that ended early does not hide that it ended.
  Failure failure;
  bool readOk = true;
  bool writeOk = true;
  while (remaining > 0 && writeOk && (readOk || written < padLimit)) {
    const size_t n = std::min(remaining, pieceSize);
    // Zeroed before every read: a short read leaves the bytes that came at the front and zeros
    // behind them, and once the input has ended every further piece stays all zeros.
    std::memset(piece, 0, n);
    if (readOk) {
      readOk = input.ReadExact(piece, n);
      if (!readOk && input.LastError() != kEndOfFile) {
        failure = MakeFailure(FailureKind::kInputUnreadable, "", "cannot read the stored PCM",
                              input.LastError());
      } else if (!readOk) {
        failure = StoredPcmCutShort(dataSize, inputSize);
      }
    }
    writeOk = output.Write(piece, n);
    if (!writeOk && failure.ok()) {
      failure = MakeFailure(FailureKind::kOutputWrite, "", "cannot write the stored PCM",
                            output.LastError());
    }
    remaining -= n;
    written += static_cast<int64_t>(n);
  }
  return failure;
}

namespace {

// The plain block loop: each block read into the one in-region, decoded, and its samples
// written (or gathered into a batch) before the next block is read.
Failure DecodeBlocks(SampleSink& output, File& input, const StreamPlan& plan,
                     const ConversionOptions& options) {
  const NwaHeader& header = plan.Header();
  const int64_t blockCount = plan.BlockCount();
  const int64_t width = plan.Width();
  const int64_t inBytes = plan.InBytes();
  const int64_t outBytes = plan.OutBytes();

  // Where the caller allows it, samples go out a batch of blocks at a time: the page cache takes
  // large writes in large pieces of memory, and 32 KiB writes made its per-page work (allocation,
  // page lists, accounting) cost about twice as much per byte. A stream with less output than a
  // batch gets a smaller one. Otherwise each block's samples are written as soon as they are
  // decoded.
  const bool batched = options.batchedWrites;
  const int64_t blockOut = std::max<int64_t>(header.blockSamples * width, 1);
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
  if (workSize > std::numeric_limits<size_t>::max()) {
    return plan.TooLarge("the block buffers", workSize);
  }
  const size_t workBytes = static_cast<size_t>(workSize);
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workBytes]);
  if (!work) return plan.TooLarge("the block buffers", workSize);
  uint8_t* const in = work.get();
  uint8_t* const outArea = work.get() + inBytes;
  size_t zeroed = 0;  // in[0, zeroed) is the in-region as it stands; the rest reads as zeros
  uint64_t outputAt = kWavHeaderSize;
  uint8_t* batch = PlaceInPageLike(outArea, outputAt);
  size_t pending = 0;
  int64_t pendingFrom = 0;  // the first block whose samples are pending
  // Also before every failure: the blocks before the failing one are in the output, as when
  // each block is written on its own (a failing batched write may take earlier blocks with it).
  // A failing write is the failure then, as it would have come first with every block written
  // on its own.
  auto flush = [&](int64_t end) -> Failure {
    if (pending == 0) return {};
    const bool written = output.Write(batch, pending);
    outputAt += pending;
    pending = 0;
    batch = PlaceInPageLike(outArea, outputAt);
    const int64_t from = pendingFrom;
    pendingFrom = end;
    return written ? Failure{} : plan.WriteFailure(from, end, output.LastError());
  };
  auto fail = [&](int64_t i, Failure failure) {
    if (Failure unwritten = flush(i)) return unwritten;
    return failure;
  };

  int64_t totalSamples = 0;
  int64_t inputAt = plan.InputStart();

  for (int64_t i = 0; i < blockCount; ++i) {
    const BlockPlan block = plan.Block(i, totalSamples);
    if (block.check != BlockCheck::kOk) return fail(i, plan.BlockFailure(i, block, inputAt));
    const int64_t length = block.length;
    if (length + kZeroedBeyondBlock > static_cast<int64_t>(zeroed) &&
        zeroed < static_cast<size_t>(inBytes)) {
      const int64_t page = static_cast<int64_t>(kPage);
      const int64_t front = (length + kZeroedBeyondBlock + page - 1) / page * page;
      const size_t upTo = static_cast<size_t>(std::min(front, inBytes));
      std::memset(in + zeroed, 0, upTo - zeroed);
      zeroed = upTo;
    }
    if (!input.ReadExact(in, static_cast<size_t>(length))) {
      return fail(i, plan.ReadFailure(i, length, inputAt, input.LastError()));
    }
    inputAt += length;

    const int32_t n = block.samples;
    if (n == 0) {
      if (pending == 0) pendingFrom = i + 1;
      continue;
    }
    totalSamples += n;
    // Every decode may use a whole out-region, overhang included.
    if (static_cast<int64_t>(pending) + outBytes > batchBytes) {
      if (Failure f = flush(i)) return f;
    }
    uint8_t* const out = batch + pending;
    if (width == 1) {
      DecodeNwaBlock8(out, in, zeroed, header, n);
    } else {
      DecodeNwaBlock16(out, in, zeroed, header, n);
    }
    pending += static_cast<size_t>(n * width);
    if (!batched) {
      if (Failure f = flush(i + 1)) return f;
    }
  }
  return flush(blockCount);
}

}  // namespace

Failure DecodeNwaStream(SampleSink& output, File& input, const NwaHeader& header, int64_t inputSize,
                        const ConversionOptions& options) {
  StreamPlan plan;
  if (Failure f = plan.Make(header, inputSize)) return f;
  if (Failure f = plan.ReadTable(input)) return f;
  if (plan.BlockCount() == 0) return {};
  // With threads to spare the blocks are decoded side by side, to the same bytes and the same
  // result; that loop declines before reading anything when it cannot run.
  if (options.threads > 1) {
    Failure result;
    if (DecodeNwaBlocksInParallel(output, input, plan, options.threads, result)) return result;
  }
  return DecodeBlocks(output, input, plan, options);
}

bool DecodeNwaBlocks(File& output, File& input, const NwaHeader& header, int64_t inputSize) {
  FileSink sink(output);
  return DecodeNwaStream(sink, input, header, inputSize, ConversionOptions{}).ok();
}

bool ConvertNwaToWav(const char* outputPath, const char* inputPath) {
  return ConvertNwaFile(outputPath, inputPath, ConversionOptions{}).ok();
}

Failure ConvertNwaFile(const char* outputPath, const char* inputPath,
                       const ConversionOptions& options) {
  return ConvertNwaFile(outputPath, inputPath, options, OutputTags{});
}

Failure ConvertNwaFile(const char* outputPath, const char* inputPath,
                       const ConversionOptions& options, const OutputTags& tags) {
  File input;
  if (!input.Open(inputPath, FileMode::kReadShared)) {
    return MakeFailure(FailureKind::kInputUnreadable, inputPath, "cannot open", input.LastError());
  }
  const int64_t inputSize = input.Size();
  NwaHeader header;
  if (Failure f = ReadNwaHeader(input, inputSize, header)) {
    f.path = inputPath;
    return f;
  }
  // Refused before the output exists, which is then neither created nor touched.
  if (Failure f = CheckConvertibleHeader(header)) {
    f.path = inputPath;
    return f;
  }
  if (Failure f = CheckOutputFormat(header, options)) {
    f.path = inputPath;
    return f;
  }
  // Written under a temporary name and renamed over outputPath when done: a run killed meanwhile
  // leaves the old file there, never a part of the new one.
  StagedFile staged;
  if (Failure refused = staged.Open(outputPath)) return refused;
  File& output = staged.file();
  Failure failure = WriteConvertedStream(output, input, header, inputSize, options, tags);
  if (failure && failure.path.empty()) {
    const bool aboutOutput =
        failure.kind == FailureKind::kOutputWrite || failure.kind == FailureKind::kOutputCreate;
    failure.path = aboutOutput ? outputPath : inputPath;
  }
  // A failed conversion leaves what it wrote at outputPath only when the caller wants to keep
  // it; otherwise the file that was there stays as it was. Committing checks the flush and the
  // close, which may be the only sign that the samples did not reach the disk.
  if (failure && !options.keepFailedOutput) {
    staged.Discard();
  } else {
    Failure committed = staged.Commit(false, options.replacedFiles);
    if (failure.ok()) failure = std::move(committed);
  }
  input.Close();
  return failure;
}

}  // namespace quenby
