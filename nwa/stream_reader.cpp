#include "nwa/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "nwa/block_decoder.h"
#include "nwa/byte_source.h"
#include "nwa/read_header.h"
#include "nwa/stored_pcm.h"

namespace quenby {

namespace {

// As the conversion's plain loop: the in-region's front is kept zeroed this far beyond the
// longest block read, in whole pages (nwa/convert.cpp).
constexpr int64_t kZeroedBeyondBlock = 64;
constexpr int64_t kZeroPage = 4096;

}  // namespace

NwaStreamReader::NwaStreamReader() = default;
NwaStreamReader::~NwaStreamReader() = default;

Failure NwaStreamReader::Open(ByteSource& source) {
  m_source = &source;
  m_inputSize = source.Size();
  if (Failure f = ReadNwaHeader(source, m_header)) return f;
  if (Failure f = CheckConvertibleHeader(m_header)) return f;
  m_stored = m_header.compressionLevel == -1;
  if (m_stored) {
    m_width = std::max<int64_t>(m_header.bitsPerSample / 8, 1);
    return {};
  }
  if (Failure f = m_plan.Make(m_header, m_inputSize)) return f;
  if (Failure f = m_plan.ReadTable(source)) return f;
  m_width = m_plan.Width();
  if (m_plan.BlockCount() == 0) return {};
  const size_t inBytes = static_cast<size_t>(m_plan.InBytes());
  const size_t outBytes = static_cast<size_t>(m_plan.OutBytes());
  m_in.reset(new (std::nothrow) uint8_t[inBytes]);
  m_out.reset(new (std::nothrow) uint8_t[outBytes]);
  if (!m_in || !m_out) {
    return m_plan.TooLarge("the block buffers", static_cast<uint64_t>(inBytes + outBytes));
  }
  Restart();
  return {};
}

void NwaStreamReader::Restart() {
  m_zeroed = 0;
  m_next = 0;
  m_samplesBefore = 0;
  m_inputAt = m_plan.InputStart();
  m_outSize = 0;
  m_outAt = 0;
  m_position = 0;
  m_failure = Failure{};
}

int64_t NwaStreamReader::BufferBytes() const {
  if (m_stored) return 0;
  return m_plan.BlockCount() * 4 + (m_in ? m_plan.InBytes() + m_plan.OutBytes() : 0);
}

void NwaStreamReader::TakeIntoInRegion(const uint8_t* block, int64_t length) {
  const int64_t inBytes = m_plan.InBytes();
  if (length + kZeroedBeyondBlock > static_cast<int64_t>(m_zeroed) &&
      m_zeroed < static_cast<size_t>(inBytes)) {
    const int64_t front = (length + kZeroedBeyondBlock + kZeroPage - 1) / kZeroPage * kZeroPage;
    const size_t upTo = static_cast<size_t>(std::min(front, inBytes));
    std::memset(m_in.get() + m_zeroed, 0, upTo - m_zeroed);
    m_zeroed = upTo;
  }
  if (block && length > 0) std::memcpy(m_in.get(), block, static_cast<size_t>(length));
}

// One step of the conversion's plain loop (nwa/convert.cpp DecodeBlocks), its samples kept
// in the out-region instead of written.
Failure NwaStreamReader::DecodeNext() {
  const int64_t i = m_next;
  const BlockPlan block = m_plan.Block(i, m_samplesBefore);
  if (block.check != BlockCheck::kOk) return m_plan.BlockFailure(i, block, m_inputAt);
  const int64_t length = block.length;
  TakeIntoInRegion(nullptr, length);
  if (!m_source->ReadAt(m_inputAt, m_in.get(), static_cast<size_t>(length))) {
    return m_plan.ReadFailure(i, length, m_inputAt, m_source->LastError());
  }
  m_inputAt += length;
  ++m_next;
  m_outSize = 0;
  m_outAt = 0;
  m_lastLength = length;
  m_lastUsed = 0;
  const int32_t n = block.samples;
  if (n == 0) return {};
  m_samplesBefore += n;
  m_lastUsed = m_width == 1 ? DecodeNwaBlock8(m_out.get(), m_in.get(), m_zeroed, m_header, n)
                            : DecodeNwaBlock16(m_out.get(), m_in.get(), m_zeroed, m_header, n);
  m_outSize = static_cast<size_t>(n * m_width);
  return {};
}

Failure NwaStreamReader::Read(uint8_t* out, size_t bytes, size_t& got) {
  got = 0;
  if (!m_source) return MakeFailure(FailureKind::kInputUnreadable, "", "the stream is not open");
  if (m_stored) {
    const int64_t dataSize = m_header.dataSize;
    const int64_t at = m_position * m_width;
    const size_t take =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes) / m_width * m_width,
                                              std::max<int64_t>(dataSize - at, 0)));
    if (take == 0) return m_failure;
    if (!m_source->ReadAt(kNwaHeaderSize + at, out, take)) {
      const int error = m_source->LastError();
      // What did come is handed out; the reason follows on the next call.
      const int64_t left = std::max<int64_t>(m_inputSize - kNwaHeaderSize - at, 0);
      got = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(take))) /
            static_cast<size_t>(m_width) * static_cast<size_t>(m_width);
      m_failure = error == kEndOfFile ? StoredPcmCutShort(m_header.dataSize, m_inputSize)
                                      : MakeFailure(FailureKind::kInputUnreadable, "",
                                                    "cannot read the stored PCM", error);
      // A position at the data's end keeps every later read at the failure.
      m_position = dataSize / m_width;
      if (got > 0) return {};
      return m_failure;
    }
    got = take;
    m_position += static_cast<int64_t>(take) / m_width;
    return {};
  }
  while (got < bytes) {
    if (m_outAt == m_outSize) {
      if (m_failure) break;
      if (m_next >= m_plan.BlockCount()) break;
      if (Failure f = DecodeNext()) {
        m_failure = std::move(f);
        break;
      }
      continue;
    }
    const size_t take = std::min(bytes - got, m_outSize - m_outAt);
    std::memcpy(out + got, m_out.get() + m_outAt, take);
    got += take;
    m_outAt += take;
  }
  m_position += static_cast<int64_t>(got) / m_width;
  if (got > 0) return {};
  return m_failure;
}

Failure NwaStreamReader::ReadMany(uint8_t* out, size_t bytes, size_t& got, int threads) {
  got = 0;
  if (!m_source) return MakeFailure(FailureKind::kInputUnreadable, "", "the stream is not open");
  // What is decoded already, and stored PCM, as Read gives them.
  if (m_stored || m_outAt < m_outSize || m_failure) return Read(out, bytes, got);
  const int64_t blockCount = m_plan.BlockCount();
  const int64_t width = m_width;
  threads = std::clamp(threads, 1, 64);
  // A batch: about this many bytes of samples, or of input, whichever comes first.
  constexpr int64_t kBatchOut = int64_t{16} << 20;
  constexpr int64_t kBatchIn = int64_t{16} << 20;
  std::vector<NwaBlockJob> jobs;
  std::vector<int64_t> lengths;
  std::vector<uint8_t> span;
  while (got < bytes && m_next < blockCount && !m_failure) {
    // The blocks of the batch: whole ones that fit the caller's room, up to the first that fails.
    jobs.clear();
    lengths.clear();
    int64_t before = m_samplesBefore, at = m_inputAt, in = 0, outTotal = 0;
    Failure stop;
    for (int64_t i = m_next; i < blockCount; ++i) {
      const BlockPlan block = m_plan.Block(i, before);
      if (block.check != BlockCheck::kOk) {
        stop = m_plan.BlockFailure(i, block, at);
        break;
      }
      if (m_inputSize >= 0 && at + block.length > m_inputSize) {
        stop = m_plan.ReadFailure(i, block.length, at, kEndOfFile);
        break;
      }
      const int64_t sampleBytes = int64_t{block.samples} * width;
      if (static_cast<int64_t>(got) + outTotal + sampleBytes > static_cast<int64_t>(bytes)) break;
      if (!jobs.empty() && (outTotal + sampleBytes > kBatchOut || in + block.length > kBatchIn))
        break;
      NwaBlockJob job;
      job.n = block.samples;
      jobs.push_back(job);
      lengths.push_back(block.length);
      before += block.samples;
      at += block.length;
      in += block.length;
      outTotal += sampleBytes;
    }
    if (jobs.empty()) {
      // Nothing fits whole, or the next block fails: the plain loop takes it.
      if (stop) {
        m_failure = std::move(stop);
        break;
      }
      size_t n = 0;
      Failure f = Read(out + got, bytes - got, n);
      got += n;
      if (f || n == 0) return got > 0 ? Failure{} : f;
      continue;
    }
    // One read for the batch; each block decoded on its own bytes into its own scratch region,
    // since a run may write beyond the samples asked for.
    span.resize(static_cast<size_t>(in));
    if (in > 0 && !m_source->ReadAt(m_inputAt, span.data(), span.size())) {
      // The plain loop finds which block and says why.
      size_t n = 0;
      Failure f = Read(out + got, bytes - got, n);
      got += n;
      return got > 0 ? Failure{} : f;
    }
    // Each worker decodes four blocks at a time into scratch regions of its own (a run may write
    // beyond the samples asked for) and copies the samples of every block that decoded from its
    // own bytes alone to their place in `out`; the others are marked for the in-order pass.
    const size_t stride = static_cast<size_t>(m_plan.OutBytes());
    const size_t count = jobs.size();
    std::vector<size_t> outAt(count);
    std::vector<uint8_t> again(count, 0);
    size_t offset = 0, place = got;
    for (size_t j = 0; j < count; ++j) {
      jobs[j].block = span.data() + offset;
      jobs[j].available = static_cast<size_t>(lengths[j]);
      offset += static_cast<size_t>(lengths[j]);
      outAt[j] = place;
      place += static_cast<size_t>(int64_t{jobs[j].n} * width);
    }
    const auto work = [&](size_t from, size_t to) {
      std::vector<uint8_t> own(stride * 4);
      for (size_t g = from; g < to; g += 4) {
        const size_t n = std::min<size_t>(4, to - g);
        for (size_t k = 0; k < n; ++k) jobs[g + k].out = own.data() + stride * k;
        if (width == 1) {
          DecodeNwaBlocks8(jobs.data() + g, n, m_header);
        } else {
          DecodeNwaBlocks16(jobs.data() + g, n, m_header);
        }
        for (size_t k = 0; k < n; ++k) {
          const NwaBlockJob& job = jobs[g + k];
          if (job.n > 0 && job.used > job.available) {
            again[g + k] = 1;
            continue;
          }
          std::memcpy(out + outAt[g + k], job.out, static_cast<size_t>(int64_t{job.n} * width));
        }
      }
    };
    const size_t workers = std::min<size_t>(static_cast<size_t>(threads), (count + 3) / 4);
    if (workers <= 1) {
      work(0, count);
    } else {
      std::vector<std::thread> pool;
      // Shares of whole groups of four.
      const size_t share = ((count + workers - 1) / workers + 3) / 4 * 4;
      for (size_t w = 1; w < workers && w * share < count; ++w) {
        pool.emplace_back(work, w * share, std::min(count, (w + 1) * share));
      }
      work(0, std::min(count, share));
      for (std::thread& t : pool) t.join();
    }
    // In order, only where a block read on into what the blocks before it left: the in-region
    // as the plain loop has it before that block, and the block decoded again against it.
    if (std::find(again.begin(), again.end(), 1) != again.end()) {
      std::vector<uint8_t> scratchOut(stride);
      std::vector<uint8_t> region(m_in.get(), m_in.get() + m_plan.InBytes());
      size_t zeroed = m_zeroed;
      offset = 0;
      for (size_t j = 0; j < count; ++j) {
        const int64_t length = lengths[j];
        const int64_t front = (length + kZeroedBeyondBlock + kZeroPage - 1) / kZeroPage * kZeroPage;
        const size_t upTo = static_cast<size_t>(std::min(front, m_plan.InBytes()));
        if (upTo > zeroed) {
          std::memset(region.data() + zeroed, 0, upTo - zeroed);
          zeroed = upTo;
        }
        if (length > 0)
          std::memcpy(region.data(), span.data() + offset, static_cast<size_t>(length));
        offset += static_cast<size_t>(length);
        if (!again[j]) continue;
        const NwaBlockJob& job = jobs[j];
        if (width == 1) {
          DecodeNwaBlock8(scratchOut.data(), region.data(), zeroed, m_header, job.n);
        } else {
          DecodeNwaBlock16(scratchOut.data(), region.data(), zeroed, m_header, job.n);
        }
        std::memcpy(out + outAt[j], scratchOut.data(), static_cast<size_t>(int64_t{job.n} * width));
      }
    }
    // The in-region as the plain loop leaves it behind the batch: each byte from the last block
    // that reached it, which a walk back from the batch's last block finds with at most one
    // block's bytes copied.
    int64_t longest = 0;
    for (const int64_t length : lengths) longest = std::max(longest, length);
    TakeIntoInRegion(nullptr, longest);
    int64_t covered = 0;
    int64_t end = in;
    for (size_t j = count; j-- > 0;) {
      const int64_t begin = end - lengths[j];
      if (lengths[j] > covered) {
        std::memcpy(m_in.get() + covered, span.data() + begin + covered,
                    static_cast<size_t>(lengths[j] - covered));
        covered = lengths[j];
      }
      end = begin;
    }
    for (size_t j = 0; j < count; ++j) {
      m_samplesBefore += jobs[j].n;
      m_position += jobs[j].n;
      m_inputAt += lengths[j];
      ++m_next;
    }
    got = place;
    m_lastLength = lengths.back();
    m_outSize = 0;
    m_outAt = 0;
    if (stop) m_failure = std::move(stop);
  }
  if (got > 0) return {};
  return m_failure;
}

Failure NwaStreamReader::Seek(int64_t sample, StreamSeek& what) {
  what = StreamSeek{};
  if (!m_source) return MakeFailure(FailureKind::kInputUnreadable, "", "the stream is not open");
  sample = std::max<int64_t>(sample, 0);
  if (m_stored) {
    const int64_t samples = std::max<int64_t>(m_header.dataSize, 0) / m_width;
    m_position = std::min(sample, samples);
    m_failure = Failure{};
    what.sample = m_position;
    return {};
  }
  Restart();
  const int64_t blockCount = m_plan.BlockCount();
  // The blocks before the one holding the sample: their plans (lengths, counts) alone say where
  // it lies and whether a read would fail on the way.
  int64_t k = 0;
  int64_t before = 0;
  int64_t inputAt = m_plan.InputStart();
  Failure skipped;
  for (; k < blockCount; ++k) {
    const BlockPlan block = m_plan.Block(k, before);
    if (block.check != BlockCheck::kOk) {
      skipped = m_plan.BlockFailure(k, block, inputAt);
      break;
    }
    // A block the file does not hold whole: its read would come up short.
    if (m_inputSize >= 0 && inputAt + block.length > m_inputSize) {
      skipped = m_plan.ReadFailure(k, block.length, inputAt, kEndOfFile);
      break;
    }
    if (before + block.samples > sample && block.samples > 0) break;
    before += block.samples;
    inputAt += block.length;
  }
  if (k >= blockCount || skipped) {
    // The end, or a block that fails: nothing to decode, the position where a read stops.
    m_next = k;
    m_samplesBefore = before;
    m_inputAt = inputAt;
    m_position = before;
    what.sample = before;
    if (skipped) {
      what.block = k;
      m_failure = std::move(skipped);
      return m_failure;
    }
    return {};
  }
  // Block k from an in-region of zeros: exact when its samples depend on its own bytes only.
  m_next = k;
  m_samplesBefore = before;
  m_inputAt = inputAt;
  Failure f = DecodeNext();
  int64_t from = k;
  if (f.ok() && static_cast<int64_t>(m_lastUsed) > m_lastLength && k > 0) {
    // It read on into what earlier blocks left: decode them all again, as the conversion does.
    Restart();
    from = 0;
    for (int64_t i = 0; i <= k && f.ok(); ++i) f = DecodeNext();
  }
  what.block = k;
  what.decodedFrom = from;
  if (f) {
    m_failure = std::move(f);
    m_position = before;
    what.sample = before;
    return m_failure;
  }
  m_outAt = static_cast<size_t>((sample - before) * m_width);
  m_position = sample;
  what.sample = sample;
  return {};
}

}  // namespace quenby
