// The engine set of a front: the adapter of each engine generation with
// its job state, and the records the engines are created from.
#ifndef VORN_HALFTONE_FRONT_ENGINE_SET_H
#define VORN_HALFTONE_FRONT_ENGINE_SET_H

#include <cstdint>
#include <functional>
#include <memory>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_records.h"
#include "halftone/front/engine_adapter.h"
#include "halftone/front/module_result.h"

namespace vorn::ht {

struct EngineSet {
  // Reports the engine's failure e (a format with two %d: e and the
  // adapter's detail) and gives the module's result for it.
  using Failure = std::function<uint32_t(const char* format, int32_t e, CEngineAdapter* adapter)>;

  // Starts (ends) the job of each engine that has an adapter (a started
  // job); the second engine's failure wins over the first's.
  uint32_t StartJobs(const Failure& fail);
  uint32_t EndJobs(const Failure& fail);
  // Ends the started jobs, deletes the engine instances and the adapters.
  void Terminate(const Failure& fail);

  std::unique_ptr<CEngineAdapter> ruk;
  bool ruk_job_started = false;
  std::unique_ptr<CEngineAdapter> dvn;
  bool dvn_job_started = false;
  RUK_IMAGE image{};
  RUK_HALFTONE halftone{};
  RUK_OPTION ruk_option{};
  RUK_OPTION dvn_option{};
  ENGINE_CALLBACKS callbacks{};
  int32_t ruk_mode = 1;
  int32_t dvn_mode = 2;
};

}  // namespace vorn::ht

#endif
