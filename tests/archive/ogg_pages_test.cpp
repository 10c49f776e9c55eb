// The Ogg page check of `quenby test` on a real Vorbis stream (an entry of the bundled OVK
// sample, made by oggenc) and on each way the stream can be damaged.

#include "archive/ogg_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/sound_archive.h"
#include "nwa/byte_buffer.h"

namespace quenby {
namespace {

std::vector<uint8_t> FirstEntry() {
  OvkArchive archive;
  ByteBuffer entry;
  const std::string path = std::string(QUENBY_SOURCE_DIR) + "/samples/effects.ovk";
  if (!archive.Open(path.c_str()) || !archive.ReadNext(entry)) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::vector<uint8_t>(entry.Data(), entry.Data() + entry.Size());
}

TEST(OggPages, ARealStreamPassesPageByPage) {
  const std::vector<uint8_t> ogg = FirstEntry();
  ASSERT_GT(ogg.size(), 100u);
  int64_t pages = 0;
  EXPECT_TRUE(CheckOggPages(ogg.data(), ogg.size(), &pages).ok());
  EXPECT_GE(pages, 3);  // identification, comment and setup headers, then audio
  // The CRC of a page over itself with the field zeroed is the field: checked independently of
  // CheckOggPages on the first page (27 bytes of header, then the segment table and the body).
  std::vector<uint8_t> first(ogg.begin(), ogg.begin() + 27 + ogg[26]);
  size_t body = 0;
  for (size_t i = 0; i < ogg[26]; ++i) body += ogg[27 + i];
  first.insert(first.end(), ogg.begin() + static_cast<long>(first.size()),
               ogg.begin() + static_cast<long>(first.size() + body));
  const uint32_t stored = uint32_t{first[22]} | uint32_t{first[23]} << 8 |
                          uint32_t{first[24]} << 16 | uint32_t{first[25]} << 24;
  for (int i = 22; i < 26; ++i) first[static_cast<size_t>(i)] = 0;
  EXPECT_EQ(OggCrc(first.data(), first.size()), stored);
}

TEST(OggPages, EachDamageIsFound) {
  const std::vector<uint8_t> ogg = FirstEntry();
  ASSERT_GT(ogg.size(), 100u);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = ogg;
  flipped[ogg.size() / 2] ^= 0x40;
  std::vector<uint8_t> version = ogg;
  version[4] = 1;
  std::vector<uint8_t> pattern = ogg;
  pattern[0] = 'o';
  std::vector<uint8_t> cut(ogg.begin(), ogg.end() - 1);
  std::vector<uint8_t> trailing = ogg;
  trailing.push_back(0);
  const Case cases[] = {
      {"empty", {}},
      {"a flipped bit", flipped},
      {"unknown version", version},
      {"no capture pattern", pattern},
      {"last page cut short", cut},
      {"a byte behind the last page", trailing},
      {"only part of a page header", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckOggPages(c.bytes.data(), c.bytes.size()).kind, FailureKind::kBlock);
  }
}

}  // namespace
}  // namespace quenby
