// The duty factor: reading it from a duty record, scaling bytes, and its
// application to three-input grids with their grey axis, four-input grids
// (position scale) and set-up duty blocks.
#include "halftone/engine/duty_factor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vorn::testing {
namespace {

using namespace vorn::ht;

struct DutyRecord {
  int32_t words[kDutySlotWords];
  // Words 0 to 3 hold the name and word 4 the factor. The copy takes kDutyFactorNameBytes bytes
  // whatever the name, so a name must be at least that long.
  explicit DutyRecord(int32_t factor, const char* name = kDutyFactorModeName) {
    std::memcpy(words, name, kDutyFactorNameBytes);
    words[4] = factor;
    for (int i = 5; i < kDutySlotWords; ++i) words[i] = -1;
  }
};

TEST(RukDutyFactor, FactorOfARecord) {
  EXPECT_EQ(GetDutyFactor(DutyRecord(2048).words, kDutyFactorModeName), 2048);
  // A record of another name counts as no record: the factor is 1024, which leaves values
  // unchanged. 100 and 8193 lie outside the accepted range and give -1, while 128 is accepted.
  EXPECT_EQ(GetDutyFactor(DutyRecord(2048, "DUTY_FACTOR_MOOD").words, kDutyFactorModeName), 1024);
  EXPECT_EQ(GetDutyFactor(nullptr, kDutyFactorModeName), 1024);
  EXPECT_EQ(GetDutyFactor(DutyRecord(100).words, kDutyFactorModeName), -1);
  EXPECT_EQ(GetDutyFactor(DutyRecord(8193).words, kDutyFactorModeName), -1);
  EXPECT_EQ(GetDutyFactor(DutyRecord(128).words, kDutyFactorModeName), 128);
}

TEST(RukDutyFactor, ScaleBytesRoundsAndCaps) {
  std::vector<uint8_t> b = {200, 100, 0, 1, 255};
  // Values are scaled by factor / 1024: at 2048, 200 becomes 400 and is capped at 255.
  ASSERT_EQ(ScaleBytes(b.data(), b.size(), 2048), 0);
  EXPECT_EQ(b, (std::vector<uint8_t>{255, 200, 0, 2, 255}));
  std::vector<uint8_t> half = {101, 3, 255};
  // Halves round up: 101 gives 50.5 and becomes 51, 3 gives 1.5 and becomes 2.
  ASSERT_EQ(ScaleBytes(half.data(), half.size(), 512), 0);
  EXPECT_EQ(half, (std::vector<uint8_t>{51, 2, 128}));
  EXPECT_EQ(ScaleBytes(nullptr, 3, 2048), 1);
}

class RukDutyGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.nodes = nodes_.data();
    grid_.gridSize = 2;
    grid_.positions[1] = 255;
    grid_.inkCount = 2;
    grid_.inputCount = 3;
    grid_.clearInk = -1;
    // 777 is a marker that no test uses as a factor, so a write to positionScale shows.
    grid_.positionScale = 777;
    axis_.values = axisValues_.data();
    axis_.entryCount = 2;
    axis_.positions[1] = 255;
    axis_.inkCount = 2;
    tableSet_.kind = kInkSetKindTable;
    directSet_.kind = kInkSetKindDirect;
  }

  // Two nodes on each of three inputs, with two inks, make 2 x 2 x 2 x 2 = 16 bytes.
  std::vector<uint8_t> nodes_ = std::vector<uint8_t>(16, 100);
  // Two entries of two inks. These are 32-bit words, yet they are capped at 255 like the bytes:
  // 250 doubled ends there.
  std::vector<uint32_t> axisValues_ = {0, 100, 200, 250};
  LUT_GRID_RECORD grid_{};
  GREY_AXIS_TABLE axis_{};
  RUK_INK_SET tableSet_{};
  RUK_INK_SET directSet_{};
};

TEST_F(RukDutyGrid, ThreeInputsScaleNodesAndGreyAxis) {
  ASSERT_EQ(ApplyDutyFactor(&grid_, &axis_, DutyRecord(2048).words, &tableSet_), 0);
  EXPECT_EQ(nodes_, std::vector<uint8_t>(16, 200));
  EXPECT_EQ(axisValues_, (std::vector<uint32_t>{0, 200, 255, 255}));
  // A three-input grid without a grey axis.
  ASSERT_EQ(ApplyDutyFactor(&grid_, nullptr, DutyRecord(512).words, &tableSet_), 0);
  // The nodes still held 200 from the call before, and 512 halves them to 100.
  EXPECT_EQ(nodes_, std::vector<uint8_t>(16, 100));
}

TEST_F(RukDutyGrid, UnitOrRefusedFactorChangesNothing) {
  const struct {
    const char* what;
    DutyRecord record;
    int32_t result;
  } cases[] = {
      {"another name", DutyRecord(2048, "DUTY_FACTOR_MOOD"), 0},
      {"factor 1024", DutyRecord(1024), 0},
      {"factor 100", DutyRecord(100), 1},
  };
  for (const auto& c : cases) {
    grid_.positionScale = 777;
    EXPECT_EQ(ApplyDutyFactor(&grid_, &axis_, c.record.words, &tableSet_), c.result) << c.what;
    // The scale is set to 1024 in each case, even when the call returns 1, so a refused factor
    // leaves no earlier scale behind.
    EXPECT_EQ(grid_.positionScale, 1024) << c.what;
    EXPECT_EQ(nodes_, std::vector<uint8_t>(16, 100)) << c.what;
    EXPECT_EQ(axisValues_, (std::vector<uint32_t>{0, 100, 200, 250})) << c.what;
  }
}

TEST_F(RukDutyGrid, FourInputsTakeThePositionScale) {
  grid_.inputCount = 4;
  ASSERT_EQ(ApplyDutyFactor(&grid_, nullptr, DutyRecord(2048).words, &tableSet_), 0);
  // With four inputs the factor is stored in the grid instead of being applied to the nodes.
  EXPECT_EQ(grid_.positionScale, 2048);
  EXPECT_EQ(nodes_, std::vector<uint8_t>(16, 100)) << "bytes untouched";
  EXPECT_EQ(ApplyDutyFactor(&grid_, nullptr, DutyRecord(2048).words, &directSet_), 1);
  EXPECT_EQ(ApplyDutyFactor(nullptr, nullptr, DutyRecord(2048).words, &tableSet_), 1);
}

TEST(RukDutyFactor, DutyBlocks) {
  std::vector<uint8_t> bytes = {200, 100, 10};
  RUK_BYTE_BLOCK block{bytes.data(), bytes.size()};
  EXPECT_EQ(ApplyDutyFactorToBlock(&block, DutyRecord(1024).words), 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{200, 100, 10}));
  EXPECT_EQ(ApplyDutyFactorToBlock(&block, DutyRecord(2048).words), 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 200, 20}));
  EXPECT_EQ(ApplyDutyFactorToBlock(&block, DutyRecord(9000).words), 1);
  // A null pointer with a length of 3 is refused, not taken as an empty block.
  RUK_BYTE_BLOCK empty{nullptr, 3};
  EXPECT_EQ(ApplyDutyFactorToBlock(&empty, DutyRecord(2048).words), 1);
  EXPECT_EQ(ApplyDutyFactorToBlock(nullptr, DutyRecord(2048).words), 1);
}

}  // namespace
}  // namespace vorn::testing
