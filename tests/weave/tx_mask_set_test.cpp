// Dot masks: the default shift lists and the cycle length, the four mask
// kinds built from weave resources byte for byte, the layer map's guards,
// the base mask and ink map, and the mask application against a byte-wise
// walk for every start phase.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tests/weave/engine_service.h"
#include "tests/weave/switching_scheme.h"
#include "weave/engine/tx_logic.h"
#include "weave/engine/tx_mask_set.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHigh = 0x01234567, kLow = 0x89ABCDEF;  // the pattern 01 23 45 67 89 AB CD EF

// A one-pass scheme whose pattern uses the given mask numbers, its parsed
// resource, logic object and mask set after the job start.
struct Masks {
  explicit Masks(fixtures::WeaveDescription d, std::vector<uint16_t> used = {0},
                 const std::function<void(TX_LAYER_ENGINE&)>& setup = {}) {
    d.modes[0].patterns[0].mask_no = std::move(used);
    service.resources[256] = d.Plain();
    TX_IDENTIFIER id{};
    EXPECT_EQ(TX_ResourceCreate(&res, &id, &service.table), 0);
    if (res == nullptr) return;
    EXPECT_EQ(TX_CreateLogic(&logic, 0, &service.table, res), 0);
    engine.core = res->core;
    engine.logic_block = res->logic;
    engine.chip_count = 1;
    engine.ink_count = res->core->ink_count;
    engine.ink_codes = res->core->chip_inks;
    if (setup) setup(engine);
    rc = TX_LayerJobStart(&engine, logic, &service.table);
  }
  ~Masks() {
    TX_FreeMaskSet(&engine.masks, &service.table);
    TX_DeleteLogic(logic);
    TX_ResourceDestroy(res);
    EXPECT_EQ(service.live, 0);
  }
  const TX_MASK_RECORD& Record(int r) const { return engine.masks.records[r]; }
  Bytes MaskBytes(int r, int from, int n, bool inverted = false) const {
    const uint8_t* p = (inverted ? Record(r).inverted : Record(r).masks) + from;
    return Bytes(p, p + n);
  }

  EngineService service;
  TX_RESOURCE* res = nullptr;
  TX_LOGIC* logic = nullptr;
  TX_LAYER_ENGINE engine{};
  int32_t rc = -1;
};

fixtures::WeaveDescription Scheme(std::vector<fixtures::WeaveItem> items, int16_t dot_bits = 1) {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1, 2}, dot_bits);
  d.units[0].items = std::move(items);
  return d;
}

fixtures::WeaveItem Item(uint16_t flags, int16_t count, std::vector<int16_t> values = {}) {
  fixtures::WeaveItem it;
  it.flags = flags;
  it.count = count;
  it.values = std::move(values);
  return it;
}

TEST(TxMaskSet, DefaultShiftLists) {
  std::array<uint8_t, 63> d{};
  std::array<uint8_t, 31> e{};
  std::array<uint8_t, 32> i{};
  TX_DefaultShifts63(d.data());
  TX_DefaultShifts31(e.data());
  TX_DefaultShifts32(i.data());
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 10), (Bytes{58, 57, 44, 3, 46, 29, 7, 34, 1, 20}));
  EXPECT_EQ(Bytes(e.begin(), e.begin() + 10), (Bytes{26, 25, 12, 3, 14, 29, 7, 2, 1, 20}));
  Bytes with_zero(e.begin(), e.end());
  with_zero.insert(with_zero.begin() + 6, 0);
  EXPECT_EQ(Bytes(i.begin(), i.end()), with_zero);
  // Each list visits every non-zero step once.
  Bytes sorted(d.begin(), d.end());
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < 63; ++k) EXPECT_EQ(sorted[k], k + 1);
}

TEST(TxMaskSet, CycleLength) {
  struct Case {
    Bytes list;
    int32_t s, n, want;
  };
  const Case cases[] = {
      {{16, 16, 32}, 1, 10, 3},  // sum 64: one pass through the list
      {{10, 22}, 2, 5, 2},       // sum 32, a multiple of 64 / 2
      {{8}, 1, 5, 5},            // sum 8: 8 turns of the list, capped by n
      {{8}, 1, 20, 8},
      {{12, 2}, 2, 40, 32},      // 14 mod 32: 32 / gcd(32, 14) = 16 turns of 2
      {{0xFF, 1}, 1, 9, 2},      // signed bytes: -1 + 1 = 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TX_MaskCycleLength(c.list.data(), c.s, c.n, static_cast<int32_t>(c.list.size())), c.want);
  }
}

TEST(TxMaskSet, RotatedMaskOfAKnownPattern) {
  auto d = Scheme({Item(0x1, 2, {0, 0})});
  d.array_a = {kHigh, kLow};
  d.array_d = {0, 8, 16, 24, 32, 40, 48, 56, 1, 2};
  d.array_h = {0, 1};
  d.units[0].j_values = {0};
  Masks m(d);
  ASSERT_EQ(m.rc, 0);
  const TX_MASK_RECORD& r = m.Record(0);
  EXPECT_EQ(r.mask_count, 2);
  EXPECT_EQ(r.unit, 64);
  EXPECT_EQ(r.size, 128);
  // Variant h 0, mask 0: sub-mask j rotated right by 8 j bits.
  EXPECT_EQ(m.MaskBytes(0, 0, 8), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(m.MaskBytes(0, 8, 8), (Bytes{0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}));
  EXPECT_EQ(m.MaskBytes(0, 56, 8), (Bytes{0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01}));
  EXPECT_EQ(m.MaskBytes(0, 56, 8, true), (Bytes{0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0xFE}));
  // Mask 1 skips list entry 8: it starts at entry 9 (2 bits), then wraps to 0.
  EXPECT_EQ(m.MaskBytes(0, 64, 8), (Bytes{0xC0, 0x48, 0xD1, 0x59, 0xE2, 0x6A, 0xF3, 0x7B}));
  EXPECT_EQ(m.MaskBytes(0, 72, 8), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  // Variant h 1 adds one bit to every shift.
  EXPECT_EQ(m.MaskBytes(0, 128, 8), (Bytes{0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}));
}

TEST(TxMaskSet, SteppedMaskOfAKnownPattern) {
  auto d = Scheme({Item(0x4 | 0x4000, 3)});
  d.array_b = {kHigh, kLow};
  d.array_d = {8};  // eight bits a step; 180 steps are 4 bytes
  d.units[0].j_values = {0};
  Masks m(d);
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.Record(0).mask_count, 3);
  // Sub-mask j of mask k: the pattern after k + 180 j + 1 steps.
  EXPECT_EQ(m.MaskBytes(0, 0, 8), (Bytes{0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}));     // 1 step
  EXPECT_EQ(m.MaskBytes(0, 8, 8), (Bytes{0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}));     // 181
  EXPECT_EQ(m.MaskBytes(0, 16, 8), (Bytes{0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}));    // 361
  EXPECT_EQ(m.MaskBytes(0, 64, 8), (Bytes{0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));    // mask 1: 2
  EXPECT_EQ(m.MaskBytes(0, 128 + 56, 8), (Bytes{0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01}));  // 3 + 1260
  EXPECT_EQ(m.MaskBytes(0, 64, 8, true), (Bytes{0x32, 0x10, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54}));
}

TEST(TxMaskSet, SteppedCountFollowsTheCycle) {
  auto d = Scheme({Item(0x8 | 0x4000, 40)});
  d.array_c = {kHigh, kLow};
  d.array_e = {16, 16};  // sum 32 = 64 / 2: one pass through the list
  d.units[0].j_values = {0};
  Masks m(d);
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.Record(0).mask_count, 2);
  EXPECT_EQ(m.Record(0).size, 128);
}

TEST(TxMaskSet, ThresholdMasksFromATwoByTwoMatrix) {
  struct Case {
    int16_t dot_bits;
    Bytes masks;
  };
  // Matrix rows {10, 200} and {100, 50}, thresholds 60, 120, 150; mask 2 is
  // above 3 / 2: mask 1's row, threshold 255 - 150, dots at or above it.
  const Case cases[] = {{1, {0x99, 0xEE, 0x11}}, {2, {0xC3, 0xFC, 0x03}}};
  for (const Case& c : cases) {
    auto it = Item(0x40, 3, {60, 120, 150});
    it.a_word = 1;   // one byte a mask
    it.a_byte1 = 0;  // the first matrix
    it.a_byte2 = 1;  // no rows skipped
    auto d = Scheme({it}, c.dot_bits);
    d.v_records = {{{2, 2}, {10, 200, 100, 50}}};
    d.units[0].j_values = {0};
    Masks m(d);
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(m.MaskBytes(0, 0, 3), c.masks);
    Bytes inverted = c.masks;
    for (uint8_t& v : inverted) v = static_cast<uint8_t>(~v);
    EXPECT_EQ(m.MaskBytes(0, 0, 3, true), inverted);
  }
}

TEST(TxMaskSet, TableMaskDoublesNibblesForTwoBitDots) {
  auto it = Item(0x200, 1);
  it.record_c = {3, 0};  // three bytes a mask from table 0
  auto d = Scheme({it}, 2);
  fixtures::WeaveDescription::WRecord w;
  w.flags = 4;
  w.width = 1;
  w.length = 2;
  w.data = {0xA5, 0x3C};
  w.values = {7, 9};
  d.w_records = {w};
  d.units[0].j_values = {0};
  Masks m(d);
  ASSERT_EQ(m.rc, 0);
  const TX_MASK_RECORD& r = m.Record(0);
  EXPECT_EQ(r.unit, 3);
  // A5 -> CC 33, and the odd width keeps only the high nibble of the next byte.
  EXPECT_EQ(m.MaskBytes(0, 0, 3), (Bytes{0xCC, 0x33, 0xCC}));
  EXPECT_EQ(m.MaskBytes(0, 0, 3, true), (Bytes{0x0F, 0xF0, 0x0F}));  // the second half: 3C
  ASSERT_EQ(r.value_count, 2);
  EXPECT_EQ(r.values[1], 9u);
  TX_MASK_REQUEST q{1, 0, 0, 0, nullptr};
  ASSERT_EQ(TX_GetMaskValues(&m.engine.masks, 0, &q), 0);
  EXPECT_EQ(q.mask_count, 1);
  EXPECT_EQ(q.value_count, 2);
  EXPECT_EQ(q.values, r.values);
  EXPECT_EQ(TX_GetMaskValues(&m.engine.masks, 1, &q), kMaskErrKind);
}

TEST(TxMaskSet, OnlyUsedMaskNumbersAreBuilt) {
  auto rotated = Item(0x1, 1, {0});
  auto d = Scheme({rotated, rotated, rotated, Item(0x1, 0)});
  d.array_a = {kHigh, kLow};
  d.array_h = {0};
  d.units[0].j_values = {2, 0, 1, 3};  // layer 1 -> item 0, layer 3 -> the item of count 0
  fixtures::WeavePattern& p = d.modes[0].patterns[0];
  p.feeds = {2, 2};  // two passes: mask numbers 1 and 3
  p.ranges = {p.ranges[0], p.ranges[0]};
  Masks m(d, {1, 3});
  ASSERT_EQ(m.rc, 0);
  EXPECT_NE(m.Record(0).masks, nullptr);
  EXPECT_EQ(m.Record(1).item, kNoItem);
  EXPECT_EQ(m.Record(2).item, kNoItem);
  EXPECT_EQ(m.Record(1).masks, nullptr);
  // Count 0 and no switching: marked, not built.
  EXPECT_EQ(m.Record(3).item, 3);
  EXPECT_EQ(m.Record(3).mask_count, -1);
  EXPECT_EQ(m.Record(3).masks, nullptr);
  // The lookup: layer 1 has one mask; layers outside the map have none.
  for (auto [layer, count] : {std::pair{1, 1}, {0, 0}, {3, 0}, {4, 0}, {-1, 0}}) {
    TX_MASK_REQUEST q{0, static_cast<int16_t>(layer), 9, 9, nullptr};
    ASSERT_EQ(TX_GetMaskValues(&m.engine.masks, 0, &q), 0);
    EXPECT_EQ(q.mask_count, count) << layer;
  }
  // Without switching the page start rebuilds nothing.
  const TX_MASK_RECORD* before = m.engine.masks.records;
  EXPECT_EQ(TX_LayerPageStart(&m.engine, m.logic, &m.service.table), 0);
  EXPECT_EQ(m.engine.masks.records, before);
}

TEST(TxMaskSet, RefusesItemsNamingWhatTheCoreBlockLacks) {
  auto threshold = [](uint16_t a_word, uint8_t index) {
    auto it = Item(0x40, 1, {10});
    it.a_word = a_word;
    it.a_byte1 = index;
    it.a_byte2 = 1;
    return it;
  };
  auto table = [](uint16_t width, uint16_t index) {
    auto it = Item(0x200, 1);
    it.record_c = {width, index};
    return it;
  };
  struct Case {
    const char* what;
    fixtures::WeaveItem item;
    int32_t code;
  };
  const Case cases[] = {
      {"a pattern past array A", Item(0x1, 1, {1}), kMaskErrItem},
      {"a negative pattern", Item(0x2, 1, {-1}), kMaskErrItem},
      {"a stepped kind without array C", Item(0x8 | 0x4000, 1), kMaskErrItem},
      {"a matrix past the V records", threshold(1, 3), kMaskErrItem},
      {"a threshold mask of width 0", threshold(0, 0), kMaskErrItem},
      {"a matrix of width 0", threshold(1, 2), kMaskErrItem},
      {"a table past the W records", table(2, 1), kMaskErrItem},
      {"a table mask of width 0", table(0, 0), kMaskErrItem},
      {"more masks than half the table", [&] { auto it = table(2, 0); it.count = 2; return it; }(), kMaskErrTableRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Scheme({c.item});
    d.array_a = {kHigh, kLow};
    d.array_h = {0};
    d.v_records = {{{2, 1}, {1, 2}}, {{1, 1}, {9}}, {{0, 3}, {}}};
    fixtures::WeaveDescription::WRecord w;
    w.width = 1;
    w.length = 2;
    w.data = {1, 2};
    d.w_records = {w};
    d.units[0].j_values = {0};
    Masks m(d);
    EXPECT_EQ(m.rc, c.code);
    EXPECT_EQ(m.Record(0).masks, nullptr);
  }
}

TEST(TxMaskSet, LayerEntriesBeyondTheItemsNameNothing) {
  auto d = Scheme({Item(0x1, 1, {0})});
  d.array_a = {kHigh, kLow};
  d.array_h = {0};
  d.units[0].j_values = {7};
  Masks m(d);
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(m.engine.masks.layer_map->table[0], kNoItem);
  EXPECT_EQ(m.Record(0).item, kNoItem);
  TX_MASK_REQUEST q{0, 0, 9, 9, nullptr};
  ASSERT_EQ(TX_GetMaskValues(&m.engine.masks, 0, &q), 0);
  EXPECT_EQ(q.mask_count, 0);
}

TEST(TxMaskSet, NoLayersDoNothing) {
  Masks m(Scheme({}));
  EXPECT_EQ(m.rc, 0);
  EXPECT_EQ(m.engine.masks.layer_map, nullptr);
  EXPECT_EQ(m.engine.masks.records, nullptr);
  EXPECT_EQ(TX_LayerPageStart(&m.engine, m.logic, &m.service.table), 0);
}

TEST(TxMaskSet, AllocationFailuresAreReportedAndFreed) {
  auto d = Scheme({Item(0x1, 1, {0})});
  d.array_a = {kHigh, kLow};
  d.array_h = {0};
  d.units[0].j_values = {0};
  for (int n = 1;; ++n) {
    Masks m(d);  // a complete build first, to know the resource is fine
    ASSERT_EQ(m.rc, 0);
    TX_FreeMaskSet(&m.engine.masks, &m.service.table);
    m.service.fail_at = n;
    const int32_t rc = TX_LayerJobStart(&m.engine, m.logic, &m.service.table);
    if (rc == 0) break;
    EXPECT_TRUE(rc == kMaskErrLayerMap || rc == kMaskErrLayerTable || rc == kMaskErrRecords ||
                rc == kMaskErrRotated || rc == kMaskErrShifts63)
        << rc;
    ASSERT_LT(n, 10);
  }
}

TEST(TxMaskSet, BaseMaskAndItsRotation) {
  int16_t value = 0x5A;
  TX_CORE_ITEM items[2] = {{0x1, 1, &value, nullptr, nullptr, nullptr}, {0x10, 1, &value, nullptr, nullptr, nullptr}};
  EngineService service;
  TX_MASK_SET set{};
  ASSERT_EQ(TX_SetupBaseMask(&set, 2, items, 4, &service.table), 0);
  ASSERT_EQ(set.base_count, 1);
  EXPECT_EQ(set.base_masks[3], 0x5A5A5A5Au);
  EXPECT_EQ(set.inverted_base[0], static_cast<uint16_t>(~0x5A));
  // Value 3 over divisor 2: words below 3 mod 2 turn once more.
  TX_RotateBaseMask(&set, 3, 1, 2, 3);
  EXPECT_EQ(set.base_masks[0], 0x96969696u);
  EXPECT_EQ(set.base_masks[1], 0x2D2D2D2Du);
  EXPECT_EQ(set.base_masks[2], 0x2D2D2D2Du);
  EXPECT_EQ(set.base_masks[3], 0x5A5A5A5Au);
  EXPECT_EQ(set.inverted_base_masks[1], ~0x2D2D2D2Du);
  TX_RotateBaseMask(&set, 4, 1, 0, 3);  // a divisor of 0 leaves the mask alone
  EXPECT_EQ(set.base_masks[0], 0x96969696u);
  TX_FreeMaskSet(&set, &service.table);
  EXPECT_EQ(service.live, 0);

  int16_t two[2] = {1, 2};
  items[1].count = 2;
  items[1].values = two;
  EXPECT_EQ(TX_SetupBaseMask(&set, 2, items, 4, &service.table), kMaskErrBaseCount);
  EXPECT_EQ(service.live, 0);
}

TEST(TxMaskSet, InkMapFromListR) {
  auto d = Scheme({Item(0x2000 | 0x1, 1, {0})});
  d.array_a = {kHigh, kLow};
  d.array_h = {0};
  d.units[0].j_values = {0};
  d.units[0].list_r = {10, 20, 30, 40, 50};  // two chips of two inks; the fifth byte is never read
  Masks m(d);
  ASSERT_EQ(m.rc, 0);
  // Three chips and an ink whose code is not among the chip inks.
  const uint8_t codes[3] = {2, 1, 9};
  TX_FreeMaskSet(&m.engine.masks, &m.service.table);
  m.engine.chip_count = 3;
  m.engine.ink_count = 3;
  m.engine.ink_codes = codes;
  ASSERT_EQ(TX_LayerJobStart(&m.engine, m.logic, &m.service.table), 0);
  ASSERT_EQ(TX_LayerPageStart(&m.engine, m.logic, &m.service.table), 0);
  ASSERT_NE(m.engine.masks.ink_map, nullptr);
  ASSERT_NE(m.engine.masks.shifts32, nullptr);  // the default 32-step list
  EXPECT_EQ(Bytes(m.engine.masks.ink_map, m.engine.masks.ink_map + 9), (Bytes{20, 10, 0, 40, 30, 0, 40, 30, 0}));
}

TEST(TxMaskSet, PerInkLayersWaitForThePage) {
  auto rotated = Item(0x1, 1, {0});
  auto d = Scheme({rotated, rotated, rotated});
  d.array_a = {kHigh, kLow};
  d.array_h = {0};
  d.units[0].sources[0].flags |= 0x80;
  d.units[0].j_factor = 2;
  d.units[0].j_values = {0, 1, 2, 0};  // layer 0: codes 1, 2; layer 1: codes 1, 2
  const uint8_t page[3] = {2, 1, 7};   // code 7 is not a chip ink
  Masks m(d, {1}, [&](TX_LAYER_ENGINE& e) {
    e.per_ink_layers = 1;
    e.page_ink_count = 3;
    e.page_codes = page;
  });
  ASSERT_EQ(m.rc, 0);
  ASSERT_NE(m.engine.masks.layer_map, nullptr);
  EXPECT_EQ(m.engine.masks.records, nullptr);
  ASSERT_EQ(TX_LayerPageStart(&m.engine, m.logic, &m.service.table), 0);
  const TX_LAYER_MAP& map = *m.engine.masks.layer_map;
  ASSERT_EQ(map.rows, 2);
  ASSERT_EQ(map.columns, 3);
  EXPECT_EQ(std::vector<uint16_t>(map.table, map.table + 6), (std::vector<uint16_t>{1, 0, kNoItem, 0, 2, kNoItem}));
  // Only layer 1 is used: items 0 and 2.
  EXPECT_NE(m.Record(0).masks, nullptr);
  EXPECT_EQ(m.Record(1).masks, nullptr);
  EXPECT_NE(m.Record(2).masks, nullptr);
  for (auto [ink, count] : {std::pair{0, 1}, {1, 1}, {2, 0}, {4, 1}}) {
    TX_MASK_REQUEST q{static_cast<int16_t>(ink), 1, 9, 9, nullptr};
    ASSERT_EQ(TX_GetMaskValues(&m.engine.masks, 0, &q), 0);
    EXPECT_EQ(q.mask_count, count) << ink;
  }
  // The next page takes the built records over.
  const uint8_t* masks0 = m.Record(0).masks;
  ASSERT_EQ(TX_LayerPageStart(&m.engine, m.logic, &m.service.table), 0);
  EXPECT_EQ(m.Record(0).masks, masks0);
}

// The one-pass scheme with a switching region: one switching pass at line
// 12 whose layer row has mask number 5 (a span of one row). Layer 3 masks
// the other passes.
fixtures::WeaveDescription SwitchingScheme(std::vector<fixtures::WeaveItem> items) {
  fixtures::WeaveDescription d = SwitchingRegionScheme();
  fixtures::WeaveMode& m = d.modes[0];
  m.patterns.back().mask_no = {3};  // the bottom passes use layer 3
  m.patterns.push_back(PatternFrom(m.patterns[0], 4, 0, -1, {3, 4}));  // the switching pass hands over at row 3
  m.flags = 0x10;  // the switching list is in force
  d.units[0].items = std::move(items);
  d.units[0].j_values = {0, 1, 2, 3, 4, 5};
  d.array_a = {kHigh, kLow, kLow, kHigh};
  d.array_h = {0};
  return d;
}

fixtures::WeaveItem Ranged(int16_t count, uint16_t last) {
  auto it = Item(0x1 | 0x4000, count);
  it.record_b = {0, 1, last};
  return it;
}

TEST(TxMaskSet, SwitchingLayersTakeTheirSpan) {
  struct Case {
    const char* what;
    fixtures::WeaveItem layer3;
    uint16_t row5;       // the first switching row's item after the page start
    bool record5_built;
  };
  const Case cases[] = {
      {"an equal item of the span's count takes the switching layer over", Ranged(1, 2), 3, false},
      {"different parameters keep the switching layer's own record", Ranged(1, 1), 5, true},
      {"a different count keeps it too", Ranged(2, 2), 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto other = Ranged(1, 2);
    Masks m(SwitchingScheme({other, other, other, c.layer3, other, Ranged(0, 2)}), {});
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(m.Record(5).mask_count, -1);  // no switching at job start: not built
    ASSERT_EQ(TX_LogicStartPage(m.logic, 20, 1, m.res->core->chip_inks, 0, &m.rc), 0);
    int32_t position = 0;
    ASSERT_EQ(TX_LogicStartPasses(m.logic, 0, &position), 0);
    ASSERT_EQ(TX_LogicGetSwitchCount(m.logic), 1);
    ASSERT_EQ(TX_LogicGetSwitchSpan(m.logic, 5), 1);
    const uint8_t* layer3_masks = m.Record(3).masks;
    ASSERT_EQ(TX_LayerPageStart(&m.engine, m.logic, &m.service.table), 0);
    EXPECT_EQ(m.engine.masks.layer_map->table[5], c.row5);
    EXPECT_EQ(m.Record(5).item, c.record5_built ? 5 : kNoItem);
    EXPECT_EQ(m.Record(5).mask_count, c.record5_built ? 1 : -1);
    // Layer 3's record is taken over from the job start, not built again.
    EXPECT_EQ(m.Record(3).masks, layer3_masks);
    TX_MASK_REQUEST q{0, 5, 0, 0, nullptr};
    ASSERT_EQ(TX_GetMaskValues(&m.engine.masks, 0, &q), 0);
    EXPECT_EQ(q.mask_count, 1);
    TX_LogicResetRegions(m.logic);
  }
}

TEST(TxMaskSet, FurtherSwitchingEntriesGetRowsOfTheirOwn) {
  auto d = Scheme({Ranged(0, 2), Ranged(1, 2)});  // layer 0 takes its count from the switching passes
  d.array_a = {kHigh, kLow, kLow, kHigh};
  d.array_h = {0};
  d.units[0].j_values = {0, 1};
  Masks m(d, {1});
  ASSERT_EQ(m.rc, 0);
  // A logic state with three switching entries of spans 2, 3 and 1, the
  // first on layer 0, and one pattern that uses layers 0 and 1.
  uint16_t mask_no[2] = {0, 1};
  TX_WEAVE_PATTERN pattern{};
  pattern.period = 2;
  pattern.mask_flag = 1;
  pattern.p_mask_no = mask_no;
  TX_WEAVE_MODE mode{};
  mode.pattern_num = 1;
  mode.p_pattern = &pattern;
  TX_LOGIC_BLOCK block{};
  block.mode_count = 1;
  block.modes = &mode;
  TX_SWITCH_ENTRY entries[3] = {};
  const int16_t splits[3] = {2, 1, 3};
  for (int i = 0; i < 3; ++i) {
    entries[i].end_nozzle = 4;
    entries[i].work_split_row = splits[i];
  }
  auto logic = std::make_unique<TX_LOGIC>();
  logic->block = &block;
  logic->lr.region.p_switch_list = entries;
  logic->lr.region.switch_passes = 3;
  logic->lr.region.mode.mode_flags = 0x10;
  ASSERT_EQ(TX_LayerPageStart(&m.engine, logic.get(), &m.service.table), 0);
  // The entries after the first are renumbered 2 and 3, one extra row each,
  // each naming a record of its own for layer 0's item.
  EXPECT_EQ(entries[1].mask_no, 2);
  EXPECT_EQ(entries[2].mask_no, 3);
  const TX_LAYER_MAP& map = *m.engine.masks.layer_map;
  ASSERT_EQ(map.rows, 4);
  EXPECT_EQ(map.extra_records, 2);
  EXPECT_EQ(std::vector<uint16_t>(map.table, map.table + 4), (std::vector<uint16_t>{0, 1, 2, 3}));
  ASSERT_EQ(m.engine.masks.record_count, 4);
  for (auto [layer, count] : {std::pair{0, 2}, {1, 1}, {2, 3}, {3, 1}}) {
    TX_MASK_REQUEST q{0, static_cast<int16_t>(layer), 0, 0, nullptr};
    ASSERT_EQ(TX_GetMaskValues(&m.engine.masks, 0, &q), 0);
    EXPECT_EQ(q.mask_count, count) << layer;
  }
  EXPECT_EQ(m.Record(2).item, 0);
  EXPECT_EQ(m.Record(3).item, 0);
}

// ---- Application ----------------------------------------------------------------------

// Mask A's walk byte by byte: bytes until its position is a multiple of 4,
// then the word phase (wrapping at length / 4 words), then the tail
// (wrapping at 4 x (length / 4)); mask B cycles over its own length.
Bytes Walk(const Bytes& src, const Bytes& a, int pa, const Bytes* b, int pb) {
  Bytes out(src.size());
  const int la = static_cast<int>(a.size()), words = la / 4;
  int p = pa, q = pb;
  size_t i = 0;
  auto b_next = [&]() -> uint8_t {
    if (b == nullptr) return 0xFF;
    const uint8_t v = (*b)[q];
    q = (q + 1) % static_cast<int>(b->size());
    return v;
  };
  if (words == 0) {
    for (; i < src.size(); ++i, p = (p + 1) % la) out[i] = src[i] & a[p] & b_next();
    return out;
  }
  for (; i < src.size() && p % 4 != 0; ++i, p = (p + 1) % la) out[i] = src[i] & a[p] & b_next();
  int w = p / 4 % words;
  for (; src.size() - i >= 4; i += 4, w = (w + 1) % words) {
    for (int x = 0; x < 4; ++x) out[i + x] = src[i + x] & a[4 * w + x] & b_next();
  }
  for (p = 4 * w; i < src.size(); ++i, p = (p + 1) % (4 * words)) out[i] = src[i] & a[p] & b_next();
  return out;
}

TEST(TxMaskSet, ApplicationMatchesTheByteWalk) {
  std::mt19937 gen(7);
  auto random = [&](size_t n) {
    Bytes v(n);
    for (uint8_t& x : v) x = static_cast<uint8_t>(gen());
    return v;
  };
  for (int la : {64, 7, 12, 3}) {
    const Bytes a = random(la);
    const Bytes b = random(la == 64 ? 10 : 64);
    for (int pa = 0; pa < la; ++pa) {
      for (int length = 0; length <= 70; ++length) {
        const Bytes src = random(length);
        TX_MASK_SET set{};
        set.mask_a = a.data();
        set.length_a = la;
        set.position_a = static_cast<int16_t>(pa);
        set.mask_b = b.data();
        set.length_b = static_cast<int32_t>(b.size());
        set.position_b = static_cast<int16_t>((pa * 3) % b.size());
        Bytes one(length + 1, 0xEE), two(length + 1, 0xEE);
        TX_ApplyMask(src.data(), length, &set, one.data());
        TX_ApplyTwoMasks(src.data(), length, &set, two.data());
        ASSERT_EQ(one.back(), 0xEE);
        ASSERT_EQ(two.back(), 0xEE);
        one.pop_back();
        two.pop_back();
        ASSERT_EQ(one, Walk(src, a, pa, nullptr, 0)) << "mask " << la << " phase " << pa << " length " << length;
        ASSERT_EQ(two, Walk(src, a, pa, &b, set.position_b))
            << "mask " << la << " phase " << pa << " length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
