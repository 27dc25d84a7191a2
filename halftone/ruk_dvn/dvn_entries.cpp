// The entries after creation that answer from the job's objects: colour
// orders, the SLUT summary and image, the screen records, page start,
// double gamma and job end.
#include "halftone/ruk_dvn/dvn_entries.h"

#include "halftone/ruk_dvn/job_objects.h"

namespace vorn::ht::dvn {

int32_t RUK_DVN_GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                         const ENGINE_CALLBACKS* callbacks) {
  // Takes no instance, so the order can be asked for before one is created.
  return GetOutputColorOrderRough(id, codes, callbacks);
}

int32_t RUK_DVN_GetOutputColorOrder(RUK_DVN_INSTANCE* instance, uint8_t* codes) {
  // 0 is a count of no codes here, not the success code it is in the entries below.
  if (instance == nullptr || codes == nullptr) return 0;
  return InkSetWriteOutputCodes(instance->inkSet, codes);
}

uint32_t RUK_DVN_GetSlutGeneralValue(RUK_DVN_INSTANCE* instance, slut_general_value* out) {
  if (instance == nullptr) return 200001;
  if (out == nullptr) return 200002;
  return FillSlutGeneralValue(instance, out);
}

uint32_t RUK_DVN_GetSlut(RUK_DVN_INSTANCE* instance, void** data, uint32_t* size) {
  // The arguments are tested in order and the first NULL decides the code: with data and size both
  // NULL the answer is 210002.
  if (instance == nullptr) return 210001;
  if (data == nullptr) return 210002;
  if (size == nullptr) return 210003;
  return GetSlutImage(instance, data, size);
}

uint32_t RUK_DVN_SetBRSFunc(RUK_DVN_INSTANCE* instance, const int32_t* record) {
  if (instance == nullptr) return 3000001;
  // Whatever the reason for a refusal, the caller sees the one code 3000002. The record is passed
  // on without a test here.
  return ConversionSetBRS(instance->conversion, record) != 0 ? 3000002 : 0;
}

uint32_t RUK_DVN_SetDataShiftFunc(RUK_DVN_INSTANCE* instance, const int32_t* record) {
  if (instance == nullptr) return 3010001;
  // Unlike the BRS record, this one is handed over together with the job's ink set.
  return ConversionSetDataShift(instance->conversion, record, instance->inkSet) != 0 ? 3010002
                                                                                      : 0;
}

uint32_t RUK_DVN_StartPage(RUK_DVN_INSTANCE* instance) {
  if (instance == nullptr) return 80001;
  return ConversionStartPage(instance->conversion) != 0 ? 80002 : 0;
}

uint32_t RUK_DVN_GetDoubleGamma(RUK_DVN_INSTANCE* instance, int32_t area, int32_t selector,
                                int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                int32_t* dg_sml255, int32_t* dg_dec0, int32_t* dg_dec255) {
  if (instance == nullptr) return 92501;
  // A negative area would index the per-area tables before their start.
  if (area < 0 || area >= instance->area_num) return 92502;
  // With area_num 3, areas 0 to 2 get here. The query's own code is returned unchanged, so callers
  // can meet codes besides the two above.
  return QueryDoubleGamma(instance->areaTables, instance->conversion, instance->inkSet, area,
                          selector, dg_lut0, dg_lut255, dg_sml0, dg_sml255, dg_dec0, dg_dec255);
}

// Frees nothing: the instance and its pool live on until RUK_DVN_DeleteInstance, which must still
// be called.
uint32_t RUK_DVN_EndJob(RUK_DVN_INSTANCE* instance) { return instance == nullptr ? 70001 : 0; }

}  // namespace vorn::ht::dvn
