// The engine front: the object behind a module handle. The exports reach it
// through the virtual operations below; the single-engine and dual-engine
// fronts implement the page, band and buffer-size operations.
#ifndef VORN_HALFTONE_FRONT_HALFTONE_FRONT_H
#define VORN_HALFTONE_FRONT_HALFTONE_FRONT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/error_text.h"
#include "common/resfile/double_gamma.h"
#include "halftone/front/api_trace_log.h"
#include "halftone/front/engine_adapter.h"
#include "halftone/front/engine_set.h"
#include "halftone/engine/engine_callbacks.h"
#include "halftone/front/host_params.h"
#include "halftone/front/host_records.h"
#include "halftone/front/module_result.h"
#include "halftone/front/page_geometry.h"
#include "halftone/front/resource_manager.h"
#include "halftone/engine/ruk_records.h"
#include "htif.h"
#include "vorn_debug_logger.h"

namespace vorn::ht {

// Bytes of the output ink order the engine reports.
inline constexpr size_t kInkOrderBytes = 16;
// Most CCC records a page may carry, and most values in one record.
inline constexpr int32_t kCccRecordMax = 10;
inline constexpr int32_t kCccValueMax = 10;
// The image data type that no engine converts: the page runs without engines
// and its pixels are read one byte apart.
inline constexpr int32_t kDataTypeNoEngine = 8;

// The front's copy of one CCC record: conversion indices and channel values,
// each as the low byte of the host's word.
struct CccCopy {
  int32_t image_index = 0;
  int32_t value_num = 0;
  int32_t conv_index[kCccValueMax] = {};
  int32_t ch_value[kCccValueMax] = {};
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using CBuffer = std::unique_ptr<T[], FreeDeleter>;

class CHalftoneFront {
 public:
  CHalftoneFront(bool ruk_on, bool dvn_on);
  virtual ~CHalftoneFront();
  CHalftoneFront(const CHalftoneFront&) = delete;
  CHalftoneFront& operator=(const CHalftoneFront&) = delete;

  // ---- Operations of the variants ----
  virtual uint32_t StartPage(const HT_SWITCH* switch_pos) = 0;
  virtual uint32_t ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) = 0;
  virtual uint32_t Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) = 0;
  virtual uint32_t EndPage() = 0;
  virtual uint32_t GetColorConvertData(void* a, void* b);
  virtual uint32_t GetInputBufferSize(uint32_t* pSize, int32_t line) = 0;
  virtual uint32_t GetInputBufferExpansion(int32_t* p) = 0;
  virtual uint32_t GetIntentBufferSize(uint32_t* pSize, int32_t line) = 0;
  virtual uint32_t GetCccBufferSize(uint32_t* pSize, int32_t line) = 0;
  // Creates the adapters of the enabled engines that have none.
  virtual void CreateAdapters();
  // Ends the started jobs, deletes the engine instances and the adapters.
  virtual void TerminateEngines();

  // ---- Operations of the base ----
  // Body of HTIF_Initialize.
  uint32_t Initialize(const HT_INIT_PARAM* init);
  // Gives the trace log the core's logger record and hands the trace log to
  // each adapter the front holds.
  void AttachTraceLog(CDebugLogger* debug_settings);
  CApiTraceLog& trace_log() { return trace_; }
  // Body of HTIF_ReInitCheck: *pNeed = 1 when initialisation from these host
  // parameters would differ from what the front keeps.
  uint32_t CompareInit(const CHostParams& host, int32_t* pNeed);
  uint32_t InitializeResource(const CHostParams& host);
  void DeleteResource();

  uint32_t GetInkBufferSize(uint32_t* pSize, int32_t line, int32_t use_ink_num) const;
  uint32_t GetOutputBufferSize(uint32_t* pSize, int32_t line, int32_t use_ink_num) const;
  uint32_t GetOutBufSizeInHtBuf(int32_t* pSize, int32_t* pLineNum) const;
  uint32_t GetDoubleGamma(int32_t n, int32_t* pDblg255, int32_t* pDblg0);
  uint32_t GetDoubleGammaOrg(int32_t* a, int32_t* b, int32_t* pDblg255, int32_t* pDblg0,
                             int32_t n);
  uint32_t GetSlut(uint32_t* size, void** slut);

  // ---- Page and band state ----
  int32_t vpos() const { return vpos_; }
  void set_vpos(int32_t v) { vpos_ = v; }
  int32_t held_lines() const { return held_lines_; }
  int32_t process_lines() const { return process_lines_; }
  int32_t output_ink_num() const { return output_ink_num_; }
  uint8_t* ink_order() { return ink_order_; }

  bool ruk_on() const { return ruk_on_; }
  bool dvn_on() const { return dvn_on_; }
  int32_t ht_mode() const { return ht_mode_; }
  const PageGeometry& geometry() const { return geometry_; }
  int32_t width() const { return geometry_.width; }
  int32_t scale_percent() const { return geometry_.scale_percent; }
  int32_t h_expansion() const { return geometry_.h_expansion; }
  int32_t output_bits() const { return geometry_.output_bits; }
  int32_t buffer_ink_num() const { return records_.buffer_set.count; }
  const ByteCount& input_line_bytes() const { return geometry_.input_line_bytes; }
  const ByteCount& output_line_bytes_per_ink() const { return geometry_.output_line_bytes_per_ink; }
  const ByteCount& output_line_bytes_all() const { return geometry_.output_line_bytes_all; }
  int64_t ccc_line_width() const { return ccc_line_width_; }
  bool ccc_in_use() const { return ccc_in_use_; }
  int32_t ccc_count() const { return ccc_count_; }
  const CccCopy& ccc_copy(int32_t k) const { return ccc_copies_[k]; }
  size_t ccc_decision_bytes() const { return ccc_decision_bytes_; }
  size_t ccc_mask_bytes() const { return ccc_mask_bytes_; }
  bool pixel_interleaved() const { return geometry_.pixel_interleaved; }
  const HostRecords& records() const { return records_; }
  const InkList& printer_set() const { return records_.printer_set; }
  const InkList& source_set() const { return records_.source_set; }
  const InkList& colour_set() const { return records_.colour_set; }
  const InkList& buffer_set() const { return records_.buffer_set; }
  const InkList& ht_ink_set_in() const { return records_.ht_ink_set_in; }
  const ConvCopy& conversion() const { return records_.conversion; }
  int32_t image_count() const { return records_.image_count; }
  const IMAGE_INFO& image_copy(int32_t i) const { return records_.images[i]; }
  const int32_t* ink_index_map() const { return ink_index_map_; }
  const std::string& resource_folder() const { return resource_folder_; }
  const std::string& resource_path() const { return resource_path_; }
  CResourceBase* resource_manager() const { return manager_.get(); }
  const resfile::CDoubleGammaTables* double_gamma_tables() const { return dg_tables_.get(); }
  const EngineSet& engines() const { return engines_; }
  CEngineAdapter* ruk_adapter() const { return engines_.ruk.get(); }
  CEngineAdapter* dvn_adapter() const { return engines_.dvn.get(); }
  bool ruk_job_started() const { return engines_.ruk_job_started; }
  bool dvn_job_started() const { return engines_.dvn_job_started; }
  const ENGINE_CALLBACKS& callbacks() const { return engines_.callbacks; }
  // Text of the last failure, "HT: ..." ending in a line feed.
  const char* message() const { return message_.c_str(); }

 protected:
  // ---- What the band paths use ----
  // Whether the front scales band lines to the engine's resolution; a
  // front that lays them at input width refuses, with the first-generation
  // engine on, a page whose scale is not 100 percent.
  virtual bool ScalesBandLines() const { return true; }
  // The image of the served conversion (the front's copy).
  const IMAGE_INFO& image() const { return records_.images[records_.conversion.image_index]; }
  const RUK_IMAGE& engine_image() const { return engines_.image; }
  // Source byte offset and source pixel of each output column.
  const std::vector<int32_t>& column_offsets() const { return geometry_.column_offsets; }
  const std::vector<int32_t>& column_pixels() const { return geometry_.column_pixels; }
  // The source byte step between neighbouring entries of column_offsets()
  // when the tables are linear (no scaling: column i takes pixel i, at
  // offset i times this step); 0 when they are not.
  int32_t column_offset_step() const { return geometry_.column_offset_step; }
  resfile::CDoubleGammaTables* duty_limiter() const { return dg_tables_.get(); }
  int32_t ht_conv_index() const { return records_.ht_conv_index; }
  int32_t print_res_x() const { return print_res_x_; }
  int32_t* ccc_decision() { return ccc_decision_.get(); }
  uint8_t* ccc_mask() { return ccc_mask_.get(); }
  // The engine's failure e with the adapter's detail, as message and result.
  uint32_t EngineFailure(const char* format, int32_t e, CEngineAdapter* adapter);

  // Lines rounded up to a multiple of the process-line count (that count for
  // a line count of 0 or below), as the buffer-size operations take them.
  ByteCount RoundedLines(int32_t line) const;
  // Bytes of the page buffers of the process lines: band lines, intent
  // plane (each times the horizontal factor) and the CCC planes of
  // `ccc_records` records, as the variant's size operations give them.
  struct PageBuffers {
    ByteCount input;
    ByteCount intent;
    ByteCount ccc;
  };
  // "HT: memory alloc error" and 0x09000000 when one of them cannot be
  // handed out (2^31 bytes or more).
  uint32_t PageBufferSizes(int32_t ccc_records, PageBuffers* sizes);
  // Writes a failure text into the message buffer and appends it to the
  // error log of the core's logger record (nothing without a record).
  void ReportError(const char* text);

  int32_t vpos_ = 0;
  int32_t held_lines_ = 0;
  int32_t process_lines_ = 0;
  int32_t output_ink_num_ = 0;
  uint8_t ink_order_[kInkOrderBytes] = {};

 private:
  // Returns the lent table and deletes the resource manager.
  void ReleaseManager();
  uint32_t ReadPath(const CHostParams& host, uint32_t id, std::string* path);
  bool EngineSettingsDiffer(const CHostParams& host) const;
  bool ResourceFolderDiffers(const CHostParams& host);
  uint32_t QueryDoubleGamma(int32_t* a, int32_t* b, int32_t* pDblg255, int32_t* pDblg0,
                            int32_t n);
  uint32_t CreateEngineSet(const CHostParams& host);
  // Engine records (engine_records.cpp).
  uint32_t BuildEngineRecords(const CHostParams& host);
  uint32_t DeriveInputType(const CHostParams& host, const IMAGE_INFO& image, int32_t* type,
                           bool report);
  uint32_t DeriveScale(const CHostParams& host);
  // Refuses, as PageBufferSizes does, a page whose buffers or column tables
  // could not be handed out, before anything of their size is built.
  uint32_t CheckPageSizes(int32_t ccc_records);
  uint32_t AdjustColor(const CHostParams& host);
  uint32_t FillOption(const CHostParams& host, CEngineAdapter* adapter, RUK_OPTION* option,
                      bool dvn);
  uint32_t ReadColourAdjust(const CHostParams& host, RUK_OPTION* option);
  uint32_t ReadColourControl(const CHostParams& host, RUK_OPTION* option);
  uint32_t ReadDutyFactors(const CHostParams& host, RUK_OPTION* option, int32_t n_1555,
                           const HostValue& v1555);
  uint32_t ReorderDuty(const CHostParams& host, RUK_OPTION* option);
  uint32_t ReadSpotTable(const CHostParams& host);
  int32_t WhitePrintMode(const CHostParams& host) const;
  uint32_t SendWhitePrintSettings(const CHostParams& host);
  bool HalftoneSettingsDiffer(const CHostParams& host) const;
  bool ImageSettingsDiffer(const CHostParams& host);
  bool ColourAdjustDiffers(const CHostParams& host);
  bool ColourControlDiffers(const CHostParams& host) const;
  bool SpotTableDiffers(const CHostParams& host) const;
  uint32_t CreateInstance(const CHostParams& host);
  uint32_t CreateEngines();
  uint32_t SetupOutputOrder(const CHostParams& host);
  // Output ink order of an adapter into the front's ink order and count.
  uint32_t ReadOutputOrder(CEngineAdapter* adapter);
  uint32_t MapInks();
  uint32_t SetupChannelConversion(const CHostParams& host);
  void ReleaseCccBuffers();
  ByteCount InkBufferBytes(int32_t line, int32_t use_ink_num) const;
  // Progress lines of the API trace log.
  void LogMessage(const char* text) { trace_.LogMessage(text); }

  CApiTraceLog trace_;
  bool ruk_on_ = false;
  bool dvn_on_ = false;
  int32_t ht_mode_ = 3;

  EngineSet engines_;
  EngineSet::Failure engine_failure_ = [this](const char* format, int32_t e, CEngineAdapter* adapter) {
    return EngineFailure(format, e, adapter);
  };

  std::unique_ptr<CResourceBase> manager_;
  // Built from the calibration index at the first job that has one; kept
  // over re-initialisations.
  std::unique_ptr<resfile::CDoubleGammaTables> dg_tables_;
  // The white-print reduction table that the manager lent the front.
  void* reduction_table_ = nullptr;
  uint32_t reduction_table_size_ = 0;
  std::string resource_folder_;  // kHostOverrideFolder
  std::string resource_path_;    // kHostHalftoneResource

  PageGeometry geometry_;

  // Colour-control values as the last initialisation read them, for the
  // comparison: ids 1549, 1585, 1555, 1631, 1633.
  static constexpr int kColourControlIds = 5;
  uint32_t colour_counts_[kColourControlIds] = {};
  std::vector<int32_t> colour_values_[kColourControlIds];
  // The spot colour block of host 1587; both option records point at it.
  std::vector<uint8_t> spot_blob_;
  bool have_spot_ = false;
  int32_t white_print_mode_ = -1;

  HostRecords records_;
  // Failure texts of the parts go to ReportError.
  HostRecords::ErrorSink error_sink_ = [this](const char* text) { ReportError(text); };
  int32_t ink_index_map_[kInkListMax] = {};

  bool ccc_in_use_ = false;
  int32_t ccc_count_ = 0;
  CccCopy ccc_copies_[kCccRecordMax];
  int64_t ccc_line_width_ = 0;
  CBuffer<int32_t> ccc_decision_;
  size_t ccc_decision_bytes_ = 0;
  CBuffer<uint8_t> ccc_mask_;
  size_t ccc_mask_bytes_ = 0;
  int32_t print_res_x_ = 0;
  int32_t print_res_y_ = 0;

  platform::ErrorText message_;
};

}  // namespace vorn::ht

#endif
