#include "weave/engine/weave_mode.h"

namespace vorn::tx {

namespace {

bool HasRequiredServices(const TX_SERVICE& s) {
  return s.alloc != nullptr && s.realloc != nullptr && s.free != nullptr && s.copy != nullptr &&
         s.move != nullptr && s.set != nullptr && s.countLeadingZeroBytes != nullptr &&
         s.countTrailingZeroBytes != nullptr && s.writeOutput != nullptr && s.getResource != nullptr &&
         s.releaseResource != nullptr;
}

int32_t CheckJobArguments(const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                          const TX_OPTION* option, const TX_JOB_VALUE* job_value) {
  if (identifier == nullptr || printdata == nullptr || option == nullptr || job_value == nullptr) {
    return kWeaveErrJobRecord;
  }
  if (identifier->paper_source > 4 || printdata->length < 1 || printdata->ink_num < 1 ||
      printdata->ink_num > 32 || option->correction < -128 || option->correction > 127 ||
      printdata->h_size < 1) {
    return kWeaveErrJobValue;
  }
  if (option->p_shift == nullptr) return kWeaveErrJobRecord;
  for (uint16_t i = 0; i < printdata->ink_num; ++i) {
    const auto shift = static_cast<int8_t>(option->p_shift[i]);
    if (shift < -16 || shift > 16) return kWeaveErrShift;
  }
  return kTxOk;
}

}  // namespace

int32_t TX_WeaveStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                         const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service) {
  if (service == nullptr) return kWeaveErrNoService;
  if (!HasRequiredServices(*service)) return kWeaveErrServiceEntry;
  if (int32_t rc = CheckJobArguments(identifier, printdata, option, job_value); rc != kTxOk) return rc;
  // The weave-mode engine (resource 256, logic engine, ring buffer, command
  // writer) is not built yet: no engine object can be made.
  (void)out;
  return kWeaveErrEngineAlloc;
}

// No weave-mode engine object exists yet, so there is nothing to free and
// every other entry answers as for an engine in the wrong state.
void TX_WeaveEndJob(TX_ENGINE*) {}
void TX_WeaveAbortJob(TX_ENGINE*) {}
int32_t TX_WeaveStartPage(TX_ENGINE*, int32_t, const uint8_t*) { return kWeaveErrPageState; }
int32_t TX_WeaveEndPage(TX_ENGINE*) { return kWeaveErrEndPageState; }
int32_t TX_WeaveDrawData(TX_ENGINE*, const TX_RASTERDATA*) { return kWeaveErrDrawState; }
int32_t TX_WeaveGetValue(TX_ENGINE*, uint32_t, void*) { return kWeaveErrGetState; }
int32_t TX_WeaveSetValue(TX_ENGINE*, uint32_t, void*) { return kWeaveErrSetState; }

}  // namespace vorn::tx
