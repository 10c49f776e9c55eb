#include "nwa/flac_writer.h"

#include <FLAC/format.h>
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file.h"

#ifndef QUENBY_VERSION
#define QUENBY_VERSION "unknown"
#endif

namespace quenby {

namespace {

// The samples travel from the decoder to the encoder's thread in pieces of this size, at most
// kPieces of them at once: enough for the decoder to run ahead by a few blocks while the encoder
// works, little enough to cost nothing beside a stream's other buffers.
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kPieces = 4;
// Frames handed to libFLAC in one call (its own buffering is by the block size it chose).
constexpr size_t kFramesPerCall = 16384;
// Seek points every this many seconds, as the flac tool places them by default.
constexpr uint32_t kSeekSpacingSeconds = 10;

bool IsFlacWidth(int bits) { return bits == 8 || bits == 16 || bits == 24; }

// Vorbis comments are UTF-8; a file name need not be. Bytes that are not UTF-8 become U+FFFD.
std::string AsUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    size_t length = 0;
    uint32_t least = 0;
    if (c < 0x80) {
      length = 1;
    } else if ((c & 0xe0) == 0xc0) {
      length = 2;
      least = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3;
      least = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4;
      least = 0x10000;
    }
    bool valid = length > 0 && i + length <= n;
    uint32_t code = length == 1 ? c : (c & (0x7fu >> length));
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (p[i + k] & 0xc0) == 0x80;
      code = (code << 6) | (p[i + k] & 0x3fu);
    }
    valid = valid && code >= least && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

}  // namespace

Failure CheckFlacHeader(const NwaHeader& header) {
  if (!IsFlacWidth(header.bitsPerSample)) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "bits per sample is " + std::to_string(header.bitsPerSample) +
                           ": FLAC output takes 8-, 16- or 24-bit samples");
  }
  if (header.channels < 1 || header.channels > 2) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "channels is " + std::to_string(header.channels) +
                           ": FLAC output takes 1 or 2");
  }
  if (!FLAC__format_sample_rate_is_valid(header.sampleRate)) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "sample rate is " + std::to_string(header.sampleRate) +
                           " Hz, which a FLAC stream cannot hold");
  }
  return {};
}

struct FlacWriter::State {
  FLAC__StreamEncoder* encoder = nullptr;
  FLAC__StreamMetadata* tags = nullptr;
  FLAC__StreamMetadata* seekTable = nullptr;
  File* output = nullptr;
  // Set once the output may no longer be touched (the writer is going away without Finish).
  bool closed = false;
  int channels = 0;
  int width = 0;  // bytes per sample
  size_t frameBytes = 0;

  // The piece the decoder fills (its own), and the pieces between the two threads.
  std::vector<uint8_t> filling;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> full;
  std::vector<std::vector<uint8_t>> spare;
  bool ending = false;
  std::thread thread;
  bool started = false;

  // Written by the encoder's thread before `failed` is set, read after it.
  std::atomic<bool> failed{false};
  int writeError = 0;
  bool finished = false;

  // The encoder's thread's own (read by Finish once it has ended).
  std::vector<FLAC__int32> samples;
  uint64_t framesEncoded = 0;

  ~State() {
    StopThread();
    if (encoder != nullptr) {
      closed = true;  // FLAC__stream_encoder_delete finishes a live stream: it must write nowhere
      FLAC__stream_encoder_delete(encoder);
    }
    if (tags != nullptr) FLAC__metadata_object_delete(tags);
    if (seekTable != nullptr) FLAC__metadata_object_delete(seekTable);
  }

  void StopThread() {
    if (!started) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ending = true;
    }
    changed.notify_all();
    thread.join();
    started = false;
  }

  static FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*,
                                                   const FLAC__byte buffer[], size_t bytes,
                                                   uint32_t, uint32_t, void* data) {
    State& s = *static_cast<State*>(data);
    if (s.closed) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    if (!s.output->Write(buffer, bytes)) {
      s.writeError = s.output->LastError();
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  static FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                              void* data) {
    State& s = *static_cast<State*>(data);
    if (s.closed || offset > static_cast<FLAC__uint64>(INT64_MAX)) {
      return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    if (!s.output->Seek(static_cast<int64_t>(offset))) {
      s.writeError = s.output->LastError();
      return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                            void* data) {
    State& s = *static_cast<State*>(data);
    int64_t at = 0;
    if (s.closed || !s.output->Position(at)) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  // Whole frames only: every piece but the last ends on a frame's boundary (see Hand).
  void Encode(const std::vector<uint8_t>& piece) {
    const size_t frames = piece.size() / frameBytes;
    const uint8_t* p = piece.data();
    for (size_t done = 0; done < frames && !failed.load(std::memory_order_relaxed);) {
      const size_t n = std::min(kFramesPerCall, frames - done);
      const size_t count = n * static_cast<size_t>(channels);
      FLAC__int32* out = samples.data();
      if (width == 1) {
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<FLAC__int32>(p[i]) - 128;
      } else if (width == 2) {
        for (size_t i = 0; i < count; ++i) {
          out[i] = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
        }
      } else {
        for (size_t i = 0; i < count; ++i) {
          const uint32_t u = static_cast<uint32_t>(p[3 * i]) |
                             (static_cast<uint32_t>(p[3 * i + 1]) << 8) |
                             (static_cast<uint32_t>(p[3 * i + 2]) << 16);
          out[i] = static_cast<FLAC__int32>(u ^ 0x800000u) - 0x800000;
        }
      }
      if (!FLAC__stream_encoder_process_interleaved(encoder, out, static_cast<uint32_t>(n))) {
        failed.store(true);
      }
      framesEncoded += n;
      p += n * frameBytes;
      done += n;
    }
  }

  void Run() {
    for (;;) {
      std::vector<uint8_t> piece;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !full.empty() || ending; });
        if (full.empty()) return;
        piece = std::move(full.front());
        full.pop_front();
      }
      if (!failed.load()) Encode(piece);  // after a failure the rest is only taken, not encoded
      piece.clear();
      {
        std::lock_guard<std::mutex> lock(mutex);
        spare.push_back(std::move(piece));
      }
      changed.notify_all();
    }
  }

  // Hands the filled piece to the encoder's thread and takes a spare one to fill next; the bytes
  // of a frame cut in two by the piece's end move over to the next piece.
  void Hand() {
    const size_t whole = filling.size() - filling.size() % frameBytes;
    std::vector<uint8_t> rest(filling.begin() + static_cast<std::ptrdiff_t>(whole), filling.end());
    filling.resize(whole);
    std::vector<uint8_t> next;
    {
      std::unique_lock<std::mutex> lock(mutex);
      full.push_back(std::move(filling));
      changed.notify_all();
      changed.wait(lock, [&] { return !spare.empty(); });
      next = std::move(spare.back());
      spare.pop_back();
    }
    next.assign(rest.begin(), rest.end());
    filling = std::move(next);
  }
};

FlacWriter::FlacWriter() : m_state(std::make_unique<State>()) {}
FlacWriter::~FlacWriter() = default;

Failure FlacWriter::Start(File& output, const NwaHeader& header, int level,
                          const OutputTags& tags) {
  State& s = *m_state;
  if (Failure f = CheckFlacHeader(header)) return f;
  s.output = &output;
  s.channels = header.channels;
  s.width = header.bitsPerSample / 8;
  s.frameBytes = static_cast<size_t>(s.channels * s.width);
  auto fault = [](const std::string& what) {
    return MakeFailure(FailureKind::kOutputWrite, "", "FLAC encoder: " + what, ENOMEM);
  };
  s.encoder = FLAC__stream_encoder_new();
  if (s.encoder == nullptr) return fault("cannot be made");
  // The count the header promises; a stream that fails early or a pipe that cannot be rewritten
  // is corrected where the output can be moved on.
  const uint64_t frames = header.dataSize > 0 ? static_cast<uint64_t>(header.dataSize) /
                                                    static_cast<uint64_t>(s.frameBytes)
                                              : 0;
  FLAC__stream_encoder_set_channels(s.encoder, static_cast<uint32_t>(s.channels));
  FLAC__stream_encoder_set_bits_per_sample(s.encoder, static_cast<uint32_t>(header.bitsPerSample));
  FLAC__stream_encoder_set_sample_rate(s.encoder, header.sampleRate);
  FLAC__stream_encoder_set_compression_level(s.encoder,
                                             static_cast<uint32_t>(std::clamp(level, 0, 8)));
  FLAC__stream_encoder_set_total_samples_estimate(s.encoder, frames);
  // Rates beyond the streamable subset's are still lossless FLAC, only outside the subset.
  if (!FLAC__format_sample_rate_is_subset(header.sampleRate)) {
    FLAC__stream_encoder_set_streamable_subset(s.encoder, false);
  }

  s.tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (s.tags == nullptr) return fault("no memory for the tags");
  auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return true;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    const std::string text = AsUtf8(value);
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                        text.c_str())) {
      return false;
    }
    return FLAC__metadata_object_vorbiscomment_append_comment(s.tags, entry, false) != 0;
  };
  const std::string encoderName = std::string("Quenby ") + QUENBY_VERSION;
  bool tagged = add("TITLE", tags.title) && add("ALBUM", tags.album);
  if (tags.track > 0) tagged = tagged && add("TRACKNUMBER", std::to_string(tags.track));
  if (tags.trackTotal > 0) tagged = tagged && add("TRACKTOTAL", std::to_string(tags.trackTotal));
  tagged = tagged && add("ENCODER", encoderName) && add("COMMENT", tags.source);
  if (!tagged) return fault("no memory for the tags");

  // A seek table only where libFLAC can fill it in at the end: an output it can move back on.
  int64_t at = 0;
  const bool seekable = output.Position(at);
  FLAC__StreamMetadata* metadata[2] = {s.tags, nullptr};
  uint32_t metadataCount = 1;
  if (seekable && frames > 0) {
    s.seekTable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    if (s.seekTable == nullptr ||
        !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            s.seekTable, header.sampleRate * kSeekSpacingSeconds, frames) ||
        !FLAC__metadata_object_seektable_template_sort(s.seekTable, true)) {
      return fault("no memory for the seek table");
    }
    metadata[metadataCount++] = s.seekTable;
  }
  FLAC__stream_encoder_set_metadata(s.encoder, metadata, metadataCount);

  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(s.encoder, &State::WriteBytes,
                                       seekable ? &State::SeekTo : nullptr,
                                       seekable ? &State::Tell : nullptr, nullptr, &s);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    if (s.writeError != 0) {
      return MakeFailure(FailureKind::kOutputWrite, "", "cannot write the FLAC header",
                         s.writeError);
    }
    const char* why =
        init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
            ? FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(s.encoder)]
            : FLAC__StreamEncoderInitStatusString[init];
    return MakeFailure(FailureKind::kUnsupported, "", std::string("FLAC encoder: ") + why);
  }

  // A machine out of memory or threads fails this output, not the process.
  try {
    s.samples.resize(kFramesPerCall * static_cast<size_t>(s.channels));
    s.filling.reserve(kPieceBytes);
    for (size_t i = 1; i < kPieces; ++i) {
      s.spare.emplace_back();
      s.spare.back().reserve(kPieceBytes);
    }
  } catch (const std::bad_alloc&) {
    return fault("no memory for the samples in flight");
  }
  try {
    s.thread = std::thread([&s] { s.Run(); });
  } catch (const std::system_error& e) {
    return MakeFailure(FailureKind::kOutputWrite, "", "the FLAC encoder's thread cannot start",
                       e.code().value());
  }
  s.started = true;
  return {};
}

bool FlacWriter::Write(const void* data, size_t n) {
  State& s = *m_state;
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    if (s.failed.load()) return false;
    const size_t room = kPieceBytes - s.filling.size();
    const size_t take = std::min(room, n);
    s.filling.insert(s.filling.end(), p, p + take);
    p += take;
    n -= take;
    if (s.filling.size() == kPieceBytes) s.Hand();
  }
  return true;
}

int FlacWriter::LastError() const { return m_state->writeError != 0 ? m_state->writeError : EIO; }

Failure FlacWriter::Finish() {
  State& s = *m_state;
  if (s.encoder == nullptr || s.finished) {
    return MakeFailure(FailureKind::kOutputWrite, "", "the FLAC stream was not started");
  }
  s.finished = true;
  if (!s.filling.empty() && !s.failed.load()) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.full.push_back(std::move(s.filling));  // a frame cut short at the very end is dropped
  }
  s.StopThread();
  // Also after a failure: libFLAC's finish releases what the encoder holds; the callbacks then
  // write nothing more.
  const bool failedBefore = s.failed.load();
  if (failedBefore) s.closed = true;
  // A stream that ended before the count its header promised (a damaged one whose output is
  // kept) never reaches the seek points planned beyond its end: they become placeholders, which
  // readers pass over, instead of points into nowhere.
  if (s.seekTable != nullptr) {
    FLAC__StreamMetadata_SeekTable& table = s.seekTable->data.seek_table;
    for (uint32_t i = 0; i < table.num_points; ++i) {
      if (table.points[i].sample_number >= s.framesEncoded &&
          table.points[i].sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
        table.points[i].sample_number = FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
        table.points[i].stream_offset = 0;
        table.points[i].frame_samples = 0;
      }
    }
  }
  const bool finished = FLAC__stream_encoder_finish(s.encoder) != 0;
  if (!failedBefore && finished) return {};
  if (s.writeError != 0) {
    return MakeFailure(FailureKind::kOutputWrite, "", "cannot write the FLAC stream", s.writeError);
  }
  return MakeFailure(FailureKind::kOutputWrite, "",
                     std::string("FLAC encoder: ") +
                         FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(s.encoder)]);
}

}  // namespace quenby
