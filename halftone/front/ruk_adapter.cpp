#include "halftone/front/ruk_adapter.h"

#include "halftone/ruk/ruk_entries.h"

namespace vorn::ht {

template <class Call>
int32_t CRukAdapter::Forward(const char* entry, Call&& call) {
  (void)entry;
  return static_cast<int32_t>(call());
}

int32_t CRukAdapter::GetDefaultValue(RUK_OPTION* option) {
  return Forward("RUK_GetDefaultValue", [&] { return RUK_GetDefaultValue(option); });
}

int32_t CRukAdapter::GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                              const ENGINE_CALLBACKS* callbacks) {
  return Forward("RUK_GetOutputColorOrderRough",
                 [&] { return RUK_GetOutputColorOrderRough(id, codes, callbacks); });
}

int32_t CRukAdapter::CreateInstanceEx(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                      const RUK_OPTION* option, const ENGINE_CALLBACKS* callbacks,
                                      int32_t mode) {
  // The engine gets copies of the records, field for field.
  RUK_IMAGE local_image{};
  RUK_HALFTONE local_halftone{};
  RUK_OPTION local_option{};
  if (image != nullptr) local_image = *image;
  if (halftone != nullptr) local_halftone = *halftone;
  if (option != nullptr) local_option = *option;
  return Forward("RUK_CreateInstanceEx", [&] {
    return RUK_CreateInstanceEx(&instance_, image != nullptr ? &local_image : nullptr,
                                halftone != nullptr ? &local_halftone : nullptr,
                                option != nullptr ? &local_option : nullptr, callbacks,
                                static_cast<uint32_t>(mode));
  });
}

void CRukAdapter::DeleteInstance() {
  Forward("RUK_DeleteInstance", [&] {
    RUK_DeleteInstance(instance_);
    return 0;
  });
  instance_ = nullptr;
}

int32_t CRukAdapter::StartJob() {
  return Forward("RUK_StartJob", [&] { return RUK_StartJob(instance_); });
}

int32_t CRukAdapter::EndJob() {
  return Forward("RUK_EndJob", [&] { return RUK_EndJob(instance_); });
}

int32_t CRukAdapter::SetBRSFunc(const int32_t* record) {
  return Forward("RUK_SetBRSFunc", [&] { return RUK_SetBRSFunc(instance_, record); });
}

int32_t CRukAdapter::SetDataShiftFunc(const int32_t* record) {
  return Forward("RUK_SetDataShiftFunc", [&] { return RUK_SetDataShiftFunc(instance_, record); });
}

int32_t CRukAdapter::SetABRFunc(int32_t value) {
  return Forward("RUK_SetABRFunc", [&] { return RUK_SetABRFunc(instance_, value); });
}

int32_t CRukAdapter::ResetSwitchingPos(const HT_SWITCH* switch_pos) {
  return Forward("RUK_ResetSwitchingPos",
                 [&] { return RUK_ResetSwitchingPos(instance_, switch_pos); });
}

int32_t CRukAdapter::StartPage(const HT_SWITCH* switch_pos) {
  return Forward("RUK_StartPage", [&] { return RUK_StartPage(instance_, switch_pos); });
}

int32_t CRukAdapter::Halftone(uint8_t* const* output_buffer, int32_t* generate_flag,
                              const uint8_t* const* input_buffer,
                              const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                              int32_t v_size, int32_t v_position, int32_t unused) {
  (void)unused;
  return Forward("RUK_Halftone", [&] {
    return RUK_Halftone(instance_, output_buffer, generate_flag, input_buffer, intent_data, h_size,
                        h_offset, v_size, v_position);
  });
}

int32_t CRukAdapter::ConvertColor(uint8_t* const* ink_buffer, int32_t* start_offset,
                                  int32_t* data_size, const uint8_t* const* input_buffer,
                                  const uint8_t* const* intent_data, int32_t h_size,
                                  int32_t h_offset, int32_t v_size, int32_t v_position,
                                  int32_t unused) {
  (void)unused;
  return Forward("RUK_ConvertColor", [&] {
    return RUK_ConvertColor(instance_, ink_buffer, start_offset, data_size, input_buffer,
                            intent_data, h_size, h_offset, v_size, v_position);
  });
}

int32_t CRukAdapter::EndPage() {
  return Forward("RUK_EndPage", [&] { return RUK_EndPage(instance_); });
}

int32_t CRukAdapter::GetOutputColorOrder(uint8_t* codes) {
  return Forward("RUK_GetOutputColorOrder",
                 [&] { return RUK_GetOutputColorOrder(instance_, codes); });
}

int32_t CRukAdapter::GetOutputBufferSize(uint32_t* sizes, int32_t count) {
  (void)count;
  return Forward("RUK_GetOutputBufferSize",
                 [&] { return RUK_GetOutputBufferSize(instance_, sizes); });
}

int32_t CRukAdapter::GetInkBufferSize(uint32_t* size) {
  return Forward("RUK_GetInkBufferSize", [&] { return RUK_GetInkBufferSize(instance_, size); });
}

int32_t CRukAdapter::GetDotCount(void* buffer, int32_t unit, int32_t count) {
  (void)count;
  return Forward("RUK_GetDotCount", [&] { return RUK_GetDotCount(instance_, buffer, unit); });
}

int32_t CRukAdapter::GetDotCount64(void* buffer, int32_t count) {
  (void)count;
  return Forward("RUK_GetDotCount64", [&] { return RUK_GetDotCount64(instance_, buffer); });
}

int32_t CRukAdapter::GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                    int32_t* dg_sml255, int32_t ink_count) {
  (void)ink_count;
  return Forward("RUK_GetDoubleGamma", [&] {
    return RUK_GetDoubleGamma(instance_, dg_lut0, dg_lut255, dg_sml0, dg_sml255);
  });
}

int32_t CRukAdapter::SetValue(uint32_t id, const void* value) {
  return Forward("RUK_SetValue", [&] { return RUK_SetValue(instance_, id, value); });
}

int32_t CRukAdapter::GetErrorInfo(const char** detail) {
  return static_cast<int32_t>(RUK_GetErrorInfo(detail));
}

int32_t CRukAdapter::GetSlut(void** data, uint32_t* size) {
  uint32_t local = 0;
  const int32_t rc = static_cast<int32_t>(RUK_GetSlut(instance_, data, &local));
  if (rc == 0 && size != nullptr) *size = local;
  return rc;
}

int32_t CRukAdapter::GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) {
  // The engine reads the five words of the image record as its colour
  // request.
  RUK_COLOR_REQUEST request{};
  if (image != nullptr) {
    request = {image->input_type, image->element_size, image->pixel_offset, image->intent_offset,
               image->h_size_max};
  }
  return static_cast<int32_t>(RUK_GetColorConvertData(instance_, a, b, &request));
}

}  // namespace vorn::ht
