// NWK and OVK archives through quenby.h: the core's index reading, and the entries taken back to
// back behind the index as the archive readers take them, in any order.

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "batch/input_kind.h"
#include "libquenby/src/handles.h"

using quenby::Failure;
using quenby::FailureKind;
using namespace quenby::capi;

namespace quenby::capi {

namespace {

// Takes ownership of `a`: a failed index read deletes it. `*out` is set only on success, so the
// null the openers put there stays after a failure.
int ReadIndex(quenby_archive* a, quenby_archive** out) {
  Failure f;
  std::vector<uint32_t> sizes;
  // Entry offsets are summed here, not taken from the records: 4 bytes, then 12 for each NWK
  // record or 16 for each OVK record, then the sizes in turn. Two NWK entries of 100 and 50 bytes
  // start at 4 + 24 = 28 and at 128. The sum is 64-bit because 32-bit sizes together can pass 4
  // GiB.
  int64_t at = 4;
  if (a->kind == QUENBY_ARCHIVE_NWK) {
    f = ReadSoundArchiveIndex<NwkIndexEntry, 12>(*a->source, a->name, a->nwk);
    for (const auto& e : a->nwk) sizes.push_back(e.size);
    at += static_cast<int64_t>(a->nwk.size()) * 12;
  } else {
    f = ReadSoundArchiveIndex<OvkIndexEntry, 16>(*a->source, a->name, a->ovk);
    for (const auto& e : a->ovk) sizes.push_back(e.size);
    at += static_cast<int64_t>(a->ovk.size()) * 16;
  }
  if (f) {
    delete a;
    return Fail(f);
  }
  a->at.reserve(sizes.size());
  for (uint32_t size : sizes) {
    a->at.push_back(at);
    at += size;
  }
  a->open = true;
  *out = a;
  return Ok();
}

// Returns 0 when the kind cannot be told, which both openers refuse. An explicit kind wins over
// the name, so the extension matters only for QUENBY_ARCHIVE_BY_NAME, and a null name then gives
// 0.
int KindFor(int kind, const char* name) {
  if (kind == QUENBY_ARCHIVE_NWK || kind == QUENBY_ARCHIVE_OVK) return kind;
  if (kind != QUENBY_ARCHIVE_BY_NAME || !name) return 0;
  switch (KindOf(name)) {
    case InputKind::kNwk: return QUENBY_ARCHIVE_NWK;
    case InputKind::kOvk: return QUENBY_ARCHIVE_OVK;
    default: return 0;
  }
}

// Entry `index`'s bytes, with the reasons the archive readers give (kEntryCutShort, a failed
// read), after the checks of the handle and the number.
int TakeEntry(quenby_archive* a, int64_t index, std::vector<uint8_t>* into, void* buffer,
              size_t capacity, int64_t& bytes) {
  // The caller must hold the archive's lock and have checked that it is open. With `into` set the
  // bytes go to that vector, and `buffer` and `capacity` are ignored. `bytes` is set only on
  // success.
  const int64_t count = static_cast<int64_t>(a->at.size());
  if (index < 0 || index >= count) return Misuse(QUENBY_E_ARGUMENT, "no entry of that number");
  const auto number = static_cast<int32_t>(index);
  const uint32_t size = a->kind == QUENBY_ARCHIVE_NWK ? a->nwk[static_cast<size_t>(index)].size
                                                      : a->ovk[static_cast<size_t>(index)].size;
  // Clamped to 0 because damaged sizes can put an entry's start beyond the end of the source. In a
  // 150-byte source an entry of 50 bytes at 128 has 22 left and is cut short. Testing this before
  // the resize keeps a false size from asking for memory the source could never fill.
  const int64_t left = std::max<int64_t>(a->source->Size() - a->at[static_cast<size_t>(index)], 0);
  if (static_cast<int64_t>(size) > left) {
    return Fail(
        SoundArchiveEntryCutShort(a->name, number, static_cast<int32_t>(count), size, left));
  }
  uint8_t* to = static_cast<uint8_t*>(buffer);
  if (into) {
    try {
      into->resize(size);
    } catch (const std::bad_alloc&) {
      return Fail(
          SoundArchiveEntryFailure(FailureKind::kTooLarge, a->name, number,
                                   static_cast<int32_t>(count),
                                   std::to_string(size) + " bytes cannot be held in memory"));
    }
    to = into->data();
  } else if (capacity < size) {
    // Refused before anything is read, so the caller's buffer is untouched and the call can be
    // repeated with more room.
    return Misuse(QUENBY_E_BUFFER_TOO_SMALL, "the buffer is smaller than the entry");
  }
  // An empty entry skips the read, since `to` may be null then.
  if (size > 0 && !a->source->ReadAt(a->at[static_cast<size_t>(index)], to, size)) {
    const int error = a->source->LastError();
    // The size test above passed, so reaching the end here means the source gave fewer bytes than
    // its size promised. It is reported as a cut entry, not as an unreadable input.
    if (error == kEndOfFile) {
      return Fail(SoundArchiveEntryFailure(FailureKind::kEntryCutShort, a->name, number,
                                           static_cast<int32_t>(count),
                                           std::to_string(size) +
                                               " bytes expected, fewer left in the file"));
    }
    return Fail(SoundArchiveEntryFailure(FailureKind::kInputUnreadable, a->name, number,
                                         static_cast<int32_t>(count), "cannot read", error));
  }
  bytes = size;
  return Ok();
}

}  // namespace
}  // namespace quenby::capi

extern "C" {

// Cleared before the other checks, `*archive` is null after every failure once the pointer itself
// is valid.
int quenby_archive_open(const char* path, int kind, quenby_archive** archive) {
  if (!archive) return Misuse(QUENBY_E_NULL, "no place for the archive handle");
  *archive = nullptr;
  if (!path) return Misuse(QUENBY_E_NULL, "no path");
  const int k = KindFor(kind, path);
  if (k == 0) {
    return Fail(quenby::MakeFailure(FailureKind::kUnsupported, path,
                                    "not an archive (.nwk or .ovk) by its name"));
  }
  auto* a = new (std::nothrow) quenby_archive;
  if (!a) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the archive");
  a->kind = k;
  a->name = path;
  if (!a->file.Open(path, quenby::FileMode::kReadShared)) {
    // The error is fetched before the delete, because the file object that holds it is part of the
    // handle.
    const int error = a->file.LastError();
    const bool notRegular = error == quenby::kNotRegularFileError || error == EISDIR;
    delete a;
    return Fail(quenby::MakeFailure(notRegular ? FailureKind::kNotRegularFile
                                               : FailureKind::kInputUnreadable,
                                    path, "cannot open", error));
  }
  // The source reads through the handle's own file, so the file must stay open as long as the
  // source is in use.
  a->source = std::make_unique<quenby::FileByteSource>(a->file);
  return ReadIndex(a, archive);
}

int quenby_archive_open_memory(const void* data, size_t size, int kind, const char* name,
                               quenby_archive** archive) {
  if (!archive) return Misuse(QUENBY_E_NULL, "no place for the archive handle");
  *archive = nullptr;
  // Null data with size 0 passes this test; ReadIndex then judges the empty source.
  if (!data && size > 0) return Misuse(QUENBY_E_NULL, "no data");
  const int k = KindFor(kind, name);
  if (k == 0) return Misuse(QUENBY_E_ARGUMENT, "the kind of archive is not known");
  auto* a = new (std::nothrow) quenby_archive;
  if (!a) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the archive");
  a->kind = k;
  a->name = name ? name : "";
  a->source = std::make_unique<quenby::MemoryByteSource>(static_cast<const uint8_t*>(data), size);
  return ReadIndex(a, archive);
}

int quenby_archive_kind(quenby_archive* archive) {
  if (!archive) return Misuse(QUENBY_E_NULL, "a null archive");
  std::lock_guard<std::mutex> hold(archive->lock);
  if (!archive->open) return Misuse(QUENBY_E_CLOSED, "the archive is closed");
  // Called only to clear the thread's message; the result is the positive kind, not QUENBY_OK.
  Ok();
  return archive->kind;
}

int64_t quenby_archive_count(quenby_archive* archive) {
  if (!archive) return Misuse(QUENBY_E_NULL, "a null archive");
  std::lock_guard<std::mutex> hold(archive->lock);
  if (!archive->open) return Misuse(QUENBY_E_CLOSED, "the archive is closed");
  Ok();
  // `at` has one offset for each index record, so its size is the count for both kinds.
  return static_cast<int64_t>(archive->at.size());
}

int quenby_archive_entry(quenby_archive* archive, int64_t index, quenby_entry* entry) {
  if (!archive || !entry) return Misuse(QUENBY_E_NULL, "a null archive or entry");
  std::lock_guard<std::mutex> hold(archive->lock);
  if (!archive->open) return Misuse(QUENBY_E_CLOSED, "the archive is closed");
  if (index < 0 || index >= static_cast<int64_t>(archive->at.size())) {
    return Misuse(QUENBY_E_ARGUMENT, "no entry of that number");
  }
  const auto i = static_cast<size_t>(index);
  if (archive->kind == QUENBY_ARCHIVE_NWK) {
    const auto& e = archive->nwk[i];
    *entry = quenby_entry{e.size, e.offset, {e.unused, 0}};
  } else {
    const auto& e = archive->ovk[i];
    *entry = quenby_entry{e.size, e.offset, {e.unused1, e.unused2}};
  }
  return Ok();
}

int64_t quenby_archive_read(quenby_archive* archive, int64_t index, void* buffer, size_t capacity) {
  // A null buffer with capacity 0 is allowed: an empty entry then gives 0, and a larger one that
  // fits in the source gives QUENBY_E_BUFFER_TOO_SMALL.
  if (!archive || (!buffer && capacity > 0))
    return Misuse(QUENBY_E_NULL, "a null archive or buffer");
  std::lock_guard<std::mutex> hold(archive->lock);
  if (!archive->open) return Misuse(QUENBY_E_CLOSED, "the archive is closed");
  int64_t bytes = 0;
  if (int code = TakeEntry(archive, index, nullptr, buffer, capacity, bytes)) return code;
  return bytes;
}

int quenby_archive_open_stream(quenby_archive* archive, int64_t index, quenby_stream** stream) {
  if (!stream) return Misuse(QUENBY_E_NULL, "no place for the stream handle");
  *stream = nullptr;
  if (!archive) return Misuse(QUENBY_E_NULL, "a null archive");
  std::lock_guard<std::mutex> hold(archive->lock);
  if (!archive->open) return Misuse(QUENBY_E_CLOSED, "the archive is closed");
  if (archive->kind != QUENBY_ARCHIVE_NWK) {
    return Fail(quenby::MakeFailure(FailureKind::kUnsupported, archive->name,
                                    "the entries of an OVK archive are Ogg Vorbis streams"));
  }
  auto* s = new (std::nothrow) quenby_stream;
  if (!s) return Misuse(QUENBY_E_NO_MEMORY, "no memory for the stream");
  int64_t bytes = 0;
  // The bytes are read straight into the new stream's `owned` vector, which is why the stream is
  // allocated first and must be deleted when the entry cannot be taken.
  if (int code = TakeEntry(archive, index, &s->owned, nullptr, 0, bytes)) {
    delete s;
    return code;
  }
  // Named as the command line names an entry that fails to convert.
  s->name = archive->name;
  s->prefix = "entry " + std::to_string(index) + ": ";
  // The source points into `owned`, so that vector must not be resized or freed while the source
  // is in use. Nothing here refers to the archive's data, so closing the archive leaves the stream
  // usable.
  s->source = std::make_unique<quenby::MemoryByteSource>(s->owned.data(), s->owned.size());
  return OpenReader(s, stream);
}

int quenby_archive_close(quenby_archive* archive) {
  if (!archive) return Misuse(QUENBY_E_NULL, "a null archive");
  std::lock_guard<std::mutex> hold(archive->lock);
  if (!archive->open) return Misuse(QUENBY_E_CLOSED, "the archive is closed");
  // The flag drops under the lock, so a call waiting for it finds the archive closed before it
  // touches the released source. A second close returns QUENBY_E_CLOSED.
  archive->open = false;
  archive->source.reset();
  archive->file.Close();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity
  // until the handle is freed.
  std::vector<quenby::NwkIndexEntry>().swap(archive->nwk);
  std::vector<quenby::OvkIndexEntry>().swap(archive->ovk);
  std::vector<int64_t>().swap(archive->at);
  return Ok();
}

// Takes no lock, so no other call on the handle may be running or follow.
void quenby_archive_free(quenby_archive* archive) { delete archive; }

}  // extern "C"
