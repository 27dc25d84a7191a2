// The job set-up block of the second generation: what RUK_DVN_SetValue
// stores between creation and job start, with the record each value id takes
// and the checks it passes. The per-area parts exist once per area of the
// instance; the rest serve the whole job. The job start reads the block.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_SETUP_H
#define VORN_HALFTONE_RUK_DVN_DVN_SETUP_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

// Words of a per-area duty record: one per ink, or a duty-factor record.
inline constexpr int kDutyRecordWords = kDvnInkMax;

// A duty-factor record laid over the 32 words of a duty record.
struct DUTY_FACTOR_MODE {
  char name[16];         // "DUTY_FACTOR_MODE", no terminator
  int32_t factor;        // in 1/1024, 128..8192
  int32_t reserved[27];  // each -1
};
static_assert(sizeof(DUTY_FACTOR_MODE) == kDutyRecordWords * sizeof(int32_t));

struct RUK_DVN_DUTY_RECORD {
  int32_t words[kDutyRecordWords];
};

// The record of value id 1280, and the pool copy an area keeps of it.
struct RUK_DVN_1280_TABLE {
  uint32_t byteCount;
  int32_t elementSize;  // 1 or 2
  const uint8_t* data;
};

// The extra-ink parameters: the extra ink (ink code 16) derived from the
// weighted total of the other inks, and the scaling of every amount by the
// brightest component. The kernel selection copies the block into its
// kernel record in this order; the kernels read it unsigned where it says so.
struct EXTRA_INK_PARAMS {
  // -1 no extra ink; 0 only the extra ink; 1 every ink but the extra ink;
  // 2 every ink (id 4096).
  int32_t outputMode;
  // Bit 0: the weights and limits are set (id 4112); bit 1: the bright
  // scaling is set (id 4128).
  int32_t extraFlags;
  int32_t extraInkIndex;  // plane index of ink code 16, set at job start
  uint32_t inkWeight[kDvnInkMax];  // each at most 32768
  uint32_t inkCap[kDvnInkMax];     // 24.8 fixed point
  uint32_t totalLimit;             // 24.8
  uint32_t remainderFloor;         // 24.8, not above totalLimit
  uint32_t upperClamp;             // min(totalLimit x extraFactor, 0xFF00000)
  uint32_t lowerClamp;             // min(remainderFloor x extraFactor, 0xFF00000)
  uint32_t extraFactor;            // 0..16
  // The first bright triple and a fourth word, then the second triple and a
  // fourth word; read by no kernel.
  int32_t reservedWords[8];
  int32_t brightThreshold;     // the largest of the second triple
  uint32_t* scaleTable;        // 256 factors, pool memory
  uint32_t* extraScaleTable;   // 256 factors for the extra ink
};

// The record of value id 4112.
struct RUK_DVN_EXTRA_INK_WEIGHTS {
  int32_t inkWeight[kDvnInkMax];
  int32_t inkCap[kDvnInkMax];
  int32_t totalLimit;
  int32_t remainderFloor;
  int32_t extraFactor;
};

// Value id 4128 takes the reduction record of the first generation's
// derived ink: dimension 3, the two triples, the two column numbers and the
// byte table.
using RUK_DVN_EXTRA_INK_BRIGHT = EXTRA_INK_REDUCTION;

struct RUK_DVN_SETUP {
  RUK_DVN_DUTY_RECORD* dutyRecords;    // area_num records; start as multi_duty (id 768)
  RUK_DVN_1280_TABLE* area1280Tables;  // area_num records, zero at creation (id 1280)
  // area_num words, zero at creation (id 1024); area 0's value also selects
  // the plane flags of the band buffer.
  int32_t* wPrintOutput;
  EXTRA_INK_PARAMS extraInk;
  int32_t classThresholds[2][kDvnInkMax];  // class 0, class 1 (id 4352)
  int32_t blankFlag;                       // id 4608
  int32_t pairCombine;                     // id 4864; -1 unset
  int32_t mode5120;                        // id 5120
};

// ---- Duty records ----

// 0 for a valid duty-factor record; 1 when its signature differs or a word
// 5..31 is not -1 (also for NULL); 2 for a factor outside 128..8192.
int32_t CheckDutyFactorMode(const int32_t* record);
// The factor of a valid record; 1024 when the judgement is 1; -1 when 2.
int32_t GetDutyFactor(const int32_t* record);
// 1 when count is 1..32 and each of the count values lies in 0..4096; else
// 0 (also for NULL).
int32_t CheckDutyValues(const int32_t* values, int32_t count);

// ---- Defaults ----

// outputMode -1, extraFlags 0, extraInkIndex -1, weights, caps, limit,
// floor, factor, the triple words and the threshold -1, clamps 0, no
// tables.
void InitExtraInkParams(EXTRA_INK_PARAMS* params);
// The job-wide parts of the block: InitExtraInkParams, thresholds 0, blank
// flag 0, pair combine -1, 5120 mode 0. The per-area pointers are left.
void InitSetupDefaults(RUK_DVN_SETUP* setup);

// True when some per-class per-ink threshold lies in 1..255: the job takes
// the threshold kernel families.
bool HasActiveInkThreshold(const RUK_DVN_SETUP& setup);

// ---- Setters ----
// Each takes its target, the area or class where it has one (-1: every
// area 0..areaNum - 1, the caller having refused other areas outside that
// range) and the caller's value. The coded setters return 0 or their code;
// the others 1 when the value is accepted and stored, 0 when refused.
// Refusals leave what was stored before, except where said.

// 768: 32 words into the area's duty record, or every area's. 50010 when
// the value is NULL or a record it would replace already is a valid
// duty-factor record (for area -1: any area's).
uint32_t SetDutyRecord(RUK_DVN_DUTY_RECORD* records, int32_t area, int32_t areaNum,
                       const int32_t* value);
// 1024: one word. 50030 for NULL; 50031 for a non-zero value when the output
// codes of outputType (as the rough colour order gives them) lack ink code
// 10.
uint32_t SetWPrintOutput(int32_t* words, int32_t area, int32_t areaNum, const int32_t* value,
                         int32_t outputType, const ENGINE_CALLBACKS* callbacks);
// 1280: 50020 for a mode other than 4, 50021 for NULL, 50022 while area 0's
// duty record is no valid duty-factor record, 50023 for an element size
// other than 1 or 2; then a pool copy of byteCount bytes holding the
// byteCount / elementSize elements for the area (50025 without memory) or
// one for every area (50024 at the first area without memory; the areas
// before it keep their copies).
uint32_t SetArea1280Table(RUK_DVN_1280_TABLE* tables, int32_t area, int32_t areaNum,
                          const RUK_DVN_SETUP* setup, const RUK_DVN_1280_TABLE* value,
                          int32_t mode, RUK_MEM_POOL* pool);
// 4112: weights (each at most 32768) are checked and stored, then caps (each
// at most 0xFF000, stored x 256), then limit and floor (each at most
// 0xFF000, floor not above limit, stored x 256), then the factor (at most
// 16) with the two clamps; sets flag bit 0. Values compare unsigned. A
// refusal keeps the parts stored before it.
int32_t SetExtraInkWeights(EXTRA_INK_PARAMS* params, const RUK_DVN_EXTRA_INK_WEIGHTS* value);
// 4128: dimension 3, triples of at most 255, the byte table's two columns
// read into pool tables; stores everything and sets flag bit 1 only when
// all of it passed.
int32_t SetExtraInkBright(EXTRA_INK_PARAMS* params, const RUK_DVN_EXTRA_INK_BRIGHT* value,
                          RUK_MEM_POOL* pool);
// 4352: 32 thresholds of 0..255, non-zero only at the ink-list indices of
// ink codes 1 and 2; stored for class 0 or 1, or both for -1.
int32_t SetClassThresholds(int32_t (*thresholds)[kDvnInkMax], int32_t cls, const int32_t* value,
                           const RUK_DVN_INK_SET* inkSet);
// 4608: 0 or 1, stored; then a 1 is refused unless inputType is 4 (the
// stored 1 stays).
int32_t SetBlankFlag(int32_t* flag, const int32_t* value, int32_t inputType);
// 4864: 0 or 1 with h_expansion 0x20001.
int32_t SetPairCombine(int32_t* flag, const int32_t* value, int32_t hExpansion);
// 5120: 0; or 3 with h_expansion 0x20001, bit_per_color 2, 0x22 or 0x42 and
// 1, 4 or 5 inks.
int32_t Set5120Mode(int32_t* mode, const int32_t* value, const RUK_DVN_HALFTONE* halftone,
                    const RUK_DVN_INK_SET* inkSet);

}  // namespace vorn::ht::dvn

#endif
