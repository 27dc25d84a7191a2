/*
 * Routes each call of a job to the weave mode or the simple-transform mode. TX_StartJob comes
 * first: it checks the records, starts the chosen mode on private copies and then writes the mode
 * byte, which the later entries read to pick their target. Those entries refuse or ignore a null
 * engine and otherwise return what the mode returns.
 */
#include "weave/engine/tx_engine.h"

#include "weave/engine/simple_mode.h"
#include "weave/engine/weave_mode.h"

namespace vorn::tx {

namespace {

bool IsSimple(const TX_ENGINE* engine) { return engine->mode == kTxModeSimple; }

}  // namespace

int32_t TX_StartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                    const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service) {
  if (out == nullptr || identifier == nullptr || printdata == nullptr || option == nullptr ||
      job_value == nullptr || service == nullptr) {
    return kTxErrStartJobArgument;
  }
  const uint32_t version = TxVersion(*identifier);
  // The major number sits in the high half, so one unsigned range covers 1.0 to 1.5; version 2.0
  // packs to 0x20000 and fails.
  if (version < kTxVersion10 || version > kTxVersion15) return kTxErrVersion;
  if ((option->instruction & kTxInstructionRefused) != 0) return kTxErrStartJobArgument;

  TX_IDENTIFIER id = *identifier;
  // Both sources end up in unit_no, so the modes read one field for all versions: version 1.3 with
  // unit_no 0x1234 gives 0x34.
  id.unit_no = version < kTxVersion14 ? (identifier->unit_no & 0xFF) : identifier->unit_number;
  const TX_PRINTDATA_INFO pd = *printdata;
  const TX_OPTION opt = *option;
  TX_SERVICE svc = *service;
  // The records handed on are locals of this call, so a mode that needs them later has to keep its
  // own copies.
  svc.reserved16 = svc.reserved17 = svc.reserved19 = nullptr;

  const bool simple = (opt.instruction & kTxInstructionSimple) != 0;
  TX_ENGINE* engine = nullptr;
  TX_JOB_VALUE value = *job_value;
  const int32_t rc = simple ? TX_SimpleStartJob(&engine, &id, &pd, &opt, &value, &svc)
                            : TX_WeaveStartJob(&engine, &id, &pd, &opt, &value, &svc);
  if (rc != kTxOk) return rc;
  engine->mode = simple ? kTxModeSimple : kTxModeWeave;
  *out = engine;
  // Just the margins go back to the caller, and only after success.
  job_value->offarea_top = value.offarea_top;
  job_value->offarea_bottom = value.offarea_bottom;
  return kTxOk;
}

void TX_EndJob(TX_ENGINE* engine) {
  if (engine == nullptr) return;
  if (IsSimple(engine)) {
    TX_SimpleEndJob(engine);
  } else {
    TX_WeaveEndJob(engine);
  }
}

void TX_AbortJob(TX_ENGINE* engine) {
  if (engine == nullptr) return;
  if (IsSimple(engine)) {
    TX_SimpleAbortJob(engine);
  } else {
    TX_WeaveAbortJob(engine);
  }
}

int32_t TX_StartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink) {
  if (engine == nullptr) return kTxErrStartPageEngine;
  return IsSimple(engine) ? TX_SimpleStartPage(engine, leftoffset, p_ink)
                          : TX_WeaveStartPage(engine, leftoffset, p_ink);
}

int32_t TX_EndPage(TX_ENGINE* engine) {
  if (engine == nullptr) return kTxErrEndPageEngine;
  return IsSimple(engine) ? TX_SimpleEndPage(engine) : TX_WeaveEndPage(engine);
}

int32_t TX_DrawData(TX_ENGINE* engine, const TX_RASTERDATA* data) {
  if (engine == nullptr) return kTxErrDrawDataEngine;
  TX_RASTERDATA copy{};
  const TX_RASTERDATA* arg = nullptr;
  if (data != nullptr) {
    // The copy is shallow: p_buffers still points at the caller's lines.
    copy = *data;
    arg = &copy;
  }
  return IsSimple(engine) ? TX_SimpleDrawData(engine, arg) : TX_WeaveDrawData(engine, arg);
}

int32_t TX_GetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  if (engine == nullptr || value == nullptr) return kTxErrGetValue;
  return IsSimple(engine) ? TX_SimpleGetValue(engine, kind, value) : TX_WeaveGetValue(engine, kind, value);
}

int32_t TX_SetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  if (engine == nullptr || value == nullptr) return kTxErrSetValue;
  return IsSimple(engine) ? TX_SimpleSetValue(engine, kind, value) : TX_WeaveSetValue(engine, kind, value);
}

}  // namespace vorn::tx
