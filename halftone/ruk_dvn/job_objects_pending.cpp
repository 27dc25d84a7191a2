// The job's objects whose parts are not in place yet: each step fails with
// its code and each query answers as for an object that does not exist.
// A part that lands takes its functions out of this file.
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/screen_object.h"
#include "halftone/ruk_dvn/slut_image.h"

namespace vorn::ht::dvn {

uint32_t BuildJobAreaTables(RUK_DVN_JOB*) { return 60005; }

// Nothing to fill the SLUT object from yet: answered as for missing area
// tables.
uint32_t FillSlutObject(SLUT_OBJECT*, RUK_DVN_AREA_TABLES*, RUK_DVN_TABLE_SET*,
                        RUK_DVN_CONVERSION*, const RUK_DVN_HALFTONE*, const RUK_DVN_JOB_SETTING*,
                        const ENGINE_CALLBACKS*, const RUK_DVN_INK_SET*, RUK_MEM_POOL*) {
  return 1100000;
}

uint32_t QueryDoubleGamma(const RUK_DVN_AREA_TABLES*, const RUK_DVN_CONVERSION*,
                          const RUK_DVN_INK_SET*, int32_t, int32_t, int32_t*, int32_t*, int32_t*,
                          int32_t*, int32_t*, int32_t*) {
  return 92503;
}

}  // namespace vorn::ht::dvn
