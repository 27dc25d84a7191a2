// Test tooling: the creation records of an RGB job on ink set 1 with 2-bit
// output and conversion method 2 in one area, an instance made from them,
// and the duty and option blocks the set-up and the option may hold (the
// printer id and sized blocks are the first generation's).
#ifndef VORN_TESTS_RUK_DVN_DVN_FIXTURE_H
#define VORN_TESTS_RUK_DVN_DVN_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/engine/duty_factor.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ruk_records_fixture.h"

namespace vorn::testing {

struct DvnRecords {
  ht::dvn::RUK_DVN_IMAGE image{3, 1, 3, 0, 100, 0};
  ht::dvn::RUK_DVN_HALFTONE halftone{1, 0, 0, 0, 3, 720, 720, 2, 0, 1, 1};
  ht::dvn::RUK_DVN_OPTION option{};
  int32_t mode = ht::dvn::kDvnModeSlut;
  int32_t areaNum = 1;

  DvnRecords() { ht::dvn::RUK_DVN_GetDefaultValue(&option); }
};

// A test with an instance made from r_ by Create; deleted at the end, the
// allocator then balanced.
class DvnInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ht::dvn::RUK_DVN_DeleteInstance(in_);
    ExpectBalanced(host_);
  }
  void Create() {
    ASSERT_EQ(ht::dvn::RUK_DVN_CreateInstanceEx(&in_, &r_.image, &r_.halftone, &r_.option,
                                                host_.callbacks(), r_.mode, r_.areaNum),
              0u);
  }
  uint32_t Set(uint32_t id, int32_t area, const void* value) {
    return ht::dvn::RUK_DVN_SetValue(in_, id, area, value);
  }
  uint32_t SetWord(uint32_t id, int32_t area, int32_t word) { return Set(id, area, &word); }

  CountingHost host_;
  DvnRecords r_;
  ht::dvn::RUK_DVN_INSTANCE* in_ = nullptr;
};

// Counts build's allocations from the host, then fails each of them in
// turn: build must answer false every time.
template <class Build>
void EachAllocationFails(CountingHost& host, Build build) {
  const int64_t before = host.allocations();
  ASSERT_TRUE(build());
  const int64_t count = host.allocations() - before;
  ASSERT_GT(count, 0);
  for (int64_t n = 1; n <= count; ++n) {
    host.FailAllocation(n);
    EXPECT_FALSE(build()) << "allocation " << n;
  }
  host.FailAllocation(0);
}

using DvnDutyRecord = std::array<int32_t, ht::dvn::kDutyRecordWords>;

// A valid 32-word duty-factor record of the factor, and plain duty values.
inline DvnDutyRecord DvnDutyFactorRecord(int32_t factor) {
  return DutyRecord<ht::dvn::kDutyRecordWords>(factor);
}
inline DvnDutyRecord DvnDutyValues(int32_t value) {
  return DutyValues<ht::dvn::kDutyRecordWords>(value);
}

// A user_spec_color block {c, element size, u16 e, data}: c x e x (2 for
// element size 2, else 1) + 4 bytes, filled with a counting pattern.
inline std::vector<uint8_t> UserColorBlock(uint8_t c, uint8_t elementSize, uint16_t e) {
  const size_t data = size_t{c} * e * (elementSize == 2 ? 2 : 1);
  std::vector<uint8_t> b(data + 4);
  b[0] = c;
  b[1] = elementSize;
  b[2] = static_cast<uint8_t>(e & 0xFF);
  b[3] = static_cast<uint8_t>(e >> 8);
  for (size_t i = 0; i < data; ++i) b[4 + i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

}  // namespace vorn::testing

#endif
