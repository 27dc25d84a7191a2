// The job's objects whose parts are not in place yet: each step fails with
// its code and each query answers as for an object that does not exist.
// A part that lands takes its functions out of this file.
#include "halftone/ruk_dvn/colour_source.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/screen_object.h"
#include "halftone/ruk_dvn/slut_image.h"

namespace vorn::ht::dvn {

uint32_t BuildJobHalftoneObjects(RUK_DVN_JOB*) { return 60006; }

uint32_t BuildJobMethodFourObject(RUK_DVN_JOB*) { return 60008; }

// No ink has a dither state yet: the screen's dither-state step finds none.
int32_t SetScreenDitherStates(SCREEN_OBJECT*, const RUK_DVN_HALFTONE*, int32_t, int32_t,
                              const RUK_DVN_INK_SET*, BAND_BUFFER*, LINE_NOISE_STATE*,
                              RUK_MEM_POOL*) {
  return 1;
}

int32_t StartDitherStatePage(DITHER_STATE*, LINE_NOISE_STATE*) { return 1; }

// Method 4's second colour step needs the method-4 object's direct-ink
// table: refused as for missing arguments.
uint32_t ColourSecondStepM4(RUK_DVN_COLOUR_PAIR*, const COLOUR_WORK_RECORD*,
                            const COLOUR_STEP_ARGS&) {
  return 1220030;
}

}  // namespace vorn::ht::dvn
