/*
 * Fills a job's set-up with defaults, then checks and stores the values that replace them. Setters
 * of per-area arrays take -1 for the whole range and otherwise use the area as an index without a
 * bounds check, so the caller must have checked it. Some setters return 0 for success and a code
 * for refusal, others 1 for accepted and 0 for refused. Duty records steer two of them: a record
 * in duty-factor form can no longer be replaced, and 1280-tables need one in area 0.
 */
#include "halftone/ruk_dvn/dvn_setup.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "halftone/engine/duty_factor.h"

namespace vorn::ht::dvn {

namespace {

constexpr uint32_t kDutyRecordFixed = 50010;
constexpr uint32_t kWPrintNull = 50030;
constexpr uint32_t kWPrintNoInk10 = 50031;
constexpr uint32_t k1280Mode = 50020;
constexpr uint32_t k1280Null = 50021;
constexpr uint32_t k1280NoDutyRecord = 50022;
constexpr uint32_t k1280ElementSize = 50023;
constexpr uint32_t k1280MemoryAllAreas = 50024;
constexpr uint32_t k1280Memory = 50025;

constexpr int32_t kDutyValueMax = 4096;
constexpr int32_t kWPrintInkCode = 10;
constexpr uint32_t kWeightMax = 32768;
constexpr uint32_t kAmountMax = 0xFF000;  // caps, limit and floor before x 256
constexpr uint32_t kFactorMax = 16;
// Equals kAmountMax in its stored form: 0xFF000 x 256 = 0xFF00000.
constexpr uint64_t kClampMax = 0xFF00000;
constexpr uint32_t kTripleMax = 255;
constexpr int32_t kBrightDimension = 3;
constexpr int32_t kBlankInputType = 4;
constexpr int32_t k5120Mode = 3;

// The areas an area argument names: [first, end).
struct AreaRange {
  int32_t first;
  int32_t end;
};

// With three areas, -1 gives [0, 3) and 1 gives [1, 2). A negative count gives an empty range for
// -1, so the loops do nothing. SetClassThresholds uses it for its two classes as well.
AreaRange AreasOf(int32_t area, int32_t areaNum) {
  if (area == -1) return {0, std::max(areaNum, 0)};
  return {area, area + 1};
}

bool IsDutyFactorRecord(const RUK_DVN_DUTY_RECORD& record) {
  return CheckDutyFactorMode(record.words) == 0;
}

// Amounts are checked against kAmountMax first, so the shift yields at most 0xFF00000 and loses no
// bits.
uint32_t Stored24_8(int32_t v) { return static_cast<uint32_t>(v) << 8; }

// The product is formed in 64 bits and then capped: 0xFF00000 x 2 comes back as 0xFF00000.
uint32_t Clamp(uint32_t amount, uint32_t factor) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{amount} * factor, kClampMax));
}

// Every one of n values at most max, compared unsigned (a negative value
// is refused).
bool AllAtMost(const int32_t* values, int n, uint32_t max) {
  return std::all_of(values, values + n,
                     [max](int32_t v) { return static_cast<uint32_t>(v) <= max; });
}

}  // namespace

// ---- Duty records ----

int32_t CheckDutyFactorMode(const int32_t* record) {
  return CheckDutyRecord(record, kDutyFactorModeName, kDutyRecordWords);
}

int32_t GetDutyFactor(const int32_t* record) {
  // The ht:: is needed: without it the name finds this one-argument function, which hides the
  // shared one.
  return ht::GetDutyFactor(record, kDutyFactorModeName, kDutyRecordWords);
}

// Returns 1 when the first count values all lie in 0..4096, and 0 for a null pointer or a count
// outside 1..kDutyRecordWords. CheckDutyFactorMode works the other way round, with 0 as its match.
int32_t CheckDutyValues(const int32_t* values, int32_t count) {
  if (values == nullptr || count < 1 || count > kDutyRecordWords) return 0;
  return std::all_of(values, values + count,
                     [](int32_t v) { return v >= 0 && v <= kDutyValueMax; })
             ? 1
             : 0;
}

// ---- Defaults ----

void InitExtraInkParams(EXTRA_INK_PARAMS* params) {
  if (params == nullptr) return;
  // All bits set lies above whatever SetExtraInkWeights stores (weights to 32768, amounts to
  // 0xFF00000, factors to 16), so an unset field cannot be mistaken for a given one.
  constexpr uint32_t kUnset = 0xFFFFFFFF;
  *params = EXTRA_INK_PARAMS{};
  params->outputMode = -1;
  params->extraInkIndex = -1;
  std::fill(std::begin(params->inkWeight), std::end(params->inkWeight), kUnset);
  std::fill(std::begin(params->inkCap), std::end(params->inkCap), kUnset);
  params->totalLimit = kUnset;
  params->remainderFloor = kUnset;
  params->extraFactor = kUnset;
  std::fill(std::begin(params->reservedWords), std::end(params->reservedWords), -1);
  params->brightThreshold = -1;
}

// Leaves the per-area pointers alone, so creation can call it after it has allocated those arrays.
void InitSetupDefaults(RUK_DVN_SETUP* setup) {
  if (setup == nullptr) return;
  InitExtraInkParams(&setup->extraInk);
  std::memset(setup->classThresholds, 0, sizeof setup->classThresholds);
  setup->blankFlag = 0;
  // SetPairCombine stores only 0 or 1, so -1 still tells that no value was given.
  setup->pairCombine = -1;
  setup->mode5120 = 0;
}

bool HasActiveInkThreshold(const RUK_DVN_SETUP& setup) {
  for (const auto& cls : setup.classThresholds) {
    for (int32_t t : cls) {
      // A threshold of 0 means none; one value in 1..255 in either class is enough.
      if (t >= 1 && t <= 255) return true;
    }
  }
  return false;
}

// ---- Setters ----

uint32_t SetDutyRecord(RUK_DVN_DUTY_RECORD* records, int32_t area, int32_t areaNum,
                       const int32_t* value) {
  if (records == nullptr || value == nullptr) return kDutyRecordFixed;
  const AreaRange areas = AreasOf(area, areaNum);
  // All named areas are checked before one is written, so a single fixed record refuses the call
  // and leaves every record as it was.
  for (int32_t a = areas.first; a < areas.end; ++a) {
    if (IsDutyFactorRecord(records[a])) return kDutyRecordFixed;
  }
  for (int32_t a = areas.first; a < areas.end; ++a) {
    // Copies a whole record, so value must hold as many words as the record does.
    std::memcpy(records[a].words, value, sizeof records[a].words);
  }
  return 0;
}

uint32_t SetWPrintOutput(int32_t* words, int32_t area, int32_t areaNum, const int32_t* value,
                         int32_t outputType, const ENGINE_CALLBACKS* callbacks) {
  if (words == nullptr || value == nullptr) return kWPrintNull;
  // Only a non-zero value needs ink code 10 among the output type's colours; 0 is stored for any
  // output type.
  if (*value != 0) {
    uint8_t codes[kDvnInkMax] = {};
    const int32_t n = GetOutputColorOrderRough(outputType, codes, callbacks);
    if (std::find(codes, codes + n, kWPrintInkCode) == codes + n) return kWPrintNoInk10;
  }
  const AreaRange areas = AreasOf(area, areaNum);
  std::fill(words + areas.first, words + areas.end, *value);
  return 0;
}

uint32_t SetArea1280Table(RUK_DVN_1280_TABLE* tables, int32_t area, int32_t areaNum,
                          const RUK_DVN_SETUP* setup, const RUK_DVN_1280_TABLE* value,
                          int32_t mode, RUK_MEM_POOL* pool) {
  if (mode != kDvnModeMethod4) return k1280Mode;
  if (value == nullptr) return k1280Null;
  // Area 0's record decides, whichever area the table is for.
  if (setup == nullptr || setup->dutyRecords == nullptr || areaNum < 1 ||
      !IsDutyFactorRecord(setup->dutyRecords[0])) {
    return k1280NoDutyRecord;
  }
  if (value->elementSize != 1 && value->elementSize != 2) return k1280ElementSize;
  const size_t size = static_cast<size_t>(value->elementSize);
  // Rounds down to whole elements: a byteCount of 7 with 2-byte elements copies 6, while the
  // allocation and the stored count stay 7.
  const size_t copied = value->byteCount / size * size;
  if (value->data == nullptr && copied > 0) return k1280Null;
  const AreaRange areas = AreasOf(area, areaNum);
  for (int32_t a = areas.first; a < areas.end; ++a) {
    // Each area gets its own pool copy, so the tables do not depend on the caller's buffer after
    // the call.
    auto* copy = static_cast<uint8_t*>(PoolAlloc(pool, value->byteCount));
    if (copy == nullptr) return area == -1 ? k1280MemoryAllAreas : k1280Memory;
    if (copied > 0) std::memcpy(copy, value->data, copied);
    tables[a] = {value->byteCount, value->elementSize, copy};
  }
  return 0;
}

int32_t SetExtraInkWeights(EXTRA_INK_PARAMS* params, const RUK_DVN_EXTRA_INK_WEIGHTS* value) {
  if (params == nullptr || value == nullptr) return 0;
  if (!AllAtMost(value->inkWeight, kDvnInkMax, kWeightMax)) return 0;
  std::copy(std::begin(value->inkWeight), std::end(value->inkWeight), params->inkWeight);
  if (!AllAtMost(value->inkCap, kDvnInkMax, kAmountMax)) return 0;
  std::transform(std::begin(value->inkCap), std::end(value->inkCap), params->inkCap, Stored24_8);
  const int32_t limitAndFloor[2] = {value->totalLimit, value->remainderFloor};
  // The unsigned range check comes first, so the signed comparison sees no negative values. A
  // floor equal to the limit is accepted.
  if (!AllAtMost(limitAndFloor, 2, kAmountMax) || value->remainderFloor > value->totalLimit) {
    return 0;
  }
  params->totalLimit = Stored24_8(value->totalLimit);
  params->remainderFloor = Stored24_8(value->remainderFloor);
  if (static_cast<uint32_t>(value->extraFactor) > kFactorMax) return 0;
  params->extraFactor = static_cast<uint32_t>(value->extraFactor);
  // The 24.8 limit times a factor of up to 16 needs more than 32 bits.
  params->upperClamp = Clamp(params->totalLimit, params->extraFactor);
  // The floor is not above the limit and both use the same factor and cap, so lowerClamp never
  // exceeds upperClamp. A limit of 100 with factor 3 is stored as 25600 and gives an upperClamp of
  // 76800.
  params->lowerClamp = Clamp(params->remainderFloor, params->extraFactor);
  // Bit 0 marks accepted weights and bit 1 accepted bright values; each is set only after its
  // setter's last check.
  params->extraFlags |= 1;
  return 1;
}

int32_t SetExtraInkBright(EXTRA_INK_PARAMS* params, const RUK_DVN_EXTRA_INK_BRIGHT* value,
                          RUK_MEM_POOL* pool) {
  if (params == nullptr || value == nullptr || pool == nullptr) return 0;
  if (value->dimension != kBrightDimension || !AllAtMost(value->target_color, 3, kTripleMax) ||
      !AllAtMost(value->range_color, 3, kTripleMax)) {
    return 0;
  }
  // The columns go to locals first, so a refused reduction table leaves params unchanged.
  uint32_t* scale = nullptr;
  uint32_t* extraScale = nullptr;
  if (!ReadReductionColumns(value->reduction_table, value->reduction_color_idx,
                            value->reduction_white_idx, pool, &scale, &extraScale)) {
    return 0;
  }
  // Words 0-2 take the target and 4-6 the range; words 3 and 7 are set to 0, replacing the -1
  // default.
  for (int i = 0; i < 3; ++i) {
    params->reservedWords[i] = value->target_color[i];
    params->reservedWords[4 + i] = value->range_color[i];
  }
  params->reservedWords[3] = 0;
  params->reservedWords[7] = 0;
  // The largest range component becomes the threshold: 10, 40, 25 gives 40.
  params->brightThreshold = *std::max_element(value->range_color, value->range_color + 3);
  params->scaleTable = scale;
  params->extraScaleTable = extraScale;
  params->extraFlags |= 2;
  return 1;
}

int32_t SetClassThresholds(int32_t (*thresholds)[kDvnInkMax], int32_t cls, const int32_t* value,
                           const RUK_DVN_INK_SET* inkSet) {
  if (thresholds == nullptr || value == nullptr || cls < -1 || cls > 1) return 0;
  const int32_t first = InkSetFindCode(inkSet, 1);
  const int32_t second = InkSetFindCode(inkSet, 2);
  // All entries are checked before any class is written. Only the positions of ink codes 1 and 2
  // may be non-zero: with those at indexes 0 and 3, a 5 at index 1 is refused.
  for (int32_t i = 0; i < kDvnInkMax; ++i) {
    if (value[i] < 0 || value[i] > 255) return 0;
    if (value[i] != 0 && i != first && i != second) return 0;
  }
  const AreaRange classes = AreasOf(cls, 2);
  for (int32_t c = classes.first; c < classes.end; ++c) {
    std::copy(value, value + kDvnInkMax, thresholds[c]);
  }
  return 1;
}

int32_t SetBlankFlag(int32_t* flag, const int32_t* value, int32_t inputType) {
  if (flag == nullptr || value == nullptr || (*value != 0 && *value != 1)) return 0;
  *flag = *value;
  return *value == 1 && inputType != kBlankInputType ? 0 : 1;
}

int32_t SetPairCombine(int32_t* flag, const int32_t* value, int32_t hExpansion) {
  // The scale is required for 0 as well as 1, so at other scales the flag keeps its default of -1.
  if (flag == nullptr || value == nullptr || (*value != 0 && *value != 1) ||
      hExpansion != kDvnHalveScale) {
    return 0;
  }
  *flag = *value;
  return 1;
}

int32_t Set5120Mode(int32_t* mode, const int32_t* value, const RUK_DVN_HALFTONE* halftone,
                    const RUK_DVN_INK_SET* inkSet) {
  if (mode == nullptr || value == nullptr || halftone == nullptr) return 0;
  // Only 3 has conditions: the halving scale, one of three bit depths, and 1, 4 or 5 inks. With 2
  // bits at that scale, 4 inks pass and 3 are refused. A value of 0 is accepted for any halftone
  // record, and a refusal leaves the stored mode unchanged.
  if (*value == k5120Mode) {
    const int32_t bits = halftone->bit_per_color;
    const int32_t inks = InkSetGetCount(inkSet);
    if (halftone->h_expansion != kDvnHalveScale || (bits != 2 && bits != 0x22 && bits != 0x42) ||
        (inks != 1 && inks != 4 && inks != 5)) {
      return 0;
    }
  } else if (*value != 0) {
    return 0;
  }
  *mode = *value;
  return 1;
}

}  // namespace vorn::ht::dvn
