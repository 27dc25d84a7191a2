// The job's dither objects and the record writers: counting and writing
// passes, the threshold-to-input-level search, the direct-ink table and
// its refusals, the pattern set's kind, and the screen set of the minimal
// resources with its shared screen freed once.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/ruk/job/job_tables.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/resource_job.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

TEST(RecordWriters, CountWithoutAPointerAndWriteWithOne) {
  uint8_t* none = nullptr;
  EXPECT_EQ(PutU32LE(&none, 0x01020304), 4u);
  EXPECT_EQ(PutU16LE(&none, 0x0506), 2u);
  EXPECT_EQ(PutU8(&none, 7), 1u);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(PutU32LE(nullptr, 1), 4u);

  std::vector<uint8_t> bytes(16, 0xEE);
  uint8_t* cursor = bytes.data();
  PutU32LE(&cursor, 0x01020304);
  PutU16LE(&cursor, 0x70506);  // the low 16 bits
  PutU8(&cursor, 0x108);       // the low 8 bits
  EXPECT_EQ(cursor, bytes.data() + 7);
  EXPECT_EQ(PutU32PairAt(bytes.data() + 8, 0x0A0B0C0D, 0x11223344), 8u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 1, 6, 5, 8, 0xEE, 0x0D, 0x0C, 0x0B, 0x0A, 0x44,
                                         0x33, 0x22, 0x11}));
  EXPECT_EQ(PutU32PairAt(nullptr, 1, 2), 8u);

  const std::pair<size_t, size_t> pads[] = {{0, 0}, {5, 3}, {8, 0}, {7, 1}, {6, 2}, {9, 3}};
  for (const auto& [n, pad] : pads) EXPECT_EQ(PadTo4(n), pad) << n;
}

// ---- Level objects and threshold levels ---------------------------------------

// Ink set 2 with level tables whose large-dot column is 16 v: row v totals
// 16 v before and after re-sampling through the untouched curve.
class LevelObjects : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    SetErrorCode(0);
    inks_ = BuildInkSet(2, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    fixtures::SmbTable t = fixtures::MinimalSmbTable();
    for (uint16_t r = 0; r < 256; ++r) {
      t.records[0].data[r] = 0;
      t.records[0].data[256 + r] = 0;
      t.records[0].data[512 + r] = static_cast<uint16_t>(16 * r);
    }
    smb_ = fixtures::SmbTableBytes(t);
    const RUK_SMB_TABLE* smb = ParseSmbTable({smb_.data(), smb_.size()}, pool_);
    ASSERT_NE(smb, nullptr);
    object_.mainSet = LoadLevelTableSet(smb, 0, inks_, pool_);
    ASSERT_NE(object_.mainSet, nullptr);
    object_.curves = CreateCurveObject(object_.mainSet, nullptr, 0, nullptr, inks_, pool_);
    ASSERT_NE(object_.curves, nullptr);
  }
  RUK_INK_SET* inks_ = nullptr;
  fixtures::Bytes smb_;
  INK_LEVEL_OBJECT object_{};
};

TEST_F(LevelObjects, ThresholdToInputLevelFindsTheNearestRow) {
  // Unchanged curve: each row's total is its own.
  for (int32_t t : {0, 1, 100, 255}) {
    EXPECT_EQ(ThresholdToInputLevel(&object_, t, 2, inks_, pool_), t) << t;
  }
  // A target curve half a row above curve 0: re-sampled row r reads
  // position r + 1/2 and totals 16 r + 8, so the total 16 t of row t lies
  // halfway between rows t - 1 and t: the upper row wins.
  const int32_t p = InkSetFindCode(inks_, 2);
  const uint32_t* c0 = InkCurve(object_.curves, p, 0);
  uint32_t* c1 = InkCurve(object_.curves, p, 1);
  const uint32_t half = (c0[1] - c0[0]) / 2;
  for (int32_t r = 0; r < 256; ++r) c1[r] = c0[r] + half;
  for (int32_t t : {1, 50, 200}) {
    EXPECT_EQ(ThresholdToInputLevel(&object_, t, 2, inks_, pool_), t) << t;
  }
  // Three quarters of a row above: row r totals 16 r + 12, so 16 t lies
  // nearer row t - 1 (16 t - 4).
  const uint32_t step = c0[1] - c0[0];
  ASSERT_EQ(step % 4, 0u);
  for (int32_t r = 0; r < 256; ++r) c1[r] = c0[r] + 3 * step / 4;
  for (int32_t t : {1, 50, 200}) {
    EXPECT_EQ(ThresholdToInputLevel(&object_, t, 2, inks_, pool_), t - 1) << t;
  }
  // No rows, a threshold outside, an ink outside the set.
  DOT_LEVEL_SET noRows = *object_.mainSet;
  noRows.tables[p].rows = 0;
  const INK_LEVEL_OBJECT empty{&noRows, object_.curves, nullptr};
  EXPECT_EQ(ThresholdToInputLevel(&empty, 0, 2, inks_, pool_), -1);
  EXPECT_EQ(ThresholdToInputLevel(&object_, 256, 2, inks_, pool_), -1);
  EXPECT_EQ(ThresholdToInputLevel(&object_, -1, 2, inks_, pool_), -1);
  EXPECT_EQ(ThresholdToInputLevel(&object_, 5, 9, inks_, pool_), -1);
  EXPECT_EQ(ThresholdToInputLevel(nullptr, 5, 2, inks_, pool_), -1);
}

TEST_F(LevelObjects, CompatibilityOfSlotOneObjects) {
  EXPECT_EQ(CheckLevelObjectPair(&object_, &object_), 0);
  DOT_LEVEL_SET other = *object_.mainSet;
  other.tables[1].rows = 512;
  const INK_LEVEL_OBJECT o{&other, object_.curves, nullptr};
  EXPECT_EQ(CheckLevelObjectPair(&o, &object_), 1);
  EXPECT_EQ(CheckLevelObjectPair(nullptr, &object_), 1);
}

TEST_F(LevelObjects, PatternSetsOfAnotherKindAreRefused) {
  EXPECT_EQ(CreatePatternSet(2, nullptr, &object_, nullptr, nullptr, 1, 0, inks_, pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), kPatternSetErrKind);
  EXPECT_EQ(GetPatternSetEntry(nullptr, 0), nullptr);
}

// ---- Direct-ink table -----------------------------------------------------------

class DirectInk : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    SetErrorCode(0);
    // Ink set 7: codes 1, 2, 3, 0, 8, 9, 10; code 10 is ink 6.
    inks_ = BuildInkSet(7, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    ASSERT_EQ(InkSetGetCount(inks_), 7);
    ASSERT_EQ(InkSetFindCode(inks_, 10), 6);
  }
  // k inks, e entries: entry n holds 10 n + 1 .. 10 n + k.
  static std::vector<uint8_t> Block(int k, int e, int rows) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(k), 0, static_cast<uint8_t>(e & 0xFF),
                              static_cast<uint8_t>(e >> 8)};
    for (int n = 0; n < rows; ++n) {
      for (int i = 0; i < k; ++i) b.push_back(static_cast<uint8_t>(10 * n + i + 1));
    }
    return b;
  }
  // Seven values packed two words an entry: shifts 0, 16, 8, 24.
  static std::vector<uint32_t> Packed(const std::vector<uint32_t>& v) {
    return {v[0] | v[1] << 16 | v[2] << 8 | v[3] << 24, v[4] | v[5] << 16 | v[6] << 8};
  }
  RUK_INK_SET* inks_ = nullptr;
};

TEST_F(DirectInk, VariantsClearTheInksTheyName) {
  const std::vector<uint8_t> block = Block(7, 2, 2);
  struct Case {
    int32_t variant;
    std::vector<uint32_t> entry1;
  };
  const Case cases[] = {
      {0, {11, 12, 13, 14, 15, 16, 17}}, {1, {11, 12, 13, 14, 15, 16, 17}},
      {3, {11, 12, 13, 14, 15, 16, 17}}, {2, {11, 12, 13, 14, 15, 16, 0}},
      {4, {0, 0, 0, 0, 0, 0, 17}},       {5, {0, 0, 0, 0, 0, 0, 17}},
  };
  for (const Case& c : cases) {
    const uint32_t* t = BuildDirectInkTable(block.data(), block.size(), c.variant, inks_, pool_);
    ASSERT_NE(t, nullptr) << c.variant;
    EXPECT_EQ(std::vector<uint32_t>(t + 2, t + 4), Packed(c.entry1)) << c.variant;
    // Entries past e are zero.
    EXPECT_EQ(std::vector<uint32_t>(t + 4, t + 512), std::vector<uint32_t>(508, 0));
  }
  // Without an ink of code 10 every variant keeps all.
  RUK_INK_SET* plain = BuildInkSet(2, 2, 0, pool_);
  const std::vector<uint8_t> three = Block(3, 1, 1);
  const uint32_t* t = BuildDirectInkTable(three.data(), three.size(), 4, plain, pool_);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 1u | 2u << 16 | 3u << 8);
}

TEST_F(DirectInk, RefusedBlocks) {
  struct Case {
    std::vector<uint8_t> block;
    uint32_t code;
  };
  const Case cases[] = {
      {Block(6, 1, 1), kDirectInkErrCount},
      {Block(7, 0, 0), kDirectInkErrEntries},
      {Block(7, 257, 257), kDirectInkErrEntries},
      {Block(7, 2, 1), 0},  // the block is shorter than its entries
      {{7, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    SetErrorCode(0);
    EXPECT_EQ(BuildDirectInkTable(c.block.data(), c.block.size(), 0, inks_, pool_), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  EXPECT_EQ(BuildDirectInkTable(nullptr, 0, 0, inks_, pool_), nullptr);
}

// ---- Screen sets of the minimal resources ------------------------------------

TEST_F(ResourceJobTest, ScreenSetSharesItsScreensAndFreesEachOnce) {
  Serve(MinimalMap());
  ASSERT_EQ(LoadTables(), 0u);
  RUK_MEM_POOL* pool = in_->pool;
  const SCREEN_BUILD halftoner{1, 8192, 2, 4, 1, 1};
  SCREEN_SET* set = CreateScreenSet(job_.tableSet, 0, halftoner, job_.inkSet, pool);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->sets, 1);
  ASSERT_NE(ScreenSetTable(set, 0), nullptr);
  ASSERT_NE(ScreenSetPhaseTable(set, 0), nullptr);
  // One set: every index addresses set 0.
  EXPECT_EQ(ScreenSetTable(set, 3), ScreenSetTable(set, 0));
  const int32_t inks = InkSetGetCount(job_.inkSet);
  ASSERT_GE(inks, 2);
  const SCREEN* first = ScreenSetScreen(set, 0, 0);
  ASSERT_NE(first, nullptr);
  for (int32_t i = 1; i < inks; ++i) EXPECT_EQ(ScreenSetScreen(set, 0, i), first) << i;
  EXPECT_EQ(ScreenSetScreen(set, 0, inks), nullptr);
  EXPECT_EQ(set->built, 1);
  // Each row holds W + 4 entries of value + 8192.
  EXPECT_EQ(first->rowLength, (first->width + 4) & ~1);

  const SCREEN* list[kScreenSetScreensMax] = {};
  EXPECT_EQ(CollectSetScreens(set, list), 1);
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(FindSetScreen(set, list, 1, 0, inks - 1), 0);
  EXPECT_EQ(FindSetScreen(set, list, 1, 0, inks), -1);

  EXPECT_EQ(FreeScreenSet(set, pool), 0u);
  EXPECT_EQ(FreeScreenSet(nullptr, pool), kScreenSetErrFree);
  EXPECT_EQ(host_.bad_frees(), 0);
}

TEST_F(ResourceJobTest, LevelObjectsOfTheMinimalEntry) {
  Serve(MinimalMap());
  ASSERT_EQ(LoadTables(), 0u);
  RUK_MEM_POOL* pool = in_->pool;
  INK_LEVEL_OBJECT* grey = CreateInkLevelObject(job_.tableSet, 0, 0, 4, nullptr, job_.inkSet, pool);
  ASSERT_NE(grey, nullptr);
  EXPECT_NE(grey->curves, nullptr);
  EXPECT_NE(grey->workSet, nullptr);
  INK_LEVEL_OBJECT* rgb = CreateInkLevelObject(job_.tableSet, 0, 0, 1, nullptr, job_.inkSet, pool);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->workSet, nullptr);
  EXPECT_EQ(CheckLevelObjectPair(rgb, grey), 0);
  // No second SMB table: no class-1 object, and no code.
  EXPECT_EQ(CreateInkLevelObject(job_.tableSet, 0, 1, 1, nullptr, job_.inkSet, pool), nullptr);
  EXPECT_EQ(CreateInkLevelObject(job_.tableSet, 1, 0, 1, nullptr, job_.inkSet, pool), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 0u);
  EXPECT_EQ(FreeInkLevelObject(grey, pool), 0u);
  EXPECT_EQ(FreeInkLevelObject(rgb, pool), 0u);
  EXPECT_EQ(FreeInkLevelObject(nullptr, pool), kLevelObjectErrFree);
  EXPECT_EQ(host_.bad_frees(), 0);
}

}  // namespace
}  // namespace vorn::testing
