/*
 * Collects and checks the derived-ink settings of a job in one EXTRA_INK_PARAMS record.
 * InitExtraInkParams has to run first, as the setters only add bits to flags and never clear them.
 * The amounts and reduction setters raise their bit after their last check, so flags tells which
 * groups were accepted. CheckExtraInkParams then compares the chosen output with those bits and
 * may clear one of them.
 */
#include "halftone/engine/extra_ink_params.h"

#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

void InitExtraInkParams(EXTRA_INK_PARAMS* params) {
  if (params == nullptr) return;
  *params = EXTRA_INK_PARAMS{};
  // -1 marks a value not yet set. With flags 0 this output passes PackConversionMode, so a job
  // that sets no derived ink can still start.
  params->output = -1;
  params->flags = 0;
  params->extraInkIndex = -1;
  for (int i = 0; i < kExtraInkSlots; ++i) {
    params->reduction_rate[i] = -1;
    params->reduction_w_min[i] = -1;
  }
  params->w_max = -1;
  params->w_min = -1;
  params->maxExtra = 0;
  params->minExtra = 0;
  params->rate = -1;
  for (int i = 0; i < 4; ++i) {
    params->target_color[i] = -1;
    params->range_color[i] = -1;
  }
  params->rangeMax = -1;
  params->colorReductionTable = nullptr;
  params->whiteReductionTable = nullptr;
}

}  // namespace vorn::ht

namespace vorn::ht {

namespace {

constexpr uint32_t kAmountMax = 0xff000;  // w_min, w_max and reduction_w_min before << 8
constexpr int32_t kReductionRateMax = 32768;
constexpr int32_t kRateMax = 16;
constexpr int64_t kExtraMax = 0xff00000;

// The reduction block: a 5-byte head (rows, entries per row as u16, entry
// size, kind 12), then the rows of 256 16-bit little-endian values.
constexpr int32_t kReductionEntries = 256;
constexpr int32_t kReductionEntrySize = 2;
constexpr uint8_t kReductionKind = 12;
constexpr size_t kReductionHead = 5;

// The product is formed in 64 bits because 0xFF00000 x 16 does not fit in int32_t. An amount of
// 0xFF00000 at rate 1 just reaches the limit; at rate 2 it is cut back to it.
int32_t ClampedExtra(int32_t shiftedAmount, int32_t rate) {
  const int64_t v = int64_t{shiftedAmount} * rate;
  return static_cast<int32_t>(v < kExtraMax ? v : kExtraMax);
}

}  // namespace

uint32_t SetExtraInkOutput(EXTRA_INK_PARAMS* params, const int32_t* value) {
  if (params == nullptr) return 1;
  // Turns the 1-for-stored answer of SetConversionKind into the 0-for-success of the setters. Only
  // 0..2 can be stored, so the initial -1 cannot be restored this way.
  return SetConversionKind(&params->output, value) == 1 ? 0 : 1;
}

uint32_t SetExtraInkAmounts(EXTRA_INK_PARAMS* params, const EXTRA_INK_AMOUNTS* record) {
  if (params == nullptr || record == nullptr) return 1;
  // Each array is stored as it is walked; a later refusal keeps them.
  for (int i = 0; i < kExtraInkSlots; ++i) {
    if (record->reduction_rate[i] < 0 || record->reduction_rate[i] > kReductionRateMax) return 1;
    params->reduction_rate[i] = record->reduction_rate[i];
  }
  for (int i = 0; i < kExtraInkSlots; ++i) {
    // The unsigned cast refuses negative values with the same comparison. The limit also keeps the
    // shift in range: 0xFF000 << 8 is 0xFF00000.
    if (static_cast<uint32_t>(record->reduction_w_min[i]) > kAmountMax) return 1;
    params->reduction_w_min[i] = record->reduction_w_min[i] << 8;
  }
  if (static_cast<uint32_t>(record->w_max) > kAmountMax) return 1;
  params->w_max = record->w_max << 8;
  if (static_cast<uint32_t>(record->w_min) > kAmountMax) return 1;
  params->w_min = record->w_min << 8;
  if (static_cast<uint32_t>(record->rate) > kRateMax) return 1;
  params->rate = record->rate;
  if (record->w_min > record->w_max) return 1;
  // Computed from the stored, already shifted amounts, so both must be in place before this line.
  params->maxExtra = ClampedExtra(params->w_max, params->rate);
  params->minExtra = ClampedExtra(params->w_min, params->rate);
  params->flags |= 1;
  return 0;
}

uint32_t SetExtraInkReduction(EXTRA_INK_PARAMS* params, const EXTRA_INK_REDUCTION* record,
                              RUK_MEM_POOL* pool) {
  if (params == nullptr || record == nullptr || pool == nullptr) return 1;
  if (record->dimension != 3) return 1;
  // All three colours are checked before any is stored, so a bad colour leaves the record
  // unchanged. The fourth entries are not checked; they are stored as 0 below.
  for (int i = 0; i < 3; ++i) {
    if (static_cast<uint32_t>(record->target_color[i]) > 255 ||
        static_cast<uint32_t>(record->range_color[i]) > 255) {
      return 1;
    }
  }
  int32_t rangeMax = record->range_color[0];
  for (int i = 0; i < 3; ++i) {
    params->target_color[i] = record->target_color[i];
    params->range_color[i] = record->range_color[i];
    if (record->range_color[i] > rangeMax) rangeMax = record->range_color[i];
  }
  params->target_color[3] = 0;
  params->range_color[3] = 0;
  params->rangeMax = rangeMax;

  // The columns are read into locals, and the record takes them only when both succeed. After a
  // failure it keeps its former tables and flag bit, but already has the new colours and rangeMax.
  uint32_t* colour = nullptr;
  uint32_t* white = nullptr;
  if (!ReadReductionColumns(record->reduction_table, record->reduction_color_idx,
                            record->reduction_white_idx, pool, &colour, &white)) {
    return 1;
  }
  params->colorReductionTable = colour;
  params->whiteReductionTable = white;
  params->flags |= 2;
  return 0;
}

uint32_t CheckExtraInkParams(EXTRA_INK_PARAMS* params) {
  if (params == nullptr) return 1;
  return PackConversionMode(&params->output, &params->flags) == 1 ? 0 : 1;
}

uint64_t PackConversionMode(const int32_t* outputMode, int32_t* flags) {
  if (outputMode == nullptr || flags == nullptr) return 0;
  const int32_t out = *outputMode;
  // Outputs 0 and 2 include the derived ink and so need the amounts of bit 0; output 1 leaves it
  // out and passes without them. Clearing bit 0 for output 1 leaves flags 0 or 2, both of which
  // accept output 1, so a repeated check gives the same answer.
  switch (*flags) {
    case 0:
      return out == -1 || out == 1 ? 1 : 0;
    case 1:
    case 3:
      if (out < 0 || out > 2) return 0;
      if (out == 1) *flags &= ~1;
      return 1;
    case 2:
      return out == 1 ? 1 : 0;
    default:
      return 0;
  }
}

int32_t SetConversionKind(int32_t* target, const int32_t* value) {
  if (target == nullptr || value == nullptr || static_cast<uint32_t>(*value) > 2) return 0;
  *target = *value;
  return 1;
}

bool ReadReductionColumns(const uint8_t* block, int32_t firstColumn, int32_t secondColumn,
                          RUK_MEM_POOL* pool, uint32_t** first, uint32_t** second) {
  if (block == nullptr || first == nullptr || second == nullptr) return false;
  // The five head bytes are read before any size is known, so the caller must supply at least
  // those. Two rows, for example, make a block of 5 + 2 x 512 = 1029 bytes.
  const int32_t rows = block[0];
  const int32_t entries = block[1] | (block[2] << 8);
  if (rows == 0 || entries != kReductionEntries || block[3] != kReductionEntrySize ||
      block[4] != kReductionKind) {
    return false;
  }
  // The block holds exactly its head and rows; nothing past them is read.
  const size_t blockBytes = kReductionHead + size_t{static_cast<uint32_t>(rows)} *
                                                 kReductionEntries * kReductionEntrySize;
  *first = ReadWordColumn(firstColumn, block, blockBytes, rows, kReductionEntries,
                          kReductionEntrySize, pool);
  if (*first == nullptr) return false;
  *second = ReadWordColumn(secondColumn, block, blockBytes, rows, kReductionEntries,
                           kReductionEntrySize, pool);
  return *second != nullptr;
}

}  // namespace vorn::ht
