// The job objects of creation-mode bits 1 and 2 (the table image and the
// set-up image) are not made yet: their builders answer NULL, so a job that
// asks for them fails its start.
#include "halftone/ruk/job_builders.h"

namespace vorn::ht {

RUK_TABLE_IMAGE* BuildTableImage(RUK_JOB_CONTEXT*) { return nullptr; }

RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT*) { return nullptr; }

}  // namespace vorn::ht
