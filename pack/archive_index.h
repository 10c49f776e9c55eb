#pragma once
// The index that pack writes at the front of an NWK or OVK archive: the entry count, then one
// record per entry (size, offset, and the fields no reader of ours looks at), the entries lying
// back to back behind it in index order, every offset the entry's real position.
//
// The fields the readers do not read are filled as a game's archive reader would look for them,
// unless --like keeps an original's: in an NWK record, bytes 8-11 hold the entry's number; in an
// OVK record, bytes 8-11 hold the number and bytes 12-15 the samples of one channel that the
// Ogg stream holds (the granule position of its last page).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace quenby {

enum class ArchiveKind { kNwk, kOvk };

inline constexpr uint32_t RecordSizeOf(ArchiveKind kind) {
  return kind == ArchiveKind::kNwk ? 12 : 16;
}

struct IndexRecord {
  uint64_t size = 0;                // checked to fit 32 bits when the index is laid out
  uint32_t offset = 0;              // set by LayOutArchive
  std::array<uint8_t, 8> unread{};  // bytes 8.. of the record (4 of them in an NWK record)
};

// The unread fields pack writes for entry `number` of a new archive.
std::array<uint8_t, 8> NewRecordFields(int32_t number, uint32_t samples);

// Puts each entry right behind the one before it, the first right behind the index. kTooLarge
// (naming `archivePath`) for an entry of 4 GiB or more, or an archive whose entries would lie
// beyond what a 32-bit offset reaches. An archive of no entries is its count alone.
Failure LayOutArchive(ArchiveKind kind, std::vector<IndexRecord>& records,
                      const std::string& archivePath);
// The count and the records, as they go to the front of the file.
std::vector<uint8_t> IndexBytes(ArchiveKind kind, const std::vector<IndexRecord>& records);

// An existing archive's index as it lies in the file, for --like. kIndex when the count or the
// first offset is not what our readers accept (a count of 0 they take: no records),
// kInputUnreadable when it cannot be read.
Failure ReadArchiveIndex(const std::string& path, ArchiveKind kind,
                         std::vector<IndexRecord>& records);

}  // namespace quenby
