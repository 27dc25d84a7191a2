// The instance's trace writer: owns the diagnostics record that the modules
// receive, keeps the last-error text, writes one entry per exported call
// into "API.log" and the host callback traces, and counts pages and repeats
// for the names of the band dumps.
#ifndef VORN_CORE_DIAG_CORE_TRACE_LOG_H
#define VORN_CORE_DIAG_CORE_TRACE_LOG_H

#include <cstdint>
#include <memory>
#include <string>

#include "common/resfile/file_handle.h"
#include "core/diag/image_dump.h"
#include "vorn_debug_logger.h"
#include "vornkg.h"

namespace vorn::core {

// How the value trace shows a parameter's values: text, bytes as "%02X ",
// 32-bit integers as "%d ", or not at all.
enum class TraceValueForm { kNone, kText, kBytes, kInts };

class CCoreTraceLog {
 public:
  CCoreTraceLog();

  CDebugLogger* GetDebugLogger() { return &logger_; }
  const CDebugLogger* GetDebugLogger() const { return &logger_; }

  // Set-up, forwarded to the record. SetLogFolder also names this run's
  // trace files.
  bool SetLogFolder(const char* folder);
  bool SetImageFolder(const char* folder);
  void SetLevel(uint32_t bits);
  bool IsTraceLevel(uint32_t bits) const;

  const char* GetErrorText() const { return logger_.error_text; }
  char* GetErrorTextBuffer() { return logger_.error_text; }
  void ClearErrorText();
  // Keeps text as the call's error text when none is held yet and appends it
  // to the error log; nothing while no log folder is set.
  void WriteErrorText(const char* text);
  const char* GetDumpPrefix() const { return logger_.dump_prefix; }
  const char* GetOpLogPath() const { return op_log_path_; }

  // Appends text (or a line end) to the file at path; nothing for an empty
  // path.
  void AppendLogLine(const char* path, const char* text);
  void AppendLineEnd(const char* path);

  // The parameter table dump's file, opened for appending with retries;
  // NULL while no log folder is set.
  std::unique_ptr<resfile::CFileHandle> OpenTableLog();
  void WriteTableText(const char* text, resfile::CFileHandle* file);
  void WriteTableNewline(resfile::CFileHandle* file);

  // Export trace entries (written under flag bit 0x1).
  void TraceCreateInstance(const char* ini_path);
  void TraceCreateInstance2(const char* ini_path, int32_t spool_type);
  void TraceDeleteInstance();
  void TraceStartJob();
  void TraceEndJob();
  // Counts the page when all three page pointers are set; true when it
  // wrote an entry (only then does the call's result line follow).
  bool TraceStartPage(const BASE_INFO* base_info, int32_t image_info_num, const IMAGE_INFO* image_info,
                      int32_t conv_info_num, const CONV_INFO* conv_info);
  void TraceEndPage(int32_t terminate);
  void TraceStartRepeatMode();
  void TraceDoRepeat();
  void TraceEndRepeatMode();
  // images: the page's that the band's bitmaps belong to; their channel
  // counts give each band bitmap's pointer list, their heights bound the
  // lines a band dump reads. With bit 0x2 the band is dumped.
  void TraceBandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                    const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images);
  void TraceBandOut2(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images);
  void TraceHtBandOutQB();
  // form: how the parameter's values are shown, kNone for an id that does
  // not convert.
  void TraceSetValue(uint32_t param_id, const void* value, int32_t value_num, TraceValueForm form);
  // capacity: *value_num on entry; no more values than it are read back.
  void TraceGetValue(uint32_t param_id, const void* value, const uint32_t* value_num, uint32_t capacity,
                     TraceValueForm form);
  void TraceEnumPmIndex(const int32_t* indices, const int32_t* data_num, int32_t capacity);
  void TraceEnumPmInfoID(const uint32_t* ids, const int32_t* data_num, int32_t capacity);
  void TraceGetPmInfoValue(int32_t pmindex, uint32_t param_id, const int32_t* values, const int32_t* value_num,
                           int32_t capacity);
  void TraceReturnCode(uint32_t code);

  // Host callback traces of the output stages.
  void TraceHalftoneCallback(uint8_t* const* pp_data, int32_t ink_num, const uint32_t* ink_order,
                             const VORN_RECT* rect, int32_t bit_per_pixel, int32_t bytes_for_next_line,
                             int32_t layer_number);
  void TraceInkAmountCallback(uint8_t* const* pp_data, int32_t ink_num, const uint32_t* ink_order,
                              const VORN_RECT* rect, int32_t bit_per_pixel, int32_t bytes_for_next_line,
                              int32_t layer_number);
  // Appends each ink's lines to its ".dat" file of this page and layer.
  void DumpHalftonePlanes(int32_t layer, int32_t ink_num, uint8_t* const* planes, int32_t bytes_per_line,
                          int32_t lines);
  // The host's bands as they arrive, `lines` lines of each band bitmap's
  // bytes_for_next_line bytes appended to the ".dat" files of this page:
  // DumpBand from each bitmap's p_bits to its image's file; DumpBand2 (only
  // when every image has its bitmap) from the first channel pointer to the
  // image's file when the channels are interleaved in one pixel, else from
  // each channel's pointer to its channel file. A bitmap without its image,
  // or whose lines are more than its image has, is not read.
  void DumpBand(int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps, int64_t lines, int32_t image_info_num,
                const IMAGE_INFO* images);
  void DumpBand2(int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps, int64_t lines, int32_t image_info_num,
                 const IMAGE_INFO* images);

  int32_t repeat_number() const { return repeat_number_; }
  int32_t page_number() const { return page_number_; }
  int32_t in_repeat() const { return in_repeat_; }
  const char* api_log_path() const { return api_log_path_; }
  const char* hto_log_path() const { return hto_log_path_; }
  const char* iko_log_path() const { return iko_log_path_; }
  const char* table_log_path() const { return table_log_path_; }
  const char* img_dump_prefix() const { return img_dump_prefix_; }
  const char* hto_dump_prefix() const { return hto_dump_prefix_; }

 private:
  // Writes an entry to the API log under bit 0x1.
  void Api(const std::string& text);
  void TraceCallback(const char* name, const char* path, uint8_t* const* pp_data, int32_t ink_num,
                     const uint32_t* ink_order, const VORN_RECT* rect, int32_t bit_per_pixel,
                     int32_t bytes_for_next_line, int32_t layer_number);
  // The ".dat" file of this page (and repeat) for `kind` ('i' image, 'g'
  // layer) `index`, of one channel or (channel -1) of all; empty while no
  // log folder is set or when the name does not fit a path.
  std::string DumpPath(const char* prefix, char kind, int32_t index, int32_t channel) const;
  // Appends `lines` lines of `bytes_per_line` bytes from data to path.
  void AppendDumpLines(const std::string& path, const void* data, int64_t bytes_per_line, int64_t lines);

  CDebugLogger logger_;
  int32_t repeat_number_ = 0;
  int32_t page_number_ = 0;
  int32_t in_repeat_ = 0;
  char api_log_path_[VORN_LOG_PATH_MAX];
  char hto_log_path_[VORN_LOG_PATH_MAX];
  char iko_log_path_[VORN_LOG_PATH_MAX];
  char table_log_path_[VORN_LOG_PATH_MAX];
  char op_log_path_[VORN_LOG_PATH_MAX];
  char img_dump_prefix_[VORN_LOG_PATH_MAX];
  char hto_dump_prefix_[VORN_LOG_PATH_MAX];
  // Every new page number, repeat number or job starts the dump files anew.
  CLineDumpFiles dumpFiles_;
};

}  // namespace vorn::core

#endif
