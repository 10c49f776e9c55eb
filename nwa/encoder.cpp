#include "nwa/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "nwa/bytes.h"
#include "nwa/nwa_header.h"

namespace quenby {

namespace {

// Frames per block when the caller leaves the choice open: small enough that a damaged block
// costs little, large enough that the 4-byte offset and the initial values are noise.
constexpr int32_t kDefaultBlockFrames = 8192;

// The longest run one repeat code can carry: an 8-bit run length of 255 means 256 samples.
constexpr int32_t kMaxRun = 256;

// Field widths and shifts of one compression level.
struct LevelCoding {
  int diffWidth;      // codes 1..6
  int diffShiftBase;  // code t shifts by diffShiftBase + t
  int escapeWidth;    // code 7, flag 0
  int escapeShift;
};

LevelCoding CodingOf(int32_t level) {
  if (level == 4) return {7, 1, 8, 9};
  if (level == 5) return {8, 1, 8, 9};
  return {5 - level, level + 2, 8 - level, level + 9};
}

// Least significant bit first, as the decoder reads.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t value, int width) {
    acc_ |= static_cast<uint64_t>(value & ((1u << width) - 1)) << count_;
    count_ += width;
    while (count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// One code for one sample, with the predictor it leaves behind.
struct Choice {
  int code = 0;        // 0 repeat, 1..6 difference, 7 escape
  int flag = 0;        // escape only: 1 sets the predictor to zero
  uint32_t field = 0;  // sign-and-magnitude difference field
  int fieldWidth = 0;
  uint32_t predictor = 0;
  int64_t error = std::numeric_limits<int64_t>::max();
  int bits = std::numeric_limits<int>::max();

  bool BetterThan(const Choice& other) const {
    return error < other.error || (error == other.error && bits < other.bits);
  }
};

class BlockEncoder {
 public:
  BlockEncoder(const NwaEncodeOptions& options, const uint8_t* pcm)
      : opt_(options),
        pcm_(pcm),
        coding_(CodingOf(options.compressionLevel)),
        wide_(options.bitsPerSample == 16),
        range_(wide_ ? 65536 : 256) {}

  // Encodes samples [first, first + n) as one block, appended to `out`.
  void Encode(int64_t first, int32_t n, std::vector<uint8_t>& out) {
    const int channels = opt_.channels;
    uint32_t predictor[2] = {0, 0};
    for (int ch = 0; ch < channels; ++ch) {
      predictor[ch] = Raw(first + ch);
      if (wide_) {
        out.push_back(static_cast<uint8_t>(predictor[ch]));
        out.push_back(static_cast<uint8_t>(predictor[ch] >> 8));
      } else {
        out.push_back(static_cast<uint8_t>(predictor[ch]));
      }
    }
    BitWriter bits(out);
    int c = 0;
    for (int32_t k = 0; k < n;) {
      if (opt_.useRunLength) {
        const int32_t run = MatchingRun(first + k, std::min(n - k, kMaxRun), predictor, c);
        if (run > 0) {
          // A 14-bit long run pays off from 7 samples on; below that, runs of up to 3 samples
          // (6 bits) and single repeats (4 bits) are cheaper.
          const int32_t take = run >= 7 ? run : std::min(run, 3);
          PutRun(bits, take);
          k += take;
          if (take % 2 != 0) c ^= channels - 1;
          continue;
        }
      }
      const Choice best = Choose(predictor[c], Target(first + k));
      bits.Put(static_cast<uint32_t>(best.code), 3);
      if (best.code == 0) {
        if (opt_.useRunLength) bits.Put(0, 1);  // run length 0: one sample
      } else if (best.code == 7) {
        bits.Put(static_cast<uint32_t>(best.flag), 1);
        if (best.flag == 0) bits.Put(best.field, best.fieldWidth);
      } else {
        bits.Put(best.field, best.fieldWidth);
      }
      predictor[c] = best.predictor;
      ++k;
      c ^= channels - 1;
    }
    bits.Finish();
  }

 private:
  // The sample's bits as the decoder loads an initial value: unsigned, 8 or 16 bits.
  uint32_t Raw(int64_t i) const {
    if (wide_) return LoadU16(pcm_ + i * 2);
    return pcm_[i];
  }
  // A sample as a listener hears it: signed for 16-bit PCM, unsigned for 8-bit PCM. Errors are
  // measured there, so a difference that wraps past the end of the range counts as the jump it is.
  int32_t Target(int64_t i) const {
    return wide_ ? static_cast<int16_t>(Raw(i)) : static_cast<int32_t>(Raw(i));
  }
  int32_t Heard(uint32_t predictor) const {
    return wide_ ? static_cast<int16_t>(predictor & 0xFFFF)
                 : static_cast<int32_t>(predictor & 0xFF);
  }

  // Samples from `i` on that already equal their channel's predictor, at most `limit`.
  int32_t MatchingRun(int64_t i, int32_t limit, const uint32_t predictor[2], int c) const {
    int32_t run = 0;
    while (run < limit && Target(i + run) == Heard(predictor[c])) {
      ++run;
      c ^= opt_.channels - 1;
    }
    return run;
  }

  static void PutRun(BitWriter& bits, int32_t samples) {
    const uint32_t r = static_cast<uint32_t>(samples - 1);
    bits.Put(0, 3);
    if (r == 0) {
      bits.Put(0, 1);
    } else if (r <= 2) {
      bits.Put(1, 1);
      bits.Put(r, 2);
    } else {
      bits.Put(1, 1);
      bits.Put(3, 2);
      bits.Put(r, 8);
    }
  }

  // Tries the magnitudes around the ideal one for a field of `width` bits and `shift`, towards
  // `difference`, keeping the best in `best`.
  void TryDifference(Choice& best, int code, int flag, int width, int shift, uint32_t predictor,
                     int32_t target, int32_t difference, int bits) const {
    const uint32_t maxMagnitude = (1u << (width - 1)) - 1;
    const bool negative = difference < 0;
    const uint32_t wanted = static_cast<uint32_t>(std::abs(difference));
    const uint32_t low = std::min(wanted >> shift, maxMagnitude);
    const uint32_t high = std::min(low + 1, maxMagnitude);
    for (uint32_t m : {low, high}) {
      const uint32_t delta = m << shift;
      Choice candidate;
      candidate.code = code;
      candidate.flag = flag;
      candidate.field = m | (negative && m != 0 ? 1u << (width - 1) : 0u);
      candidate.fieldWidth = width;
      candidate.predictor = negative ? predictor - delta : predictor + delta;
      candidate.error = std::abs(static_cast<int64_t>(Heard(candidate.predictor)) - target);
      candidate.bits = bits;
      if (candidate.BetterThan(best)) best = candidate;
    }
  }

  // The code that brings the decoder's predictor closest to `target`; on a tie, the shortest.
  Choice Choose(uint32_t predictor, int32_t target) const {
    const int repeatBits = opt_.useRunLength ? 4 : 3;
    Choice best;
    best.code = 0;
    best.predictor = predictor;
    best.error = std::abs(static_cast<int64_t>(Heard(predictor)) - target);
    best.bits = repeatBits;
    if (best.error == 0) return best;

    Choice zero;
    zero.code = 7;
    zero.flag = 1;
    zero.predictor = 0;
    zero.error = std::abs(static_cast<int64_t>(target));
    zero.bits = 4;
    if (zero.BetterThan(best)) best = zero;

    // The way there the other way round the range can be shorter; the decoder's predictor
    // wraps, so both directions are real options.
    const int32_t direct = target - Heard(predictor);
    const int32_t around = direct > 0 ? direct - range_ : direct + range_;
    for (int32_t difference : {direct, around}) {
      for (int t = 1; t <= 6; ++t) {
        TryDifference(best, t, 0, coding_.diffWidth, coding_.diffShiftBase + t, predictor, target,
                      difference, 3 + coding_.diffWidth);
      }
      TryDifference(best, 7, 0, coding_.escapeWidth, coding_.escapeShift, predictor, target,
                    difference, 4 + coding_.escapeWidth);
    }
    return best;
  }

  const NwaEncodeOptions& opt_;
  const uint8_t* pcm_;
  LevelCoding coding_;
  bool wide_;
  int32_t range_;
};

void AppendHeader(const NwaHeader& header, std::vector<uint8_t>& stream) {
  uint8_t bytes[kNwaHeaderSize];
  SerializeNwaHeader(header, bytes);
  stream.insert(stream.end(), bytes, bytes + kNwaHeaderSize);
}

bool Encode(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
            std::vector<uint8_t>& stream) {
  stream.clear();
  const NwaEncodeOptions& o = options;
  if (o.channels != 1 && o.channels != 2) return false;
  if (o.compressionLevel < -1 || o.compressionLevel > 5) return false;
  if (o.bitsPerSample <= 0 || o.bitsPerSample % 8 != 0) return false;
  if (o.compressionLevel >= 0 && o.bitsPerSample != 8 && o.bitsPerSample != 16) return false;
  if (pcmBytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  if (pcmBytes > 0 && pcm == nullptr) return false;
  const int64_t sampleBytes = o.bitsPerSample / 8;
  const int64_t frameBytes = sampleBytes * o.channels;
  if (static_cast<int64_t>(pcmBytes) % frameBytes != 0) return false;
  const int64_t sampleCount = static_cast<int64_t>(pcmBytes) / sampleBytes;

  NwaHeader header;
  header.channels = o.channels;
  header.bitsPerSample = o.bitsPerSample;
  header.sampleRate = o.sampleRate;
  header.compressionLevel = o.compressionLevel;
  header.dataSize = static_cast<int32_t>(pcmBytes);
  header.sampleCount = static_cast<int32_t>(sampleCount);

  if (o.compressionLevel == -1) {
    if (pcmBytes > static_cast<size_t>(std::numeric_limits<int32_t>::max() - kNwaHeaderSize)) {
      return false;
    }
    header.streamSize = static_cast<int32_t>(kNwaHeaderSize + pcmBytes);
    AppendHeader(header, stream);
    stream.insert(stream.end(), pcm, pcm + pcmBytes);
    return true;
  }

  // Every block starts on channel 0, so a block must hold whole frames.
  const int64_t blockSamples =
      o.blockSamples == 0 ? int64_t{kDefaultBlockFrames} * o.channels : o.blockSamples;
  if (blockSamples <= 0 || blockSamples % o.channels != 0) return false;
  const int64_t blockCount = (sampleCount + blockSamples - 1) / blockSamples;
  header.useRunLength = o.useRunLength ? 1 : 0;
  header.blockCount = static_cast<int32_t>(blockCount);
  header.blockSamples = static_cast<int32_t>(blockSamples);
  header.lastBlockSamples =
      blockCount == 0 ? 0 : static_cast<int32_t>(sampleCount - (blockCount - 1) * blockSamples);

  std::vector<uint8_t> blocks;
  std::vector<int64_t> offsets;
  offsets.reserve(static_cast<size_t>(blockCount));
  const int64_t dataStart = kNwaHeaderSize + blockCount * 4;
  BlockEncoder encoder(o, pcm);
  for (int64_t b = 0; b < blockCount; ++b) {
    offsets.push_back(dataStart + static_cast<int64_t>(blocks.size()));
    const int64_t first = b * blockSamples;
    const int32_t n = static_cast<int32_t>(std::min(blockSamples, sampleCount - first));
    encoder.Encode(first, n, blocks);
    if (dataStart + static_cast<int64_t>(blocks.size()) > std::numeric_limits<int32_t>::max()) {
      return false;
    }
  }
  header.streamSize = static_cast<int32_t>(dataStart + static_cast<int64_t>(blocks.size()));

  stream.reserve(static_cast<size_t>(header.streamSize));
  AppendHeader(header, stream);
  for (int64_t offset : offsets) {
    uint8_t entry[4];
    StoreU32(entry, static_cast<uint32_t>(offset));
    stream.insert(stream.end(), entry, entry + 4);
  }
  stream.insert(stream.end(), blocks.begin(), blocks.end());
  return true;
}

}  // namespace

bool EncodeNwa(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
               std::vector<uint8_t>& stream) {
  try {
    return Encode(pcm, pcmBytes, options, stream);
  } catch (const std::bad_alloc&) {
    stream.clear();
    return false;
  }
}

}  // namespace quenby
