/*
 * Reads a colour table's abwp chunk into rows of ink amounts per grey level and wraps them as a
 * pool object. The read step checks the chunk against the requested ink list, maps ink codes to
 * fixed column slots and widens the rows to 32 bits. The create step runs it for an ink set,
 * applies the adjustment and hands the row block to the object, whose free function gives back
 * both.
 */
#include "halftone/ruk/tables/grey_table.h"

#include "halftone/ruk/job/mono_tone.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// Ink codes of the designated columns c0..c4 of a grey tone table.
constexpr int32_t kToneColumnCodes[kToneColumns] = {1, 4, 2, 5, 3};
// Word of the parsed ctcn chunk that holds its width, and the width read.
constexpr int32_t kCtcnWidthWord = 1;
constexpr int32_t kCtcnWidth = 4;
constexpr int32_t kCtcnModeWord = 0;

}  // namespace

bool ReadGreyToneTable(const RUK_COLOUR_TABLE *t, const GREY_TONE_READ &read, RUK_MEM_POOL *pool,
                       RUK_GREY_TONE_TABLE *out) {
  if (t == nullptr || out == nullptr || read.columns == nullptr) return false;
  const int32_t n = read.columns->count;
  if (n < 1 || n > kToneTableWidthMax || GetAbwpCodeCount(t) != n ||
      t->abwp.codeCount > kRukInkMax) {
    return false;
  }
  // Filled locally and copied to out at the end, so a refusal leaves out untouched.
  RUK_GREY_TONE_TABLE table{};
  for (int32_t &c : table.columns) c = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t code = GetAbwpCode(t, i);
    if (code != read.columns->codes[i]) return false;
    for (int k = 0; k < kToneColumns; ++k) {
      // Slot k holds the position of its code in the chunk, or -1 if absent: codes 1, 2, 3 give
      // columns 0, -1, 1, -1, 2.
      if (code == kToneColumnCodes[k]) table.columns[k] = i;
    }
  }
  const bool pair = table.columns[1] >= 0;
  if (pair != (table.columns[3] >= 0)) return false;
  const int32_t rows = t->abwp.rows;
  if (t->abwp.format != 1 || rows < 1 || rows > kToneLevels ||
      GetCtcnWord(t, kCtcnWidthWord) != kCtcnWidth ||
      (read.range != -1 && GetAbwpRange(t) != read.range)) {
    return false;
  }
  int32_t keys[3][6] = {}, values[3][6] = {};
  // For a pair with kToningPairUnread the vectors are not read, and the zeroed keys and values go
  // into the table.
  if (!(pair && read.toningRule == kToningPairUnread) &&
      GetConversionVectors(t, keys, values) != 0) {
    return false;
  }
  auto *data = static_cast<uint32_t *>(
      PoolAlloc(pool, static_cast<size_t>(rows) * static_cast<size_t>(n) * sizeof(uint32_t)));
  if (data == nullptr) return false;
  uint16_t row[kRukInkMax];
  for (int32_t r = 0; r < rows; ++r) {
    if (CopyAbwpRow(t, r, row) != 0) {
      PoolFree(pool, data);
      return false;
    }
    for (int32_t i = 0; i < n; ++i) data[static_cast<size_t>(r) * n + i] = row[i];
  }
  table.values = data;
  table.rows = rows;
  table.width = n;
  table.referenceGamma = t->abwp.count;
  table.inkLimit = GetInkdValue(t);
  table.limitFactor = GetAbwpRange(t);
  for (int c = 0; c < kToningChannels; ++c) {
    for (int p = 0; p < kToningPoints; ++p) {
      table.toningKeys[c][p] = keys[c][p];
      table.toningValues[c][p] = values[c][p];
    }
  }
  table.toningMode = GetCtcnWord(t, kCtcnModeWord);
  *out = table;
  return true;
}

RUK_GREY_TABLE *CreateGreyTableObject(const RUK_COLOUR_TABLE *table, int32_t kind,
                                      const RUK_ABWP_ADJ *adjust, const RUK_INK_SET *inkSet,
                                      RUK_MEM_POOL *pool) {
  if (table == nullptr || kind != kGreyTableKind || adjust == nullptr || inkSet == nullptr ||
      pool == nullptr) {
    return nullptr;
  }
  RUK_GREY_TONE_TABLE tone{};
  const GREY_TONE_READ read{inkSet->inkList, -1, kToningPairKinds};
  if (!ReadGreyToneTable(table, read, pool, &tone)) return nullptr;
  auto *object = static_cast<RUK_GREY_TABLE *>(PoolAlloc(pool, sizeof(RUK_GREY_TABLE)));
  // The adjustment works on tone before the object takes over its rows; until then both blocks
  // belong to this function, which frees them on failure.
  if (object == nullptr || ApplyAbwpAdjust(&tone, adjust, pool) != 0) {
    PoolFree(pool, object);
    PoolFree(pool, tone.values);
    return nullptr;
  }
  *object = RUK_GREY_TABLE{tone.values, tone.rows, tone.width};
  return object;
}

uint32_t FreeGreyTableObject(RUK_GREY_TABLE *object, RUK_MEM_POOL *pool) {
  if (object == nullptr) {
    SetErrorCode(kGreyTableErrFreeNull);
    return kGreyTableErrFreeNull;
  }
  // The rows go first because their pointer lies in the object; the object is freed even if that
  // fails.
  const uint32_t rc = PoolFree(pool, object->levelData);
  const uint32_t freed = PoolFree(pool, object);
  return rc != 0 ? rc : freed;
}

}  // namespace vorn::ht
