// The adapter over the first-generation engine: every operation forwards to
// its RUK_ entry with the adapter's instance, and returns the engine's code
// unchanged.
#ifndef VORN_HALFTONE_FRONT_RUK_ADAPTER_H
#define VORN_HALFTONE_FRONT_RUK_ADAPTER_H

#include "halftone/front/engine_adapter.h"
#include "halftone/ruk/job/ruk_instance.h"

namespace vorn::ht {

// Holds the single engine instance behind the front's calls. CreateInstanceEx sets the handle, the
// later calls hand it on as it stands, and DeleteInstance sets it back to NULL, so keeping that
// order is the front's task.
class CRukAdapter final : public CEngineAdapter {
 public:
  CRukAdapter() = default;
  // The instance lives in the engine's pool: the front deletes it through
  // DeleteInstance before it deletes the adapter.
  ~CRukAdapter() override = default;

  int32_t GetDefaultValue(RUK_OPTION* option) override;
  int32_t GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                   const ENGINE_CALLBACKS* callbacks) override;
  // The adapter has room for one handle only, so an existing instance has to go through
  // DeleteInstance before the next create.
  int32_t CreateInstanceEx(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                           const RUK_OPTION* option, const ENGINE_CALLBACKS* callbacks,
                           int32_t mode) override;
  void DeleteInstance() override;
  int32_t StartJob() override;
  int32_t EndJob() override;
  int32_t SetBRSFunc(const int32_t* record) override;
  int32_t SetDataShiftFunc(const int32_t* record) override;
  int32_t SetABRFunc(int32_t value) override;
  int32_t ResetSwitchingPos(const HT_SWITCH* switch_pos) override;
  int32_t StartPage(const HT_SWITCH* switch_pos) override;
  int32_t Halftone(uint8_t* const* output_buffer, int32_t* generate_flag,
                   const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                   int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                   int32_t unused) override;
  int32_t ConvertColor(uint8_t* const* ink_buffer, int32_t* start_offset, int32_t* data_size,
                       const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                       int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                       int32_t unused) override;
  int32_t EndPage() override;
  int32_t GetOutputColorOrder(uint8_t* codes) override;
  // Here and in the dot count and double-gamma queries, the count only sets the length of the
  // traced list; the engine does not receive it.
  int32_t GetOutputBufferSize(uint32_t* sizes, int32_t count) override;
  int32_t GetInkBufferSize(uint32_t* size) override;
  int32_t GetDotCount(void* buffer, int32_t unit, int32_t count) override;
  int32_t GetDotCount64(void* buffer, int32_t count) override;
  int32_t GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                         int32_t* dg_sml255, int32_t ink_count) override;
  int32_t SetValue(uint32_t id, const void* value) override;
  int32_t GetErrorInfo(const char** detail) override;
  // Writes *size only when the engine answers 0; size may be NULL.
  int32_t GetSlut(void** data, uint32_t* size) override;
  int32_t GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) override;

  // NULL before the first create and again after DeleteInstance. The pointer is lent: whoever
  // takes it must not keep it beyond DeleteInstance.
  RUK_INSTANCE* instance() const { return instance_; }

 private:
  // Filled by the engine through its address. The destructor does not release it.
  RUK_INSTANCE* instance_ = nullptr;
};

}  // namespace vorn::ht

#endif
