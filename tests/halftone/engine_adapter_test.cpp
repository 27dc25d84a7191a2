// The operations every engine adapter shares: the ink table and the copy of
// ink amounts that input already holds.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/front/ruk_adapter.h"

namespace vorn::ht {
namespace {

TEST(EngineAdapter, InkTableKeepsItsEntriesOnBadInput) {
  CRukAdapter adapter;
  const int32_t table[21] = {3, 2, 1, 0};
  adapter.SetInkTable(table, 4);
  std::vector<int32_t> twenty_one(21, 9);
  adapter.SetInkTable(twenty_one.data(), 21);
  adapter.SetInkTable(nullptr, 2);
  EXPECT_EQ(std::vector<int32_t>(adapter.ink_table(), adapter.ink_table() + 5),
            (std::vector<int32_t>{3, 2, 1, 0, 0}));
}

struct Planes {
  // Two lines of two source planes, bytes 10 x plane + line, then 100 + i.
  Planes() {
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 2; ++p) {
        auto& b = src[l * 2 + p];
        b.resize(8);
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(10 * p + l + 16 * i);
        src_lines[l * 2 + p] = b.data();
      }
    }
    for (int i = 0; i < 4; ++i) {
      dst[i].assign(6, 0xEE);
      dst_lines[i] = dst[i].data();
    }
  }
  std::vector<uint8_t> src[4];
  const uint8_t* src_lines[4] = {};
  std::vector<uint8_t> dst[4];
  uint8_t* dst_lines[4] = {};
};

TEST(EngineAdapter, CopyInkAmountTakesEveryStepthSampleOfTheNamedPlane) {
  CRukAdapter adapter;
  const int32_t swapped[2] = {1, 0};
  adapter.SetInkTable(swapped, 2);
  Planes p;
  p.dst_lines[3] = nullptr;  // skipped
  p.src_lines[2] = nullptr;  // line 1 of plane 0: the destination stays clear
  void* block = &p;
  int32_t size = -1;
  int base = 0;
  EXPECT_EQ(adapter.CopyInkAmount(p.dst_lines, &block, &size, p.src_lines, 5, 3, &base, 2, 0, 2, 2), 0);
  EXPECT_EQ(block, &base);
  EXPECT_EQ(size, 3 * 2 * 2);
  // Printer ink 0 gets source plane 1: samples 0, 2, 4 of it.
  EXPECT_EQ(p.dst[0], (std::vector<uint8_t>{10, 10 + 32, 10 + 64, 0, 0, 0xEE}));
  EXPECT_EQ(p.dst[1], (std::vector<uint8_t>{0, 32, 64, 0, 0, 0xEE}));
  EXPECT_EQ(p.dst[2], (std::vector<uint8_t>{11, 11 + 32, 11 + 64, 0, 0, 0xEE}));
  EXPECT_EQ(p.dst[3], std::vector<uint8_t>(6, 0xEE));

  // Step 1 copies the samples as they are.
  Planes q;
  adapter.CopyInkAmount(q.dst_lines, &block, &size, q.src_lines, 0, 4, nullptr, 1, 0, 2, 1);
  EXPECT_EQ(q.dst[1], (std::vector<uint8_t>{0, 16, 32, 48, 0xEE, 0xEE}));
}

TEST(EngineAdapter, CopyInkAmountOfNoLinesTouchesNothing) {
  CRukAdapter adapter;
  Planes p;
  void* block = &p;
  int32_t size = -1;
  int base = 0;
  EXPECT_EQ(adapter.CopyInkAmount(p.dst_lines, &block, &size, p.src_lines, 6, 6, &base, 0, 0, 2, 1), 0);
  EXPECT_EQ(block, &base);
  EXPECT_EQ(size, 0);
  for (const auto& d : p.dst) EXPECT_EQ(d, std::vector<uint8_t>(6, 0xEE));
}

}  // namespace
}  // namespace vorn::ht
