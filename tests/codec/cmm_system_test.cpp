#include "common/codec/cmm_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vorn::codec {
namespace {

TEST(CmmSystem, AllocatesAlignedBlocksAndFreesThem) {
  // A zero-sized request still has its leading word, so it is a block.
  void* empty = CmmAlloc(0, 0);
  ASSERT_NE(empty, nullptr);
  CmmFree(empty);

  auto* p = static_cast<unsigned char*>(CmmAlloc(3, 40));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  std::memset(p, 0xA5, 120);  // the whole usable part belongs to the caller
  CmmFree(p);
  CmmFree(nullptr);

  EXPECT_EQ(CmmAllocRaw(0, 16), nullptr);
  auto* raw = static_cast<unsigned char*>(CmmAllocRaw(4, 4));
  ASSERT_NE(raw, nullptr);
  std::memset(raw, 0x5A, 16);
  EXPECT_EQ(CmmFreeRaw(raw), 0);
  EXPECT_EQ(CmmFreeRaw(nullptr), 0);

  int x = 0;
  EXPECT_EQ(CmmLock(&x), &x);
  EXPECT_EQ(CmmUnlock(&x), 0);
}

TEST(CmmSystem, UnlockReportsBlocksWithoutALockAndUnknownAddresses) {
  int never = 0;
  EXPECT_EQ(CmmUnlock(nullptr), kCmmUnknownBlock);
  EXPECT_EQ(CmmUnlock(&never), kCmmUnknownBlock);

  // A raw block comes locked once; each further lock needs its own unlock.
  void* raw = CmmAllocRaw(2, 8);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(CmmLock(raw), raw);
  EXPECT_EQ(CmmUnlock(raw), kCmmUnlocked);
  EXPECT_EQ(CmmUnlock(raw), kCmmUnlocked);
  EXPECT_EQ(CmmUnlock(raw), kCmmNotLocked);  // known, but no lock left
  EXPECT_EQ(CmmFreeRaw(raw), 0);
  EXPECT_EQ(CmmUnlock(raw), kCmmUnknownBlock);  // freed: forgotten

  // Memory of another allocator is known while it holds a lock.
  int other = 0;
  CmmLock(&other);
  CmmLock(&other);
  EXPECT_EQ(CmmUnlock(&other), kCmmUnlocked);
  EXPECT_EQ(CmmUnlock(&other), kCmmUnlocked);
  EXPECT_EQ(CmmUnlock(&other), kCmmUnknownBlock);

  // CmmFree takes the block's own lock: freeing one that was unlocked first
  // still releases it.
  void* block = CmmAlloc(1, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(CmmUnlock(block), kCmmUnlocked);
  EXPECT_EQ(CmmUnlock(block), kCmmNotLocked);
  CmmFree(block);
  EXPECT_EQ(CmmUnlock(block), kCmmUnknownBlock);
}

TEST(CmmSystem, RefusesSizesThatOverflowThirtyTwoBits) {
  // 0x10000 x 0x10001 wraps to 0x10000 in 32 bits: an under-sized block.
  EXPECT_EQ(CmmAlloc(0x10000, 0x10001), nullptr);
  EXPECT_EQ(CmmAllocRaw(0x10000, 0x10001), nullptr);
  EXPECT_EQ(CmmAllocRaw(UINT32_MAX, 2), nullptr);
}

TEST(CmmSystem, CopyAndFill) {
  unsigned char d[4] = {1, 2, 3, 4};
  EXPECT_EQ(CmmFill(d, 9, 0), d);
  EXPECT_EQ(d[0], 1);
  CmmFill(d, 9, 2);
  EXPECT_EQ(d[1], 9);
  EXPECT_EQ(d[2], 3);
  const unsigned char s[4] = {7, 7, 7, 7};
  EXPECT_EQ(CmmCopy(d, s, 3), d);
  EXPECT_EQ(d[2], 7);
  EXPECT_EQ(d[3], 4);
  CmmZero(d, 4);
  EXPECT_EQ(d[3], 0);
}

TEST(CmmSystem, Math) {
  EXPECT_EQ(CmmMax(1.0, 2.0), 2.0);
  EXPECT_EQ(CmmMin(1.0, 2.0), 1.0);
  EXPECT_EQ(CmmMax(2.0, 1.0), 2.0);
  EXPECT_EQ(CmmMin(2.0, 1.0), 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(CmmMax(1.0, nan)));  // unordered: b
  EXPECT_EQ(CmmMin(1.0, nan), 1.0);           // b <= a fails: a
  EXPECT_EQ(CmmFabs(-0.0), 0.0);
  EXPECT_FALSE(std::signbit(CmmFabs(-0.0)));
  EXPECT_EQ(CmmFabs(-2.5), 2.5);
  EXPECT_EQ(CmmAbs(-5), 5);
  EXPECT_EQ(CmmAbs(7), 7);
  EXPECT_EQ(CmmAbs(INT32_MIN), INT32_MIN);  // no overflow trap
  EXPECT_EQ(CmmPow(2.0, 10.0), 1024.0);
  EXPECT_EQ(CmmSqrt(81.0), 9.0);
  EXPECT_EQ(CmmFloor(-1.5), -2.0);
}

}  // namespace
}  // namespace vorn::codec
