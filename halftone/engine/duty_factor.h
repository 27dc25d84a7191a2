// The duty factor: a job-level scale of the ink amounts in 1/1024, given
// with a duty record in place of the per-ink duty values of a duty slot. It
// scales the node bytes of a three-input colour table and its grey-axis
// table, or, for four inputs, becomes the node-position scale of the LUT
// fill; the duty data of a set-up is scaled by it as well.
#ifndef VORN_HALFTONE_ENGINE_DUTY_FACTOR_H
#define VORN_HALFTONE_ENGINE_DUTY_FACTOR_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/engine/ruk_ink_set.h"

namespace vorn::ht {

// Words of a duty slot: one per ink, or a duty record.
inline constexpr int kDutySlotWords = 16;
// The 16 characters that open a duty record (stored without terminator).
inline constexpr char kDutyFactorModeName[] = "DUTY_FACTOR_MODE";
inline constexpr int kDutyFactorNameBytes = 16;
inline constexpr int32_t kDutyFactorMin = 128;
inline constexpr int32_t kDutyFactorMax = 8192;

// A duty record: 64 bytes, laid over the 16 words of a duty slot.
struct DUTY_FACTOR_MODE {
  char name[kDutyFactorNameBytes];  // "DUTY_FACTOR_MODE", no terminator
  int32_t factor;                   // in 1/1024, 128..8192
  int32_t reserved[11];             // each -1
};
static_assert(sizeof(DUTY_FACTOR_MODE) == kDutySlotWords * sizeof(int32_t));

// record: the recordWords words of a slot (16 in this engine generation, 32
// in the second). 0 for a valid duty record; 1 when its first 16 bytes differ
// from referenceName or a word from 5 to recordWords - 1 is not -1 (also for
// a NULL record or reference name, or fewer than 5 words); 2 for a factor
// outside 128..8192.
int32_t CheckDutyRecord(const int32_t* record, const char* referenceName,
                        int32_t recordWords = kDutySlotWords);

// The factor of a valid duty record; 1024 (no change) for a NULL record or
// one that is not a duty record; -1 for a factor out of range.
inline constexpr int32_t kDutyFactorUnit = 1024;
int32_t GetDutyFactor(const int32_t* record, const char* referenceName,
                      int32_t recordWords = kDutySlotWords);

// Each byte becomes min((byte x factor + 512) >> 10, 255). 0; 1 for NULL
// bytes or a negative factor.
int32_t ScaleBytes(uint8_t* bytes, size_t count, int32_t factor);
// ScaleBytes over the G^3 x n node bytes of a three-input grid (0 with
// nothing done for other input counts); 1 without node data or for a grid
// that is not 2..32 nodes of 1..16 inks.
int32_t ScaleGridBytes(LUT_GRID_RECORD* grid, int32_t factor);
// The full scales of 8-bit and 16-bit values.
inline constexpr uint32_t kDutyByteFull = 255;
inline constexpr uint32_t kDutyWideFull = 65280;

// Each of the entry count x n values becomes min((value x factor + 512) >>
// 10, full), full being kDutyByteFull or kDutyWideFull by the values'
// scale; nothing for a NULL table, no values, or a negative factor.
void ScaleGreyAxisValues(GREY_AXIS_TABLE* greyAxis, int32_t factor, uint32_t full);

// Each 16-bit value becomes min((value x factor + 512) >> 10, 65280). 0; 1
// for NULL values or a negative factor.
int32_t ScaleHalves(uint16_t* values, size_t count, int32_t factor);

// A factor (GetDutyFactor's answer) applied to a job's tables, as
// ApplyDutyFactor does with the factor of its record; the 16-bit form
// scales the G^3 x n values of a three-input grid with ScaleHalves.
int32_t ApplyDutyFactorValue(LUT_GRID_RECORD* grid, GREY_AXIS_TABLE* greyAxis, int32_t factor,
                             const RUK_INK_SET* inkSet);
int32_t ApplyDutyFactorValue(LUT_GRID_RECORD16* grid, int32_t factor, const RUK_INK_SET* inkSet);

// The duty record's factor applied to a job's tables. 1 for a NULL grid, a
// factor out of range, or four inputs with a direct ink set; 1024 changes
// nothing; other four-input grids take the factor as position scale;
// three-input grids and their grey-axis table (may be NULL) have their
// bytes scaled. The position scale is 1024 for a factor of -1 or 1024.
int32_t ApplyDutyFactor(LUT_GRID_RECORD* grid, GREY_AXIS_TABLE* greyAxis, const int32_t* dutyRecord,
                        const RUK_INK_SET* inkSet);
// The bytes of a block scaled by the duty record's factor: 1 for a NULL
// block or data, or a factor out of range; 1024 changes nothing.
int32_t ApplyDutyFactorToBlock(RUK_BYTE_BLOCK* block, const int32_t* dutyRecord);

}  // namespace vorn::ht

#endif
