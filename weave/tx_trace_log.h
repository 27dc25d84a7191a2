// The weave instance's trace context: the API trace of its exports and
// engine calls, and its error lines, both through the core's logger.
//
// The trace goes to "<prefix>API_TX<N>.log", where the prefix is the first
// member of the core's logger record and N the first number whose file does
// not exist yet; the name stays for the life of the instance. Records are
// written only while the logger has the InternalAPI flag (0x4); the detailed
// dumps of the export records also need the logger's enabled byte. Each
// record opens and closes the file, is indented by the current depth and
// raises it by one; its return line lowers it again, so an engine record
// stands one tab deeper than the export record that caused it. A record
// whose file cannot be opened, or whose name does not fit a log path, is
// skipped and the depth moves all the same.
//
// Error lines go to the core's error log whatever the flags; the lines of
// all instances of the module pass one lock, so they never interleave.
#ifndef VORN_WEAVE_TX_TRACE_LOG_H
#define VORN_WEAVE_TX_TRACE_LOG_H

#include <cstdint>
#include <memory>
#include <string>

#include "common/resfile/file_handle.h"
#include "txif.h"
#include "weave/engine/tx_engine.h"

namespace vorn::tx {

// Highest file number of the trace file names.
inline constexpr int32_t kTraceFileNumberLimit = 99998;

class CTxTraceLog {
 public:
  // Stores the logger; the first logger whose prefix is set names the file.
  void SetLogger(CDebugLogger* logger);
  CDebugLogger* logger() const { return logger_; }

  // "<prefix>API_TX<N>.log"; empty until named.
  const std::string& file_name() const { return file_name_; }
  // "<prefix>API_TX<N>"; stays empty when every number up to the limit is taken.
  const std::string& base_name() const { return base_name_; }
  int32_t depth() const { return depth_; }
  // The ink count of the last TX_StartJob record: the length of later ink lists.
  int32_t layered_ink_count() const { return layered_ink_count_; }

  // Export records.
  void RecordInitialize(const TXIF_INIT_PARAM* initParam);
  void RecordDoTravex(const TXIF_DO_PARAM* pDoParam);
  void RecordMoveDown();
  void RecordTerminate();
  // Engine-call records. StartJob's record is written before the call;
  // GetValue's after it, so that it shows what the engine returned.
  void RecordStartJob(const TX_IDENTIFIER* p_identifier, const TX_PRINTDATA_INFO* p_printdata_info,
                      const TX_OPTION* p_option, const TX_JOB_VALUE* p_value);
  void RecordEndJob();
  void RecordStartPage(int32_t leftoffset, const uint8_t* p_ink);
  void RecordEndPage();
  void RecordDrawData(const TX_RASTERDATA* p_rasterdata);
  void RecordSetValue(uint32_t kind, const void* value);
  void RecordGetValue(uint32_t kind, const void* value);
  // dest_size: the caller's size variable as it stands before the call.
  void RecordGetResourceDataSize(const uint8_t* p_src, uint32_t src_size, uint32_t dest_size = 0);
  void RecordDecompressResource(const uint8_t* p_src, uint32_t src_size, const uint8_t* p_dest,
                                uint32_t dest_size, const void* p_IDCode);
  // "\t return_code = %X\n\n", or "\t return\n\n" after TX_EndJob.
  void ReturnLine(uint32_t code);
  void ReturnLineNoCode();
  // One line of the core's error log (nothing without a logger).
  void WriteErrorLine(const char* text);

 private:
  class Record;

  bool Tracing() const;
  // The trace file opened for appending, NULL when it cannot be.
  std::unique_ptr<resfile::CFileHandle> OpenFile() const;
  void NameFile(const char* prefix);
  // Writes header and what body adds at the current depth, then deepens.
  template <class Body>
  void Write(const char* header, Body&& body);
  void Return(const char* line);

  CDebugLogger* logger_ = nullptr;
  int32_t layered_ink_count_ = 0;
  int32_t depth_ = 0;
  std::string base_name_;
  std::string file_name_;
};

}  // namespace vorn::tx

#endif
