// The weave instance's trace context: the API trace of its exports and
// engine calls, and its error lines, both through the core's logger.
//
// Only the logger pointer is kept so far: writing the numbered trace file and
// the error lines comes with the core's logger record, and until then every
// record, return line and error line below does nothing. The interface layer
// already calls each of them where its record belongs.
#ifndef VORN_WEAVE_TX_TRACE_LOG_H
#define VORN_WEAVE_TX_TRACE_LOG_H

#include <cstdint>

#include "txif.h"
#include "weave/engine/tx_engine.h"

namespace vorn::tx {

class CTxTraceLog {
 public:
  void SetLogger(CDebugLogger* logger) { logger_ = logger; }
  CDebugLogger* logger() const { return logger_; }

  // Export records.
  void RecordInitialize(const TXIF_INIT_PARAM*) {}
  void RecordDoTravex(const TXIF_DO_PARAM*) {}
  void RecordMoveDown() {}
  void RecordTerminate() {}
  // Engine-call records.
  void RecordStartJob(const TX_IDENTIFIER*, const TX_PRINTDATA_INFO*, const TX_OPTION*, const TX_JOB_VALUE*) {}
  void RecordEndJob() {}
  void RecordStartPage(int32_t /*leftoffset*/, const uint8_t* /*p_ink*/) {}
  void RecordEndPage() {}
  void RecordDrawData(const TX_RASTERDATA*) {}
  void RecordSetValue(uint32_t /*kind*/, const void* /*value*/) {}
  void RecordGetValue(uint32_t /*kind*/, const void* /*value*/) {}
  void RecordGetResourceDataSize(const uint8_t* /*p_src*/, uint32_t /*src_size*/) {}
  void RecordDecompressResource(const uint8_t* /*p_src*/, uint32_t /*src_size*/, const uint8_t* /*p_dest*/,
                                uint32_t /*dest_size*/, const void* /*p_IDCode*/) {}
  // "\t return_code = %X\n\n", or "\t return\n\n" after TX_EndJob.
  void ReturnLine(uint32_t /*code*/) {}
  void ReturnLineNoCode() {}
  // One line of the core's error log.
  void WriteErrorLine(const char* /*text*/) {}

 private:
  CDebugLogger* logger_ = nullptr;
};

}  // namespace vorn::tx

#endif
