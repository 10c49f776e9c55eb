// The Ogg check on pages made here: the CRC as the format defines it, the first page's faults,
// and the granule position the OVK index takes its sample count from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/ogg_stream.h"
#include "tests/pack/pack_fixtures.h"

namespace quenby::test {
namespace {

Bytes Stream() {
  Bytes s = OggPage(0x02, 0, 0x1234, 0, Bytes(30, 'v'));  // beginning of stream
  const Bytes second = OggPage(0x00, ~uint64_t{0}, 0x1234, 1, Bytes(600, 'a'));  // no packet ends
  const Bytes last = OggPage(0x04, 123456789012ull, 0x1234, 2, Bytes(10, 'b'));
  const Bytes unfinished = OggPage(0x00, ~uint64_t{0}, 0x1234, 3, Bytes(5, 'c'));
  s.insert(s.end(), second.begin(), second.end());
  s.insert(s.end(), last.begin(), last.end());
  s.insert(s.end(), unfinished.begin(), unfinished.end());
  return s;
}

TEST(OggStream, TheTableCrcIsTheFormatsCrc) {
  // "123456789" is the usual check input; this CRC (MSB first, init 0, no final xor) gives
  // 0x89A1897F for it.
  const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(OggCrc(check.data(), check.size()), 0x89A1897Fu);
  const Bytes page = OggPage(0x02, 0, 7, 0, Bytes(300, 'q'));
  Bytes zeroed = page;
  for (size_t i = 22; i < 26; ++i) zeroed[i] = 0;
  EXPECT_EQ(OggCrc(zeroed.data(), zeroed.size()), U32At(page, 22));
}

TEST(OggStream, AcceptsAnIntactFirstPageAndFindsTheLastGranule) {
  const Bytes s = Stream();
  OggFacts facts;
  const Failure why = CheckOggStream(s.data(), s.size(), facts);
  EXPECT_FALSE(why) << why.Describe();
  EXPECT_EQ(facts.lastGranule, 123456789012ull);

  // Behind the first page nothing is judged: damage there only stops the walk.
  Bytes damaged = s;
  damaged[OggPage(0x02, 0, 0x1234, 0, Bytes(30, 'v')).size()] = 'X';
  EXPECT_FALSE(CheckOggStream(damaged.data(), damaged.size(), facts));
  EXPECT_EQ(facts.lastGranule, 0u);
}

TEST(OggStream, RefusesAFirstPageThatIsNotIntact) {
  const Bytes s = Stream();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no capture pattern", [&] {
                     Bytes b = s;
                     b[0] = 'o';
                     return b;
                   }()});
  cases.push_back({"version 1", [&] {
                     Bytes b = OggPage(2, 0, 1, 0, Bytes(8, 'v'));
                     b[4] = 1;
                     const uint32_t crc = BitwiseOggCrc(b);
                     for (int i = 0; i < 4; ++i)
                       b[22 + static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
                     return b;
                   }()});
  cases.push_back({"a body byte changed", [&] {
                     Bytes b = s;
                     b[40] ^= 0x01;
                     return b;
                   }()});
  cases.push_back({"the CRC changed", [&] {
                     Bytes b = s;
                     b[23] ^= 0x80;
                     return b;
                   }()});
  cases.push_back({"the first page cut short", Bytes(s.begin(), s.begin() + 40)});
  cases.push_back({"a header alone", Bytes(s.begin(), s.begin() + 20)});
  cases.push_back({"a WAV file", WavOf({2, 16, 44100}, Bytes(8, 0))});
  cases.push_back({"nothing", Bytes{}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OggFacts facts;
    EXPECT_EQ(CheckOggStream(c.bytes.data(), c.bytes.size(), facts).kind, FailureKind::kHeader);
  }
}

}  // namespace
}  // namespace quenby::test
