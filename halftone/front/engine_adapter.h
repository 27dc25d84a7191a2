// What the front calls of an engine: one adapter object per enabled engine
// forwards to that engine's entry functions. The front owns its adapters and
// deletes an adapter only after its engine instance was deleted.
//
// The adapters over the two engine generations come with the engines; until
// then the module makes no adapter (the module state's NewEngineAdapter
// answers nullptr), so a front's engine creation fails. Test tooling plays an
// engine through the module state's SetEngineAdapterFactory.
#ifndef VORN_HALFTONE_FRONT_ENGINE_ADAPTER_H
#define VORN_HALFTONE_FRONT_ENGINE_ADAPTER_H

#include <cstdint>
#include <memory>

#include "halftone/front/engine_callbacks.h"
#include "halftone/ruk/ruk_records.h"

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

  // Creates the engine instance from the three records and the callback
  // table (which must outlive the instance); 0 or the engine's code.
  virtual int32_t CreateInstanceEx(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                   const RUK_OPTION* option, const ENGINE_CALLBACKS* callbacks,
                                   int32_t mode) = 0;
  // Deletes the instance (nothing without one).
  virtual void DeleteInstance() = 0;
  virtual int32_t StartJob() = 0;
  virtual int32_t EndJob() = 0;
  // Writes the output ink codes in output order into codes (room for
  // kEngineInkCodesMax) and returns their number.
  virtual int32_t GetOutputColorOrder(uint8_t* codes) = 0;
  // General and per-ink double-gamma end points; the per-ink arrays have
  // room for kEngineInkCodesMax entries. ink_count only sizes the trace.
  virtual int32_t GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                 int32_t* dg_sml255, int32_t ink_count) = 0;
  // The engine's recorded detail code of its last failure.
  virtual int32_t GetErrorInfo(const char** detail) = 0;
  // Address and byte size of the engine's table image.
  virtual int32_t GetSlut(void** data, uint32_t* size) = 0;
  virtual int32_t GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) = 0;

  // For printer ink j, the index of the same ink in the source set. A NULL
  // table or more than kAdapterInkTableMax entries leaves the table.
  virtual void SetInkTable(const int32_t* table, int32_t count);
  virtual int32_t SetInkElement(int32_t value);

  const int32_t* ink_table() const { return ink_table_; }
  int32_t ink_element() const { return ink_element_; }

 protected:
  int32_t ink_table_[kAdapterInkTableMax] = {};
  int32_t ink_element_ = 2;
};

enum class EngineGeneration { kRuk, kRukDvn };

// Makes a new adapter of the generation, nullptr when none can be made.
using EngineAdapterFactory = std::unique_ptr<CEngineAdapter> (*)(EngineGeneration);

}  // namespace vorn::ht

#endif
