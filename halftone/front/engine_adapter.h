// What the front calls of an engine: one adapter object per enabled engine
// forwards to that engine's entry functions. The front owns its adapters and
// deletes an adapter only after its engine instance was deleted.
//
// The module makes an adapter for each engine generation (CRukAdapter,
// CRukDvnAdapter). Test tooling plays an engine through the module state's
// SetEngineAdapterFactory.
#ifndef VORN_HALFTONE_FRONT_ENGINE_ADAPTER_H
#define VORN_HALFTONE_FRONT_ENGINE_ADAPTER_H

#include <algorithm>
#include <cstdint>
#include <memory>

#include "halftone/front/api_trace_log.h"
#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_records.h"
#include "htif.h"

namespace vorn::ht {

// Output ink codes an engine may report: the second generation has up to 32
// inks, though the front serves at most 16.
inline constexpr int kEngineInkCodesMax = 32;
// Entries of an adapter's ink table.
inline constexpr int kAdapterInkTableMax = 20;

class CEngineAdapter {
 public:
  CEngineAdapter() = default;
  virtual ~CEngineAdapter() = default;
  CEngineAdapter(const CEngineAdapter&) = delete;
  CEngineAdapter& operator=(const CEngineAdapter&) = delete;

  // The front's trace log, which every forwarding operation writes its call
  // into; NULL writes nothing. Returns the log.
  virtual CApiTraceLog* SetLogger(CApiTraceLog* log);

  // Engine defaults of the option record.
  virtual int32_t GetDefaultValue(RUK_OPTION* option) = 0;
  // Output ink codes of an ink set without an instance; 9999 unless the
  // engine has the query.
  virtual int32_t GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                           const ENGINE_CALLBACKS* callbacks);
  // Creates the engine instance from the three records and the callback
  // table (which must outlive the instance); 0 or the engine's code.
  virtual int32_t CreateInstanceEx(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                   const RUK_OPTION* option, const ENGINE_CALLBACKS* callbacks,
                                   int32_t mode) = 0;
  // Deletes the instance (nothing without one).
  virtual void DeleteInstance() = 0;
  virtual int32_t StartJob() = 0;
  virtual int32_t EndJob() = 0;
  // Optional job settings; 9999 unless the engine has them.
  virtual int32_t SetBRSFunc(const int32_t* record);
  virtual int32_t SetDataShiftFunc(const int32_t* record);
  virtual int32_t SetABRFunc(int32_t value);
  virtual int32_t ResetSwitchingPos(const HT_SWITCH* switch_pos) = 0;
  virtual int32_t StartPage(const HT_SWITCH* switch_pos) = 0;
  // One line pair: v_size lines of h_size pixels from h_offset, output line
  // v_position first. The line tables hold line i of plane k at entry
  // i x planes + k. The ninth (tenth) word is not read.
  virtual int32_t Halftone(uint8_t* const* output_buffer, int32_t* generate_flag,
                           const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                           int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                           int32_t unused) = 0;
  virtual int32_t ConvertColor(uint8_t* const* ink_buffer, int32_t* start_offset,
                               int32_t* data_size, const uint8_t* const* input_buffer,
                               const uint8_t* const* intent_data, int32_t h_size,
                               int32_t h_offset, int32_t v_size, int32_t v_position,
                               int32_t unused) = 0;
  virtual int32_t EndPage() = 0;
  // Writes the output ink codes in output order into codes (room for
  // kEngineInkCodesMax) and returns their number.
  virtual int32_t GetOutputColorOrder(uint8_t* codes) = 0;
  // General and per-ink double-gamma end points; the per-ink arrays have
  // room for kEngineInkCodesMax entries. ink_count only sizes the trace.
  // One size per output ink; count only sizes the trace.
  virtual int32_t GetOutputBufferSize(uint32_t* sizes, int32_t count) = 0;
  // Bytes of one ink line of the engine's conversion output.
  virtual int32_t GetInkBufferSize(uint32_t* size) = 0;
  virtual int32_t GetDotCount(void* buffer, int32_t unit, int32_t count) = 0;
  virtual int32_t GetDotCount64(void* buffer, int32_t count) = 0;
  virtual int32_t GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                 int32_t* dg_sml255, int32_t ink_count) = 0;
  // Hands the engine a value record by id.
  virtual int32_t SetValue(uint32_t id, const void* value) = 0;
  // The engine's recorded detail code of its last failure.
  virtual int32_t GetErrorInfo(const char** detail) = 0;
  // Address and byte size of the engine's table image.
  virtual int32_t GetSlut(void** data, uint32_t* size) = 0;
  virtual int32_t GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) = 0;

  // Copies ink amounts that the input already holds: lines x inks
  // destination lines (entry i is line i / inks, printer ink i % inks), each
  // cleared over `clear` bytes and then given `width` samples of the source
  // line that the ink table names, every `step`-th byte of it. A NULL
  // destination is skipped, a NULL source leaves the line cleared. base is
  // handed back in *block, width x lines x inks in *size. Always 0.
  int32_t CopyInkAmount(uint8_t* const* dst, void** block, int32_t* size,
                        const uint8_t* const* src, int32_t clear, int32_t width, void* base,
                        int32_t lines, int32_t unused, int32_t inks, int32_t step) const;

  // For printer ink j, the index of the same ink in the source set. A NULL
  // table or more than kAdapterInkTableMax entries leaves the table.
  virtual void SetInkTable(const int32_t* table, int32_t count);
  virtual int32_t SetInkElement(int32_t value);

  const int32_t* ink_table() const { return ink_table_; }
  int32_t ink_element() const { return ink_element_; }

 protected:
  // Every forwarding operation of both adapters runs its engine call through
  // here. With the trace on: head(log) writes the head line and the
  // arguments, then the call runs, result(log, code) dumps what it
  // returned, and the return line follows, for a failure with the adapter's
  // GetErrorInfo. With the trace off only the call runs.
  template <class Head, class Call, class Result>
  int32_t Forward(Head&& head, Call&& call, Result&& result) {
    CApiTraceLog* log = trace_;
    if (log == nullptr || !log->Tracing()) return static_cast<int32_t>(call());
    head(*log);
    const int32_t rc = static_cast<int32_t>(call());
    result(*log, rc);
    log->AdapterReturn(rc, rc != 0 ? GetErrorInfo(nullptr) : 0);
    return rc;
  }
  // The same with the bare head line of entry and no result dump.
  template <class Call>
  int32_t Forward(const char* entry, Call&& call) {
    return Forward([entry](CApiTraceLog& log) { log.AdapterHead(entry); }, call, kNoResult);
  }
  // Entries of an engine's per-ink arrays that a trace may read.
  static int32_t InkEntries(int32_t count) { return std::clamp(count, 0, kEngineInkCodesMax); }
  // No result dump.
  static constexpr auto kNoResult = [](CApiTraceLog&, int32_t) {};

  CApiTraceLog* trace_ = nullptr;
  int32_t ink_table_[kAdapterInkTableMax] = {};
  int32_t ink_element_ = 2;
};

enum class EngineGeneration { kRuk, kRukDvn };

// Makes a new adapter of the generation, nullptr when none can be made.
using EngineAdapterFactory = std::unique_ptr<CEngineAdapter> (*)(EngineGeneration);

}  // namespace vorn::ht

#endif
