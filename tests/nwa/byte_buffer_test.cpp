#include "nwa/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace quenby {
namespace {

// Bytes that come back into use by growing are zero, also where the storage still holds what
// an earlier, longer content left there.
TEST(ByteBuffer, GrowingZeroesEvenWithinTheStorage) {
  ByteBuffer b;
  ASSERT_TRUE(b.ResizeForOverwrite(64));
  std::memset(b.Data(), 0xAB, 64);
  ASSERT_TRUE(b.Resize(3));
  ASSERT_TRUE(b.Resize(64));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(b[i], 0xAB) << i;
  for (size_t i = 3; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
  ASSERT_TRUE(b.Resize(200));  // beyond the storage: the first bytes move with it
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[199], 0);
}

TEST(ByteBuffer, SizesThatCannotBeHeldAreRefused) {
  ByteBuffer b;
  ASSERT_TRUE(b.Resize(16));
  EXPECT_FALSE(b.Resize(std::numeric_limits<size_t>::max()));
  EXPECT_FALSE(b.ResizeForOverwrite(std::numeric_limits<size_t>::max()));
  // A refused size leaves a buffer that is empty or as it was, and usable.
  ASSERT_TRUE(b.ResizeForOverwrite(8));
  EXPECT_EQ(b.Size(), 8u);
}

}  // namespace
}  // namespace quenby
