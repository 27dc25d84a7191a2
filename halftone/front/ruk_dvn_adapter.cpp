/*
 * Offers the second-generation RUK_DVN_ engine through the same operations as CRukAdapter,
 * translating the first generation's image and option records on the way. CreateInstanceEx obtains
 * the instance and then prepares job_setting_, which StartJob hands to the engine before it reads
 * general_value_ back. Halftone, ConvertColor, EndPage and the buffer size and dot count queries
 * make no engine call and answer 0. SetABRFunc and ResetSwitchingPos answer kRefused, as do
 * SetBRSFunc and SetDataShiftFunc for a NULL record.
 */
#include "halftone/front/ruk_dvn_adapter.h"

#include <algorithm>

#include "halftone/ruk_dvn/dvn_entries.h"

namespace vorn::ht {

namespace {

using ListForm = CApiTraceLog::ListForm;

// What the adapter answers for an operation the engine does not have.
constexpr int32_t kRefused = -1;
// The area every call names.
constexpr int32_t kArea = 0;
// The double-gamma query over every ink.
constexpr int32_t kEveryInk = -1;

// Words 0 to 33 of the first generation's option record are the second's
// words 0 to 33: the adjustments, the two blocks and the first 16 duty
// values.
void CopyOptionHead(dvn::RUK_DVN_OPTION* to, const RUK_OPTION& from) {
  to->color_adj = from.color_adj;
  to->abwp_adj = from.abwp_adj;
  to->printer_id = from.printer_id;
  to->calib_table = from.calib_table;
  // Writes the first kRukDutyInks entries only. The destination's entries above them are left
  // alone, which is how CreateInstanceEx keeps the engine's defaults there.
  std::copy_n(from.multi_duty, kRukDutyInks, to->multi_duty);
}

}  // namespace

int32_t CRukDvnAdapter::GetDefaultValue(RUK_OPTION* option) {
  if (option != nullptr) {
    // These flags are cleared here because they are not among the fields copied from the engine's
    // defaults below. It happens before the engine is asked and whatever it answers.
    option->clear_flag = 0;
    option->intchg_intent_type = 0;
    option->intchg_clear_flag = 0;
  }
  // The engine fills a record of its own type, from which the shared fields are then copied. It
  // starts zeroed, so a field the engine leaves alone reaches the caller as 0.
  dvn::RUK_DVN_OPTION defaults{};
  const int32_t rc = Forward("RUK_DVN_GetDefaultValue", [&] { return dvn::RUK_DVN_GetDefaultValue(&defaults); });
  // The engine is asked even without a record, so the caller still gets its code.
  if (option == nullptr) return rc;
  // Words 1 to 11 and 13 to 33: the caller keeps its gamma (word 0), its
  // shadow_tonality (word 12) and its user_spec_color (word 34).
  const int32_t gamma = option->color_adj.gamma;
  // Both values must be saved before the whole-block assignments below, which overwrite them, and
  // put back afterwards: a caller's gamma of 3 is still 3 on return, whatever the engine's default
  // is.
  const int32_t shadow = option->abwp_adj.shadow_tonality;
  option->color_adj = defaults.color_adj;
  option->abwp_adj = defaults.abwp_adj;
  option->color_adj.gamma = gamma;
  option->abwp_adj.shadow_tonality = shadow;
  option->printer_id = defaults.printer_id;
  option->calib_table = defaults.calib_table;
  std::copy_n(defaults.multi_duty, kRukDutyInks, option->multi_duty);
  return rc;
}

int32_t CRukDvnAdapter::GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                                 const ENGINE_CALLBACKS* callbacks) {
  return Forward("RUK_DVN_GetOutputColorOrderRough",
                 [&] { return dvn::RUK_DVN_GetOutputColorOrderRough(id, codes, callbacks); });
}

int32_t CRukDvnAdapter::CreateInstanceEx(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                         const RUK_OPTION* option,
                                         const ENGINE_CALLBACKS* callbacks, int32_t mode) {
  dvn::RUK_DVN_IMAGE engine_image{};
  if (image != nullptr) {
    // The engine's image record has a sixth word that the caller's lacks, so it is built field by
    // field with that word fixed. The halftone record can be assigned whole.
    engine_image = {image->input_type,    image->element_size, image->pixel_offset,
                    image->intent_offset, image->h_size_max,   dvn::kDvnImageNotNormalize};
  }
  dvn::RUK_DVN_HALFTONE engine_halftone{};
  if (halftone != nullptr) engine_halftone = *halftone;
  // The engine's defaults, under the caller's words 0 to 33: duty values 16
  // to 31 keep theirs. The caller's flag words are not handed on.
  dvn::RUK_DVN_OPTION engine_option{};
  if (option != nullptr) {
    // The defaults must come first; filled in after the copy, they would overwrite the caller's
    // words. This call bypasses Forward, so it is not traced under its own name, and its code is
    // not used.
    dvn::RUK_DVN_GetDefaultValue(&engine_option);
    CopyOptionHead(&engine_option, *option);
    // This word lies outside the range CopyOptionHead covers, so it is carried over separately.
    engine_option.user_spec_color = option->user_spec_color;
  }
  // As in CRukAdapter, a record the caller left out is passed as NULL and not as the zeroed local.
  const dvn::RUK_DVN_IMAGE* image_arg = image != nullptr ? &engine_image : nullptr;
  const dvn::RUK_DVN_HALFTONE* halftone_arg = halftone != nullptr ? &engine_halftone : nullptr;
  const dvn::RUK_DVN_OPTION* option_arg = option != nullptr ? &engine_option : nullptr;
  if (trace_ != nullptr && option_arg != nullptr) trace_->DumpCmcC(option_arg->printer_id);
  const int32_t rc = Forward(
      [&](CApiTraceLog& log) {
        log.AdapterHeadCreateDvn("RUK_DVN_CreateInstanceEx", image_arg, halftone_arg, option_arg,
                                 mode, kAreaNum);
      },
      [&] {
        return dvn::RUK_DVN_CreateInstanceEx(&instance_, image_arg, halftone_arg, option_arg, callbacks,
                                        mode, kAreaNum);
      },
      kNoResult);
  // The job settings are set up again on each create, whatever its code. The two assignments
  // follow InitJobSetting so that they stand over its values, and ink_element_ must already be set
  // at this point, since it is copied here for StartJob.
  dvn::InitJobSetting(&job_setting_);
  job_setting_.InkElement = ink_element_;
  job_setting_.SlutTableType = 0;
  return rc;
}

void CRukDvnAdapter::DeleteInstance() {
  Forward("RUK_DVN_DeleteInstance", [&] {
    dvn::RUK_DVN_DeleteInstance(instance_);
    return 0;
  });
  // The engine needs the handle for the deletion, so it is cleared only afterwards; later calls
  // then pass NULL.
  instance_ = nullptr;
}

int32_t CRukDvnAdapter::StartJob() {
  const int32_t start = Forward(
      [&](CApiTraceLog& log) { log.AdapterHeadJobSetting("RUK_DVN_StartJob", &job_setting_); },
      [&] { return dvn::RUK_DVN_StartJob(instance_, &job_setting_); }, kNoResult);
  // The summary is read for the trace whatever the job start gave; a job
  // start that refused its settings silently built nothing, which the
  // summary query reports.
  const int32_t summary = Forward(
      [](CApiTraceLog& log) { log.AdapterHead("RUK_DVN_GetSlutGeneralValue"); },
      [&] { return dvn::RUK_DVN_GetSlutGeneralValue(instance_, &general_value_); },
      [&](CApiTraceLog& log, int32_t) { log.ResultSlutGeneralValue(&general_value_); });
  // The code of the job start comes first: 5 and 7 give 5, while 0 and 7 give 7. The result is 0
  // only when both calls answered 0.
  return start != 0 ? start : summary;
}

int32_t CRukDvnAdapter::EndJob() {
  return Forward("RUK_DVN_EndJob", [&] { return dvn::RUK_DVN_EndJob(instance_); });
}

int32_t CRukDvnAdapter::SetBRSFunc(const int32_t* record) {
  // A NULL record has to be caught before its words are copied below. Forward is not reached on
  // this path, so the refusal is traced separately, as a return without a head line.
  if (record == nullptr) {
    if (trace_ != nullptr) trace_->AdapterReturnWithoutHead(kRefused, GetErrorInfo(nullptr));
    return kRefused;
  }
  // Exactly two words are read, so the caller's record must hold at least that many. The engine
  // sees the local copy, which lasts only for the call.
  const int32_t copy[2] = {record[0], record[1]};
  return Forward("RUK_DVN_SetBRSFunc", [&] { return dvn::RUK_DVN_SetBRSFunc(instance_, copy); });
}

int32_t CRukDvnAdapter::SetDataShiftFunc(const int32_t* record) {
  if (record == nullptr) {
    if (trace_ != nullptr) trace_->AdapterReturnWithoutHead(kRefused, GetErrorInfo(nullptr));
    return kRefused;
  }
  // Three words are read here, one more than for SetBRSFunc.
  const int32_t copy[3] = {record[0], record[1], record[2]};
  return Forward("RUK_DVN_SetDataShiftFunc", [&] { return dvn::RUK_DVN_SetDataShiftFunc(instance_, copy); });
}

int32_t CRukDvnAdapter::SetABRFunc(int32_t value) {
  (void)value;
  // The engine is not called, but the refusal still goes through Forward, so it is handled like
  // any other operation's result.
  return Forward("RUK_DVN_SetABRFunc", [] { return kRefused; });
}

int32_t CRukDvnAdapter::ResetSwitchingPos(const HT_SWITCH* switch_pos) {
  return Forward(
      [&](CApiTraceLog& log) { log.AdapterHeadSwitch("RUK_DVN_ResetSwitchingPos", switch_pos); },
      [] { return kRefused; }, kNoResult);
}

int32_t CRukDvnAdapter::StartPage(const HT_SWITCH* switch_pos) {
  (void)switch_pos;
  // The engine's page start takes no switch positions, so the argument is dropped.
  // ResetSwitchingPos refuses them, so neither call brings positions to this engine.
  return Forward("RUK_DVN_StartPage", [&] { return dvn::RUK_DVN_StartPage(instance_); });
}

int32_t CRukDvnAdapter::Halftone(uint8_t* const* output_buffer, int32_t* generate_flag,
                                 const uint8_t* const* input_buffer,
                                 const uint8_t* const* intent_data, int32_t h_size,
                                 int32_t h_offset, int32_t v_size, int32_t v_position,
                                 int32_t unused) {
  (void)unused;
  // Answers 0 without an engine call. The adapter puts nothing into the output planes or
  // *generate_flag, so a 0 here does not mean that data was produced.
  return Forward(
      [&](CApiTraceLog& log) {
        log.AdapterHeadHalftone("RUK_DVN_Halftone", output_buffer, generate_flag, input_buffer,
                                intent_data, h_size, h_offset, v_size, v_position);
      },
      [] { return 0; }, kNoResult);
}

int32_t CRukDvnAdapter::ConvertColor(uint8_t* const* ink_buffer, int32_t* start_offset,
                                     int32_t* data_size, const uint8_t* const* input_buffer,
                                     const uint8_t* const* intent_data, int32_t h_size,
                                     int32_t h_offset, int32_t v_size, int32_t v_position,
                                     int32_t unused) {
  (void)unused;
  // As with Halftone, only the trace sees the arguments: the ink buffers, *start_offset and
  // *data_size keep what the caller put there.
  return Forward(
      [&](CApiTraceLog& log) {
        log.AdapterHeadConvert("RUK_DVN_ConvertColor", ink_buffer, start_offset, data_size,
                               input_buffer, intent_data, h_size, h_offset, v_size, v_position);
      },
      [] { return 0; }, kNoResult);
}

int32_t CRukDvnAdapter::EndPage() {
  return Forward("RUK_DVN_EndPage", [] { return 0; });
}

int32_t CRukDvnAdapter::GetOutputColorOrder(uint8_t* codes) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_DVN_GetOutputColorOrder"); },
                 [&] { return dvn::RUK_DVN_GetOutputColorOrder(instance_, codes); },
                 [&](CApiTraceLog& log, int32_t n) {
                   // This query does reach the engine; n, handed over by Forward, gives the length
                   // of the list, as the operation has no count of its own.
                   log.ResultList("buffer", codes, InkEntries(n), ListForm::kByte);
                 });
}

int32_t CRukDvnAdapter::GetOutputBufferSize(uint32_t* sizes, int32_t count) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_DVN_GetOutputBufferSize"); },
                 [] { return 0; },
                 [&](CApiTraceLog& log, int32_t) {
                   // No sizes are filled in, so the list shows what the caller's array held before
                   // the call. The array must therefore be readable for that many entries.
                   log.ResultList("buffer", sizes, InkEntries(count), ListForm::kInt);
                 });
}

// Leaves *size as it was and answers 0, so a caller has to set it beforehand if it reads it
// afterwards.
int32_t CRukDvnAdapter::GetInkBufferSize(uint32_t* size) {
  (void)size;
  // The head line is written again after the call, in place of a result.
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_DVN_GetInkBufferSize"); },
                 [] { return 0; },
                 [](CApiTraceLog& log, int32_t) { log.ResultHead("RUK_DVN_GetInkBufferSize"); });
}

int32_t CRukDvnAdapter::GetDotCount(void* buffer, int32_t unit, int32_t count) {
  return Forward([&](CApiTraceLog& log) { log.AdapterHeadDotCount("RUK_DVN_GetDotCount", unit); },
                 [] { return 0; },
                 [&](CApiTraceLog& log, int32_t) {
                   // The buffer is not written, so the trace lists the caller's own contents:
                   // three values per ink, for example 18 for 6 ink entries.
                   log.ResultList("dot_count", buffer, 3 * int64_t{InkEntries(count)}, ListForm::kInt);
                 });
}

int32_t CRukDvnAdapter::GetDotCount64(void* buffer, int32_t count) {
  return Forward([](CApiTraceLog& log) { log.AdapterHead("RUK_DVN_GetDotCount64"); },
                 [] { return 0; },
                 [&](CApiTraceLog& log, int32_t) {
                   log.ResultList("dot_count", buffer, 3 * int64_t{InkEntries(count)}, ListForm::kInt64);
                 });
}

int32_t CRukDvnAdapter::GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0,
                                       int32_t* dg_sml255, int32_t ink_count) {
  // The engine returns two more lists than the caller's interface has room for. They are kept
  // here, sized for the engine's largest ink count, shown in the trace and then dropped; zeroing
  // them gives entries the engine does not write a defined value.
  int32_t dec0[dvn::kDvnInkMax] = {};
  int32_t dec255[dvn::kDvnInkMax] = {};
  return Forward(
      [](CApiTraceLog& log) { log.AdapterHeadDoubleGammaArea("RUK_DVN_GetDoubleGamma", kArea, kEveryInk); },
      [&] {
        return dvn::RUK_DVN_GetDoubleGamma(instance_, kArea, kEveryInk, dg_lut0, dg_lut255, dg_sml0,
                                      dg_sml255, dec0, dec255);
      },
      [&](CApiTraceLog& log, int32_t) {
        log.ResultDoubleGammaDvn(dg_lut0, dg_lut255, dg_sml0, dg_sml255, dec0, dec255,
                                 InkEntries(ink_count));
      });
}

int32_t CRukDvnAdapter::SetValue(uint32_t id, const void* value) {
  // The order of the arguments differs: the trace head takes the area before the id, the engine
  // takes the id before the area.
  return Forward(
      [&](CApiTraceLog& log) { log.AdapterHeadSetValueArea("RUK_DVN_SetValue", kArea, id, value); },
      [&] { return dvn::RUK_DVN_SetValue(instance_, id, kArea, value); }, kNoResult);
}

int32_t CRukDvnAdapter::GetErrorInfo(const char** detail) {
  (void)detail;
  // Answers 0 in every case and leaves *detail unwritten, so a caller must not read it unless it
  // set it first. This 0 is also the error value that the refused setters hand to the trace.
  return 0;
}

int32_t CRukDvnAdapter::GetSlut(void** data, uint32_t* size) {
  // As in CRukAdapter, the caller's *size is written only on code 0. Here the call goes through
  // Forward, so the trace can show it.
  uint32_t local = 0;
  const int32_t rc = Forward("RUK_DVN_GetSlut", [&] { return dvn::RUK_DVN_GetSlut(instance_, data, &local); });
  if (rc == 0 && size != nullptr) *size = local;
  return rc;
}

int32_t CRukDvnAdapter::GetColorConvertData(void* a, void* b, const RUK_IMAGE* image) {
  (void)a;
  (void)b;
  (void)image;
  // Reports 0 without reading the image or touching a and b; whatever they pointed to is
  // unchanged.
  return 0;
}

}  // namespace vorn::ht
