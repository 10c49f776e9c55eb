// NWA streams through quenby.h: the core's incremental reader behind a handle.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "libquenby/src/handles.h"
#include "nwa/stream_info.h"

using quenby::Failure;
using quenby::FailureKind;
using namespace quenby::capi;

// A success comes back untouched, so the prefix goes only onto real failures. A path that the
// failure already carries is kept and the stream's name fills in only an empty one, while the
// prefix goes before the detail either way.
Failure quenby_stream::Named(Failure failure) const {
  if (failure.ok()) return failure;
  if (failure.path.empty()) failure.path = name;
  failure.detail = prefix + failure.detail;
  return failure;
}

namespace quenby::capi {

// Opens the reader over the stream's source; the handle is given to the caller only when it
// succeeded.
int OpenReader(quenby_stream* s, quenby_stream** out) {
  if (Failure f = s->reader->Open(*s->source)) {
    // The words are put together before the delete, because Named reads the name and prefix held
    // in the handle.
    const int code = Fail(s->Named(std::move(f)));
    delete s;
    return code;
  }
  const auto& h = s->reader->Header();
  // The bytes of one frame: 16-bit stereo gives 2 * 2 = 4. Counting at least one channel keeps
  // this from becoming zero through the channel count, since reads, seek and tell divide by it or
  // by the channels derived from it.
  s->frameBytes = s->reader->Width() * (h.channels > 0 ? h.channels : 1);
  s->open = true;
  *out = s;
  return Ok();
}

}  // namespace quenby::capi

extern "C" {

int quenby_stream_open(const char* path, quenby_stream** stream) {
  if (!stream) return Misuse(QUENBY_E_NULL, "no place for the stream handle");
  *stream = nullptr;
  if (!path) return Misuse(QUENBY_E_NULL, "no path");
  auto* s = new (std::nothrow) quenby_stream;
  if (!s) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the stream");
  s->name = path;
  if (!s->file.Open(path, quenby::FileMode::kReadShared)) {
    // The error is fetched while the handle still exists, as the file is a member of it and goes
    // with the delete.
    const int error = s->file.LastError();
    const bool notRegular = error == quenby::kNotRegularFileError || error == EISDIR;
    delete s;
    return Fail(quenby::MakeFailure(notRegular ? FailureKind::kNotRegularFile
                                               : FailureKind::kInputUnreadable,
                                    path, "cannot open", error));
  }
  // The source works on the handle's own file, so the file has to stay in the handle as long as
  // the source does.
  s->source = std::make_unique<quenby::FileByteSource>(s->file);
  return OpenReader(s, stream);
}

int quenby_stream_open_memory(const void* data, size_t size, const char* name,
                              quenby_stream** stream) {
  if (!stream) return Misuse(QUENBY_E_NULL, "no place for the stream handle");
  *stream = nullptr;
  // A null pointer with size 0 passes as an empty stream, which is left to the reader to judge.
  if (!data && size > 0) return Misuse(QUENBY_E_NULL, "no data");
  auto* s = new (std::nothrow) quenby_stream;
  if (!s) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the stream");
  s->name = name ? name : "";
  s->source = std::make_unique<quenby::MemoryByteSource>(static_cast<const uint8_t*>(data), size);
  return OpenReader(s, stream);
}

int quenby_stream_format(quenby_stream* stream, quenby_format* format) {
  if (!stream || !format) return Misuse(QUENBY_E_NULL, "a null stream or format");
  std::lock_guard<std::mutex> hold(stream->lock);
  if (!stream->open) return Misuse(QUENBY_E_CLOSED, "the stream is closed");
  const quenby::NwaHeader& h = stream->reader->Header();
  format->channels = h.channels;
  format->bits = h.bitsPerSample;
  format->rate = h.sampleRate;
  format->level = h.compressionLevel;
  format->run_length = h.useRunLength != 0 ? 1 : 0;
  format->frames = quenby::FramesOf(h);
  format->duration = quenby::DurationOf(h);
  // A negative level has no blocks to report, so this and the block length are 0. blockSamples
  // counts the samples of both channels in stereo: 2048 there are 1024 frames.
  format->blocks = h.compressionLevel >= 0 ? stream->reader->BlockCount() : 0;
  format->block_frames =
      h.compressionLevel >= 0 && h.channels > 0 ? h.blockSamples / h.channels : 0;
  return Ok();
}

namespace {

// Shared by both read calls: threads 0 takes the reader's Read, a positive count its ReadMany. The
// result is the number of whole frames, 0 at the end of the stream, or the code of a failure.
int64_t ReadFrames(quenby_stream* stream, void* buffer, size_t capacity, int threads) {
  if (!stream || !buffer) return Misuse(QUENBY_E_NULL, "a null stream or buffer");
  std::lock_guard<std::mutex> hold(stream->lock);
  if (!stream->open) return Misuse(QUENBY_E_CLOSED, "the stream is closed");
  const size_t frameBytes = static_cast<size_t>(stream->frameBytes);
  // Without this check a small buffer would make `want` 0, and the result 0 would look like the
  // end of the stream.
  if (capacity < frameBytes) {
    return Misuse(QUENBY_E_BUFFER_TOO_SMALL, "the buffer holds less than one frame");
  }
  // Rounded down to whole frames: a capacity of 10 with 4-byte frames asks for 8.
  const size_t want = capacity / frameBytes * frameBytes;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  // A frame can straddle two blocks, and a failure can end the samples inside a frame: the
  // frames handed out are whole, a half frame before a failure or the end is dropped.
  while (got < want) {
    size_t n = 0;
    Failure f = threads > 0 ? stream->reader->ReadMany(out + got, want - got, n, threads)
                            : stream->reader->Read(out + got, want - got, n);
    if (f) {
      if (got >= frameBytes) break;  // the frames so far first, the failure on the next call
      return Fail(stream->Named(std::move(f)));
    }
    if (n == 0) break;
    got += n;
  }
  // Called only to clear the thread's message; the result here is a frame count.
  Ok();
  return static_cast<int64_t>(got / frameBytes);
}

}  // namespace

int64_t quenby_stream_read(quenby_stream* stream, void* buffer, size_t capacity) {
  return ReadFrames(stream, buffer, capacity, 0);
}

int64_t quenby_stream_read_many(quenby_stream* stream, void* buffer, size_t capacity, int threads) {
  if (threads < 0) return Misuse(QUENBY_E_ARGUMENT, "a negative thread count");
  // 0 lets the machine decide, up to 64 threads. hardware_concurrency may itself return 0, which
  // becomes 1, because 0 would select the single Read in ReadFrames.
  if (threads == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    threads = cores > 0 ? static_cast<int>(std::min(cores, 64u)) : 1;
  }
  return ReadFrames(stream, buffer, capacity, threads);
}

int quenby_stream_seek(quenby_stream* stream, int64_t frame, quenby_seek_info* info) {
  if (!stream) return Misuse(QUENBY_E_NULL, "a null stream");
  std::lock_guard<std::mutex> hold(stream->lock);
  if (!stream->open) return Misuse(QUENBY_E_CLOSED, "the stream is closed");
  if (frame < 0) return Misuse(QUENBY_E_ARGUMENT, "a negative frame");
  const int64_t channels = stream->frameBytes / stream->reader->Width();
  quenby::StreamSeek what;
  // The reader counts samples of every channel, so stereo frame 100 is sample 200. A product that
  // would overflow is held at INT64_MAX instead.
  const int64_t sample = frame > INT64_MAX / channels ? INT64_MAX : frame * channels;
  Failure f = stream->reader->Seek(sample, what);
  // Filled in before the failure is looked at, so the caller gets these values from a failed seek
  // too.
  if (info) {
    info->frame = what.sample / channels;
    info->block = what.block;
    info->first_decoded_block = what.decodedFrom;
  }
  if (f) return Fail(stream->Named(std::move(f)));
  return Ok();
}

int64_t quenby_stream_tell(quenby_stream* stream) {
  if (!stream) return Misuse(QUENBY_E_NULL, "a null stream");
  std::lock_guard<std::mutex> hold(stream->lock);
  if (!stream->open) return Misuse(QUENBY_E_CLOSED, "the stream is closed");
  const int64_t channels = stream->frameBytes / stream->reader->Width();
  Ok();
  return stream->reader->Position() / channels;
}

// Gives up what the stream holds but keeps the handle, so later calls, a second close included,
// still find the lock and get QUENBY_E_CLOSED.
int quenby_stream_close(quenby_stream* stream) {
  if (!stream) return Misuse(QUENBY_E_NULL, "a null stream");
  std::lock_guard<std::mutex> hold(stream->lock);
  if (!stream->open) return Misuse(QUENBY_E_CLOSED, "the stream is closed");
  stream->open = false;

  // Users go before what they use: the reader was opened on the source, and the source may read
  // from the file.
  stream->reader.reset();
  stream->source.reset();
  stream->file.Close();
  // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(stream->owned);
  return Ok();
}

// Works with or without a close before it, and on null. It takes no lock, so no other call may
// still be using the handle.
void quenby_stream_free(quenby_stream* stream) { delete stream; }

}  // extern "C"
