/*
 * Brackets the jobs of two optional engines and frees them at the end. StartJobs sets a started
 * flag for an engine whose start succeeded, EndJobs ends just those engines and clears the flag,
 * and Terminate runs EndJobs before it frees anything. A failure in one engine does not keep the
 * other from its turn.
 */
#include "halftone/front/engine_set.h"

namespace vorn::ht {

uint32_t EngineSet::StartJobs(const Failure& fail) {
  uint32_t ruk_rc = kResultOk;
  uint32_t dvn_rc = kResultOk;
  if (ruk != nullptr) {
    const int32_t e = ruk->StartJob();
    if (e == 0) {
      ruk_job_started = true;
    } else {
      ruk_rc = fail("HT: Halftone Module StartJob Error(%d:%d)\n", e, ruk.get());
    }
  }
  if (dvn != nullptr) {
    const int32_t e = dvn->StartJob();
    if (e == 0) {
      dvn_job_started = true;
    } else {
      dvn_rc = fail("HT: Halftone Module StartJob Error(%d:%d)\n", e, dvn.get());
    }
  }
  return dvn_rc != kResultOk ? dvn_rc : ruk_rc;
}

uint32_t EngineSet::EndJobs(const Failure& fail) {
  uint32_t ruk_rc = kResultOk;
  uint32_t dvn_rc = kResultOk;
  if (ruk != nullptr && ruk_job_started) {
    const int32_t e = ruk->EndJob();
    // A failed end leaves the flag set, so a later EndJobs tries that engine again.
    if (e == 0) {
      ruk_job_started = false;
    } else {
      ruk_rc = fail("HT: Halftone Module EndJob Error(%d:%d)\n", e, ruk.get());
    }
  }
  if (dvn != nullptr && dvn_job_started) {
    const int32_t e = dvn->EndJob();
    if (e == 0) {
      dvn_job_started = false;
    } else {
      dvn_rc = fail("HT: Halftone Module EndJob Error(%d:%d)\n", e, dvn.get());
    }
  }
  return dvn_rc != kResultOk ? dvn_rc : ruk_rc;
}

void EngineSet::Terminate(const Failure& fail) {
  // The result is dropped: deletion goes ahead even when a job fails to end.
  EndJobs(fail);
  for (std::unique_ptr<CEngineAdapter>* adapter : {&ruk, &dvn}) {
    if (*adapter == nullptr) continue;
    (*adapter)->DeleteInstance();
    adapter->reset();
  }
  // An instance that is gone has no job.
  ruk_job_started = false;
  dvn_job_started = false;
}

}  // namespace vorn::ht
