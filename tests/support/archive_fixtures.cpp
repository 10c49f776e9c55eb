/*
 * Archives are assembled in memory as a little-endian count, an index of fixed-length records,
 * then the data. BuildArchive works out the offsets and hands over to BuildRawArchive, which
 * writes whatever it is given.
 */
#include "tests/support/archive_fixtures.h"

namespace quenby::test {

void AppendU32(ArchiveBytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

ArchiveBytes BuildRawArchive(uint32_t recordSize, uint32_t count,
                             const std::vector<ArchiveRecord>& records, const ArchiveBytes& data) {
  ArchiveBytes out;
  AppendU32(out, count);
  for (const ArchiveRecord& r : records) {
    AppendU32(out, r.size);
    AppendU32(out, r.offset);
    for (uint32_t i = 8; i < recordSize; ++i) out.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

ArchiveBytes BuildArchive(uint32_t recordSize, const std::vector<ArchiveBytes>& entries) {
  std::vector<ArchiveRecord> records;
  ArchiveBytes data;
  // Offsets count from the start of the archive, past the 4-byte count and the index: two entries
  // with 12-byte records put the first at 4 + 24 = 28.
  uint32_t offset = 4 + recordSize * static_cast<uint32_t>(entries.size());
  for (const ArchiveBytes& e : entries) {
    records.push_back({static_cast<uint32_t>(e.size()), offset});
    offset += static_cast<uint32_t>(e.size());
    data.insert(data.end(), e.begin(), e.end());
  }
  return BuildRawArchive(recordSize, static_cast<uint32_t>(entries.size()), records, data);
}

}  // namespace quenby::test
