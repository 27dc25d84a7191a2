// RUK_DVN_SetValue: the values of a job's set-up, by id, each for an area,
// every area, or (id 4352) an attribute class.
#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_setup.h"

namespace vorn::ht::dvn {

namespace {

bool IsDirect(const RUK_DVN_INK_SET* set) { return InkSetGetKind(set) == kInkSetKindDirect; }

// A setter's 1 (accepted) as 0, its 0 as the refusal code.
uint32_t Accepted(int32_t accepted, uint32_t refusal) { return accepted == 1 ? 0 : refusal; }

uint32_t StoreValue(RUK_DVN_INSTANCE* in, uint32_t id, int32_t area, const void* value,
                    const RUK_DVN_INK_SET* set) {
  RUK_DVN_SETUP& setup = in->setup;
  EXTRA_INK_PARAMS& extra = setup.extraInk;
  const auto* word = static_cast<const int32_t*>(value);
  switch (id) {
    case kDvnValueCalibMdf:
      return SetDutyRecord(setup.dutyRecords, area, in->area_num, word);
    case kDvnValueWPrintOutput:
      if (IsDirect(set)) return 50006;
      return SetWPrintOutput(setup.wPrintOutput, area, in->area_num, word,
                             in->halftone.output_type, &in->callbacks);
    case kDvnValueArea1280:
      return SetArea1280Table(setup.area1280Tables, area, in->area_num, &setup,
                              static_cast<const RUK_DVN_1280_TABLE*>(value), in->mode, in->pool);
    case kDvnValueExtraInkOutput:
      if (IsDirect(set)) return 50007;
      return Accepted(SetConversionKind(&extra.outputMode, word), 50008);
    case kDvnValueExtraInkWeights:
      if (IsDirect(set)) return 50010;
      return Accepted(
          SetExtraInkWeights(&extra, static_cast<const RUK_DVN_EXTRA_INK_WEIGHTS*>(value)),
          50011);
    case kDvnValueExtraInkBright:
      if (IsDirect(set)) return 50012;
      return Accepted(SetExtraInkBright(&extra, static_cast<const RUK_DVN_EXTRA_INK_BRIGHT*>(value),
                                        in->pool),
                      50013);
    case kDvnValueClassThresholds:
      if (IsDirect(set)) return 50014;
      if (area >= 2) return 50015;
      return Accepted(SetClassThresholds(setup.classThresholds, area, word, set), 50016);
    case kDvnValueBlankFlag:
      if (IsDirect(set)) return 50017;
      return Accepted(SetBlankFlag(&setup.blankFlag, word, in->image.input_type), 50018);
    case kDvnValuePairCombine:
      return Accepted(SetPairCombine(&setup.pairCombine, word, in->halftone.h_expansion), 50019);
    case kDvnValue5120Mode:
      return Accepted(Set5120Mode(&setup.mode5120, word, &in->halftone, set), 50020);
    default:
      return 50005;
  }
}

}  // namespace

uint32_t RUK_DVN_SetValue(RUK_DVN_INSTANCE* instance, uint32_t id, int32_t area,
                          const void* value) {
  if (instance == nullptr) return 50001;
  if (value == nullptr) return 50002;
  // Exactly -1 (every area) or one of the instance's areas: the per-area
  // setters index their arrays with it.
  if (area != -1 && (area < 0 || area >= instance->area_num)) return 50003;
  // The checks look at the ink set of the instance's halftone record.
  RUK_DVN_INK_SET* set = InkSetCreate(instance->halftone.output_type,
                                      instance->halftone.bit_per_color, 0, instance->pool);
  if (set == nullptr) return 50004;
  const uint32_t code = StoreValue(instance, id, area, value, set);
  dvn::InkSetFree(set, instance->pool);
  return code;
}

}  // namespace vorn::ht::dvn
