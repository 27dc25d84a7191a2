// The service table's own functions: heap rules, zero-byte counters, bounded
// formatting.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

#include "weave/tx_services.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;

uint32_t Format(char* buffer, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint32_t rc = TxFormatText(buffer, size, format, args);
  va_end(args);
  return rc;
}

TEST(TxServices, HeapRules) {
  EXPECT_EQ(TxAlloc(0), nullptr);
  EXPECT_EQ(TxAlloc(-5), nullptr);
  EXPECT_EQ(TxFree(nullptr), 0u);
  void* p = TxAlloc(3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TxFree(p), 1u);
  // Copies, moves and fills do nothing without both pointers or a count.
  uint8_t a[4] = {1, 2, 3, 4};
  uint8_t b[4] = {};
  EXPECT_EQ(TxCopy(b, nullptr, 4), b);
  EXPECT_EQ(TxCopy(b, a, 0), b);
  EXPECT_EQ(TxCopy(nullptr, a, 4), nullptr);
  EXPECT_EQ(std::memcmp(b, "\0\0\0\0", 4), 0);
  TxMove(a + 1, a, 3);
  EXPECT_EQ(std::memcmp(a, "\1\1\2\3", 4), 0);
  TxSet(nullptr, 1, 4);
  TxSet(b, -1, 2);
  EXPECT_EQ(std::memcmp(b, "\xFF\xFF\0\0", 4), 0);
  EXPECT_EQ(TxWriteOutput(nullptr, a, 4, 0), 0u);
}

TEST(TxServices, ZeroByteCounters) {
  alignas(8) uint8_t zeros[16] = {};
  EXPECT_EQ(TxCountLeadingZeroBytes(zeros, 10), 10u);
  EXPECT_EQ(TxCountTrailingZeroBytes(zeros, 10), 10u);
  // At every alignment, with the data byte at every place, in rows shorter
  // than sixteen bytes and over several sixteen-byte steps.
  alignas(16) uint8_t buf[88];
  for (uint32_t start = 0; start < 16; start += 3) {
    for (uint32_t n = 1; n <= 70; ++n) {
      for (uint32_t at = 0; at < n; ++at) {
        std::memset(buf, 0, sizeof buf);
        buf[start + at] = 7;
        EXPECT_EQ(TxCountLeadingZeroBytes(buf + start, n), at);
        EXPECT_EQ(TxCountTrailingZeroBytes(buf + start, n), n - 1 - at);
        // A second data byte past the first, or before the last, changes nothing.
        buf[start + n - 1] |= 5;
        EXPECT_EQ(TxCountLeadingZeroBytes(buf + start, n), at);
        buf[start + n - 1] = at == n - 1 ? 7 : 0;
        buf[start] |= 5;
        EXPECT_EQ(TxCountTrailingZeroBytes(buf + start, n), n - 1 - at);
      }
    }
  }
  const uint8_t five[] = {0, 0, 0, 0, 0, 7, 0};
  EXPECT_EQ(TxCountLeadingZeroBytes(five, 7), 5u);
  const uint8_t two[] = {1, 0, 0};
  EXPECT_EQ(TxCountTrailingZeroBytes(two, 3), 2u);
  // Bytes around the counted range are not looked at (the sanitizers see a
  // read of the heap block's neighbours).
  auto* tight = static_cast<uint8_t*>(TxAlloc(3));
  tight[0] = tight[1] = tight[2] = 0;
  EXPECT_EQ(TxCountLeadingZeroBytes(tight + 1, 2), 2u);
  EXPECT_EQ(TxCountTrailingZeroBytes(tight + 1, 2), 2u);
  TxFree(tight);
}

TEST(TxServices, FormatText) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Format(buffer, 4, "%s", "0123456789"), kTxFormatTruncated);
  EXPECT_STREQ(buffer, "012");
  EXPECT_EQ(Format(buffer, 0, "abc"), kTxFormatInvalid);
  EXPECT_EQ(Format(buffer, 0x80000000u, "abc"), kTxFormatInvalid);
  EXPECT_EQ(Format(buffer, sizeof buffer, "%d-%s", 42, "ok"), 0u);
  EXPECT_STREQ(buffer, "42-ok");
}

}  // namespace
}  // namespace vorn::testing
