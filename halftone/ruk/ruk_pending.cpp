// The set-up image of creation-mode bit 2 is not made yet: its builder
// answers NULL, so a job that asks for it fails its start.
#include "halftone/ruk/job_builders.h"

namespace vorn::ht {

RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT*) { return nullptr; }

}  // namespace vorn::ht
