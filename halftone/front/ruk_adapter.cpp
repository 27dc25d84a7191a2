/*
 * Passes the front's calls on to the RUK_ functions of the first-generation engine. Most
 * operations give the inherited Forward a callable that makes the engine call, together with
 * either a name or callables that write the trace lines around it. CreateInstanceEx lets the
 * engine fill the instance handle, the job, page and query calls pass that handle on, and
 * DeleteInstance clears it. GetErrorInfo, GetSlut and GetColorConvertData call the engine
 * directly, so the adapter adds no trace lines for them.
 */
#include "halftone/front/ruk_adapter.h"

#include <algorithm>

#include "halftone/ruk/job/ruk_entries.h"

namespace vorn::ht {

namespace {

using ListForm = CApiTraceLog::ListForm;

}  // namespace

int32_t CRukAdapter::GetDefaultValue(RUK_OPTION* option) {
  return Forward("RUK_GetDefaultValue", [&] { return RUK_GetDefaultValue(option); });
}

// Takes no instance: the id and the callbacks are all the engine is given, so nothing here depends
// on CreateInstanceEx having run.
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
  // These copies are locals, so the record pointers the engine receives are good only until this
  // call returns. The callback table is not copied; the engine gets the caller's own pointer.
  RUK_HALFTONE local_halftone{};
  RUK_OPTION local_option{};
  if (image != nullptr) local_image = *image;
  if (halftone != nullptr) local_halftone = *halftone;
  if (option != nullptr) local_option = *option;
  // A record the caller left out stays NULL for the engine. The zero-filled local is not passed in
  // its place, so an absent record and one full of zeros remain different things.
  const RUK_IMAGE* engine_image = image != nullptr ? &local_image : nullptr;
  const RUK_HALFTONE* engine_halftone = halftone != nullptr ? &local_halftone : nullptr;
  const RUK_OPTION* engine_option = option != nullptr ? &local_option : nullptr;
  // The dump needs the printer id, so it is skipped without an option record. It stands before
  // Forward so that it comes ahead of the trace lines of the create call.
  if (trace_ != nullptr && engine_option != nullptr) trace_->DumpCmcC(engine_option->printer_id);
  return Forward(
      [&](CApiTraceLog& log) {
        log.AdapterHeadCreate("RUK_CreateInstanceEx", engine_image, engine_halftone, engine_option,
                              mode);
      },
      [&] {
        // The engine gets the address of instance_ and stores the new handle through it. The mode
        // is traced as a signed number but passed as unsigned with the same bits: -1 would arrive
        // as 4294967295.
        return RUK_CreateInstanceEx(&instance_, engine_image, engine_halftone, engine_option,
                                    callbacks, static_cast<uint32_t>(mode));
      },
      kNoResult);
}

void CRukAdapter::DeleteInstance() {
  Forward("RUK_DeleteInstance", [&] {
    // The lambda supplies the 0 that Forward needs as a result; it says nothing about the
    // deletion, and the caller gets no code.
    RUK_DeleteInstance(instance_);
    return 0;
  });
  // Cleared only after the engine has had the handle, so that later calls pass NULL and not a
  // deleted instance.
  instance_ = nullptr;
}

int32_t CRukAdapter::StartJob() {
  return Forward("RUK_StartJob", [&] { return RUK_StartJob(instance_); });
}

int32_t CRukAdapter::EndJob() {
  return Forward("RUK_EndJob", [&] { return RUK_EndJob(instance_); });
}

// The record goes to the engine as the caller's own pointer, NULL included. CRukDvnAdapter differs
// here: it answers NULL itself and passes a copy.
int32_t CRukAdapter::SetBRSFunc(const int32_t* record) {
  return Forward("RUK_SetBRSFunc", [&] { return RUK_SetBRSFunc(instance_, record); });
}

int32_t CRukAdapter::SetDataShiftFunc(const int32_t* record) {
  return Forward("RUK_SetDataShiftFunc", [&] { return RUK_SetDataShiftFunc(instance_, record); });
}

int32_t CRukAdapter::SetABRFunc(int32_t value) {
  return Forward("RUK_SetABRFunc", [&] { return RUK_SetABRFunc(instance_, value); });
}

// Uses the form of Forward with a head writer, because the trace line shows the switch positions
// and not just the name.
int32_t CRukAdapter::ResetSwitchingPos(const HT_SWITCH* switch_pos) {
  return Forward([&](CApiTraceLog& log) { log.AdapterHeadSwitch("RUK_ResetSwitchingPos", switch_pos); },
                 [&] { return RUK_ResetSwitchingPos(instance_, switch_pos); }, kNoResult);
}

int32_t CRukAdapter::StartPage(const HT_SWITCH* switch_pos) {
  return Forward([&](CApiTraceLog& log) { log.AdapterHeadSwitch("RUK_StartPage", switch_pos); },
                 [&] { return RUK_StartPage(instance_, switch_pos); }, kNoResult);
}

int32_t CRukAdapter::Halftone(uint8_t* const* output_buffer, int32_t* generate_flag,
                              const uint8_t* const* input_buffer,
                              const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                              int32_t v_size, int32_t v_position, int32_t unused) {
  (void)unused;
  // The buffers and sizes go through unchanged, to the trace as well as to the engine; the last
  // argument reaches neither.
  return Forward(
      [&](CApiTraceLog& log) {
        log.AdapterHeadHalftone("RUK_Halftone", output_buffer, generate_flag, input_buffer,
                                intent_data, h_size, h_offset, v_size, v_position);
      },
      [&] {
        return RUK_Halftone(instance_, output_buffer, generate_flag, input_buffer, intent_data,
                            h_size, h_offset, v_size, v_position);
      },
      kNoResult);
}

int32_t CRukAdapter::ConvertColor(uint8_t* const* ink_buffer, int32_t* start_offset,
                                  int32_t* data_size, const uint8_t* const* input_buffer,
                                  const uint8_t* const* intent_data, int32_t h_size,
                                  int32_t h_offset, int32_t v_size, int32_t v_position,
                                  int32_t unused) {
  (void)unused;
  return Forward(
      [&](CApiTraceLog& log) {
        log.AdapterHeadConvert("RUK_ConvertColor", ink_buffer, start_offset, data_size,
                               input_buffer, intent_data, h_size, h_offset, v_size, v_position);
      },
      [&] {
        return RUK_ConvertColor(instance_, ink_buffer, start_offset, data_size, input_buffer,
                                intent_data, h_size, h_offset, v_size, v_position);
      },
      kNoResult);
}

int32_t CRukAdapter::EndPage() {
  return Forward("RUK_EndPage", [&] { return RUK_EndPage(instance_); });
}

int32_t CRukAdapter::GetOutputColorOrder(uint8_t* codes) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_GetOutputColorOrder"); },
                 [&] { return RUK_GetOutputColorOrder(instance_, codes); },
                 [&](CApiTraceLog& log, int32_t n) {
                   // This operation has no count parameter, so the length of the traced list comes
                   // from n, which Forward hands to the result writer. The other list queries use
                   // the caller's count.
                   log.ResultList("buffer", codes, InkEntries(n), ListForm::kByte);
                 });
}

int32_t CRukAdapter::GetOutputBufferSize(uint32_t* sizes, int32_t count) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_GetOutputBufferSize"); },
                 [&] { return RUK_GetOutputBufferSize(instance_, sizes); },
                 [&](CApiTraceLog& log, int32_t) {
                   // The count serves the trace alone. The engine is not told it, so it does not
                   // limit how many sizes are written, and the array must have room for all the
                   // engine's inks.
                   log.ResultList("buffer", sizes, InkEntries(count), ListForm::kInt);
                 });
}

int32_t CRukAdapter::GetInkBufferSize(uint32_t* size) {
  // The head line is written again after the call, in place of a result.
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_GetInkBufferSize"); },
                 [&] { return RUK_GetInkBufferSize(instance_, size); },
                 [](CApiTraceLog& log, int32_t) { log.ResultHead("RUK_GetInkBufferSize"); });
}

int32_t CRukAdapter::GetDotCount(void* buffer, int32_t unit, int32_t count) {
  return Forward([&](CApiTraceLog& log) { log.AdapterHeadDotCount("RUK_GetDotCount", unit); },
                 [&] { return RUK_GetDotCount(instance_, buffer, unit); },
                 [&](CApiTraceLog& log, int32_t) {
                   // Three values are listed for each ink, so 4 ink entries give a list of 12. The
                   // factor is widened first so that the product is formed in 64 bits.
                   log.ResultList("dot_count", buffer, 3 * int64_t{InkEntries(count)}, ListForm::kInt);
                 });
}

int32_t CRukAdapter::GetDotCount64(void* buffer, int32_t count) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_GetDotCount64"); },
                 [&] { return RUK_GetDotCount64(instance_, buffer); },
                 [&](CApiTraceLog& log, int32_t) {
                   // The same three values per ink as in GetDotCount, but listed as 64-bit
                   // entries; reading them as kInt would split each count in two.
                   log.ResultList("dot_count", buffer, 3 * int64_t{InkEntries(count)}, ListForm::kInt64);
                 });
}

int32_t CRukAdapter::GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                    int32_t* dg_sml255, int32_t ink_count) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_GetDoubleGamma"); },
                 [&] { return RUK_GetDoubleGamma(instance_, dg_lut0, dg_lut255, dg_sml0, dg_sml255); },
                 [&](CApiTraceLog& log, int32_t) {
                   log.ResultDoubleGamma(dg_lut0, dg_lut255, dg_sml0, dg_sml255,
                                         InkEntries(ink_count));
                 });
}

int32_t CRukAdapter::SetValue(uint32_t id, const void* value) {
  return Forward([&](CApiTraceLog& log) { log.AdapterHeadSetValue("RUK_SetValue", id, value); },
                 [&] { return RUK_SetValue(instance_, id, value); }, kNoResult);
}

int32_t CRukAdapter::GetErrorInfo(const char** detail) {
  // The query names no instance, so it can be asked even when CreateInstanceEx has failed and left
  // none.
  return static_cast<int32_t>(RUK_GetErrorInfo(detail));
}

int32_t CRukAdapter::GetSlut(void** data, uint32_t* size) {
  // The size is collected here so that the caller's *size changes only on code 0, and so that size
  // may be NULL. The data pointer has no such stand-by: the engine receives it directly.
  uint32_t local = 0;
  const int32_t rc = static_cast<int32_t>(RUK_GetSlut(instance_, data, &local));
  if (rc == 0 && size != nullptr) *size = local;
  return rc;
}

int32_t CRukAdapter::GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) {
  // The engine reads the five words of the image record as its colour
  // request.
  RUK_COLOR_REQUEST request{};
  // Without an image the request stays all zero; the engine still gets a valid pointer to it, not
  // NULL.
  if (image != nullptr) {
    request = {image->input_type, image->element_size, image->pixel_offset, image->intent_offset,
               image->h_size_max};
  }
  return static_cast<int32_t>(RUK_GetColorConvertData(instance_, a, b, &request));
}

}  // namespace vorn::ht
