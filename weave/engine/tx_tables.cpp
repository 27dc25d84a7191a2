/*
 * Creates, fills, queries and frees the tables that describe inks, nozzles, rows, grids and
 * switches, with memory taken from and returned to the service table. A create call stores the
 * service pointer, configure or count calls size the arrays, and read calls fill them from a
 * ByteCursor over resource data. The nozzle table goes further: its threshold and value rows are
 * expanded into per-ink maps, which range queries can then overwrite one column at a time.
 * Failures come back as codes, and partly built tables stay valid for their destroy calls. Sizes
 * must be set before data is read, because a sizing call throws the old arrays away.
 */
#include "weave/engine/tx_tables.h"

#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

namespace {

using codec::ByteCursor;

// Sets *out to NULL before anything can fail, so a caller that ignores the result never holds a
// stale pointer. The table keeps the service pointer itself, not a copy, so the service must
// outlive the table.
template <class T>
bool Create(T** out, const TX_SERVICE* service) {
  if (out == nullptr) return false;
  *out = nullptr;
  if (service == nullptr) return false;
  T* t = TxAllocArray<T>(*service, 1);
  if (t == nullptr) return false;
  t->service = service;
  *out = t;
  return true;
}

// count must be the one the rows were allocated with. Rows that were never made are NULL, which
// the service's free accepts, so a half-finished AllocRows is cleaned up here too. Clearing the
// pointer makes a second call harmless.
template <class T>
void FreeRows(const TX_SERVICE& s, T**& rows, int32_t count) {
  if (rows == nullptr) return;
  for (int32_t i = 0; i < count; ++i) s.free(rows[i]);
  s.free(rows);
  rows = nullptr;
}

template <class T>
void FreeArray(const TX_SERVICE& s, T*& p) {
  s.free(p);
  p = nullptr;
}

// count rows of n elements each, zero-filled, into a new row array; none
// when count < 1, row arrays without rows when n < 1.
template <class T>
int32_t AllocRows(const TX_SERVICE& s, T*** rows, int32_t count, int32_t n, int32_t array_code, int32_t row_code) {
  if (count < 1) return kTableOk;
  *rows = TxAllocArray<T*>(s, count);
  if (*rows == nullptr) return array_code;
  if (n < 1) return kTableOk;
  for (int32_t i = 0; i < count; ++i) {
    (*rows)[i] = TxAllocArray<T>(s, n);
    if ((*rows)[i] == nullptr) return row_code;
  }
  return kTableOk;
}

// Reads row by row, so the data holds all n values of the first ink before the second ink begins.
// A short block stops the read at once and leaves the later elements as they were.
template <class T>
int32_t ReadRows(ByteCursor& in, T** rows, int32_t count, int32_t n) {
  if (rows == nullptr) return kTableOk;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      if (!TxRead(in, &rows[i][j])) return kTableErrShort;
    }
  }
  return kTableOk;
}

// Both maps have one row per ink, so this must run while ink_count still holds the value they were
// made with.
void FreeMaps(TX_NOZZLE_TABLE* t) {
  FreeRows(*t->service, t->index_map, t->ink_count);
  FreeRows(*t->service, t->value_map, t->ink_count);
}

// Inks into a row table's ink list of row_count entries, shared by the three
// tables: from the chip inks (the last rows first) or from record G (its
// rows in reverse, each row's k bytes in order).
int32_t InksFromChips(uint8_t* inks, int16_t row_count, int32_t count, const uint8_t* bytes, int32_t few_code) {
  if (row_count < 1 || inks == nullptr) return kTableOk;
  if (count < row_count || bytes == nullptr) return few_code;
  for (int32_t i = 0; i < row_count; ++i) inks[i] = bytes[count - 1 - i];
  return kTableOk;
}

// With rows 2, k 2 and bytes {1, 2, 3, 4} the list becomes 3, 4, 1, 2. Fewer than row_count bytes
// are accepted, and the entries behind them keep their value.
int32_t InksFromRecord(uint8_t* inks, int16_t row_count, int32_t rows, int32_t k, const uint8_t* bytes,
                       int32_t zero_code, int32_t many_code) {
  if (row_count < 1 || inks == nullptr) return kTableOk;
  if (rows == 0) return zero_code;
  // The product is formed in 64 bits so that large counts cannot wrap past the limit. After this
  // test rows * k is at most row_count and plain int32_t arithmetic is enough.
  if (rows < 0 || k < 0 || int64_t{rows} * k > row_count) return many_code;
  if (bytes == nullptr && rows * k > 0) return many_code;
  int32_t next = 0;
  for (int32_t r = rows - 1; r >= 0; --r) {
    for (int32_t c = 0; c < k; ++c) inks[next++] = bytes[r * k + c];
  }
  return kTableOk;
}

}  // namespace

// ---- Lifecycle -------------------------------------------------------------------

bool TX_NozzleTableCreate(TX_NOZZLE_TABLE** out, const TX_SERVICE* service) {
  if (!Create(out, service)) return false;
  (*out)->cached_key = -1;
  return true;
}
bool TX_OffsetListCreate(TX_OFFSET_LIST** out, const TX_SERVICE* service) { return Create(out, service); }
bool TX_RowTableCreate(TX_ROW_TABLE_A** out, const TX_SERVICE* service) { return Create(out, service); }
bool TX_RowTableCreate(TX_ROW_TABLE_B** out, const TX_SERVICE* service) { return Create(out, service); }
bool TX_RowMaskCreate(TX_ROW_MASK_TABLE** out, const TX_SERVICE* service) { return Create(out, service); }

void TX_NozzleTableDestroy(TX_NOZZLE_TABLE** table) {
  if (table == nullptr || *table == nullptr) return;
  TX_NOZZLE_TABLE* t = *table;
  // The reference is to the service object outside the table, so it stays usable until t itself
  // has been freed as the last step.
  const TX_SERVICE& s = *t->service;
  FreeRows(s, t->threshold_rows, t->ink_count);
  FreeRows(s, t->value_rows, t->ink_count);
  FreeRows(s, t->subst_rows, t->ink_count);
  FreeMaps(t);
  s.free(t->bitmask);
  s.free(t->slot_values);
  s.free(t);
  *table = nullptr;
}

void TX_OffsetListDestroy(TX_OFFSET_LIST** list) {
  if (list == nullptr || *list == nullptr) return;
  const TX_SERVICE& s = *(*list)->service;
  s.free((*list)->values);
  s.free(*list);
  *list = nullptr;
}

namespace {

// Also used on a list whose second array could not be allocated, so either array may still be NULL
// here.
void FreeShifts(TX_ROW_TABLE_A* t) {
  if (t->shifts == nullptr) return;
  const TX_SERVICE& s = *t->service;
  s.free(t->shifts->codes);
  s.free(t->shifts->values);
  s.free(t->shifts);
  t->shifts = nullptr;
}

// Each selector owns its values array, so those go before the selector array that points to them.
// Resetting the count keeps it in step with the NULL array.
void FreeSelectors(TX_ROW_MASK_TABLE* t) {
  const TX_SERVICE& s = *t->service;
  if (t->selectors != nullptr) {
    for (int32_t i = 0; i < t->selector_count; ++i) s.free(t->selectors[i].values);
  }
  FreeArray(s, t->selectors);
  t->selector_count = 0;
}

}  // namespace

void TX_RowTableADestroy(TX_ROW_TABLE_A** table) {
  if (table == nullptr || *table == nullptr) return;
  TX_ROW_TABLE_A* t = *table;
  FreeShifts(t);
  t->service->free(t->values);
  t->service->free(t->inks);
  t->service->free(t);
  *table = nullptr;
}

void TX_RowTableBDestroy(TX_ROW_TABLE_B** table) {
  if (table == nullptr || *table == nullptr) return;
  TX_ROW_TABLE_B* t = *table;
  t->service->free(t->kinds);
  t->service->free(t->inks);
  t->service->free(t);
  *table = nullptr;
}

void TX_RowMaskDestroy(TX_ROW_MASK_TABLE** table) {
  if (table == nullptr || *table == nullptr) return;
  TX_ROW_MASK_TABLE* t = *table;
  FreeSelectors(t);
  t->service->free(t->kinds);
  t->service->free(t->inks);
  t->service->free(t);
  *table = nullptr;
}

// ---- Nozzle table ----------------------------------------------------------------

int32_t TX_NozzleTableSetInkCount(TX_NOZZLE_TABLE* t, int16_t ink_count) {
  if (t == nullptr) return kTableOk;
  if (ink_count < 0 || ink_count > kTableListCapacity) return kNozzleErrListLength;
  // The rows are sized by the count: a new count needs new rows.
  const TX_SERVICE& s = *t->service;
  // The old ink_count is still needed to free the rows, so it is replaced only after the four row
  // sets are gone.
  FreeRows(s, t->threshold_rows, t->ink_count);
  FreeRows(s, t->value_rows, t->ink_count);
  FreeRows(s, t->subst_rows, t->ink_count);
  FreeMaps(t);
  t->map_length = 0;
  t->nozzle_count = 0;
  t->ink_count = ink_count;
  return kTableOk;
}

// Data order: nozzle count k, the threshold rows, the value rows, then nozzle_byte with v13, and
// with v15 a flag and, when it is set, the substitution rows. A disabled table consumes nothing
// from the cursor. Rows made before a failure stay in the table until it is destroyed or given a
// new ink count.
int32_t TX_NozzleTableRead(TX_NOZZLE_TABLE* t, ByteCursor& in, bool v13, bool v15) {
  if (t == nullptr || !t->enabled) return kTableOk;
  const TX_SERVICE& s = *t->service;
  uint16_t k = 0;
  if (!in.ReadU16(&k)) return kTableErrShort;
  const int32_t m = t->ink_count;
  // The rows of M inks must be in the block before they are made.
  if (!TxFits(in, int64_t{m} * 2 * k, sizeof(int16_t))) return kTableErrShort;
  // nozzle_count is a signed 16-bit field, so a larger k would turn negative in it.
  if (k > INT16_MAX) return kTableErrValue;
  t->nozzle_count = static_cast<int16_t>(k);
  if (int32_t rc = AllocRows(s, &t->threshold_rows, m, k, kNozzleErrThresholdArray, kNozzleErrThresholdRow); rc) {
    return rc;
  }
  if (int32_t rc = AllocRows(s, &t->value_rows, m, k, kNozzleErrRowArray, kNozzleErrRow); rc) return rc;
  if (int32_t rc = AllocRows(s, &t->subst_rows, m, k, kNozzleErrRowArray, kNozzleErrRow); rc) return rc;
  if (k > 0) {
    if (int32_t rc = ReadRows(in, t->threshold_rows, m, k); rc) return rc;
    if (int32_t rc = ReadRows(in, t->value_rows, m, k); rc) return rc;
  }
  if (v13 && !in.ReadU8(&t->nozzle_byte)) return kTableErrShort;
  if (v15) {
    if (!in.ReadU8(&t->subst_flag)) return kTableErrShort;
    if (t->subst_flag != 0 && k > 0) {
      if (int32_t rc = ReadRows(in, t->subst_rows, m, k); rc) return rc;
    }
  }
  return kTableOk;
}

uint8_t TX_NozzleTableGetNozzleByte(const TX_NOZZLE_TABLE* t) { return t != nullptr ? t->nozzle_byte : 0; }
uint8_t TX_NozzleTableGetSubstFlag(const TX_NOZZLE_TABLE* t) { return t != nullptr ? t->subst_flag : 0; }
int16_t TX_NozzleTableGetNozzleCount(const TX_NOZZLE_TABLE* t) { return t != nullptr ? t->nozzle_count : 0; }

// Expands the thresholds into one entry per position u, so that a later lookup is a plain index.
// For ascending thresholds, index[u] is the largest j with threshold[j] <= u, and value[u] is the
// value row's entry for that j. Needs the ink count and the rows from TX_NozzleTableRead.
int32_t TX_NozzleTableBuildMaps(TX_NOZZLE_TABLE* t, int16_t map_length) {
  if (t == nullptr) return kTableOk;
  const TX_SERVICE& s = *t->service;
  const int32_t m = t->ink_count;
  // Maps of the right length are reused and only refilled. The second condition catches maps that
  // TX_NozzleTableSetInkCount has freed.
  if (map_length != t->map_length || (m > 0 && t->index_map == nullptr)) {
    FreeMaps(t);
    t->map_length = map_length;
    if (int32_t rc = AllocRows(s, &t->index_map, m, map_length, kNozzleErrMapArray, kNozzleErrMapRow); rc) {
      return rc;
    }
    if (int32_t rc = AllocRows(s, &t->value_map, m, map_length, kNozzleErrMapArray, kNozzleErrMapRow); rc) {
      return rc;
    }
  }
  // With a length below 1 the row arrays exist but their rows are NULL, so the loops below must
  // not run.
  if (t->index_map == nullptr || t->map_length < 1) return kTableOk;
  const int32_t k = t->nozzle_count;
  for (int32_t i = 0; i < m; ++i) {
    int16_t* index = t->index_map[i];
    int16_t* value = t->value_map[i];
    const int16_t* threshold = t->threshold_rows != nullptr ? t->threshold_rows[i] : nullptr;
    const int16_t* values = t->value_rows != nullptr ? t->value_rows[i] : nullptr;
    // Without usable thresholds the rows are still filled, with zeros, so old entries from an
    // earlier build cannot survive.
    if (!t->enabled || k < 1 || threshold == nullptr || values == nullptr) {
      for (int32_t u = 0; u < t->map_length; ++u) index[u] = value[u] = 0;
      continue;
    }
    // u and j both only move down, so an ink costs map_length + k steps rather than their product.
    // With thresholds {0, 4, 10} and length 12, positions 11 and 10 get index 2, positions 9 to 4
    // get 1, and 3 to 0 get 0.
    int32_t u = t->map_length - 1;
    for (int32_t j = k - 1; j >= 0; --j) {
      while (u >= 0 && threshold[j] <= u) {
        index[u] = static_cast<int16_t>(j);
        value[u] = values[j];
        --u;
      }
    }
    // Positions below every threshold take the first entry: with a lowest threshold of 3,
    // positions 0 to 2 get index 0 and values[0].
    for (; u >= 0; --u) {
      index[u] = 0;
      value[u] = values[0];
    }
  }
  return kTableOk;
}

// Zeroes the entries but keeps the allocation, so row pointers already handed out stay valid.
void TX_NozzleTableResetMaps(TX_NOZZLE_TABLE* t) {
  if (t == nullptr || !t->enabled || t->index_map == nullptr) return;
  for (int32_t i = 0; i < t->ink_count; ++i) {
    for (int32_t u = 0; u < t->map_length; ++u) t->index_map[i][u] = t->value_map[i][u] = 0;
  }
}

// The row is writable, holds map_length entries and belongs to the table. It goes away when the
// maps are rebuilt with another length, when the ink count is set, or when the table is destroyed.
int16_t* TX_NozzleTableGetIndexRow(TX_NOZZLE_TABLE* t, int32_t ink) {
  if (t == nullptr || t->index_map == nullptr || ink < 0 || ink >= t->ink_count) return nullptr;
  return t->index_map[ink];
}

int16_t* TX_NozzleTableGetValueRow(TX_NOZZLE_TABLE* t, int32_t ink) {
  if (t == nullptr || t->value_map == nullptr || ink < 0 || ink >= t->ink_count) return nullptr;
  return t->value_map[ink];
}

// Only kind 0 is accepted, and that is tested even for a NULL table. The provider is kept by
// pointer, so it must live as long as the table may query it.
int32_t TX_NozzleTableSetProvider(TX_NOZZLE_TABLE* t, int32_t kind, const TX_RANGE_PROVIDER* provider) {
  if (kind != 0) return kNozzleErrProviderKind;
  if (t != nullptr) t->provider = provider;
  return kTableOk;
}

// Overwrites one column of the maps for the listed inks, choosing the nozzle index from the
// provider's ranges. The answers are cached under key, so calls that change only column or
// position need no new query. The bounds lists are kept by pointer and must stay alive for as long
// as that key is reused.
int32_t TX_NozzleTableApplyRanges(TX_NOZZLE_TABLE* t, int32_t count, const uint8_t* inks, int32_t column,
                                  int16_t key, int32_t position, int32_t mode) {
  if (t == nullptr || !t->enabled) return kTableOk;
  if (count > kTableListCapacity) return kNozzleErrListLength;
  if (count > 0 && inks == nullptr) return kNozzleErrListLength;
  const bool ask = key != t->cached_key;
  for (int32_t i = 0; i < count; ++i) {
    if (ask) {
      // The provider is asked by position in the list, not by ink code. Without a provider the
      // zeros set here stand, which later selects index 0.
      TX_RANGE_REQUEST request{static_cast<int16_t>(i), key, 0, 0, nullptr};
      if (t->provider != nullptr && t->provider->query != nullptr) {
        if (int32_t rc = t->provider->query(t->provider->object, &request); rc != 0) return rc;
      }
      t->range_values[i] = request.value;
      t->range_counts[i] = request.bounds != nullptr ? request.bound_count : 0;
      t->range_lists[i] = request.bounds;
    }
    const int32_t e = inks[i];
    // An ink or column outside the maps is skipped and is not an error. The test stands after the
    // query so that the cache entry for this position is filled even when the ink is skipped.
    if (e >= t->ink_count || column < 0 || column >= t->map_length || t->index_map == nullptr ||
        t->nozzle_count < 1 || t->value_rows == nullptr || t->value_rows[e] == nullptr) {
      continue;
    }
    // Mode 1 uses the position as it is; other modes add the provider's value. The sum is taken in
    // 64 bits so it cannot overflow.
    const int64_t q = mode == 1 ? position : int64_t{position} + t->range_values[i];
    const int32_t n = t->range_counts[i];
    const int32_t* bounds = t->range_lists[i];
    int32_t j = 0;
    if (n > 1) {
      // Ranges are half open, and a q outside all of them takes the last index. With bounds {0,
      // 100, 200}, q = 150 gives 1, while q = 250 and q = -5 both give 2. One bound or none gives
      // index 0.
      j = n - 1;
      for (int32_t b = 0; b + 1 < n; ++b) {
        if (bounds[b] <= q && q < bounds[b + 1]) {
          j = b;
          break;
        }
      }
    }
    // The provider's list may be longer than the value row, so the index is held to the last
    // nozzle entry: index 2 becomes 1 when nozzle_count is 2.
    if (j > t->nozzle_count - 1) j = t->nozzle_count - 1;
    t->index_map[e][column] = static_cast<int16_t>(j);
    t->value_map[e][column] = t->value_rows[e][j];
  }
  // Reached only when no query failed, so after an error the same new key is asked again.
  t->cached_key = key;
  return kTableOk;
}

// Stores the codes in reverse, as InksFromChips does: {5, 6, 7} becomes 7, 6, 5 with zeros behind.
// Must run before TX_NozzleTableBuildSubstitution, which looks up its rows' inks here.
int32_t TX_NozzleTableSetInkOrder(TX_NOZZLE_TABLE* t, int32_t count, const uint8_t* codes) {
  if (t == nullptr) return kTableOk;
  if (count > kTableListCapacity || (count > 0 && codes == nullptr)) return kNozzleErrListLength;
  if (count < 0) count = 0;
  for (int32_t i = 0; i < kTableListCapacity; ++i) t->ink_order[i] = 0;
  for (int32_t i = 0; i < count; ++i) t->ink_order[i] = codes[count - 1 - i];
  t->ink_order_count = static_cast<int16_t>(count);
  return kTableOk;
}

// Finds, for each page code, the ink row and nozzle whose substitution entry equals it, and turns
// the pair into a bit position and a slot number. It then makes the bitmask and the slot array
// those numbers index. The substitution rows and the ink order must be in place first.
int32_t TX_NozzleTableBuildSubstitution(TX_NOZZLE_TABLE* t, int32_t count, const uint8_t* codes) {
  if (t == nullptr) return kTableOk;
  if (count > kTableListCapacity || (count > 0 && codes == nullptr)) return kNozzleErrListLength;
  if (count < 0) count = 0;
  const TX_SERVICE& s = *t->service;
  const int32_t m = t->ink_count;
  const int32_t k_count = t->nozzle_count;
  // Whole bytes per nozzle: 4 inks take 1 byte, 9 inks take 2.
  const int32_t row_bytes = (m + 7) / 8;
  t->page_code_count = static_cast<int16_t>(count);
  int32_t g = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t row = -1, nozzle = -1;
    // Rows are searched in order and the first match wins, so a code that occurs twice resolves to
    // the lowest row and, within it, the lowest nozzle.
    for (int32_t r = 0; r < m && row < 0 && t->subst_rows != nullptr; ++r) {
      if (t->subst_rows[r] == nullptr) continue;
      for (int32_t k = 0; k < k_count; ++k) {
        if (t->subst_rows[r][k] == codes[i]) {
          row = r;
          nozzle = k;
          break;
        }
      }
    }
    if (row < 0) return kNozzleErrNoSubstitution;
    const uint8_t c = t->ink_order[row];
    // Gives each different ink code a number in order of first use. Inks 7, 5, 7 get 0, 1, 0, and
    // distinct_count ends at 2.
    int32_t pos = 0;
    while (pos < g && t->distinct_inks[pos] != c) ++pos;
    if (pos == g) t->distinct_inks[g++] = c;
    // The bit position counts padded rows, the slot number unpadded ones. With 4 inks, nozzle 2
    // and pos 1 the bit is 1 + 8 * 2 = 17 and the slot is 4 * 2 + 1 = 9.
    t->bit_positions[i] = pos + row_bytes * 8 * nozzle;
    t->slot_index[i] = m * nozzle + pos;
  }
  t->distinct_count = static_cast<int16_t>(g);
  FreeArray(s, t->bitmask);
  t->bitmask_size = 0;
  t->bitmask = TxAllocArray<uint8_t>(s, int64_t{row_bytes} * k_count);
  // A failed allocation is not reported as an error here; the size stays 0 with a NULL array, and
  // slot_count below works the same way.
  if (t->bitmask != nullptr) t->bitmask_size = row_bytes * k_count;
  FreeArray(s, t->slot_values);
  t->slot_count = 0;
  t->slot_values = TxAllocArray<uint32_t>(s, int64_t{k_count} * m);
  if (t->slot_values != nullptr) t->slot_count = k_count * m;
  return kTableOk;
}

int16_t TX_NozzleTableGetDistinctCount(const TX_NOZZLE_TABLE* t) { return t != nullptr ? t->distinct_count : 0; }

uint8_t TX_NozzleTableGetDistinctInk(const TX_NOZZLE_TABLE* t, int32_t index) {
  if (t == nullptr || index < 0 || index >= t->distinct_count) return 0;
  return t->distinct_inks[index];
}

// Gives the slot of page code i the value i * step + base: with step 100 and base 1000, code 3
// gets 1300. Slots without a page code are 0, and if two codes share a slot the later one wins.
// The array belongs to the table and lasts until the next substitution build or the destroy call.
uint32_t* TX_NozzleTableFillSlots(TX_NOZZLE_TABLE* t, uint32_t step, uint32_t base) {
  if (t == nullptr || t->slot_values == nullptr) return nullptr;
  for (int32_t i = 0; i < t->slot_count; ++i) t->slot_values[i] = 0;
  for (int32_t i = 0; i < t->page_code_count; ++i) {
    const int32_t slot = t->slot_index[i];
    if (slot >= 0 && slot < t->slot_count) t->slot_values[slot] = static_cast<uint32_t>(i) * step + base;
  }
  return t->slot_values;
}

// ---- Row tables --------------------------------------------------------------------

int32_t TX_RowTableAConfigure(TX_ROW_TABLE_A* t, int16_t row_count, bool bit3, bool bit4) {
  if (t == nullptr) return kTableOk;
  const TX_SERVICE& s = *t->service;
  FreeArray(s, t->values);
  FreeArray(s, t->inks);
  t->row_count = row_count;
  t->flag_bit3 = bit3;
  t->flag_bit4 = bit4;
  t->enabled = bit3 && bit4;
  if (row_count < 1) return kTableOk;
  t->values = TxAllocArray<int16_t>(s, row_count);
  if (t->values == nullptr) return kRowAErrValues;
  t->inks = TxAllocArray<uint8_t>(s, row_count);
  if (t->inks == nullptr) return kRowAErrInks;
  return kTableOk;
}

int32_t TX_RowTableAReadScale(TX_ROW_TABLE_A* t, ByteCursor& in) {
  if (t == nullptr || !t->flag_bit3) return kTableOk;
  if (!in.ReadU16(&t->scale_word)) return kTableErrShort;
  t->scale = static_cast<int16_t>(t->scale_word);
  return kTableOk;
}

int32_t TX_RowTableAReadValues(TX_ROW_TABLE_A* t, ByteCursor& in) {
  if (t == nullptr || !t->flag_bit4 || t->row_count < 1) return kTableOk;
  if (t->values == nullptr) return kRowAErrValues;
  for (int32_t i = 0; i < t->row_count; ++i) {
    if (!in.ReadI16(&t->values[i])) return kTableErrShort;
  }
  return kTableOk;
}

int32_t TX_RowTableAInksFromChips(TX_ROW_TABLE_A* t, int32_t count, const uint8_t* bytes) {
  if (t == nullptr) return kTableOk;
  return InksFromChips(t->inks, t->row_count, count, bytes, kRowAErrFewChipInks);
}

int32_t TX_RowTableAInksFromRecord(TX_ROW_TABLE_A* t, int32_t rows, int32_t k, const uint8_t* bytes) {
  if (t == nullptr) return kTableOk;
  const int32_t rc = InksFromRecord(t->inks, t->row_count, rows, k, bytes, kRowAErrNoRecordRows,
                                    kRowAErrManyRecordRows);
  // Each record row stands for k inks, so the scale grows with k: 300 with k = 2 becomes 600.
  // TX_RowTableAReadScale must run first, because it overwrites the scale.
  if (rc == kTableOk) t->scale = static_cast<int16_t>(t->scale * k);
  return rc;
}

// Replaces the whole list; a count below 1 just clears it. The codes and values are copied, so the
// caller's arrays may go away afterwards.
int32_t TX_RowTableASetShifts(TX_ROW_TABLE_A* t, int32_t count, const uint8_t* codes, const int16_t* values) {
  if (t == nullptr) return kTableOk;
  FreeShifts(t);
  if (count < 1) return kTableOk;
  // The list's count is a 16-bit field, hence the upper limit.
  if (codes == nullptr || values == nullptr || count > INT16_MAX) return kRowAErrShifts;
  const TX_SERVICE& s = *t->service;
  t->shifts = TxAllocArray<TX_INK_SHIFT_LIST>(s, 1);
  if (t->shifts == nullptr) return kRowAErrShifts;
  t->shifts->codes = TxAllocArray<uint8_t>(s, count);
  t->shifts->values = TxAllocArray<int16_t>(s, count);
  if (t->shifts->codes == nullptr || t->shifts->values == nullptr) {
    FreeShifts(t);
    return kRowAErrShifts;
  }
  for (int32_t i = 0; i < count; ++i) {
    t->shifts->codes[i] = codes[i];
    t->shifts->values[i] = values[i];
  }
  t->shifts->count = static_cast<int16_t>(count);
  return kTableOk;
}

// The first entry with the code wins when it is listed twice. A code that is not listed has shift
// 0, the same as having no list.
int16_t TX_RowTableAShiftOf(const TX_ROW_TABLE_A* t, uint8_t code) {
  if (t == nullptr || t->shifts == nullptr || t->shifts->codes == nullptr || t->shifts->values == nullptr) return 0;
  for (int32_t i = 0; i < t->shifts->count; ++i) {
    if (t->shifts->codes[i] == code) return t->shifts->values[i];
  }
  return 0;
}

int32_t TX_RowTableBConfigure(TX_ROW_TABLE_B* t, int16_t chip_count, int16_t row_count, bool bit5) {
  if (t == nullptr) return kTableOk;
  const TX_SERVICE& s = *t->service;
  FreeArray(s, t->kinds);
  FreeArray(s, t->inks);
  t->chip_count = chip_count;
  t->row_count = row_count;
  t->flag_bit5 = bit5;
  t->enabled = bit5;
  if (row_count < 1) return kTableOk;
  t->kinds = TxAllocArray<int16_t>(s, row_count);
  if (t->kinds == nullptr) return kRowBErrKinds;
  t->inks = TxAllocArray<uint8_t>(s, row_count);
  if (t->inks == nullptr) return kRowBErrInks;
  return kTableOk;
}

int32_t TX_RowTableBReadKinds(TX_ROW_TABLE_B* t, ByteCursor& in) {
  if (t == nullptr || !t->enabled || t->row_count < 1) return kTableOk;
  if (t->kinds == nullptr) return kRowBErrKinds;
  for (int32_t i = 0; i < t->row_count; ++i) {
    if (!in.ReadI16(&t->kinds[i])) return kTableErrShort;
    // Records during the read that a row of kind 2 occurs, which saves a second scan.
    if (t->kinds[i] == 2) t->has_kind2 = 1;
  }
  return kTableOk;
}

// The result still belongs to the table and is lost when it is configured again or destroyed. A
// NULL table yields count 0, flag 0 and NULL, which TX_RowMaskCopyKinds accepts and ignores.
const int16_t* TX_RowTableBGetKinds(const TX_ROW_TABLE_B* t, int16_t* count, uint8_t* flag) {
  if (count != nullptr) *count = t != nullptr ? t->row_count : 0;
  if (flag != nullptr) *flag = t != nullptr ? t->flag_bit5 : 0;
  return t != nullptr ? t->kinds : nullptr;
}

int32_t TX_RowTableBInksFromChips(TX_ROW_TABLE_B* t, int32_t count, const uint8_t* bytes) {
  if (t == nullptr) return kTableOk;
  return InksFromChips(t->inks, t->row_count, count, bytes, kRowBErrFewChipInks);
}

int32_t TX_RowTableBInksFromRecord(TX_ROW_TABLE_B* t, int32_t rows, int32_t k, const uint8_t* bytes) {
  if (t == nullptr) return kTableOk;
  return InksFromRecord(t->inks, t->row_count, rows, k, bytes, kRowBErrNoRecordRows, kRowBErrManyRecordRows);
}

// Frees the kinds, so TX_RowMaskCopyKinds must come after it. The selectors are left alone; they
// have their own flag and read call.
int32_t TX_RowMaskConfigure(TX_ROW_MASK_TABLE* t, int16_t row_count, bool bit5) {
  if (t == nullptr) return kTableOk;
  const TX_SERVICE& s = *t->service;
  FreeArray(s, t->kinds);
  FreeArray(s, t->inks);
  t->row_count = row_count;
  t->flag_bit5 = bit5;
  t->enabled = bit5;
  if (row_count < 1) return kTableOk;
  t->kinds = TxAllocArray<int16_t>(s, row_count);
  if (t->kinds == nullptr) return kRowMaskErrKinds;
  t->inks = TxAllocArray<uint8_t>(s, row_count);
  if (t->inks == nullptr) return kRowMaskErrInks;
  return kTableOk;
}

// Copies only when both the source flag and this table's own bit are set. The shorter of the two
// counts is used, so extra rows here keep their kind.
void TX_RowMaskCopyKinds(TX_ROW_MASK_TABLE* t, const int16_t* kinds, int16_t count, uint8_t flag) {
  if (t == nullptr || !flag || !t->flag_bit5 || kinds == nullptr || t->kinds == nullptr) return;
  const int32_t n = count < t->row_count ? count : t->row_count;
  for (int32_t i = 0; i < n; ++i) t->kinds[i] = kinds[i];
}

int32_t TX_RowMaskInksFromChips(TX_ROW_MASK_TABLE* t, int32_t count, const uint8_t* bytes) {
  if (t == nullptr) return kTableOk;
  return InksFromChips(t->inks, t->row_count, count, bytes, kRowMaskErrFewChipInks);
}

int32_t TX_RowMaskInksFromRecord(TX_ROW_MASK_TABLE* t, int32_t rows, int32_t k, const uint8_t* bytes) {
  if (t == nullptr) return kTableOk;
  return InksFromRecord(t->inks, t->row_count, rows, k, bytes, kRowMaskErrNoRecordRows,
                        kRowMaskErrManyRecordRows);
}

void TX_RowMaskSetSelectorFlag(TX_ROW_MASK_TABLE* t, uint8_t flag) {
  if (t != nullptr) t->selector_flag = flag;
}

// Data order is a selector count, then for each selector its own count followed by its values.
// Nothing is consumed unless the selector flag was set beforehand.
int32_t TX_RowMaskReadSelectors(TX_ROW_MASK_TABLE* t, ByteCursor& in) {
  if (t == nullptr || !t->selector_flag) return kTableOk;
  const TX_SERVICE& s = *t->service;
  FreeSelectors(t);
  int16_t n = 0;
  if (!in.ReadI16(&n)) return kTableErrShort;
  if (n == 0) return kTableOk;
  // Each selector holds at least its count.
  if (!TxFits(in, n, sizeof(int16_t))) return kTableErrShort;
  t->selectors = TxAllocArray<TX_ROW_SELECTOR>(s, n);
  if (t->selectors == nullptr) return kRowMaskErrSelectors;
  // Set before the values are read, so that after a failure halfway FreeSelectors still reaches
  // the arrays already made.
  t->selector_count = n;
  for (int32_t i = 0; i < n; ++i) {
    TX_ROW_SELECTOR& sel = t->selectors[i];
    if (!in.ReadI16(&sel.count)) return kTableErrShort;
    if (int32_t rc = TxReadArray(in, s, sel.count, &sel.values, kRowMaskErrSelectorValues); rc) return rc;
  }
  return kTableOk;
}

// ---- Offset list --------------------------------------------------------------------

int32_t TX_OffsetListRead(TX_OFFSET_LIST* list, ByteCursor& in) {
  if (list == nullptr || !list->enabled) return kTableOk;
  if (!in.ReadI16(&list->base) || !in.ReadI16(&list->count)) return kTableErrShort;
  if (list->count < 1) return kTableOk;
  return TxReadArray(in, *list->service, list->count, &list->values, kOffsetErrValues);
}

// ---- Extra tables --------------------------------------------------------------------

namespace {

void FreeGrids(const TX_SERVICE& s, int16_t**& grids, int32_t count) { FreeRows(s, grids, count); }

// The grids hang off the entries and must be freed before the entry array. The entries may be NULL
// with a non-zero count after a failed allocation, hence the test.
void FreeGrid(TX_GRID_TABLE*& g, const TX_SERVICE& s) {
  if (g == nullptr) return;
  if (g->entries != nullptr) {
    for (int32_t i = 0; i < g->entry_count; ++i) {
      FreeGrids(s, g->entries[i].grids_c, g->entries[i].grid_count_c);
      FreeGrids(s, g->entries[i].grids_f, g->entries[i].grid_count_f);
    }
  }
  s.free(g->entries);
  s.free(g->byte_grid);
  s.free(g->codes);
  s.free(g);
  g = nullptr;
}

void FreeByteMap(TX_BYTE_MAP_TABLE*& b, const TX_SERVICE& s) {
  if (b == nullptr) return;
  s.free(b->keys);
  s.free(b->values);
  s.free(b);
  b = nullptr;
}

// count grids of rows x columns i16 values; a grid of no values stays NULL.
int32_t ReadGrids(ByteCursor& in, const TX_SERVICE& s, int8_t count, int16_t rows, int16_t columns,
                  int16_t*** grids) {
  if (count <= 0) return kTableOk;
  *grids = TxAllocArray<int16_t*>(s, count);
  if (*grids == nullptr) return kGridErrAlloc;
  const int64_t cells = int64_t{rows} * columns;
  for (int32_t i = 0; i < count; ++i) {
    if (int32_t rc = TxReadArray(in, s, cells, &(*grids)[i], kGridErrAlloc); rc) return rc;
  }
  return kTableOk;
}

int32_t ReadGridFirstPart(TX_GRID_TABLE* g, ByteCursor& in, bool v14, const TX_SERVICE& s) {
  // Only v14 data carries the mask. For older data the 1 stands, so the byte grid is read without
  // a mask word.
  uint32_t part_mask = 1;
  if (v14 && !in.ReadU32(&part_mask)) return kTableErrShort;
  if (!in.ReadI8(&g->entry_count)) return kTableErrShort;
  if (g->entry_count > 0) {
    g->entries = TxAllocArray<TX_GRID_ENTRY>(s, g->entry_count);
    if (g->entries == nullptr) return kGridErrAlloc;
  }
  for (int32_t i = 0; i < g->entry_count; ++i) {
    TX_GRID_ENTRY& e = g->entries[i];
    if (!in.ReadI16(&e.rows_a) || !in.ReadI16(&e.columns_b) || !in.ReadI8(&e.grid_count_c)) return kTableErrShort;
    if (int32_t rc = ReadGrids(in, s, e.grid_count_c, e.rows_a, e.columns_b, &e.grids_c); rc) return rc;
    // An entry with no first grids has no second header in the data either, so reading on would
    // consume bytes of the next entry.
    if (e.grid_count_c == 0) continue;
    if (!in.ReadI16(&e.rows_d) || !in.ReadI16(&e.columns_e) || !in.ReadI8(&e.grid_count_f)) return kTableErrShort;
    if (int32_t rc = ReadGrids(in, s, e.grid_count_f, e.rows_d, e.columns_e, &e.grids_f); rc) return rc;
  }
  g->byte_grid_repeat = 1;
  if ((part_mask & 1) == 0) return kTableOk;
  if (!in.ReadU8(&g->byte_grid_width) || !in.ReadU16(&g->byte_grid_length)) return kTableErrShort;
  if (v14 && !in.ReadU8(&g->byte_grid_repeat)) return kTableErrShort;
  // Repeat 2 and length 300 give 600 rows, and with width 4 the grid holds 2400 bytes. The row
  // count fits 32 bits, but its product with the width may not, so that is formed in 64 bits.
  g->byte_grid_rows = int32_t{g->byte_grid_repeat} * g->byte_grid_length;
  return TxReadArray(in, s, int64_t{g->byte_grid_width} * g->byte_grid_rows, &g->byte_grid, kGridErrAlloc);
}

int32_t ReadGridSecondPart(TX_GRID_TABLE* g, ByteCursor& in, bool v14, const TX_SERVICE& s) {
  if (!in.ReadU8(&g->tail_byte)) return kTableErrShort;
  // Data before v14 has one more byte here, which must be stepped over to reach the count.
  if (!v14 && !in.Skip(1)) return kTableErrShort;
  if (!in.ReadI16(&g->code_count)) return kTableErrShort;
  // This part can be read into a grid table that already has codes, so the old array goes first.
  s.free(g->codes);
  return TxReadArray(in, s, g->code_count, &g->codes, kGridErrAlloc);
}

int32_t ReadByteMap(TX_BYTE_MAP_TABLE* b, ByteCursor& in, const TX_SERVICE& s) {
  uint32_t flags = 0;
  if (!in.ReadU32(&flags)) return kTableErrShort;
  // Without bit 0 the data ends here and the map stays empty, which is not an error.
  if ((flags & 1) == 0) return kTableOk;
  if (!in.ReadU8(&b->count)) return kTableErrShort;
  // The keys come as one block and the values as a second block of the same length, not as pairs.
  if (int32_t rc = TxReadArray(in, s, b->count, &b->keys, kByteMapErrAlloc); rc) return rc;
  return TxReadArray(in, s, b->count, &b->values, kByteMapErrAlloc);
}

}  // namespace

// Starts a new grid table and frees the old one, including codes read by TX_ExtraTableReadB, so
// this part has to be read first. Other kinds return without consuming data. After a failure the
// partly read table stays in the holder for TX_ExtraTablesFree.
int32_t TX_ExtraTableReadA(int32_t kind, TX_EXTRA_TABLES* holder, ByteCursor& in, bool v14,
                           const TX_SERVICE* service) {
  if (kind != kExtraGrid || holder == nullptr || service == nullptr) return kTableOk;
  FreeGrid(holder->grid, *service);
  holder->grid = TxAllocArray<TX_GRID_TABLE>(*service, 1);
  if (holder->grid == nullptr) return kGridErrAlloc;
  return ReadGridFirstPart(holder->grid, in, v14, *service);
}

int32_t TX_ExtraTableReadB(int32_t kind, TX_EXTRA_TABLES* holder, ByteCursor& in, bool v14,
                           const TX_SERVICE* service) {
  if (holder == nullptr || service == nullptr) return kTableOk;
  if (kind == kExtraGrid) {
    // Without a first part a table is made here, with the same repeat of 1 that the first part
    // starts from.
    if (holder->grid == nullptr) {
      holder->grid = TxAllocArray<TX_GRID_TABLE>(*service, 1);
      if (holder->grid == nullptr) return kGridErrAlloc;
      holder->grid->byte_grid_repeat = 1;
    }
    return ReadGridSecondPart(holder->grid, in, v14, *service);
  }
  if (kind == kExtraByteMap) {
    FreeByteMap(holder->byte_map, *service);
    holder->byte_map = TxAllocArray<TX_BYTE_MAP_TABLE>(*service, 1);
    if (holder->byte_map == nullptr) return kByteMapErrAlloc;
    return ReadByteMap(holder->byte_map, in, *service);
  }
  return kTableOk;
}

void TX_ExtraTablesFree(TX_EXTRA_TABLES* holder, const TX_SERVICE* service) {
  if (holder == nullptr || service == nullptr) return;
  FreeGrid(holder->grid, *service);
  FreeByteMap(holder->byte_map, *service);
}

// ---- Switch holder -------------------------------------------------------------------

int32_t TX_SwitchHolderCreate(TX_SWITCH_HOLDER** out, const TX_SERVICE* service) {
  if (out == nullptr) return kSwitchErrHolder;
  *out = nullptr;
  if (service == nullptr) return kSwitchErrHolder;
  auto* h = TxAllocArray<TX_SWITCH_HOLDER>(*service, 1);
  if (h == nullptr) return kSwitchErrHolder;
  h->service = service;
  struct Step {
    TX_SWITCH_TABLE** table;
    int32_t code;
  };
  const Step steps[] = {{&h->kind0, kSwitchErrKind0}, {&h->kind8, kSwitchErrKind8},
                        {&h->kind4, kSwitchErrKind4}, {&h->kind2, kSwitchErrKind2}};
  for (const Step& step : steps) {
    *step.table = TxAllocArray<TX_SWITCH_TABLE>(*service, 1);
    if (*step.table == nullptr) {
      // Works on the unfinished holder because its service is already set and the tables not yet
      // made are NULL.
      TX_SwitchHolderDestroy(&h);
      return step.code;
    }
  }
  *out = h;
  return kTableOk;
}

void TX_SwitchHolderDestroy(TX_SWITCH_HOLDER** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  TX_SWITCH_HOLDER* h = *holder;
  const TX_SERVICE& s = *h->service;
  s.free(h->kind0);
  s.free(h->kind8);
  s.free(h->kind2);
  s.free(h->kind4);
  s.free(h);
  *holder = nullptr;
}

// Kind 1 answers from the holder's own flag, while 2, 4 and 8 answer from their tables. Other
// kinds and a NULL holder give 0, the same as switched off.
uint8_t TX_SwitchHolderQuery(int32_t kind, const TX_SWITCH_HOLDER* h) {
  if (h == nullptr) return 0;
  const TX_SWITCH_TABLE* t = nullptr;
  switch (kind) {
    case 1:
      return h->enabled;
    case 2:
      t = h->kind2;
      break;
    case 4:
      t = h->kind4;
      break;
    case 8:
      t = h->kind8;
      break;
    default:
      return 0;
  }
  return t != nullptr ? t->enabled : 0;
}

}  // namespace vorn::tx
