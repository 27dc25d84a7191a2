// The weave table objects that the resource parser fills from resource 256:
// the nozzle table (nozzle maps, range answers, ink substitution), row
// tables A and B, the row mask table, the offset list, the grid and byte-map
// tables held by TX_EXTRA_TABLES, and the switch holder of the weave job.
//
// Each object is a plain record that keeps its TX_SERVICE and allocates,
// zero-fills and frees only through it. Operations return 0 or a decimal
// code (8xxx; 2008 when a read passes the end of the resource block). A
// failed operation leaves the object valid; its owner frees it.
//
// Every read takes the parser's bounded cursor and leaves it after the last
// byte read. Counts come from the resource: a count of 0 is an empty list
// (no allocation), a negative count fails with the allocation's code unless
// the layout reads only for a positive count, and a count whose data the
// block cannot hold is refused before anything is allocated.
#ifndef VORN_WEAVE_ENGINE_TX_TABLES_H
#define VORN_WEAVE_ENGINE_TX_TABLES_H

#include <cstdint>

#include "common/codec/byte_cursor.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

inline constexpr int32_t kTableOk = 0;
inline constexpr int32_t kTableErrShort = 2008;  // a field passes the end of the block
inline constexpr int32_t kTableErrValue = 2010;  // a value the engine cannot use (K above 32767)
inline constexpr int32_t kNozzleErrThresholdArray = 8002;
inline constexpr int32_t kNozzleErrThresholdRow = 8003;
inline constexpr int32_t kNozzleErrRowArray = 8004;
inline constexpr int32_t kNozzleErrRow = 8005;
inline constexpr int32_t kNozzleErrMapArray = 8006;
inline constexpr int32_t kNozzleErrMapRow = 8007;
inline constexpr int32_t kNozzleErrNoSubstitution = 8009;
inline constexpr int32_t kNozzleErrProviderKind = 8010;
// A list longer than the 32 entries that the nozzle table holds (page codes,
// items, ink order, inks).
inline constexpr int32_t kNozzleErrListLength = 8011;
inline constexpr int32_t kOffsetErrValues = 8012;
inline constexpr int32_t kSwitchErrHolder = 8013;
inline constexpr int32_t kSwitchErrKind0 = 8014;
inline constexpr int32_t kSwitchErrKind8 = 8029;
inline constexpr int32_t kByteMapErrAlloc = 8030;
inline constexpr int32_t kSwitchErrKind2 = 8031;
inline constexpr int32_t kGridErrAlloc = 8032;
inline constexpr int32_t kSwitchErrKind4 = 8041;
inline constexpr int32_t kRowAErrValues = 8046;
inline constexpr int32_t kRowAErrInks = 8052;
inline constexpr int32_t kRowAErrShifts = 8053;
inline constexpr int32_t kRowAErrFewChipInks = 8054;
inline constexpr int32_t kRowAErrNoRecordRows = 8055;
inline constexpr int32_t kRowAErrManyRecordRows = 8056;
inline constexpr int32_t kRowBErrKinds = 8058;
inline constexpr int32_t kRowBErrInks = 8061;
inline constexpr int32_t kRowBErrFewChipInks = 8062;
inline constexpr int32_t kRowBErrNoRecordRows = 8063;
inline constexpr int32_t kRowBErrManyRecordRows = 8064;
inline constexpr int32_t kRowMaskErrKinds = 8068;
inline constexpr int32_t kRowMaskErrSelectors = 8069;
inline constexpr int32_t kRowMaskErrSelectorValues = 8070;
inline constexpr int32_t kRowMaskErrInks = 8072;
inline constexpr int32_t kRowMaskErrFewChipInks = 8073;
inline constexpr int32_t kRowMaskErrNoRecordRows = 8074;
inline constexpr int32_t kRowMaskErrManyRecordRows = 8075;

inline constexpr int kTableListCapacity = 32;

// ---- Nozzle table ------------------------------------------------------------

// What the nozzle table asks of its range provider for item `item` under
// `key`; the provider fills value, bound_count and bounds (which stay its
// own).
struct TX_RANGE_REQUEST {
  int16_t item;
  int16_t key;
  int32_t value;
  uint8_t bound_count;
  const int32_t* bounds;
};
using TX_RANGE_QUERY_FUNC = int32_t (*)(void* object, TX_RANGE_REQUEST* request);
struct TX_RANGE_PROVIDER {
  TX_RANGE_QUERY_FUNC query;  // 0 or a code, which the table passes up
  void* object;
};

struct TX_NOZZLE_TABLE {
  uint8_t enabled;
  int16_t ink_count;     // M, at most 32
  int16_t nozzle_count;  // K
  int16_t** threshold_rows;  // [M][K]: first map line of each nozzle
  int16_t** value_rows;      // [M][K]
  uint8_t subst_flag;
  uint8_t** subst_rows;      // [M][K]: page ink code each nozzle serves
  int16_t map_length;        // L
  int16_t** index_map;       // [M][L]
  int16_t** value_map;       // [M][L]
  uint8_t nozzle_byte;
  int16_t ink_order_count;
  uint8_t ink_order[kTableListCapacity];
  int16_t page_code_count;
  uint8_t distinct_inks[kTableListCapacity];
  int16_t distinct_count;
  // Bit positions, buffer sizes and slot indices reach K x M, which need not
  // fit 16 bits: they are kept in 32.
  int32_t bit_positions[kTableListCapacity];
  uint8_t* bitmask;
  int32_t bitmask_size;      // ((M + 7) / 8) x K
  uint32_t* slot_values;
  int32_t slot_count;        // K x M
  int32_t slot_index[kTableListCapacity];
  int32_t range_values[kTableListCapacity];
  uint8_t range_counts[kTableListCapacity];
  const int32_t* range_lists[kTableListCapacity];
  int16_t cached_key;        // -1 after create
  const TX_RANGE_PROVIDER* provider;
  const TX_SERVICE* service;
};

// ---- Offset list and row tables ----------------------------------------------

struct TX_OFFSET_LIST {
  uint8_t enabled;
  int16_t base;
  int16_t count;
  int16_t* values;
  const TX_SERVICE* service;
};

struct TX_INK_SHIFT_LIST {
  int16_t count;
  uint8_t* codes;
  int16_t* values;
};

struct TX_ROW_TABLE_A {
  uint8_t enabled;
  int16_t row_count;
  uint16_t scale_word;
  uint8_t flag_bit3;
  int16_t* values;
  uint8_t flag_bit4;
  uint8_t* inks;
  int16_t scale;  // the scale word, times k when the inks come from record G
  TX_INK_SHIFT_LIST* shifts;
  const TX_SERVICE* service;
};

struct TX_ROW_TABLE_B {
  uint8_t enabled;
  int16_t chip_count;
  int16_t row_count;
  int16_t* kinds;
  uint8_t flag_bit5;
  uint8_t* inks;
  uint8_t has_kind2;
  const TX_SERVICE* service;
};

struct TX_ROW_SELECTOR {
  int16_t count;
  int16_t* values;
};

struct TX_ROW_MASK_TABLE {
  uint8_t enabled;
  int16_t row_count;
  int16_t* kinds;
  uint8_t flag_bit5;
  uint8_t* inks;
  int16_t selector_count;
  TX_ROW_SELECTOR* selectors;
  uint8_t selector_flag;
  const TX_SERVICE* service;
};

// ---- Extra tables ----------------------------------------------------------------

struct TX_GRID_ENTRY {
  int16_t rows_a;
  int16_t columns_b;
  int8_t grid_count_c;
  int16_t** grids_c;  // c grids of a x b
  int16_t rows_d;
  int16_t columns_e;
  int8_t grid_count_f;
  int16_t** grids_f;  // f grids of d x e
};

struct TX_GRID_TABLE {
  int8_t entry_count;
  TX_GRID_ENTRY* entries;
  uint8_t byte_grid_width;
  uint16_t byte_grid_length;
  int32_t byte_grid_rows;    // repeat x length
  uint8_t byte_grid_repeat;  // 1 before version 1.4
  uint8_t* byte_grid;        // width x rows
  uint8_t tail_byte;
  int16_t code_count;
  uint8_t* codes;
};

struct TX_BYTE_MAP_TABLE {
  uint8_t count;
  uint8_t* keys;
  uint8_t* values;
};

struct TX_EXTRA_TABLES {
  TX_BYTE_MAP_TABLE* byte_map;
  TX_GRID_TABLE* grid;
};

inline constexpr int32_t kExtraGrid = 2;
inline constexpr int32_t kExtraByteMap = 8;

// ---- Switch holder ---------------------------------------------------------------

struct TX_SWITCH_TABLE {
  uint8_t enabled;
};

struct TX_SWITCH_HOLDER {
  uint8_t enabled;
  TX_SWITCH_TABLE* kind0;
  TX_SWITCH_TABLE* kind8;
  TX_SWITCH_TABLE* kind2;
  TX_SWITCH_TABLE* kind4;
  const TX_SERVICE* service;
};

// ---- Lifecycle -------------------------------------------------------------------

// A zero-filled record that keeps the service; false when it cannot be
// allocated (*out is then NULL). Destroy frees what the record owns and the
// record and clears the caller's pointer; NULL is ignored.
bool TX_NozzleTableCreate(TX_NOZZLE_TABLE** out, const TX_SERVICE* service);
bool TX_OffsetListCreate(TX_OFFSET_LIST** out, const TX_SERVICE* service);
bool TX_RowTableCreate(TX_ROW_TABLE_A** out, const TX_SERVICE* service);
bool TX_RowTableCreate(TX_ROW_TABLE_B** out, const TX_SERVICE* service);
bool TX_RowMaskCreate(TX_ROW_MASK_TABLE** out, const TX_SERVICE* service);
void TX_NozzleTableDestroy(TX_NOZZLE_TABLE** table);
void TX_OffsetListDestroy(TX_OFFSET_LIST** list);
void TX_RowTableADestroy(TX_ROW_TABLE_A** table);
void TX_RowTableBDestroy(TX_ROW_TABLE_B** table);
void TX_RowMaskDestroy(TX_ROW_MASK_TABLE** table);

// The enabled byte that stands first in every table record.
template <class T>
void TX_TableSetEnabled(T* table, uint8_t enabled) {
  if (table != nullptr) table->enabled = enabled;
}
template <class T>
uint8_t TX_TableEnabled(const T* table) {
  return table != nullptr ? table->enabled : 0;
}

// ---- Nozzle table ----------------------------------------------------------------

// M from 0 to 32; a larger or negative count is refused with 8011 and the
// table keeps its count.
int32_t TX_NozzleTableSetInkCount(TX_NOZZLE_TABLE* table, int16_t ink_count);
// Reads the table's data when it is enabled: u16 K, M threshold rows and M
// value rows of K i16, from 1.3 the nozzle byte, from 1.5 the substitution
// flag and, when it is set, M substitution rows of K bytes.
int32_t TX_NozzleTableRead(TX_NOZZLE_TABLE* table, codec::ByteCursor& in, bool v13, bool v15);
uint8_t TX_NozzleTableGetNozzleByte(const TX_NOZZLE_TABLE* table);
uint8_t TX_NozzleTableGetSubstFlag(const TX_NOZZLE_TABLE* table);
int16_t TX_NozzleTableGetNozzleCount(const TX_NOZZLE_TABLE* table);
// Rebuilds both maps for map length L: line u of ink i belongs to the highest
// nozzle whose threshold is at most u, lines below the first threshold to
// nozzle 0. Disabled or K < 1: all entries 0.
int32_t TX_NozzleTableBuildMaps(TX_NOZZLE_TABLE* table, int16_t map_length);
void TX_NozzleTableResetMaps(TX_NOZZLE_TABLE* table);
// Row i of a map; NULL unless 0 <= i < M and the map exists.
int16_t* TX_NozzleTableGetIndexRow(TX_NOZZLE_TABLE* table, int32_t ink);
int16_t* TX_NozzleTableGetValueRow(TX_NOZZLE_TABLE* table, int32_t ink);
// Kind 0 stores the provider (borrowed); any other kind: 8010.
int32_t TX_NozzleTableSetProvider(TX_NOZZLE_TABLE* table, int32_t kind, const TX_RANGE_PROVIDER* provider);
// For each of count items (at most 32, else 8011) with ink index inks[i]:
// asks the provider for the item's range bounds when the key changed, finds
// the range that holds q (position, or position + the range value unless
// mode is 1) and writes its index (at most K - 1) and value into the maps at
// column. Items whose ink or column lies outside the maps are skipped. A
// provider failure is returned and the key is not cached.
int32_t TX_NozzleTableApplyRanges(TX_NOZZLE_TABLE* table, int32_t count, const uint8_t* inks, int32_t column,
                                  int16_t key, int32_t position, int32_t mode);
// Stores count codes (at most 32, else 8011) in reverse order.
int32_t TX_NozzleTableSetInkOrder(TX_NOZZLE_TABLE* table, int32_t count, const uint8_t* codes);
// Maps each of the n page codes (at most 32, else 8011) to the ink order
// byte of the first substitution row that holds it (8009 when none does) and
// rebuilds the bitmask buffer and the slot values.
int32_t TX_NozzleTableBuildSubstitution(TX_NOZZLE_TABLE* table, int32_t count, const uint8_t* codes);
int16_t TX_NozzleTableGetDistinctCount(const TX_NOZZLE_TABLE* table);
uint8_t TX_NozzleTableGetDistinctInk(const TX_NOZZLE_TABLE* table, int32_t index);  // 0 outside [0, g)
// Zeroes the slot values and sets slot index[i] := i x step + base for every
// page code i; NULL when the slot values are absent.
uint32_t* TX_NozzleTableFillSlots(TX_NOZZLE_TABLE* table, uint32_t step, uint32_t base);

// ---- Row tables --------------------------------------------------------------------

int32_t TX_RowTableAConfigure(TX_ROW_TABLE_A* table, int16_t row_count, bool bit3, bool bit4);
int32_t TX_RowTableAReadScale(TX_ROW_TABLE_A* table, codec::ByteCursor& in);
int32_t TX_RowTableAReadValues(TX_ROW_TABLE_A* table, codec::ByteCursor& in);
int32_t TX_RowTableAInksFromChips(TX_ROW_TABLE_A* table, int32_t count, const uint8_t* bytes);
int32_t TX_RowTableAInksFromRecord(TX_ROW_TABLE_A* table, int32_t rows, int32_t k, const uint8_t* bytes);
int32_t TX_RowTableASetShifts(TX_ROW_TABLE_A* table, int32_t count, const uint8_t* codes, const int16_t* values);
int16_t TX_RowTableAShiftOf(const TX_ROW_TABLE_A* table, uint8_t code);

int32_t TX_RowTableBConfigure(TX_ROW_TABLE_B* table, int16_t chip_count, int16_t row_count, bool bit5);
int32_t TX_RowTableBReadKinds(TX_ROW_TABLE_B* table, codec::ByteCursor& in);
const int16_t* TX_RowTableBGetKinds(const TX_ROW_TABLE_B* table, int16_t* count, uint8_t* flag);
int32_t TX_RowTableBInksFromChips(TX_ROW_TABLE_B* table, int32_t count, const uint8_t* bytes);
int32_t TX_RowTableBInksFromRecord(TX_ROW_TABLE_B* table, int32_t rows, int32_t k, const uint8_t* bytes);

int32_t TX_RowMaskConfigure(TX_ROW_MASK_TABLE* table, int16_t row_count, bool bit5);
void TX_RowMaskCopyKinds(TX_ROW_MASK_TABLE* table, const int16_t* kinds, int16_t count, uint8_t flag);
int32_t TX_RowMaskInksFromChips(TX_ROW_MASK_TABLE* table, int32_t count, const uint8_t* bytes);
int32_t TX_RowMaskInksFromRecord(TX_ROW_MASK_TABLE* table, int32_t rows, int32_t k, const uint8_t* bytes);
void TX_RowMaskSetSelectorFlag(TX_ROW_MASK_TABLE* table, uint8_t flag);
int32_t TX_RowMaskReadSelectors(TX_ROW_MASK_TABLE* table, codec::ByteCursor& in);

// ---- Offset list and extra tables ----------------------------------------------------

int32_t TX_OffsetListRead(TX_OFFSET_LIST* list, codec::ByteCursor& in);

// Kind 2: creates the grid table and reads its first part.
int32_t TX_ExtraTableReadA(int32_t kind, TX_EXTRA_TABLES* holder, codec::ByteCursor& in, bool v14,
                           const TX_SERVICE* service);
// Kind 2: reads the grid table's second part (into a new table when the
// first part made none); kind 8: creates and reads the byte map table; other
// kinds do nothing.
int32_t TX_ExtraTableReadB(int32_t kind, TX_EXTRA_TABLES* holder, codec::ByteCursor& in, bool v14,
                           const TX_SERVICE* service);
// Frees both tables (not the holder).
void TX_ExtraTablesFree(TX_EXTRA_TABLES* holder, const TX_SERVICE* service);

// ---- Switch holder -------------------------------------------------------------------

int32_t TX_SwitchHolderCreate(TX_SWITCH_HOLDER** out, const TX_SERVICE* service);
void TX_SwitchHolderDestroy(TX_SWITCH_HOLDER** holder);
// Kind 1: the holder's enabled byte; 2, 4, 8: that table's; others 0.
uint8_t TX_SwitchHolderQuery(int32_t kind, const TX_SWITCH_HOLDER* holder);

}  // namespace vorn::tx

#endif
