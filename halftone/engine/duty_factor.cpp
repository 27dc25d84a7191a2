/*
 * Recognises a duty record in the words of a slot and applies its factor to the tables of a job.
 * CheckDutyRecord classes the words, GetDutyFactor turns the class into a factor, and
 * DutyFactorRule decides whether that factor becomes the grid's position scale or multiplies the
 * stored values. Values are overwritten in place, so applying the same record twice scales them
 * twice.
 */
#include "halftone/engine/duty_factor.h"

#include <algorithm>
#include <cstring>

namespace vorn::ht {

int32_t CheckDutyRecord(const int32_t* record, const char* referenceName, int32_t recordWords) {
  constexpr int32_t kFactorWord = offsetof(DUTY_FACTOR_MODE, factor) / sizeof(int32_t);
  if (record == nullptr || referenceName == nullptr || recordWords <= kFactorWord) return 1;
  // The length test comes first so that memcmp has 16 bytes to read in the reference name; the
  // record has them because recordWords is above 4 here.
  if (std::strlen(referenceName) < kDutyFactorNameBytes ||
      std::memcmp(record, referenceName, kDutyFactorNameBytes) != 0) {
    return 1;
  }
  // The tail is tested before the factor, so a slot with other data here is class 1, which
  // GetDutyFactor answers with 1024, even if its factor word is out of range too.
  for (int32_t i = kFactorWord + 1; i < recordWords; ++i) {
    if (record[i] != -1) return 1;
  }
  const int32_t factor = record[kFactorWord];
  if (factor < kDutyFactorMin || factor > kDutyFactorMax) return 2;
  return 0;
}

namespace {

// Adding 512 before the shift rounds to nearest: 101 at factor 512 gives 52224 >> 10 = 51. The cap
// follows: 200 at factor 1536 gives 300, stored as 255 for bytes. A negative factor would become a
// huge unsigned number, so the callers refuse it first.
uint32_t ScaledValue(uint64_t v, int32_t factor, uint64_t full) {
  return static_cast<uint32_t>(
      std::min<uint64_t>((v * static_cast<uint64_t>(factor) + 512) >> 10, full));
}

uint32_t ScaledByte(uint64_t v, int32_t factor) { return ScaledValue(v, factor, kDutyByteFull); }

// A three-input grid of 2..32 nodes of 1..16 inks: its value count.
template <class Value>
bool GridValueCount(const LUT_GRID<Value>& grid, size_t* count) {
  if (grid.nodes == nullptr || grid.gridSize < 2 || grid.gridSize > kClutGridMax ||
      grid.inkCount < 1 || grid.inkCount > kRukInkMax) {
    return false;
  }
  const size_t g = static_cast<size_t>(grid.gridSize);
  *count = g * g * g * static_cast<size_t>(grid.inkCount);
  return true;
}

// The factor's rules shared by both value widths: 1 to fail, 0 when done,
// -1 when the three-input grid's values are to be scaled.
template <class Value>
int32_t DutyFactorRule(LUT_GRID<Value>* grid, int32_t factor, const RUK_INK_SET* inkSet) {
  if (grid == nullptr) return 1;
  // Tested before the range check so that -1, though it fails, still resets the position scale to
  // 1024. Other factors out of range leave the grid as it was.
  if (factor == -1 || factor == kDutyFactorUnit) {
    grid->positionScale = kDutyFactorUnit;
    return factor == -1 ? 1 : 0;
  }
  if (factor < kDutyFactorMin || factor > kDutyFactorMax) return 1;
  // Four-input grids keep their node values; only the position scale carries the factor.
  if (grid->inputCount == 4) {
    if (InkSetGetKind(inkSet) == kInkSetKindDirect) return 1;
    grid->positionScale = factor;
    return 0;
  }
  return grid->inputCount == 3 ? -1 : 0;
}

}  // namespace

int32_t GetDutyFactor(const int32_t* record, const char* referenceName, int32_t recordWords) {
  if (record == nullptr) return kDutyFactorUnit;
  switch (CheckDutyRecord(record, referenceName, recordWords)) {
    case 0:
      return record[offsetof(DUTY_FACTOR_MODE, factor) / sizeof(int32_t)];
    case 2:
      return -1;
    default:
      return kDutyFactorUnit;
  }
}

int32_t ScaleBytes(uint8_t* bytes, size_t count, int32_t factor) {
  if (bytes == nullptr || factor < 0) return 1;
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(ScaledByte(bytes[i], factor));
  return 0;
}

int32_t ScaleHalves(uint16_t* values, size_t count, int32_t factor) {
  if (values == nullptr || factor < 0) return 1;
  for (size_t i = 0; i < count; ++i) {
    values[i] = static_cast<uint16_t>(ScaledValue(values[i], factor, kDutyWideFull));
  }
  return 0;
}

int32_t ScaleGridBytes(LUT_GRID_RECORD* grid, int32_t factor) {
  if (grid == nullptr) return 1;
  if (grid->inputCount != 3) return 0;
  size_t count = 0;
  if (!GridValueCount(*grid, &count)) return 1;
  return ScaleBytes(grid->nodes, count, factor);
}

void ScaleGreyAxisValues(GREY_AXIS_TABLE* greyAxis, int32_t factor, uint32_t full) {
  if (greyAxis == nullptr || greyAxis->values == nullptr || factor < 0 ||
      greyAxis->entryCount < 1 || greyAxis->inkCount < 1) {
    return;
  }
  // Both counts are at least 1 here, so neither cast can turn a negative count into a huge one.
  const size_t count =
      static_cast<size_t>(greyAxis->entryCount) * static_cast<size_t>(greyAxis->inkCount);
  for (size_t i = 0; i < count; ++i) {
    greyAxis->values[i] = ScaledValue(greyAxis->values[i], factor, full);
  }
}

int32_t ApplyDutyFactorValue(LUT_GRID_RECORD* grid, GREY_AXIS_TABLE* greyAxis, int32_t factor,
                             const RUK_INK_SET* inkSet) {
  const int32_t rule = DutyFactorRule(grid, factor, inkSet);
  if (rule >= 0) return rule;
  // The grid goes first: if it is refused, the grey-axis table is still unscaled.
  if (ScaleGridBytes(grid, factor) != 0) return 1;
  ScaleGreyAxisValues(greyAxis, factor, kDutyByteFull);
  return 0;
}

int32_t ApplyDutyFactorValue(LUT_GRID_RECORD16* grid, int32_t factor, const RUK_INK_SET* inkSet) {
  const int32_t rule = DutyFactorRule(grid, factor, inkSet);
  if (rule >= 0) return rule;
  size_t count = 0;
  if (!GridValueCount(*grid, &count)) return 1;
  return ScaleHalves(grid->nodes, count, factor);
}

int32_t ApplyDutyFactor(LUT_GRID_RECORD* grid, GREY_AXIS_TABLE* greyAxis, const int32_t* dutyRecord,
                        const RUK_INK_SET* inkSet) {
  return ApplyDutyFactorValue(grid, greyAxis, GetDutyFactor(dutyRecord, kDutyFactorModeName),
                              inkSet);
}

int32_t ApplyDutyFactorToBlock(RUK_BYTE_BLOCK* block, const int32_t* dutyRecord) {
  if (block == nullptr || block->data == nullptr) return 1;
  const int32_t factor = GetDutyFactor(dutyRecord, kDutyFactorModeName);
  if (factor == -1) return 1;
  // A shortcut only, since (v x 1024 + 512) >> 10 is v again for every byte.
  if (factor == kDutyFactorUnit) return 0;
  return ScaleBytes(block->data, block->size, factor);
}

}  // namespace vorn::ht
