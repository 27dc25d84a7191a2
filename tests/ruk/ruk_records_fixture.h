// Test tooling: the three creation records of an RGB job on ink set 1 with
// 2-bit output, the blocks an option record may point to, and duty records.
#ifndef VORN_TESTS_RUK_RUK_RECORDS_FIXTURE_H
#define VORN_TESTS_RUK_RUK_RECORDS_FIXTURE_H

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/engine/duty_factor.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {

struct RukRecords {
  ht::RUK_IMAGE image{3, 1, 3, 0, 100};
  ht::RUK_HALFTONE halftone{1, 0, 0, 0, 1, 720, 720, 2, 0, 1, 1};
  ht::RUK_OPTION option{};
  uint32_t mode = ht::kRukModeHalftoneSetup;

  RukRecords() { ht::RUK_GetDefaultValue(&option); }
};

// A test with an instance made from r_ by Create; deleted at the end, the
// allocator then balanced.
class RukInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ht::RUK_DeleteInstance(in_);
    ExpectBalanced(host_);
  }
  void Create() {
    ASSERT_EQ(ht::RUK_CreateInstanceEx(&in_, &r_.image, &r_.halftone, &r_.option, host_.callbacks(),
                                       r_.mode),
              0u);
  }

  CountingHost host_;
  RukRecords r_;
  ht::RUK_INSTANCE* in_ = nullptr;
};

using DutySlot = std::array<int32_t, ht::kDutySlotWords>;

// A valid duty record of the factor (128..8192), of Words words (the second
// generation's records have 32).
template <size_t Words = ht::kDutySlotWords>
std::array<int32_t, Words> DutyRecord(int32_t factor) {
  std::array<int32_t, Words> slot;
  slot.fill(-1);
  std::memcpy(slot.data(), ht::kDutyFactorModeName, ht::kDutyFactorNameBytes);
  slot[4] = factor;
  return slot;
}

// Plain duty values, one per ink.
template <size_t Words = ht::kDutySlotWords>
std::array<int32_t, Words> DutyValues(int32_t value) {
  std::array<int32_t, Words> slot;
  slot.fill(value);
  return slot;
}

// A printer id block of the short form: ' ', its length, the text.
inline std::vector<uint8_t> PrinterIdBlock(const char* text) {
  const size_t n = std::strlen(text);
  std::vector<uint8_t> b(n + 2);
  b[0] = ' ';
  b[1] = static_cast<uint8_t>(n);
  std::memcpy(b.data() + 2, text, n);
  return b;
}

// A block that starts with its own total size (little-endian u32).
inline std::vector<uint8_t> SizedBlock(uint32_t size) {
  std::vector<uint8_t> b(size, 0x5A);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(size >> (8 * i));
  return b;
}

// A user_spec_color block of (b3 x 256 + b2) x b0 + 4 bytes.
inline std::vector<uint8_t> UserSpecColorBlock(uint8_t b0, uint16_t entries) {
  std::vector<uint8_t> b(static_cast<size_t>(entries) * b0 + 4, 0x33);
  b[0] = b0;
  b[1] = 2;
  b[2] = static_cast<uint8_t>(entries & 0xFF);
  b[3] = static_cast<uint8_t>(entries >> 8);
  return b;
}

}  // namespace vorn::testing

#endif
