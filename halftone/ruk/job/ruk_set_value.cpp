// RUK_SetValue: the values of a job's set-up, taken before the job starts.
#include <cstring>

#include "halftone/engine/duty_factor.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

bool IsDirect(const RUK_INK_SET* set) { return InkSetGetKind(set) == kInkSetKindDirect; }

int32_t FirstWord(const void* data) {
  int32_t v = 0;
  std::memcpy(&v, data, sizeof v);
  return v;
}

bool IsDutyRecord(const int32_t* slot) { return CheckDutyRecord(slot, kDutyFactorModeName) == 0; }

uint32_t SetPairCombine(RUK_INSTANCE* in, int32_t value) {
  if (static_cast<uint32_t>(value) > 1) return 20123;
  if (in->halftone.h_expansion != kRukPairedPixels) return 20124;
  in->setup.pairCombine = value;
  return 0;
}

// Mode 3 fixes black/white edges of paired-pixel 2-bit output for 1, 4 or 5
// inks.
uint32_t SetEdgeFix(RUK_INSTANCE* in, int32_t value, const RUK_INK_SET* set) {
  if (value != 0 && value != 3) return 20121;
  if (value == 3) {
    const int32_t bits = in->halftone.bit_per_color;
    const int32_t inks = InkSetGetCount(set);
    if (in->halftone.h_expansion != kRukPairedPixels || (bits != 2 && bits != 34 && bits != 66) ||
        (inks != 1 && inks != 4 && inks != 5)) {
      return 20122;
    }
  }
  in->setup.edgeFixMode = value;
  return 0;
}

// Threshold levels of attribute class k: only the positions of ink codes 1
// and 2 may hold a level, each 0..255. Each value is stored as it passes, so
// a refusal keeps the ones before it.
uint32_t SetThresholds(RUK_INSTANCE* in, int32_t k, const int32_t* values, const RUK_INK_SET* set) {
  // Refusal codes by attribute class.
  static constexpr uint32_t kDirect[2] = {20131, 20132};
  static constexpr uint32_t kPosition[2] = {20117, 20118};
  static constexpr uint32_t kRange[2] = {20112, 20113};
  if (IsDirect(set)) return kDirect[k];
  const int32_t first = InkSetFindCode(set, 1);
  const int32_t second = InkSetFindCode(set, 2);
  for (int32_t i = 0; i < kRukInkMax; ++i) {
    const int32_t v = values[i];
    if (v != 0 && i != first && i != second) return kPosition[k];
    if (v < 0 || v > 255) return kRange[k];
    in->setup.thresholdLevel[k][i] = v;
  }
  return 0;
}

// Blank-pixel mode 1 needs CMYK input; the value is stored before that test.
uint32_t SetBlankMode(RUK_INSTANCE* in, int32_t value, const RUK_INK_SET* set) {
  if (IsDirect(set)) return 20133;
  if (value != 0 && value != 1) return 20114;
  in->setup.blankMode = value;
  if (value == 1 && in->image.input_type != 4) return 20115;
  return 0;
}

// A duty slot takes any 16 words until it holds a valid duty record.
uint32_t SetDutySlot(RUK_INSTANCE* in, int32_t k, const void* data) {
  static constexpr uint32_t kFixed[2] = {20107, 20108};
  int32_t* slot = in->setup.dutySlot[k];
  if (IsDutyRecord(slot)) return kFixed[k];
  std::memcpy(slot, data, sizeof in->setup.dutySlot[k]);
  return 0;
}

// Duty data needs the set-up image and a duty record in the second slot; the
// set-up keeps a pool copy of the block.
uint32_t SetDutyData(RUK_INSTANCE* in, int32_t k, const RUK_DUTY_DATA* record) {
  static constexpr uint32_t kRefused[2] = {20119, 20120};
  if ((in->mode & kRukModeSetupImage) == 0) {
    SetErrorCode(kRukErrDutyDataMode);
    return kRefused[k];
  }
  if (!IsDutyRecord(in->setup.dutySlot[1])) {
    SetErrorCode(kRukErrDutyDataRecord);
    return kRefused[k];
  }
  uint8_t* copy = nullptr;
  if (record->data == nullptr ||
      DuplicateBlock(&copy, record->data, record->byteCount, &in->callbacks, in->pool) != 0) {
    return kRefused[k];
  }
  PoolFree(in->pool, in->setup.dutyData[k].data);
  in->setup.dutyData[k] = {record->byteCount, copy};
  return 0;
}

uint32_t StoreValue(RUK_INSTANCE* in, uint32_t id, const void* data, const RUK_INK_SET* set) {
  EXTRA_INK_PARAMS* extra = &in->setup.extraInk;
  switch (id) {
    case kRukValuePairCombine:
      return SetPairCombine(in, FirstWord(data));
    case kRukValueEdgeFix:
      return SetEdgeFix(in, FirstWord(data), set);
    case kRukValueThreshold0:
    case kRukValueThreshold1:
      return SetThresholds(in, static_cast<int32_t>(id - kRukValueThreshold0),
                           static_cast<const int32_t*>(data), set);
    case kRukValueBlankMode:
      return SetBlankMode(in, FirstWord(data), set);
    case kRukValueCalibMdf:
    case kRukValueCalibOtherMdf:
      return SetDutySlot(in, static_cast<int32_t>(id - kRukValueCalibMdf), data);
    case kRukValueExtraInkOutput:
      if (IsDirect(set)) return 20128;
      return SetExtraInkOutput(extra, static_cast<const int32_t*>(data)) != 0 ? 20109 : 0;
    case kRukValueExtraInkAmounts:
      if (IsDirect(set)) return 20129;
      return SetExtraInkAmounts(extra, static_cast<const EXTRA_INK_AMOUNTS*>(data)) != 0 ? 20110
                                                                                         : 0;
    case kRukValueExtraInkReduction:
      if (IsDirect(set)) return 20130;
      return SetExtraInkReduction(extra, static_cast<const EXTRA_INK_REDUCTION*>(data), in->pool) !=
                     0
                 ? 20111
                 : 0;
    case kRukValueDutyData0:
    case kRukValueDutyData1:
      return SetDutyData(in, static_cast<int32_t>(id - kRukValueDutyData0),
                         static_cast<const RUK_DUTY_DATA*>(data));
    default:
      return 20106;
  }
}

}  // namespace

uint32_t RUK_SetValue(RUK_INSTANCE* instance, uint32_t id, const void* data) {
  if (instance == nullptr) return 20101;
  if (data == nullptr) return 20102;
  // The checks look at the instance's own ink set.
  RUK_INK_SET* set = BuildInkSet(instance->halftone.output_type, instance->halftone.bit_per_color,
                                 0, instance->pool);
  if (set == nullptr) {
    SetErrorCode(kRukErrInkSet);
    return 20116;
  }
  uint32_t code = 0;
  if ((instance->state & kRukStateReserved) != 0) {
    code = 20103;
  } else if ((instance->state & kRukStateCreated) == 0) {
    code = 20104;
  } else if ((instance->state & kRukStateStarted) != 0) {
    code = 20105;
  } else {
    code = StoreValue(instance, id, data, set);
    if (code == 0) instance->state |= kRukStateValueSet;
  }
  InkSetFree(set, instance->pool);
  return code;
}

}  // namespace vorn::ht
