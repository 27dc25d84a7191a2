// The adapter over the second-generation engine. The engine has no band work
// here: the adapter creates it from the first generation's records (the
// option record widened to the engine's 32 duty values, one area), starts
// its job, which builds the SLUT table image, and hands that image out.
// The band, buffer-size and dot-count operations answer 0.
#ifndef VORN_HALFTONE_FRONT_RUK_DVN_ADAPTER_H
#define VORN_HALFTONE_FRONT_RUK_DVN_ADAPTER_H

#include "halftone/front/engine_adapter.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/slut_object.h"

namespace vorn::ht {

class CRukDvnAdapter final : public CEngineAdapter {
 public:
  // The areas the adapter creates the engine with.
  static constexpr int32_t kAreaNum = 1;

  CRukDvnAdapter() = default;
  // The instance lives in the engine's pool: the front deletes it through
  // DeleteInstance before it deletes the adapter.
  ~CRukDvnAdapter() override = default;

  // Engine defaults into the caller's record, except its gamma,
  // shadow_tonality and user_spec_color; its flag words are cleared.
  int32_t GetDefaultValue(RUK_OPTION* option) override;
  int32_t GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                   const ENGINE_CALLBACKS* callbacks) override;
  // Creates the engine with one area and sets the job setting up for the
  // adapter's ink element.
  int32_t CreateInstanceEx(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                           const RUK_OPTION* option, const ENGINE_CALLBACKS* callbacks,
                           int32_t mode) override;
  void DeleteInstance() override;
  // Starts the job and reads its SLUT summary. The job start's failure
  // wins; after a job start that built nothing the summary query fails.
  int32_t StartJob() override;
  int32_t EndJob() override;
  // -1 for a NULL record, else the engine's code for a copy of the record's
  // first 2 (3) words.
  int32_t SetBRSFunc(const int32_t* record) override;
  int32_t SetDataShiftFunc(const int32_t* record) override;
  // -1: the engine has neither.
  int32_t SetABRFunc(int32_t value) override;
  int32_t ResetSwitchingPos(const HT_SWITCH* switch_pos) override;
  // The engine's page start; the switch record is not handed on.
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
  int32_t GetOutputBufferSize(uint32_t* sizes, int32_t count) override;
  int32_t GetInkBufferSize(uint32_t* size) override;
  int32_t GetDotCount(void* buffer, int32_t unit, int32_t count) override;
  int32_t GetDotCount64(void* buffer, int32_t count) override;
  // Area 0, every ink; the engine's own per-ink tables are not handed out.
  int32_t GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                         int32_t* dg_sml255, int32_t ink_count) override;
  // For area 0.
  int32_t SetValue(uint32_t id, const void* value) override;
  // 0; the detail is left as it is.
  int32_t GetErrorInfo(const char** detail) override;
  int32_t GetSlut(void** data, uint32_t* size) override;
  int32_t GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) override;

  dvn::RUK_DVN_INSTANCE* instance() const { return instance_; }
  const dvn::RUK_DVN_JOB_SETTING& job_setting() const { return job_setting_; }
  const dvn::slut_general_value& general_value() const { return general_value_; }

 private:
  dvn::RUK_DVN_INSTANCE* instance_ = nullptr;
  dvn::slut_general_value general_value_{};
  dvn::RUK_DVN_JOB_SETTING job_setting_{};
};

}  // namespace vorn::ht

#endif
