#include "nwa/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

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

// One step of the conversion's plain loop (nwa/convert.cpp DecodeBlocks), its samples kept
// in the out-region instead of written.
Failure NwaStreamReader::DecodeNext() {
  const int64_t i = m_next;
  const BlockPlan block = m_plan.Block(i, m_samplesBefore);
  if (block.check != BlockCheck::kOk) return m_plan.BlockFailure(i, block, m_inputAt);
  const int64_t length = block.length;
  const int64_t inBytes = m_plan.InBytes();
  if (length + kZeroedBeyondBlock > static_cast<int64_t>(m_zeroed) &&
      m_zeroed < static_cast<size_t>(inBytes)) {
    const int64_t front = (length + kZeroedBeyondBlock + kZeroPage - 1) / kZeroPage * kZeroPage;
    const size_t upTo = static_cast<size_t>(std::min(front, inBytes));
    std::memset(m_in.get() + m_zeroed, 0, upTo - m_zeroed);
    m_zeroed = upTo;
  }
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
