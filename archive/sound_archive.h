#pragma once
// Readers of the NWK (NWA streams) and OVK (Ogg Vorbis streams) archives: a 32-bit count, an
// index of fixed-length records, then the entries back to back. The two kinds differ only in
// the record length, so one template serves both.

#include <cstdint>
#include <string>
#include <vector>

#include "nwa/byte_buffer.h"
#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

struct NwkIndexEntry {
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t unused = 0;
};

struct OvkIndexEntry {
  uint32_t size = 0;
  uint32_t offset = 0;
  uint32_t unused1 = 0;
  uint32_t unused2 = 0;
};

class ByteSource;

// The index of an archive whose records are RecordSize bytes, read from the source's start with
// the reader's checks (the count, the records the file holds, the first record's offset): the
// one reading of an index, for SoundArchive::Open and for readers of an image in memory.
// Failures name `path`.
template <typename Entry, int RecordSize>
Failure ReadSoundArchiveIndex(ByteSource& source, const std::string& path,
                              std::vector<Entry>& index);

// Why entry `number` (from 0) of `count` could not be had: "entry 3 of 40: ...".
Failure SoundArchiveEntryFailure(FailureKind kind, const std::string& path, int32_t number,
                                 int32_t count, const std::string& detail, int systemError = 0);
// An entry of `size` bytes with only `left` bytes behind its place in the file.
Failure SoundArchiveEntryCutShort(const std::string& path, int32_t number, int32_t count,
                                  uint32_t size, int64_t left);

template <typename Entry, int RecordSize>
class SoundArchive {
 public:
  static constexpr int kRecordSize = RecordSize;

  SoundArchive() = default;
  ~SoundArchive() { Close(); }
  SoundArchive(const SoundArchive&) = delete;
  SoundArchive& operator=(const SoundArchive&) = delete;

  // Opens the archive and checks its index: the first record's offset must be count * R + 4.
  bool Open(const char* path);
  // Reads the next entry whole into `entry`. False at the end of the index or when the entry
  // could not be read whole (the entry is used up either way).
  bool ReadNext(ByteBuffer& entry);
  int32_t EntryCount() const { return m_count; }
  // The index records as read by a successful Open, in entry order (for a description of the
  // archive; the reader itself uses only the sizes and the first offset).
  const std::vector<Entry>& Index() const { return m_index; }
  // The index's size of entry `number` (from 0); 0 outside the index.
  uint32_t EntrySize(int32_t number) const {
    return number >= 0 && static_cast<size_t>(number) < m_index.size()
               ? m_index[static_cast<size_t>(number)].size
               : 0;
  }
  // The size of the entry the next ReadNext hands out; -1 when none follows.
  int64_t NextEntrySize() const {
    return m_next < m_count && static_cast<size_t>(m_next) < m_index.size() && m_file.IsOpen()
               ? int64_t{m_index[static_cast<size_t>(m_next)].size}
               : -1;
  }
  void Close();

  // Why the last false of Open or ReadNext came: kInputUnreadable (the system's error with it),
  // kIndex (the count or the index), kEntryCutShort or kTooLarge (an entry, numbered from 0 as
  // the output files are). ok() while nothing failed, so also after the false that ends a
  // complete index: that is how a caller tells the end of the archive from a cut-short entry.
  const Failure& LastFailure() const { return m_failure; }

 private:
  int32_t m_count = 0;
  int32_t m_next = 0;
  std::vector<Entry> m_index;
  File m_file;
  int64_t m_remaining = 0;  // bytes of the file behind the current position
  std::string m_path;
  Failure m_failure;
};

using NwkArchive = SoundArchive<NwkIndexEntry, 12>;
using OvkArchive = SoundArchive<OvkIndexEntry, 16>;

extern template Failure ReadSoundArchiveIndex<NwkIndexEntry, 12>(ByteSource&, const std::string&,
                                                                 std::vector<NwkIndexEntry>&);
extern template Failure ReadSoundArchiveIndex<OvkIndexEntry, 16>(ByteSource&, const std::string&,
                                                                 std::vector<OvkIndexEntry>&);
extern template class SoundArchive<NwkIndexEntry, 12>;
extern template class SoundArchive<OvkIndexEntry, 16>;

}  // namespace quenby
