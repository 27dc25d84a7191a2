// The job's objects whose parts are not in place yet: each step fails with
// its code and each query answers as for an object that does not exist.
// A part that lands takes its functions out of this file.
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/screen_object.h"

namespace vorn::ht::dvn {

uint32_t BuildJobAreaTables(RUK_DVN_JOB*) { return 60005; }

uint32_t BuildJobHalftoneObjects(RUK_DVN_JOB*) { return 60006; }

uint32_t BuildJobSlutObject(RUK_DVN_JOB*) { return 60007; }

uint32_t BuildJobMethodFourObject(RUK_DVN_JOB*) { return 60008; }

// No ink has a dither state yet: the screen's dither-state step finds none.
int32_t SetScreenDitherStates(SCREEN_OBJECT*, const RUK_DVN_HALFTONE*, int32_t, int32_t,
                              const RUK_DVN_INK_SET*, BAND_BUFFER*, LINE_NOISE_STATE*,
                              RUK_MEM_POOL*) {
  return 1;
}

int32_t StartDitherStatePage(DITHER_STATE*, LINE_NOISE_STATE*) { return 1; }

uint32_t FillSlutGeneralValue(const RUK_DVN_INSTANCE* instance, slut_general_value* out) {
  return instance == nullptr || out == nullptr ? 1150000 : 1150001;
}

uint32_t GetSlutImage(const RUK_DVN_INSTANCE* instance, void** image, uint32_t* size) {
  return instance == nullptr || image == nullptr || size == nullptr ? 1160000 : 1160001;
}

uint32_t QueryDoubleGamma(const RUK_DVN_AREA_TABLES*, const RUK_DVN_CONVERSION*,
                          const RUK_DVN_INK_SET*, int32_t, int32_t, int32_t*, int32_t*, int32_t*,
                          int32_t*, int32_t*, int32_t*) {
  return 92503;
}

}  // namespace vorn::ht::dvn
