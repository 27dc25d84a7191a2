// The weave table objects: nozzle maps, range answers, ink substitution, the
// ink fills of the row tables, and the switch holder.
#include <gtest/gtest.h>

#include "tests/weave/engine_service.h"
#include "weave/engine/tx_tables.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using codec::ByteCursor;

// Little-endian i16 values as resource bytes.
std::vector<uint8_t> Words(const std::vector<int>& values) {
  // Low byte first, so 300 becomes 0x2C, 0x01. The casts keep just the lowest 16 bits of each int.
  std::vector<uint8_t> b;
  for (int v : values) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  return b;
}

// A nozzle table of one ink read from {K, thresholds, values}.
struct Nozzles {
  Nozzles(bool enabled, const std::vector<int>& data, int16_t inks = 1) {
    // EXPECT is used throughout because the ASSERT macros return from the function and can't be
    // used in a constructor. The table must be enabled before the read, since a disabled one takes
    // nothing from the cursor.
    EXPECT_TRUE(TX_NozzleTableCreate(&t, &service.table));
    TX_TableSetEnabled(t, enabled);
    EXPECT_EQ(TX_NozzleTableSetInkCount(t, inks), 0);
    bytes = Words(data);
    ByteCursor in(bytes.data(), bytes.size());
    // With both flags off the data ends after the values. The substitution test turns both on and
    // appends a nozzle byte, a flag and the substitution rows.
    EXPECT_EQ(TX_NozzleTableRead(t, in, false, false), 0);
    read = in.position();
  }
  // Runs at the end of every case, also after a failed ASSERT, so each table built through this
  // struct is checked for blocks left allocated. The service is a member and outlives this body.
  ~Nozzles() {
    TX_NozzleTableDestroy(&t);
    EXPECT_EQ(service.live, 0);
  }
  std::vector<int16_t> Index(int ink = 0) const {
    const int16_t* row = TX_NozzleTableGetIndexRow(t, ink);
    // A null row becomes an empty vector, so a missing map shows up as a failed comparison and not
    // as a crash.
    return row ? std::vector<int16_t>(row, row + t->map_length) : std::vector<int16_t>{};
  }
  EngineService service;
  TX_NOZZLE_TABLE* t = nullptr;
  std::vector<uint8_t> bytes;
  size_t read = 0;
};

TEST(WeaveTables, NozzleMapsFollowTheThresholds) {
  struct Case {
    const char* name;
    bool enabled;
    std::vector<int> data;
    int16_t length;
    std::vector<int16_t> index;
    std::vector<int16_t> values;
  };
  const Case cases[] = {
      {"three nozzles", true, {3, 0, 3, 6, 10, 11, 12}, 8, {0, 0, 0, 1, 1, 1, 2, 2}, {10, 10, 10, 11, 11, 11, 12, 12}},
      {"lines below the first threshold", true, {2, 2, 5, 10, 11}, 4, {0, 0, 0, 0}, {10, 10, 10, 10}},
      {"disabled: nothing read, all 0", false, {3, 0, 3, 6, 10, 11, 12}, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"no nozzles", true, {0}, 3, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nozzles n(c.enabled, c.data);
    // The cursor must stop exactly at the end, 14 bytes for the seven words of the first case, or
    // stay at 0 for a disabled table.
    EXPECT_EQ(n.read, c.enabled ? n.bytes.size() : 0u);
    ASSERT_EQ(TX_NozzleTableBuildMaps(n.t, c.length), 0);
    EXPECT_EQ(n.Index(), c.index);
    const int16_t* values = TX_NozzleTableGetValueRow(n.t, 0);
    EXPECT_EQ(std::vector<int16_t>(values, values + c.length), c.values);
    EXPECT_EQ(TX_NozzleTableGetIndexRow(n.t, 1), nullptr);
    EXPECT_EQ(TX_NozzleTableGetIndexRow(n.t, -1), nullptr);
  }
}

// Answers every request with its bounds and value and counts the requests.
struct Provider {
  std::vector<int32_t> bounds;
  int32_t value = 0;
  int calls = 0;
  // The record carries the address of this very object, so a Provider must not be copied or moved:
  // the copy's record would still count calls on the original.
  TX_RANGE_PROVIDER record{&Query, this};
  static int32_t Query(void* object, TX_RANGE_REQUEST* request) {
    auto* p = static_cast<Provider*>(object);
    ++p->calls;
    request->value = p->value;
    request->bound_count = static_cast<uint8_t>(p->bounds.size());
    // Points into the vector's storage, so the bounds must not be changed while a request's answer
    // may still be read.
    request->bounds = p->bounds.data();
    return 0;
  }
};

// Position 150 lies between bounds 100 and 200, hence range 1. A position that no range holds gets
// the last index, bound count less one: 2 for three bounds, 0 for one. Outside mode 1 the answer's
// value is added first, so 50 + 60 = 110 moves from range 0 to range 1.
TEST(WeaveTables, RangesPickTheBoundsThatHoldThePosition) {
  struct Case {
    const char* name;
    std::vector<int32_t> bounds;
    int32_t value;
    int32_t position;
    int32_t mode;
    int16_t expected;
  };
  const Case cases[] = {
      {"inside the second range", {0, 100, 200}, 0, 150, 1, 1},
      {"past the last bound", {0, 100, 200}, 0, 250, 1, 2},
      {"before the first bound", {0, 100, 200}, 0, -5, 1, 2},
      {"one bound", {500}, 0, 150, 1, 0},
      {"range value added outside mode 1", {0, 100, 200}, 60, 50, 0, 1},
      {"range value ignored in mode 1", {0, 100, 200}, 60, 50, 1, 0},
      {"index clamped to the last nozzle", {0, 1, 2, 3, 4, 5}, 0, 4, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four nozzles with values 40 to 43, so a value is always 40 plus its index. Position 4 among
    // six bounds is range 4, which is cut to nozzle 3.
    Nozzles n(true, {4, 0, 1, 2, 3, 40, 41, 42, 43});
    ASSERT_EQ(TX_NozzleTableBuildMaps(n.t, 4), 0);
    Provider p{c.bounds, c.value};
    EXPECT_EQ(TX_NozzleTableSetProvider(n.t, 1, &p.record), kNozzleErrProviderKind);
    ASSERT_EQ(TX_NozzleTableSetProvider(n.t, 0, &p.record), 0);
    const uint8_t inks[] = {0};
    ASSERT_EQ(TX_NozzleTableApplyRanges(n.t, 1, inks, 2, 7, c.position, c.mode), 0);
    EXPECT_EQ(n.t->index_map[0][2], c.expected);
    EXPECT_EQ(n.t->value_map[0][2], 40 + c.expected);
  }
}

TEST(WeaveTables, RangeAnswersAreReusedAndBadItemsSkipped) {
  Nozzles n(true, {2, 0, 1, 40, 41});
  ASSERT_EQ(TX_NozzleTableBuildMaps(n.t, 2), 0);
  Provider p{{0, 10}, 0};
  ASSERT_EQ(TX_NozzleTableSetProvider(n.t, 0, &p.record), 0);
  const uint8_t inks[] = {0, 5};  // ink 5 lies outside the maps
  ASSERT_EQ(TX_NozzleTableApplyRanges(n.t, 2, inks, 1, 3, 5, 1), 0);
  // One request for each listed ink, including ink 5, whose answer has no row to go to.
  EXPECT_EQ(p.calls, 2);
  // Only the column differs from the call before, and the column is not part of the key, so the
  // stored answers serve column 0 as well.
  ASSERT_EQ(TX_NozzleTableApplyRanges(n.t, 2, inks, 0, 3, 5, 1), 0);
  EXPECT_EQ(p.calls, 2);  // same key
  // Column 1 started at nozzle 1 by its threshold; position 5 in the range 0 to 10 has set it to
  // 0.
  EXPECT_EQ(n.Index(), (std::vector<int16_t>{0, 0}));
  // The changed fourth number, 4 instead of 3, makes a new key, so the provider is asked again
  // although column 2 lies past the two-column map.
  EXPECT_EQ(TX_NozzleTableApplyRanges(n.t, 1, inks, 2, 4, 5, 1), 0);  // column outside: skipped
  EXPECT_EQ(p.calls, 3);
  uint8_t many[33] = {};
  EXPECT_EQ(TX_NozzleTableApplyRanges(n.t, 33, many, 0, 9, 5, 1), kNozzleErrListLength);
  EXPECT_EQ(TX_NozzleTableSetInkOrder(n.t, 33, many), kNozzleErrListLength);
  EXPECT_EQ(TX_NozzleTableBuildSubstitution(n.t, 33, many), kNozzleErrListLength);
  EXPECT_EQ(TX_NozzleTableSetInkCount(n.t, 33), kNozzleErrListLength);
}

TEST(WeaveTables, SubstitutionSharesInksOfTheSameOrderByte) {
  EngineService service;
  TX_NOZZLE_TABLE* t = nullptr;
  ASSERT_TRUE(TX_NozzleTableCreate(&t, &service.table));
  TX_TableSetEnabled(t, 1);
  ASSERT_EQ(TX_NozzleTableSetInkCount(t, 3), 0);
  // K = 2, three ink rows: thresholds and values 0, then the nozzle byte,
  // flag 1 and the substitution rows {1, 2} {3, 4} {5, 6}.
  std::vector<uint8_t> bytes = Words({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The 13 words before this are K plus two thresholds and two values for each of three inks.
  bytes.insert(bytes.end(), {9, 1, 1, 2, 3, 4, 5, 6});
  ByteCursor in(bytes.data(), bytes.size());
  ASSERT_EQ(TX_NozzleTableRead(t, in, true, true), 0);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(TX_NozzleTableGetNozzleByte(t), 9);
  // Stored reversed: ink order {0x30, 0x30, 0x10} for rows 0, 1, 2.
  const uint8_t order[] = {0x10, 0x30, 0x30};
  ASSERT_EQ(TX_NozzleTableSetInkOrder(t, 3, order), 0);
  const uint8_t codes[] = {4, 1, 6};  // rows 1, 0 and 2
  // Each code is looked up in the substitution rows: its row gives the order byte, its place in
  // the row the nozzle. Codes 4 and 1 both lead to 0x30 and share distinct ink 0; code 6 leads to
  // 0x10, distinct ink 1.
  ASSERT_EQ(TX_NozzleTableBuildSubstitution(t, 3, codes), 0);
  EXPECT_EQ(TX_NozzleTableGetDistinctCount(t), 2);
  EXPECT_EQ(TX_NozzleTableGetDistinctInk(t, 0), 0x30);
  EXPECT_EQ(TX_NozzleTableGetDistinctInk(t, 1), 0x10);
  EXPECT_EQ(TX_NozzleTableGetDistinctInk(t, 2), 0);
  // Code 4: nozzle 1, distinct 0: bit 0 + 1 x 8 x 1, slot 3 x 1 + 0.
  EXPECT_EQ(t->bit_positions[0], 8);
  EXPECT_EQ(t->slot_index[0], 3);
  EXPECT_EQ(t->bitmask_size, 2);
  const uint32_t* slots = TX_NozzleTableFillSlots(t, 10, 5);
  ASSERT_NE(slots, nullptr);
  // Entry i of the code list writes 5 + 10 x i to its slot: code 4 puts 5 in slot 3, code 1 puts
  // 15 in slot 0, code 6 puts 25 in slot 4. Slots without a code stay 0.
  EXPECT_EQ(std::vector<uint32_t>(slots, slots + 6), (std::vector<uint32_t>{15, 0, 0, 5, 25, 0}));
  const uint8_t unknown[] = {7};
  EXPECT_EQ(TX_NozzleTableBuildSubstitution(t, 1, unknown), kNozzleErrNoSubstitution);
  TX_NozzleTableDestroy(&t);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(service.live, 0);
}

TEST(WeaveTables, RowTableInkFills) {
  EngineService service;
  TX_ROW_TABLE_A* a = nullptr;
  TX_ROW_TABLE_B* b = nullptr;
  TX_ROW_MASK_TABLE* mask = nullptr;
  ASSERT_TRUE(TX_RowTableCreate(&a, &service.table));
  ASSERT_TRUE(TX_RowTableCreate(&b, &service.table));
  ASSERT_TRUE(TX_RowMaskCreate(&mask, &service.table));
  const uint8_t chips[] = {1, 2, 3, 4};
  const uint8_t record[] = {0xA, 0xB, 0xC, 0xD};
  struct Case {
    const char* name;
    int16_t rows;
    bool from_record;
    int32_t count;  // chip ink count, or record rows (k = 2)
    int32_t code_a, code_b, code_mask;
    std::vector<uint8_t> inks;
  };
  // Chip inks are taken from the end of the list: three rows of {1, 2, 3, 4} give 4, 3, 2. Record
  // rows swap places but keep their inner order, so {A, B} {C, D} becomes C, D, A, B. Two record
  // rows of two need four table rows, too many for three.
  const Case cases[] = {
      {"chip inks, last first", 3, false, 4, 0, 0, 0, {4, 3, 2}},
      {"too few chip inks", 3, false, 2, kRowAErrFewChipInks, kRowBErrFewChipInks, kRowMaskErrFewChipInks, {0, 0, 0}},
      {"record rows reversed", 4, true, 2, 0, 0, 0, {0xC, 0xD, 0xA, 0xB}},
      {"no record rows", 4, true, 0, kRowAErrNoRecordRows, kRowBErrNoRecordRows, kRowMaskErrNoRecordRows,
       {0, 0, 0, 0}},
      {"too many record rows", 3, true, 2, kRowAErrManyRecordRows, kRowBErrManyRecordRows,
       kRowMaskErrManyRecordRows, {0, 0, 0}},
      {"no rows", 0, false, 0, 0, 0, 0, {}},
      {"no rows, record", 0, true, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tables are shared by all cases, so configuring must also clear the inks of the case
    // before; the failing cases expect zeros.
    ASSERT_EQ(TX_RowTableAConfigure(a, c.rows, true, true), 0);
    ASSERT_EQ(TX_RowTableBConfigure(b, 1, c.rows, true), 0);
    ASSERT_EQ(TX_RowMaskConfigure(mask, c.rows, true), 0);
    std::vector<uint8_t> scale = {3, 0};
    ByteCursor in(scale.data(), scale.size());
    ASSERT_EQ(TX_RowTableAReadScale(a, in), 0);
    if (c.from_record) {
      EXPECT_EQ(TX_RowTableAInksFromRecord(a, c.count, 2, record), c.code_a);
      EXPECT_EQ(TX_RowTableBInksFromRecord(b, c.count, 2, record), c.code_b);
      EXPECT_EQ(TX_RowMaskInksFromRecord(mask, c.count, 2, record), c.code_mask);
      // A successful record fill multiplies the scale by k, 3 x 2 = 6, and a failed one leaves it
      // alone. That is why the scale is read anew for each case.
      EXPECT_EQ(a->scale, c.code_a == 0 ? 6 : 3);
    } else {
      EXPECT_EQ(TX_RowTableAInksFromChips(a, c.count, chips), c.code_a);
      EXPECT_EQ(TX_RowTableBInksFromChips(b, c.count, chips), c.code_b);
      EXPECT_EQ(TX_RowMaskInksFromChips(mask, c.count, chips), c.code_mask);
    }
    for (const uint8_t* inks : {a->inks, b->inks, mask->inks}) {
      EXPECT_EQ(inks ? std::vector<uint8_t>(inks, inks + c.rows) : std::vector<uint8_t>{}, c.inks);
    }
  }
  const uint8_t shift_codes[] = {1, 0x85};
  const int16_t shift_values[] = {-3, 7};
  EXPECT_EQ(TX_RowTableAShiftOf(a, 1), 0);
  ASSERT_EQ(TX_RowTableASetShifts(a, 2, shift_codes, shift_values), 0);
  EXPECT_EQ(TX_RowTableAShiftOf(a, 1), -3);
  EXPECT_EQ(TX_RowTableAShiftOf(a, 0x85), 7);
  EXPECT_EQ(TX_RowTableAShiftOf(a, 2), 0);
  service.fail_at = 2;
  EXPECT_EQ(TX_RowTableASetShifts(a, 2, shift_codes, shift_values), kRowAErrShifts);
  // A failed set drops the earlier shifts too: code 1 answers 0 again, not the former -3.
  EXPECT_EQ(TX_RowTableAShiftOf(a, 1), 0);
  TX_RowTableADestroy(&a);
  TX_RowTableBDestroy(&b);
  TX_RowMaskDestroy(&mask);
  EXPECT_EQ(service.live, 0);
}

TEST(WeaveTables, SwitchHolderAnswersZeroAndReportsEachTable) {
  EngineService service;
  TX_SWITCH_HOLDER* h = nullptr;
  ASSERT_EQ(TX_SwitchHolderCreate(&h, &service.table), 0);
  // Kinds 1 and 3 have no creation error in the list below, yet they answer 0 like the others.
  for (int kind : {0, 1, 2, 4, 8, 3}) EXPECT_EQ(TX_SwitchHolderQuery(kind, h), 0) << kind;
  TX_SwitchHolderDestroy(&h);
  EXPECT_EQ(h, nullptr);
  // The list is in order of creation: the holder first, then the tables of kinds 0, 8, 4 and 2.
  // Reordering the creation changes which code a given failure returns.
  const int32_t codes[] = {kSwitchErrHolder, kSwitchErrKind0, kSwitchErrKind8, kSwitchErrKind4, kSwitchErrKind2};
  for (int n = 1; n <= 5; ++n) {
    service.fail_at = n;
    EXPECT_EQ(TX_SwitchHolderCreate(&h, &service.table), codes[n - 1]);
    EXPECT_EQ(h, nullptr);
    // Whatever was built before the failure must have been released by the create call itself, as
    // the caller gets no holder to destroy.
    EXPECT_EQ(service.live, 0);
  }
  EXPECT_EQ(TX_SwitchHolderCreate(&h, nullptr), kSwitchErrHolder);
}

}  // namespace
}  // namespace vorn::testing
