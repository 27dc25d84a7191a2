/*
 * Pins down the guarded wrappers around C runtime string and memory calls, together with the lock
 * helpers and the exception type. The tests share no state. They lean on null pointers, zero sizes
 * and input that does not fit, and buffers are filled with known bytes first, so that an untouched
 * destination can be told from one that was emptied.
 */
#include "common/resfile/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/resfile/vorn_exception.h"

using namespace vorn::resfile;

namespace {

TEST(SafeStrCopy, CopiesOnlyWhatFitsWithItsEndMark) {
  struct Case {
    size_t size;
    const char* src;
    const char* expected;
  } const cases[] = {
      {4, "abc", "abc"},  // exactly fits with the end mark
      {3, "abc", ""},     // the end mark does not fit
      {1, "", ""},
      {1, "a", ""},
      {8, nullptr, ""},
  };
  for (const auto& c : cases) {
    char dst[8];
    // The fill leaves no end mark in the array, so the empty string expected for a refused copy
    // can only come from SafeStrCopy writing one at dst[0].
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(SafeStrCopy(dst, c.size, c.src), dst);
    EXPECT_STREQ(dst, c.expected) << c.size << " " << (c.src ? c.src : "NULL");
  }
  char dst[4] = {'x', 'x', 'x', '\0'};
  SafeStrCopy(dst, 0, "a");  // size 0: untouched
  EXPECT_STREQ(dst, "xxx");
  EXPECT_EQ(SafeStrCopy(nullptr, 4, "a"), nullptr);
}

TEST(SafeSnprintf, RefusesWhatDoesNotFit) {
  char buf[16];
  EXPECT_EQ(SafeSnprintf(buf, sizeof buf, "%s", "0123456789abcdefghij"), -1);  // 20 characters
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(SafeSnprintf(buf, sizeof buf, "%s", "0123456789abcdef"), -1);  // 16: no room for the end mark
  EXPECT_STREQ(buf, "");
  // Two digits, a dash and twelve characters make 15; with the end mark they fill all 16 bytes,
  // the longest result this buffer can take.
  EXPECT_EQ(SafeSnprintf(buf, sizeof buf, "%d-%s", 42, "0123456789ab"), 15);
  EXPECT_STREQ(buf, "42-0123456789ab");
  // Text that is too long empties the buffer, but a size of 0 or a null format must leave it
  // alone; this word shows the difference.
  std::strcpy(buf, "keep");
  EXPECT_EQ(SafeSnprintf(buf, 0, "%d", 1), -1);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(SafeSnprintf(nullptr, 16, "%d", 1), -1);
  EXPECT_EQ(SafeSnprintf(buf, sizeof buf, nullptr), -1);
  EXPECT_STREQ(buf, "keep");
}

TEST(SafeStrLen, LooksOnlyWithinTheLimit) {
  std::string long_text(300, 'a');
  // Starts at a value no call should report, so the 0 read back proves that a failed search resets
  // the count.
  size_t n = 99;
  EXPECT_EQ(SafeStrLen(long_text.c_str(), &n, 260), -1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SafeStrLen(long_text.c_str(), &n, 301), 0);
  EXPECT_EQ(n, 300u);
  // An array without any end mark: only `limit` bytes are looked at.
  const char no_mark[3] = {'a', 'b', 'c'};
  EXPECT_EQ(SafeStrLen(no_mark, &n, sizeof no_mark), -1);
  EXPECT_EQ(SafeStrLen("abc", &n, 3), -1);  // the end mark is the 4th byte
  EXPECT_EQ(SafeStrLen("abc", &n, 4), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(SafeStrLen(nullptr, &n, 10), -1);
  EXPECT_EQ(n, 0u);
}

TEST(SafeCompare, UnsignedBytesAndNullOrdering) {
  // As a signed char 0x80 would be -128 and sort below 0x01; the expected 1 holds the comparison
  // to unsigned bytes.
  const char hi[] = {'\x80', '\0'}, lo[] = {'\x01', '\0'};
  EXPECT_EQ(SafeStrCmp(hi, lo), 1);
  EXPECT_EQ(SafeStrCmp(lo, hi), -1);
  EXPECT_EQ(SafeStrCmp("abc", "abc"), 0);
  EXPECT_EQ(SafeStrCmp("ab", "abc"), -1);
  EXPECT_EQ(SafeStrCmp(nullptr, "a"), -1);
  EXPECT_EQ(SafeStrCmp("a", nullptr), 1);
  EXPECT_EQ(SafeStrCmp(nullptr, nullptr), 0);
  EXPECT_EQ(SafeStrNCmp("abcX", "abcY", 3), 0);
  EXPECT_LT(SafeStrNCmp("abcX", "abcY", 4), 0);
  EXPECT_EQ(SafeMemCmp(hi, lo, 1), 1);
  EXPECT_EQ(SafeMemCmp(lo, hi, 1), -1);
  EXPECT_EQ(SafeMemCmp(nullptr, hi, 0), 0);
  EXPECT_EQ(SafeMemCmp(nullptr, hi, 1), -1);
  EXPECT_EQ(SafeAtoi("-17x"), -17);
  EXPECT_EQ(SafeAtoi(nullptr), 0);
}

TEST(SafeMemory, GuardsRefuseNullAndNonPositiveSizes) {
  EXPECT_EQ(SafeMalloc(0), nullptr);
  EXPECT_EQ(SafeMalloc(-5), nullptr);
  EXPECT_EQ(SafeCalloc(5, 0), nullptr);
  EXPECT_EQ(SafeCalloc(SIZE_MAX, 16), nullptr);  // count * size overflows
  void* z = SafeCalloc(0, 8);                      // count 0 goes to the runtime
  // The runtime may answer a count of 0 with null or with a pointer that has to be freed, so the
  // expected result follows whichever came back.
  EXPECT_EQ(SafeFree(z), z != nullptr ? 1 : 0);
  EXPECT_EQ(SafeFree(nullptr), 0);

  auto* block = static_cast<unsigned char*>(SafeCalloc(4, 2));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0);
  SafeMemFill(block, 0x1AB, 8);  // low byte of the value
  EXPECT_EQ(block[7], 0xAB);
  SafeMemFill(block, 0, 0);
  SafeMemFill(nullptr, 1, 8);
  EXPECT_EQ(SafeMemSet(block, 0), nullptr);
  EXPECT_EQ(block[0], 0xAB);
  EXPECT_EQ(SafeMemSet(block, 4), block);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(block[4], 0xAB);
  const unsigned char src[3] = {1, 2, 3};
  SafeMemCpy(block, src, 0);
  SafeMemCpy(block, nullptr, 3);
  SafeMemCpy(nullptr, src, 3);
  EXPECT_EQ(block[0], 0);
  SafeMemCpy(block, src, 3);
  EXPECT_EQ(block[2], 3);
  // The block starts 1, 2, 3, 0. A plain forward copy would smear the 1 into 1, 1, 1, 1, while the
  // right result is 1, 1, 2, 3.
  SafeMemCpy(block + 1, block, 3);  // overlapping copy keeps the source bytes
  EXPECT_EQ(block[1], 1);
  EXPECT_EQ(block[3], 3);
  EXPECT_EQ(SafeFree(block), 1);
}

TEST(Locks, NullSectionIsAcceptedAndOwnerMayReenter) {
  EXPECT_EQ(EnterLock(nullptr), 1);
  LeaveLock(nullptr);
  vorn::platform::CriticalSection cs;
  EXPECT_EQ(EnterLock(&cs), 1);
  // A thread that already holds the section must get in again instead of blocking on itself, and
  // each entry needs its own leave.
  EXPECT_EQ(EnterLock(&cs), 1);
  LeaveLock(&cs);
  LeaveLock(&cs);
  EXPECT_TRUE(cs.try_lock());
  cs.unlock();
}

TEST(VornException, CarriesMessageAndCode) {
  try {
    throw VornException(0x09100000u, "VORN_ERR_MEMORY");
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "VORN_ERR_MEMORY");
    // The base class shows only the text, so the cast is needed to reach the code. It works
    // because the catch is by reference; a copy would be sliced.
    const auto* v = dynamic_cast<const VornException*>(&e);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->code(), 0x09100000u);
    VornException copy = *v;
    EXPECT_EQ(copy.code(), 0x09100000u);
  }
}

}  // namespace
