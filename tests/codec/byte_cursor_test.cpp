/*
 * Exercises a bounds-checked reader over a nine-byte array, then the overflow-checked integer
 * helpers. Reads and skips move a position that the cursor keeps, and a refused call leaves it
 * alone, so many expectations depend on the calls made before them. Sub-cursors are cut at an
 * explicit offset or at the current position, and their own length bounds them rather than the
 * parent's.
 */
#include "common/codec/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vorn::codec;

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteCursor, ReadsInBothByteOrders) {
  ByteCursor le(kBytes, sizeof kBytes);
  uint8_t b;
  uint16_t h;
  uint32_t w;
  // Reads of 1, 2 and 4 bytes follow one another, so h starts at 0x02 and w at 0x04, with 2 of 9
  // bytes left.
  ASSERT_TRUE(le.ReadU8(&b) && le.ReadU16(&h) && le.ReadU32(&w));
  EXPECT_EQ(b, 0x01);
  EXPECT_EQ(h, 0x0302);
  EXPECT_EQ(w, 0x07060504u);
  EXPECT_EQ(le.remaining(), 2u);

  ByteCursor be(kBytes, sizeof kBytes, ByteOrder::kBig);
  uint64_t q;
  ASSERT_TRUE(be.ReadU64(&q));
  EXPECT_EQ(q, 0x0102030405060708ull);
  int16_t s;
  const uint8_t minus_two[] = {0xFF, 0xFE};
  ByteCursor neg(minus_two, 2, ByteOrder::kBig);
  ASSERT_TRUE(neg.ReadI16(&s));
  EXPECT_EQ(s, -2);
}

TEST(ByteCursor, RefusesEverythingPastTheEnd) {
  ByteCursor c(kBytes, sizeof kBytes);
  uint32_t w;
  uint64_t q;
  ASSERT_TRUE(c.Skip(6));
  EXPECT_FALSE(c.ReadU32(&w));  // 3 left
  EXPECT_EQ(c.position(), 6u);  // a refused read does not move
  EXPECT_FALSE(c.ok());
  EXPECT_FALSE(c.Skip(4));
  EXPECT_FALSE(c.Skip(std::numeric_limits<size_t>::max()));
  uint8_t buf[8];
  EXPECT_FALSE(c.ReadBytes(buf, 4));
  const uint8_t* view;
  EXPECT_FALSE(c.View(4, &view));
  ByteCursor sub;
  EXPECT_FALSE(c.Take(4, &sub));
  // The refusals above left the position at 6, so exactly these 3 bytes remain.
  EXPECT_TRUE(c.ReadBytes(buf, 3));
  EXPECT_TRUE(c.at_end());
  EXPECT_FALSE(c.Seek(10));
  EXPECT_TRUE(c.Seek(9));
  // The offset is absolute: 8 bytes from 2 would end at 10, past the size of 9, while from 1 they
  // end at 9.
  EXPECT_FALSE(c.ReadAt<uint64_t>(2, &q));
  EXPECT_TRUE(c.ReadAt<uint64_t>(1, &q));

  ByteCursor empty(nullptr, 100);  // no data means no bytes
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.ReadU8(buf));
}

TEST(ByteCursor, SubBlocksStayInsideTheirParent) {
  ByteCursor c(kBytes, sizeof kBytes, ByteOrder::kBig);
  ByteCursor sub;
  ASSERT_TRUE(c.Sub(2, 4, &sub));
  uint32_t w;
  ASSERT_TRUE(sub.ReadU32(&w));
  EXPECT_EQ(w, 0x03040506u);
  EXPECT_FALSE(sub.ReadU8(nullptr));
  ByteCursor inner;
  EXPECT_FALSE(sub.Sub(3, 2, &inner));  // past the sub-block, though inside the parent
  EXPECT_FALSE(c.Sub(9, 1, &inner));
  EXPECT_TRUE(c.Sub(9, 0, &inner));
  EXPECT_FALSE(c.Sub(1, std::numeric_limits<size_t>::max(), &inner));  // offset + length wraps
  EXPECT_FALSE(c.Sub(std::numeric_limits<size_t>::max(), 2, &inner));
  // Sub does not move c, so this starts at 0.
  ASSERT_TRUE(c.Take(3, &sub));
  EXPECT_EQ(sub.size(), 3u);
  EXPECT_EQ(c.position(), 3u);
}

TEST(CheckedArithmetic, OverflowIsRefused) {
  uint32_t u32;
  EXPECT_TRUE(CheckedAdd<uint32_t>(0xFFFFFFF0u, 0xF, &u32));
  EXPECT_FALSE(CheckedAdd<uint32_t>(0xFFFFFFF8u, 8, &u32));
  EXPECT_FALSE(CheckedMul<uint32_t>(0x10000u, 0x10000u, &u32));
  int32_t i32;
  // 46341 squared is 2147488281, above the maximum of 2147483647; 46340 squared is 2147395600.
  EXPECT_FALSE(CheckedMul<int32_t>(46341, 46341, &i32));
  EXPECT_TRUE(CheckedMul<int32_t>(46340, 46340, &i32));
  uint64_t u64;
  EXPECT_FALSE(CheckedMul<uint64_t>(1ull << 32, 1ull << 32, &u64));
  EXPECT_TRUE(RangeInside(0, 9, 9));
  EXPECT_TRUE(RangeInside(9, 0, 9));
  EXPECT_FALSE(RangeInside(10, 0, 9));
  EXPECT_FALSE(RangeInside(1, UINT64_MAX, 9));
}

}  // namespace
