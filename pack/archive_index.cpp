/*
 * Builds an archive's index in memory and reads an existing one back, with the vector of records
 * as the only state passed between the steps. For writing, LayOutArchive must succeed before
 * IndexBytes runs, since it fills in the offsets and proves that each size fits its 32-bit field.
 * The bytes behind size and offset travel in `unread`, filled from NewRecordFields or carried over
 * from what ReadArchiveIndex loaded.
 */
#include "pack/archive_index.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "nwa/bytes.h"
#include "platform/file.h"

namespace quenby {

std::array<uint8_t, 8> NewRecordFields(int32_t number, uint32_t samples) {
  std::array<uint8_t, 8> fields{};
  StoreU32(fields.data(), static_cast<uint32_t>(number));
  StoreU32(fields.data() + 4, samples);
  return fields;
}

Failure LayOutArchive(ArchiveKind kind, std::vector<IndexRecord>& records,
                      const std::string& archivePath) {
  // The limit is that of a signed 32-bit value because ReadArchiveIndex loads the count as one and
  // refuses a negative.
  if (records.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return MakeFailure(FailureKind::kTooLarge, archivePath, "too many entries for the count field");
  }
  // Kept in 64 bits so that the sum can pass the 32-bit limit and be caught below. Two kNwk
  // entries of 10 and 20 bytes start at 4 + 2 * 12 = 28 and 38.
  uint64_t position = 4 + uint64_t{records.size()} * RecordSizeOf(kind);
  for (size_t i = 0; i < records.size(); ++i) {
    IndexRecord& record = records[i];
    if (record.size > std::numeric_limits<uint32_t>::max()) {
      return MakeFailure(FailureKind::kTooLarge, archivePath,
                         "entry " + std::to_string(i) + " has " + std::to_string(record.size) +
                             " bytes; an entry's size field holds less than 4 GiB");
    }
    // Only an entry's start is bounded, so the last one may end beyond 4 GiB. On a failure here
    // the records before this one already have their new offsets.
    if (position > std::numeric_limits<uint32_t>::max()) {
      return MakeFailure(FailureKind::kTooLarge, archivePath,
                         "entry " + std::to_string(i) + " would begin at byte " +
                             std::to_string(position) + ", beyond what an offset field holds");
    }
    record.offset = static_cast<uint32_t>(position);
    position += record.size;
  }
  return {};
}

std::vector<uint8_t> IndexBytes(ArchiveKind kind, const std::vector<IndexRecord>& records) {
  const uint32_t recordSize = RecordSizeOf(kind);
  std::vector<uint8_t> bytes(4 + records.size() * recordSize);
  StoreU32(bytes.data(), static_cast<uint32_t>(records.size()));
  uint8_t* p = bytes.data() + 4;
  for (const IndexRecord& record : records) {
    StoreU32(p, static_cast<uint32_t>(record.size));
    StoreU32(p + 4, record.offset);
    // Copies 4 bytes for kNwk and 8 for kOvk, so the second value from NewRecordFields is dropped
    // in a kNwk record.
    std::memcpy(p + 8, record.unread.data(), recordSize - 8);
    p += recordSize;
  }
  return bytes;
}

// On a late failure `records` may already be resized or filled, so callers must go by the returned
// Failure.
Failure ReadArchiveIndex(const std::string& path, ArchiveKind kind,
                         std::vector<IndexRecord>& records) {
  records.clear();
  const uint32_t recordSize = RecordSizeOf(kind);
  File file;
  if (!file.Open(path.c_str(), FileMode::kReadShared)) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot open", file.LastError());
  }
  const int64_t fileSize = file.Size();
  uint8_t countBytes[4];
  if (fileSize < 4 || !file.ReadExact(countBytes, 4)) {
    return MakeFailure(FailureKind::kIndex, path, "the entry count is cut short");
  }
  const int32_t count = LoadI32(countBytes);
  if (count < 0) {
    return MakeFailure(FailureKind::kIndex, path,
                       "a negative entry count (" + std::to_string(count) + ")");
  }
  if (count == 0) return {};  // an archive of no entries, as our readers take it
  // Checked against the file before anything of that size is allocated.
  const int64_t indexBytes = int64_t{count} * recordSize;
  // fileSize is at least 4 here, so the subtraction cannot go negative. The second test matters
  // where size_t has 32 bits.
  if (indexBytes > fileSize - 4 || static_cast<uint64_t>(indexBytes) > SIZE_MAX) {
    return MakeFailure(FailureKind::kIndex, path,
                       "the index of " + std::to_string(count) + " records is cut short");
  }
  std::vector<uint8_t> raw;
  try {
    raw.resize(static_cast<size_t>(indexBytes));
    records.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return MakeFailure(FailureKind::kTooLarge, path, "the index is too large to hold");
  } catch (const std::length_error&) {
    return MakeFailure(FailureKind::kTooLarge, path, "the index is too large to hold");
  }
  if (!file.ReadExact(raw.data(), raw.size())) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot read the index",
                       file.LastError());
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const uint8_t* p = raw.data() + i * recordSize;
    records[i].size = LoadU32(p);
    records[i].offset = LoadU32(p + 4);
    std::memcpy(records[i].unread.data(), p + 8, recordSize - 8);
  }
  // The first offset tells the kinds apart: with 3 records it must be 40 for kNwk but 52 for kOvk.
  // Later offsets are handed over as read.
  if (records[0].offset != 4 + static_cast<uint64_t>(indexBytes)) {
    return MakeFailure(FailureKind::kIndex, path,
                       "the first offset is " + std::to_string(records[0].offset) + ", not " +
                           std::to_string(4 + indexBytes) + " (not an archive of this kind)");
  }
  return {};
}

}  // namespace quenby
