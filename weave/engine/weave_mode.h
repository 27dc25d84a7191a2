// Weave mode (mode 0): pass interleaving driven by weave resource 256, for a
// caller that starts the engine without instruction bit 0x8. The interface
// layer of this module never does.
//
// Only the job-start checks stand so far (the service table and the job
// records); the engine itself (resource parser, logic engine, ring buffer,
// command writer, page control) is not built yet, so a weave-mode job start
// that passes the checks fails with 1030 and no weave-mode engine object
// ever exists. The other entries answer as for an engine in the wrong state.
#ifndef VORN_WEAVE_ENGINE_WEAVE_MODE_H
#define VORN_WEAVE_ENGINE_WEAVE_MODE_H

#include <cstdint>

#include "weave/engine/tx_engine.h"

namespace vorn::tx {

inline constexpr int32_t kWeaveErrNoService = 1007;      // no service table
inline constexpr int32_t kWeaveErrServiceEntry = 1009;   // a required service entry missing
inline constexpr int32_t kWeaveErrJobRecord = 1010;      // a NULL job record
inline constexpr int32_t kWeaveErrJobValue = 1011;       // a job value out of range
inline constexpr int32_t kWeaveErrShift = 1012;          // a shift out of range
inline constexpr int32_t kWeaveErrEngineAlloc = 1030;    // the engine object cannot be made
inline constexpr int32_t kWeaveErrPageState = 1060;
inline constexpr int32_t kWeaveErrEndPageState = 1061;
inline constexpr int32_t kWeaveErrDrawState = 1062;
inline constexpr int32_t kWeaveErrGetState = 1063;
inline constexpr int32_t kWeaveErrSetState = 1064;

int32_t TX_WeaveStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                         const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service);
void TX_WeaveEndJob(TX_ENGINE* engine);
void TX_WeaveAbortJob(TX_ENGINE* engine);
int32_t TX_WeaveStartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink);
int32_t TX_WeaveEndPage(TX_ENGINE* engine);
int32_t TX_WeaveDrawData(TX_ENGINE* engine, const TX_RASTERDATA* data);
int32_t TX_WeaveGetValue(TX_ENGINE* engine, uint32_t kind, void* value);
int32_t TX_WeaveSetValue(TX_ENGINE* engine, uint32_t kind, void* value);

}  // namespace vorn::tx

#endif
