// The halftoner: dither kinds per variant, creation and its refusals, the
// attachment of screens and level objects with their fallbacks, the cache
// mode and switching positions, and the line loop over hand-made bands:
// where each line, variant and output lands, grey conversions reading
// plane 0, skipped inks and the band's failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk/band/halftoner.h"
#include "halftone/ruk/band/halftoner_bridge.h"
#include "halftone/ruk/job/ruk_error.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// ---- Dither kinds ---------------------------------------------------------

TEST(InkKinds, DiffusionVariantsPerInkSetId) {
  // {key, n}: the first n variants of ink-set id key diffuse.
  const std::pair<int32_t, int32_t> rows[] = {
      {0, 1},   {1, 4},   {2, 3},   {3, 6},   {4, 7},   {5, 4},   {6, 7},    {7, 7},
      {8, 6},   {9, 8},   {10, 8},  {12, 7},  {13, 6},  {14, 8},  {15, 8},   {16, 10},
      {17, 7},  {18, 5},  {19, 8},  {20, 9},  {24, 5},  {25, 5},  {26, 4},   {27, 8},
      {28, 5},  {29, 8},  {30, 9},  {31, 10}, {33, 8},  {34, 5},  {35, 6},   {36, 7},
      {37, 8},  {38, 12}, {39, 8},  {40, 9},  {41, 10}, {42, 10}, {43, 6},   {45, 8},
      {46, 6},  {47, 7},  {48, 10}, {49, 7},  {50, 12}, {51, 11}, {52, 6},   {53, 6},
      {54, 6},  {56, 10}, {57, 6},  {1008, 8}, {1016, 16},
  };
  for (const auto& [key, n] : rows) {
    for (int32_t k = 0; k < 16; ++k) {
      const uint32_t want = k < n ? 2u : 0u;
      EXPECT_EQ(GetInkKind(key, 5, k), want) << key << " " << k;
      EXPECT_EQ(GetInkKind(key, 6, k), want) << key << " " << k;
      EXPECT_EQ(GetInkKind(key, 3, k), 1u) << key << " " << k;
    }
  }
  // Key 9 with ten variants: 0-7 diffuse, 8 and 9 have no kind.
  EXPECT_EQ(GetInkKind(9, 5, 7), 2u);
  EXPECT_EQ(GetInkKind(9, 5, 8), 0u);
  EXPECT_EQ(GetInkKind(9, 5, 9), 0u);
  // Unknown keys, other types, variants outside.
  for (int32_t key : {11, 21, 44, 55, 1000, -1}) EXPECT_EQ(GetInkKind(key, 5, 0), 0u) << key;
  EXPECT_EQ(GetInkKind(1, 4, 0), 0u);
  EXPECT_EQ(GetInkKind(1, 3, 16), 0u);
  EXPECT_EQ(GetInkKind(1, 3, -1), 0u);
  for (int32_t t : {3, 5, 6}) EXPECT_EQ(IsNotType3or5or6(t), 0) << t;
  for (int32_t t : {0, 2, 4, 7, -3}) EXPECT_EQ(IsNotType3or5or6(t), 1) << t;
}

// ---- A job on ink set 2 (three inks, 2-bit) ---------------------------------

// Level tables whose large-dot column is 16 v (suffix sums 16 v three
// times): against a screen of entries 0 (plus the screen unit) every
// non-zero sample gives code 3 and a zero sample code 0.
class HalftonerTest : public RukPoolTest {
 protected:
  static constexpr int32_t kWidth = 32;  // pixels: 8 output bytes

  void SetUp() override {
    RukPoolTest::SetUp();
    SetErrorCode(0);
    inks_ = BuildInkSet(2, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    ASSERT_EQ(InkSetGetVariantCount(inks_), 3);
    fixtures::SmbTable t = fixtures::MinimalSmbTable();
    for (uint16_t r = 0; r < 256; ++r) {
      t.records[0].data[r] = 0;
      t.records[0].data[256 + r] = 0;
      t.records[0].data[512 + r] = static_cast<uint16_t>(16 * r);
    }
    smb_ = fixtures::SmbTableBytes(t);
    const RUK_SMB_TABLE* smb = ParseSmbTable({smb_.data(), smb_.size()}, pool_);
    ASSERT_NE(smb, nullptr);
    for (INK_LEVEL_OBJECT& o : objects_) {
      o.mainSet = LoadLevelTableSet(smb, 0, inks_, pool_);
      ASSERT_NE(o.mainSet, nullptr);
      o.curves = CreateCurveObject(o.mainSet, nullptr, 0, nullptr, inks_, pool_);
      ASSERT_NE(o.curves, nullptr);
      o.workSet = CreateWorkSet(o.mainSet, 1, inks_, pool_);
      ASSERT_NE(o.workSet, nullptr);
    }
    cells_.assign(4, 8192u | (8192u << 16));
    screen_ = SCREEN{4, 1, 0, 0, cells_.data(), 8};
    for (int i = 0; i < 3; ++i) table_.screens[i] = &screen_;
    set_.sets = 1;
    set_.tables[0] = &table_;
    set_.phases[0] = &phases_;
    tables_.screenSet = &set_;
    tables_.levels[0][0] = &objects_[0];

    band_ = CreateBandBuffer(3, kWidth, 1, 0, nullptr, -1, pool_);
    ASSERT_NE(band_, nullptr);
    const int32_t flags[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(SetPlaneLineFlags(band_, flags, 2), 0);
    ASSERT_EQ(SetBandSampleRange(band_, 0, kWidth), 0);
    // Plane p, line l: the first 1 + p + 3 l groups of four samples lit.
    for (int32_t p = 0; p < 3; ++p) {
      for (int32_t l = 0; l < 2; ++l) {
        uint8_t* line = GetBandLine8(band_, p, l);
        for (int32_t x = 0; x < kWidth; ++x) line[x] = x < 4 * Lit(p, l) ? 200 : 0;
      }
    }
    noise_ = CreateNoiseState(pool_);
    ASSERT_NE(noise_, nullptr);
    lines_.assign(12, std::vector<uint8_t>(8, 0x55));
    for (size_t n = 0; n < lines_.size(); ++n) out_[n] = lines_[n].data();
  }

  static int32_t Lit(int32_t plane, int32_t line) { return 1 + plane + 3 * line; }
  // An output line of n bytes of code 3 and the rest 0.
  static std::vector<uint8_t> Dots(int32_t n) {
    std::vector<uint8_t> v(8, 0);
    for (int32_t b = 0; b < n; ++b) v[b] = 0xFF;
    return v;
  }

  HALFTONER* Make(int32_t htType = 3, uint32_t kind = 1) {
    HALFTONER* h = CreateHalftoner(htType, 2, 360, 360, 2, kind, 1, inks_, pool_);
    EXPECT_NE(h, nullptr);
    if (h != nullptr) {
      EXPECT_EQ(AttachDitherTables(h, &tables_, inks_, pool_), 0);
    }
    return h;
  }

  RUK_INK_SET* inks_ = nullptr;
  fixtures::Bytes smb_;
  INK_LEVEL_OBJECT objects_[2]{};
  std::vector<uint32_t> cells_;
  SCREEN screen_{};
  SCREEN_TABLE table_{};
  PHASE_TABLE phases_{};
  SCREEN_SET set_{};
  HALFTONER_TABLES tables_{};
  BAND_BUFFER* band_ = nullptr;
  LINE_NOISE_STATE* noise_ = nullptr;
  std::vector<std::vector<uint8_t>> lines_;
  uint8_t* out_[12] = {};
  HALFTONER_LINE_TABLES noLineTables_{};
};

TEST_F(HalftonerTest, CreationAndItsRefusals) {
  HALFTONER* h = CreateHalftoner(3, 2, 360, 360, 2, 1, 1, inks_, pool_);
  ASSERT_NE(h, nullptr);
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(h->inkKind[k], k < 3 ? 1u : 0u) << k;
  EXPECT_EQ(GetHalftonerScreenUnit(h), 8192);
  EXPECT_EQ(GetHalftonerClass(h), 1);
  EXPECT_EQ(AllInksKind4(h), 0);
  EXPECT_EQ(HalftonerInkCount(h), 3);
  EXPECT_EQ(HalftonerFindInk(h, 3), 2);
  EXPECT_EQ(HalftonerFindInk(h, 9), -1);
  EXPECT_EQ(IsLineMapCustom(h->lineMap), 0);

  HALFTONER* diffusing = CreateHalftoner(5, 2, 360, 360, 2, 1, 1, inks_, pool_);
  ASSERT_NE(diffusing, nullptr);
  EXPECT_EQ(diffusing->inkKind[2], 2u);

  struct Refusal {
    int32_t htType, bits;
    uint32_t sampleSize;
  };
  for (const Refusal& r : {Refusal{4, 2, 1}, Refusal{7, 2, 1}, Refusal{3, 0x42, 1},
                           Refusal{3, 4, 1}, Refusal{3, 2, 3}}) {
    EXPECT_EQ(CreateHalftoner(r.htType, 2, 360, 360, r.bits, 1, r.sampleSize, inks_, pool_),
              nullptr)
        << r.htType << " " << r.bits;
  }
  EXPECT_EQ(CreateHalftoner(3, 2, 360, 360, 2, 1, 1, nullptr, pool_), nullptr);
  EXPECT_EQ(GetHalftonerScreenUnit(nullptr), 0);
  EXPECT_EQ(GetHalftonerClass(nullptr), 0);
  EXPECT_EQ(HalftonerFindInk(nullptr, 1), -1);
}

TEST_F(HalftonerTest, LinesVariantsAndOutputsLandInOrder) {
  HALFTONER* h = Make();
  ASSERT_NE(h, nullptr);
  int32_t flag = 7;
  ASSERT_EQ(DitherBandLines(h, band_, noise_, out_, &flag, 2, 0, &noLineTables_), 0);
  EXPECT_EQ(flag, -1);
  // out[i x 3 + k]: variant k of line i dithers plane k.
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(lines_[i * 3 + k], Dots(Lit(k, i))) << i << k;
  }
  EXPECT_EQ(lines_[4], Dots(5));  // variant 1 of line 1
  for (size_t n = 6; n < 12; ++n) EXPECT_EQ(lines_[n], std::vector<uint8_t>(8, 0x55)) << n;

  // A map of two outputs per ink: output j at j x 6 + i x 3 + k.
  LINE_MAP_ENTRY entries[2] = {{{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}};
  h->lineMap->entrySize = sizeof(LINE_MAP_ENTRY);
  h->lineMap->entriesPerLine = 1;
  h->lineMap->data = entries;
  h->lineMap->lastLine = 1;
  lines_.assign(12, std::vector<uint8_t>(8, 0x55));
  for (size_t n = 0; n < lines_.size(); ++n) out_[n] = lines_[n].data();
  ASSERT_EQ(DitherBandLines(h, band_, noise_, out_, nullptr, 2, 0, &noLineTables_), 0);
  EXPECT_EQ(lines_[10], Dots(5));  // output 1 of variant 1, line 1
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lines_[j * 6 + i * 3 + k], Dots(Lit(k, i))) << j << i << k;
      }
    }
  }
  // Line 2 lies past the map's last line.
  EXPECT_EQ(DitherBandLines(h, band_, noise_, out_, nullptr, 1, 2, &noLineTables_), 1);
}

TEST_F(HalftonerTest, GreyConversionDithersPlaneZeroForEveryVariant) {
  // The grey line table: per row and plane fraction 0 and row index r.
  std::vector<uint8_t> lineTable(256 * 3 * 4, 0);
  for (int32_t r = 0; r < 256; ++r) {
    for (int32_t p = 0; p < 3; ++p) lineTable[4 * (p + 3 * r) + 1] = static_cast<uint8_t>(r);
  }
  const HALFTONER_LINE_TABLES grey{{lineTable.data(), lineTable.data()}, lineTable.size()};
  HALFTONER* h = Make(3, 4);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(DitherBandLines(h, band_, noise_, out_, nullptr, 2, 0, &grey), 0);
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(lines_[i * 3 + k], Dots(Lit(0, i))) << i << k;
  }
}

TEST_F(HalftonerTest, MissingLinesAreSkippedAndFailuresLeaveTheFlag) {
  HALFTONER* h = Make();
  ASSERT_NE(h, nullptr);
  // Plane 1 of line 0 not valid, and no output line for variant 2 of line 0.
  const int32_t flags[6] = {1, 0, 1, 1, 1, 1};
  ASSERT_EQ(SetPlaneLineFlags(band_, flags, 2), 0);
  out_[2] = nullptr;
  int32_t flag = 7;
  ASSERT_EQ(DitherBandLines(h, band_, noise_, out_, &flag, 2, 0, &noLineTables_), 0);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(lines_[0], Dots(1));
  EXPECT_EQ(lines_[1], std::vector<uint8_t>(8, 0x55));
  EXPECT_EQ(lines_[2], std::vector<uint8_t>(8, 0x55));
  EXPECT_EQ(lines_[4], Dots(5));

  // Refusals: 1, the flag untouched.
  flag = 7;
  for (int32_t lines : {0, 3, -1}) {
    EXPECT_EQ(DitherBandLines(h, band_, noise_, out_, &flag, lines, 0, &noLineTables_), 1);
  }
  EXPECT_EQ(DitherBandLines(h, band_, noise_, out_, &flag, 1, -1, &noLineTables_), 1);
  EXPECT_EQ(DitherBandLines(h, band_, nullptr, out_, &flag, 1, 0, &noLineTables_), 1);
  EXPECT_EQ(DitherBandLines(h, band_, noise_, nullptr, &flag, 1, 0, &noLineTables_), 1);
  EXPECT_EQ(DitherBandLines(h, band_, noise_, out_, &flag, 1, 0, nullptr), 1);
  EXPECT_EQ(DitherBandLines(h, nullptr, noise_, out_, &flag, 1, 0, &noLineTables_), 1);
  EXPECT_EQ(DitherBandLines(nullptr, band_, noise_, out_, &flag, 1, 0, &noLineTables_), 1);
  // A screen set without a screen for the ink fails the band.
  table_.screens[1] = nullptr;
  EXPECT_EQ(DitherBandLines(h, band_, noise_, out_, &flag, 1, 0, &noLineTables_), 1);
  table_.screens[1] = &screen_;
  // Diffusion variants have no states: every band fails.
  HALFTONER* diffusing = Make(5);
  ASSERT_NE(diffusing, nullptr);
  EXPECT_EQ(DitherBandLines(diffusing, band_, noise_, out_, &flag, 1, 0, &noLineTables_), 1);
  EXPECT_EQ(flag, 7);
}

TEST_F(HalftonerTest, AttachFallsBackAndChecksSlotOneObjects) {
  HALFTONER* h = CreateHalftoner(3, 2, 360, 360, 2, 1, 1, inks_, pool_);
  ASSERT_NE(h, nullptr);
  // Only [0][0]: it serves every class and slot.
  ASSERT_EQ(AttachDitherTables(h, &tables_, inks_, pool_), 0);
  for (INK_LEVEL_OBJECT* o : h->levelCache->objects) EXPECT_EQ(o, &objects_[0]);
  EXPECT_EQ(h->screens->screenSet, &set_);
  // [1][0] given: [1][1] takes it.
  tables_.levels[1][0] = &objects_[1];
  ASSERT_EQ(AttachDitherTables(h, &tables_, inks_, pool_), 0);
  EXPECT_EQ(h->levelCache->objects[1], &objects_[0]);
  EXPECT_EQ(h->levelCache->objects[2], &objects_[1]);
  EXPECT_EQ(h->levelCache->objects[3], &objects_[1]);

  // A slot-1 object of other level headers is refused, in either class.
  DOT_LEVEL_SET otherHeaders = *objects_[1].mainSet;
  otherHeaders.tables[0].levelValues[2] += 1;
  INK_LEVEL_OBJECT other{&otherHeaders, objects_[1].curves, nullptr};
  tables_.levels[0][1] = &other;
  EXPECT_EQ(AttachDitherTables(h, &tables_, inks_, pool_), 1);
  tables_.levels[0][1] = &objects_[1];
  tables_.levels[1][1] = &other;
  EXPECT_EQ(AttachDitherTables(h, &tables_, inks_, pool_), 1);
  tables_.levels[1][1] = &objects_[0];
  EXPECT_EQ(AttachDitherTables(h, &tables_, inks_, pool_), 0);

  HALFTONER_TABLES none = tables_;
  none.screenSet = nullptr;
  EXPECT_EQ(AttachDitherTables(h, &none, inks_, pool_), 1);
  none = tables_;
  none.levels[0][0] = nullptr;
  EXPECT_EQ(AttachDitherTables(h, &none, inks_, pool_), 1);
  EXPECT_EQ(AttachDitherTables(h, nullptr, inks_, pool_), 1);
}

TEST_F(HalftonerTest, CacheModeLineMapAndSwitchingPositions) {
  HALFTONER* h = Make();
  ASSERT_NE(h, nullptr);
  const int32_t one = 1, zero = 0;
  EXPECT_EQ(SetLevelCacheMode(h, &one), 1);
  EXPECT_EQ(h->levelCache->externalMode[0], 0);
  EXPECT_EQ(SetLevelCacheMode(h, &zero), 0);
  EXPECT_EQ(SetLevelCacheMode(h, nullptr), 0);
  EXPECT_EQ(SetLevelCacheMode(nullptr, nullptr), 1);

  const int32_t custom[2] = {1, 1};
  const int32_t plain[2] = {1, 0};
  EXPECT_EQ(ResetLineMap(h, custom, inks_), 1);
  EXPECT_EQ(ResetLineMap(h, plain, inks_), 0);
  EXPECT_EQ(ResetLineMap(h, nullptr, inks_), 0);

  // HT_SWITCH {count, positions}.
  const int32_t onePosition[2] = {1, 0};
  const int32_t noPositions[1] = {0};
  const auto* withOne = reinterpret_cast<const HT_SWITCH*>(onePosition);
  const auto* empty = reinterpret_cast<const HT_SWITCH*>(noPositions);
  EXPECT_EQ(SetSwitchingPositions(h, withOne, 0, pool_), 0);
  EXPECT_EQ(SetSwitchingPositions(h, withOne, 1, pool_), 0);
  EXPECT_EQ(SetSwitchingPositions(h, withOne, 2, pool_), 1);
  // Mode 0 on a map other than the default takes no positions.
  LINE_MAP_ENTRY entry{{0, 0xFFFF}, {255, 0}};
  h->lineMap->entrySize = sizeof(LINE_MAP_ENTRY);
  h->lineMap->data = &entry;
  EXPECT_EQ(SetSwitchingPositions(h, withOne, 0, pool_), 1);
  EXPECT_EQ(SetSwitchingPositions(h, empty, 0, pool_), 0);
  EXPECT_EQ(SetSwitchingPositions(h, nullptr, 0, pool_), 0);
  EXPECT_EQ(SetSwitchingPositions(nullptr, nullptr, 0, pool_), 1);
}

// ---- The bridge -------------------------------------------------------------

TEST_F(HalftonerTest, BridgeRefusalsAndForwards) {
  RUK_HALFTONE ht{2, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
  HALFTONER_BRIDGE* b = CreateHalftonerBridge(&ht, 1, 30, 1, inks_, pool_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, 1);
  EXPECT_EQ(b->outputBits, 2);
  EXPECT_EQ(b->paddedWidth, 32);
  EXPECT_EQ(IsHalftonerBridge(b), 1);
  EXPECT_EQ(GetBridgeLevelCount(b), 2);
  EXPECT_EQ(GetScreenUnitBridge(b), 8192);
  EXPECT_EQ(GetHalftonerClassBridge(b), 1);
  EXPECT_EQ(HalftonerInkCountBridge(b), 3);
  EXPECT_EQ(HalftonerFindInkBridge(b, 2), 1);
  ASSERT_EQ(AttachDitherTablesBridge(b, &tables_, inks_, pool_), 0);
  ASSERT_EQ(DitherBandLinesBridge(b, band_, noise_, out_, nullptr, 1, 0, &noLineTables_), 0);
  EXPECT_EQ(lines_[1], Dots(2));

  // Split inks: refused with grey conversions (8401) and types other than 3
  // (8402); another type gives no code.
  struct Refusal {
    int32_t htType, bits;
    uint32_t kind, code;
  };
  for (const Refusal& r : {Refusal{3, 0x22, 4, 8401}, Refusal{3, 0x22, 6, 8401},
                           Refusal{5, 0x22, 1, 8402}, Refusal{4, 2, 1, 0}}) {
    SetErrorCode(0);
    RUK_HALFTONE bad = ht;
    bad.ht_type = r.htType;
    bad.bit_per_color = r.bits;
    EXPECT_EQ(CreateHalftonerBridge(&bad, r.kind, 30, 1, inks_, pool_), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), r.code) << r.htType << " " << r.kind;
  }
  SetErrorCode(0);

  // A bridge of another kind answers every forward with its failure value.
  b->kind = 2;
  const int32_t zero = 0;
  EXPECT_EQ(SetLevelCacheModeBridge(b, &zero), 1);
  EXPECT_EQ(ResetLineMapBridge(b, nullptr, inks_), 1);
  EXPECT_EQ(AttachDitherTablesBridge(b, &tables_, inks_, pool_), 1);
  EXPECT_EQ(SetSwitchingPositionsBridge(b, nullptr, 0, pool_), 1);
  EXPECT_EQ(DitherBandLinesBridge(b, band_, noise_, out_, nullptr, 1, 0, &noLineTables_), 1);
  EXPECT_EQ(GetScreenUnitBridge(b), 0);
  EXPECT_EQ(GetBridgeLevelCount(b), 0);
  EXPECT_EQ(GetHalftonerClassBridge(b), 0);
  EXPECT_EQ(AllInksKind4Bridge(b), 0);
  EXPECT_EQ(IsHalftonerBridge(b), 0);
  EXPECT_EQ(GetBridgeZero(b), 0);
  EXPECT_EQ(HalftonerFindInkBridge(b, 2), -1);
  EXPECT_EQ(HalftonerInkCountBridge(b), 0);
  EXPECT_EQ(IsHalftonerBridge(nullptr), 0);
}

}  // namespace
}  // namespace vorn::testing
