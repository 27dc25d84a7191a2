// The derived-ink parameters of a job: the extra-ink kernels derive the ink
// with code 16 (which the parameter names call W, white) from the total
// amount of the other inks and may scale all amounts for dark colours. The
// job set-up holds one record, filled through three value ids; the kernel
// selection copies it into the kernel record.
#ifndef VORN_HALFTONE_ENGINE_EXTRA_INK_PARAMS_H
#define VORN_HALFTONE_ENGINE_EXTRA_INK_PARAMS_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

inline constexpr int kExtraInkSlots = 16;

struct EXTRA_INK_PARAMS {
  // -1 derived ink off; 0 only the derived ink; 1 all inks but the derived
  // one; 2 all inks; any other value no ink.
  int32_t output;
  // Bit 0: the amount fields are set; bit 1: range_color and the two
  // reduction tables are set.
  int32_t flags;
  int32_t extraInkIndex;                    // ink-set index of code 16
  int32_t reduction_rate[kExtraInkSlots];   // 0..32768, 4096 = 1.0
  int32_t reduction_w_min[kExtraInkSlots];  // stored << 8
  int32_t w_max;                            // stored << 8
  int32_t w_min;                            // stored << 8, not above w_max
  int32_t maxExtra;                         // min(w_max x rate, 0xFF00000)
  int32_t minExtra;                         // min(w_min x rate, 0xFF00000)
  int32_t rate;                             // 0..16
  int32_t target_color[4];                  // not read by the kernels
  int32_t range_color[4];                   // not read by the kernels
  int32_t rangeMax;                         // largest of range_color[0..2]
  uint32_t* colorReductionTable;            // 256 factors, 4096 = 1.0
  uint32_t* whiteReductionTable;            // 256 factors for the derived ink
};

// The record of value id 1025: amounts of the derived ink.
struct EXTRA_INK_AMOUNTS {
  int32_t reduction_rate[kExtraInkSlots];
  int32_t reduction_w_min[kExtraInkSlots];
  int32_t w_max;
  int32_t w_min;
  int32_t rate;
};

// The record of value id 1026: the reduction of amounts by colour.
struct EXTRA_INK_REDUCTION {
  int32_t dimension;
  int32_t target_color[4];
  int32_t range_color[4];
  int32_t reduction_color_idx;
  int32_t reduction_white_idx;
  const uint8_t* reduction_table;
};

// Bytes of a reduction block as its head declares them: the 5-byte head and
// the rows of 512 bytes that its first byte counts.
inline constexpr int64_t kExtraInkReductionHead = 5;
inline constexpr int64_t kExtraInkReductionRow = 512;
inline int64_t ExtraInkReductionBytes(const uint8_t* block) {
  return kExtraInkReductionHead + int64_t{block[0]} * kExtraInkReductionRow;
}

// The defaults before any value is set: output -1, flags 0, extraInkIndex
// -1, the amount, rate and colour fields -1, maxExtra and minExtra 0,
// rangeMax -1, no tables.
void InitExtraInkParams(EXTRA_INK_PARAMS* params);

// Setters of value ids 1024, 1025 and 1026 and the job-start check of the
// output against the flags: 0, or non-zero when refused. A refused record
// keeps the fields stored before the failing check. The reduction block is
// read only within its head and the rows the head declares (the front has
// checked that the block holds them).
uint32_t SetExtraInkOutput(EXTRA_INK_PARAMS* params, const int32_t* value);
uint32_t SetExtraInkAmounts(EXTRA_INK_PARAMS* params, const EXTRA_INK_AMOUNTS* record);
uint32_t SetExtraInkReduction(EXTRA_INK_PARAMS* params, const EXTRA_INK_REDUCTION* record,
                              RUK_MEM_POOL* pool);
uint32_t CheckExtraInkParams(EXTRA_INK_PARAMS* params);

// The job-start test of a derived-ink output mode against the flags, shared
// by both engine generations: low word 1 (the job may go on) for flags 0
// with output mode -1 or 1, flags 1 or 3 with output mode 0, 1 or 2, and
// flags 2 with output mode 1; 0 otherwise and for NULL pointers. Output
// mode 1 clears flag bit 0 in place (1 becomes 0, 3 becomes 2).
uint64_t PackConversionMode(const int32_t* outputMode, int32_t* flags);
// 1 with *value stored in *target when it is 0..2; 0 otherwise and for NULL
// pointers.
int32_t SetConversionKind(int32_t* target, const int32_t* value);
// The two scale columns of a reduction block, each 256 words in pool memory:
// true with both read; false when the head is refused (no rows, not 256
// entries of 2 bytes, or a bit depth other than 12), a column is not below
// the row count, or the pool is exhausted. The block is read only within its
// head and the rows the head declares.
bool ReadReductionColumns(const uint8_t* block, int32_t firstColumn, int32_t secondColumn,
                          RUK_MEM_POOL* pool, uint32_t** first, uint32_t** second);

}  // namespace vorn::ht

#endif
