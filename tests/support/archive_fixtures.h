#pragma once
// NWK and OVK archives for tests: well-formed ones from a list of entries, and hand-made ones
// whose count, sizes and offsets say whatever a test wants.

#include <cstdint>
#include <vector>

namespace quenby::test {

using ArchiveBytes = std::vector<unsigned char>;

inline constexpr uint32_t kNwkRecord = 12;
inline constexpr uint32_t kOvkRecord = 16;

void AppendU32(ArchiveBytes& out, uint32_t value);

// One index record: size, offset, then zeros up to the record length.
struct ArchiveRecord {
  uint32_t size = 0;
  uint32_t offset = 0;
};

// count, the records as given (padded to `recordSize`), then `data`: nothing is checked.
ArchiveBytes BuildRawArchive(uint32_t recordSize, uint32_t count,
                             const std::vector<ArchiveRecord>& records, const ArchiveBytes& data);
// A well-formed archive: the entries back to back behind the index, every offset right.
ArchiveBytes BuildArchive(uint32_t recordSize, const std::vector<ArchiveBytes>& entries);

}  // namespace quenby::test
