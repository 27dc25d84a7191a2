/*
 * Takes the calls of one host job, holds them to the call order and passes them to the page
 * processor or the parameter manager. CreateInstanceInit reads the INI file, loads the print-mode
 * resource, fills the parameters and builds the page processor. Job, page and repeat calls then
 * run as check, work, commit, so a failing step leaves the call-order state where it was. The
 * host's value calls convert a public parameter id first, while the Prv variants take the id as an
 * internal one. Failures come back as result codes, many with a text written to the trace, which
 * most calls clear on entry.
 */
#include "core/api/core_instance.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "core/params/ini_config.h"
#include "core/params/param_ids.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr char kVersionText[] = "2.0.1.14614";

constexpr char kNoJobCtrl[] = "JobCtrl is KQ_NULL (Job Controler)\n";

}  // namespace

CCoreInstance::CCoreInstance(CoreInstanceParts parts) : parts_(std::move(parts)) {
  // An empty factory leaves resource_ null. CreateInstanceInit, EnumPmInfoID and GetPmInfoValue
  // test for that and answer VORN_ERR_INTERNAL.
  if (parts_.make_print_mode) resource_ = parts_.make_print_mode();
  manager_.SetStore(&store_);
  manager_.SetResource(resource_.get());
}

CCoreInstance::~CCoreInstance() = default;

void CCoreInstance::Error(const char* text) { trace_.WriteErrorText(text); }

void CCoreInstance::ErrorF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
  trace_.WriteErrorText(message_.c_str());
}

void CCoreInstance::ShowManagerMessage() {
  // A write leaves a message when a print mode, a calibration or a media
  // profile was refused, or when the two do not belong together.
  if (manager_.GetMessage()[0] != '\0') Error(manager_.GetMessage());
}

// Gives the callers that find job_ctrl_ null one common text and result, so they can return it
// directly.
uint32_t CCoreInstance::NoPageProcessor() {
  Error(kNoJobCtrl);
  return VORN_ERR_INTERNAL;
}

// Needs two lookups, public id to internal id and internal id to value type; if either fails the
// form is kNone. A type that is neither text nor bytes is shown as integers.
TraceValueForm CCoreInstance::TraceForm(uint32_t public_id) const {
  uint32_t internal = 0;
  int32_t type = 0;
  if (manager_.ConvertParamID(public_id, &internal) != VORN_OK || store_.GetValueType(internal, &type) != VORN_OK) {
    return TraceValueForm::kNone;
  }
  switch (type) {
    case kTypeNone:
      return TraceValueForm::kNone;
    case kTypeStr:
      return TraceValueForm::kText;
    case kTypeUint08Array:
      return TraceValueForm::kBytes;
    default:
      return TraceValueForm::kInts;
  }
}

void CCoreInstance::StoreErrDetails(uint32_t code) {
  detail_layer_ = code & VORN_ERR_LAYER_MASK;
  detail_code_ = code & VORN_ERR_DETAIL_MASK;
}

// Without a page processor the answer is 0, which the loop in PrvGetIDFData1 takes as success;
// data is then left untouched.
uint32_t CCoreInstance::GetIDFData1(void* data, int32_t line) {
  return job_ctrl_ == nullptr ? 0 : job_ctrl_->GetIDFData1(data, line);
}

uint32_t CCoreInstance::GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) {
  return job_ctrl_ == nullptr ? 0 : job_ctrl_->GetIDFData2(a, b, c, d, e);
}

// ---- Creation and deletion ------------------------------------------------

uint32_t CCoreInstance::CreateInstanceInit(int32_t spool_type, const char* ini_path, SPOOL_FUNC spool_func,
                                           void* user_data) {
  // A first value, because ReadIniKeys already needs the type. CheckSpoolType works on this member
  // later and replaces a -1 with a real type.
  spool_type_ = spool_type;
  trace_.ClearErrorText();
  // The default diagnostics folders count only when they are trustworthy.
  const std::string default_log = platform::DefaultDiagnosticsFolder("vornlog");
  const std::string default_image = platform::DefaultDiagnosticsFolder("vornimg");
  // When this is true, the log folder named in the INI file is ignored in the loop below: the
  // default folder wins. The image folder follows the same rule.
  const bool default_log_folder = !default_log.empty() && trace_.SetLogFolder(default_log.c_str());
  const bool default_image_folder = !default_image.empty() && trace_.SetImageFolder(default_image.c_str());

  if (ini_path == nullptr) {
    Error("ini file path is KQ_NULL");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  // The INI file is read once; every key is then looked up in memory.
  CIniSettings ini;
  if (const uint32_t r = ini.Load(ini_path); r != VORN_OK) {
    // The kind bits only choose the text; the caller gets the full code of Load in both cases.
    if ((r & VORN_ERR_KIND_MASK) == VORN_ERR_FILE_OPEN) {
      ErrorF("inifile not open ->%s\n", ini_path);
    } else {
      Error("inifile read error (memory)\n");
    }
    return r;
  }

  std::vector<IniPathItem> paths;
  std::vector<IniNumericItem> numbers;
  if (const uint32_t r = ReadIniKeys(ini, &paths, &numbers, spool_type_, &trace_); r != VORN_OK) return r;

  // The outcome of the print-mode load is only recorded in the loop and judged after it. That way
  // the log and image folders are set up, wherever they stand among the items, before an error
  // about the print mode is written. If the print-mode item occurs twice, the last one decides.
  bool have_print_mode = false;
  uint32_t print_mode_result = VORN_OK;
  std::string print_mode_path;
  for (const IniPathItem& item : paths) {
    if (item.id == kParamPrintModeFile) {
      have_print_mode = true;
      print_mode_path = item.text;
      print_mode_result = resource_ != nullptr ? resource_->LoadPrintModeResource(item.text.c_str(), nullptr)
                                               : VORN_ERR_INTERNAL;  // no print-mode reader
    } else if (item.id == kParamLogFolder && !default_log_folder) {
      trace_.SetLogFolder(item.text.c_str());
    } else if (item.id == kParamImageFolder && !default_image_folder) {
      if (!trace_.SetImageFolder(item.text.c_str())) {
        // The instance goes on without image dumps; the error log says why,
        // but the note is no error of the creation.
        std::string note = "image folder (IB) is no usable folder, no image dumps [" + item.text + "]\n";
        trace_.AppendLogLine(trace_.GetDebugLogger()->error_log_path, note.c_str());
      }
    }
  }
  if (!have_print_mode) {
    Error("PMI path is not in the INI file\n");
    return VORN_ERR_FILE_OPEN;
  }
  if (print_mode_result != VORN_OK) {
    // What the resource found wrong with the file, when it says.
    const char* fault = resource_ != nullptr ? resource_->LoadFault() : "";
    if (fault[0] != '\0') {
      ErrorF("PMI path or PMI file analysis error [%s]: %s\n", print_mode_path.c_str(), fault);
    } else {
      Error("PMI path or PMI file analysis error\n");
    }
    return print_mode_result;
  }

  // Has to come before CheckSpoolType, which reads the allowed and the configured spool types
  // through the manager. ReadIniCommandKeys follows that check because it is given the settled
  // type.
  if (const uint32_t r = manager_.InitParamManager(&paths, &numbers); r != VORN_OK) {
    Error(manager_.GetMessage());
    return r;
  }
  if (const uint32_t r = CheckSpoolType(&spool_type_, spool_func); r != VORN_OK) return r;
  if (const uint32_t r = ReadIniCommandKeys(ini, spool_type_, &manager_, &trace_); r != VORN_OK) return r;

  // A missing value is passed on as a null pointer, so the factory can tell it from a value of 0.
  int32_t kind = 0;
  const bool has_kind = manager_.FirstValue(kParamLayerCount, &kind);
  job_ctrl_ = parts_.create_job_ctrl ? parts_.create_job_ctrl(spool_type_, has_kind ? &kind : nullptr) : nullptr;
  if (job_ctrl_ == nullptr) {
    Error("new fail (Job Controler)\n");
    return VORN_ERR_MEMORY;
  }
  // The page processor gets what it shares with the instance (parameters, trace, page description,
  // worker pool) before Initialize runs at the end of the creation.
  job_ctrl_->CreateHalftoneStage();
  job_ctrl_->SetParamManager(&manager_);
  job_ctrl_->SetLogger(&trace_);
  job_ctrl_->SetPrtInfoSet(&prt_info_set_);
  job_ctrl_->SetWorkerPool(pool_);
  prt_info_set_.SetParamManager(&manager_);
  if (const uint32_t r = prt_info_set_.SetSpoolType(spool_type_); r != VORN_OK) return r;

  // The last argument of SetValueCore is 1 for the host's SetValue and 0 for the instance's own
  // writes and for PrvSetValue.
  const int32_t interface_version = 300;
  if (const uint32_t r = manager_.SetValueCore(kParamInterfaceVersion, &interface_version, 1, 0); r != VORN_OK) {
    return r;
  }
  // sizeof counts the closing zero, so 12 elements are stored for the 11 characters of the text.
  if (const uint32_t r = manager_.SetValueCore(kParamVersionText, kVersionText, sizeof kVersionText, 0);
      r != VORN_OK) {
    return r;
  }
  // A missing or zero parameter leaves the trace at the level it already has.
  int32_t level = 0;
  if (manager_.FirstValue(kParamLogLevel, &level) && level != 0) trace_.SetLevel(static_cast<uint32_t>(level));

  if (const uint32_t r = job_ctrl_->Initialize(spool_type_, spool_func, user_data); r != VORN_OK) return r;
  // Committed last: after any earlier failure the state is still kIdle, in which every operation
  // but kOpCreate is refused. A page processor built before the failure stays in job_ctrl_ until
  // DeleteInstance or the destructor removes it.
  return call_order_.CommitCallOrder(kOpCreate);
}

// Settles a type of -1 and then tests the result. The configured type is taken first; failing
// that, the first 5, 6 or 7 in the allowed list, or 0. With the list {1, 6, 5} and nothing
// configured, -1 becomes 6. With {1, 2} it becomes 0, which is then refused because 0 is not in
// the list. Without a list, types 0 to 3 are supported, so an explicit 5 is refused. The result is
// written through spool_type even when it is refused.
uint32_t CCoreInstance::CheckSpoolType(int32_t* spool_type, SPOOL_FUNC spool_func) {
  const ParamValue list = manager_.Read(kParamSpoolTypes);
  // An allowed-types record that exists but holds nothing refuses every type.
  const bool has_record = list.found && list.type != kTypeNone;
  const std::vector<int32_t> allowed = list.Ints();
  int32_t configured = 0;
  if (*spool_type == -1 && manager_.FirstValue(kParamSpoolType, &configured)) *spool_type = configured;
  bool supported = false;
  if (!has_record) {
    if (*spool_type == -1) *spool_type = 0;
    supported = *spool_type >= 0 && *spool_type <= 3;
  } else {
    if (*spool_type == -1) {
      *spool_type = 0;
      for (int32_t t : allowed) {
        if (t == 5 || t == 6 || t == 7) {
          *spool_type = t;
          break;
        }
      }
    }
    // An empty list never enters this loop, so supported stays false.
    for (int32_t t : allowed) supported = supported || t == *spool_type;
  }
  if (!supported) {
    ErrorF("spool_func_type(%d) is not support\n", *spool_type);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (spool_func == nullptr) {
    Error("spool func is KQ_NULL");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  // Type 6 gets a spool buffer size of 0 in place of any earlier value; if that write fails, so
  // does the creation.
  if (*spool_type == 6) {
    const int32_t zero = 0;
    if (const uint32_t r = manager_.SetValueCore(kParamSpoolBufferSize, &zero, 1, 0); r != VORN_OK) return r;
  }
  spool_type_ = *spool_type;
  return VORN_OK;
}

uint32_t CCoreInstance::DeleteInstance() {
  // Neither checks nor changes the call order, so it can run in any state, also after a failed
  // creation. A second call finds job_ctrl_ null and returns VORN_OK.
  trace_.ClearErrorText();
  if (job_ctrl_ == nullptr) return VORN_OK;  // nothing left to terminate
  // The geometric page processor wraps the regular one, so it goes first, while the one it wraps
  // still exists.
  geometric_.reset();
  // Every stage is terminated and the page processor deleted whatever
  // Terminate met; its first failure is the delete's.
  const uint32_t r = job_ctrl_->Terminate();
  job_ctrl_.reset();
  return r;
}

// ---- Job, page and repeat -------------------------------------------------

uint32_t CCoreInstance::StartJob() {
  trace_.ClearErrorText();
  // The check comes before any work, so a refused call touches neither the page processor nor the
  // parameters. If a later step fails, the commit is not reached and the state stays kCreated.
  if (const uint32_t r = call_order_.CheckCallOrder(kOpStartJob); r != VORN_OK) return r;
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  if (const uint32_t r = job_ctrl_->StartJob(); r != VORN_OK) return r;
  // kParamRepeatOpen follows the repeat mode: a new job starts it at 0, StartRepeatMode sets it to
  // 1 and EndRepeatMode puts it back to 0.
  const int32_t zero = 0;
  if (const uint32_t r = manager_.SetValueCore(kParamRepeatOpen, &zero, 1, 0); r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpStartJob);
}

// Accepted in kInJob alone, so an open page or repeat mode has to be ended first.
uint32_t CCoreInstance::EndJob() {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpEndJob); r != VORN_OK) return r;
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  if (const uint32_t r = job_ctrl_->EndJob(); r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpEndJob);
}

// Serves both kinds of page: the commit leads from kInPage to kInJob, and from kInRepeatPage to
// kRepeatPageDone.
uint32_t CCoreInstance::EndPage(int32_t terminate) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpEndPage); r != VORN_OK) return r;
  // Brings the dependent parameters up to date before the page processor finishes the page;
  // DoRepeat does the same before its own work.
  if (const uint32_t r = manager_.UpdateDependentParams(); r != VORN_OK) {
    Error("EndPage: Internal parameter setting error\n");
    return r;
  }
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  // The result is held back so that geometric_ is released on failure too. The state, in contrast,
  // moves only on success.
  const uint32_t r = CurrentJobCtrl()->EndPage(terminate);
  // A page through the geometric pre-pass hands the regular page processor
  // back: the geometric one goes with its page.
  geometric_.reset();
  if (r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpEndPage);
}

uint32_t CCoreInstance::StartRepeatMode() {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpStartRepeatMode); r != VORN_OK) return r;
  // ReadParam makes its own call-order check, for kOpGetValue, which passes here because kInJob
  // accepts queries. A parameter that is missing or empty refuses the repeat mode without a text;
  // one that holds 0 refuses it with a text.
  void* p = nullptr;
  int32_t n = 0;
  if (ReadParam(kParamRepeatSupported, &p, &n) != VORN_OK || n < 1 || p == nullptr) return VORN_ERR_CALL_ORDER;
  int32_t supported = 0;
  // Only the first value counts. It is copied out because the pointer is untyped and nothing here
  // vouches for its alignment.
  std::memcpy(&supported, p, sizeof supported);
  if (supported == 0) {
    Error("Repeatitive Print Mode is not supported in this model.\n");
    return VORN_ERR_CALL_ORDER;
  }
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  if (const uint32_t r = job_ctrl_->StartRepeatMode(); r != VORN_OK) return r;
  const int32_t one = 1;
  if (const uint32_t r = manager_.SetValueCore(kParamRepeatOpen, &one, 1, 0); r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpStartRepeatMode);
}

uint32_t CCoreInstance::DoRepeat() {
  trace_.ClearErrorText();
  // Passes only after a page of the repeat mode has ended. The commit goes back to kInRepeat,
  // where the next page may start.
  if (const uint32_t r = call_order_.CheckCallOrder(kOpDoRepeat); r != VORN_OK) return r;
  if (const uint32_t r = manager_.UpdateDependentParams(); r != VORN_OK) {
    Error("Internal parameter setting error\n");
    return r;
  }
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  if (const uint32_t r = job_ctrl_->DoRepeat(); r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpDoRepeat);
}

uint32_t CCoreInstance::EndRepeatMode() {
  trace_.ClearErrorText();
  // Passes in kRepeatPageDone alone, so after DoRepeat another page has to be started and ended
  // before the mode can be left.
  if (const uint32_t r = call_order_.CheckCallOrder(kOpEndRepeatMode); r != VORN_OK) return r;
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  if (const uint32_t r = job_ctrl_->EndRepeatMode(); r != VORN_OK) return r;
  const int32_t zero = 0;
  if (const uint32_t r = manager_.SetValueCore(kParamRepeatOpen, &zero, 1, 0); r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpEndRepeatMode);
}

// ---- Values ---------------------------------------------------------------

uint32_t CCoreInstance::ReadParam(uint32_t id, void** pointer, int32_t* count) {
  // Takes an internal id, without conversion, and hands out a pointer to the value where GetValue
  // fills a buffer. Either output may be null, but not both. The count is fetched first, so if
  // that fails *pointer is not written. No commit is needed, since a query leads back to the same
  // state.
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpGetValue); r != VORN_OK) return r;
  if (pointer == nullptr && count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (count != nullptr) {
    if (const uint32_t r = manager_.GetValueCount(id, count, 0); r != VORN_OK) return r;
  }
  if (pointer != nullptr) {
    if (const uint32_t r = manager_.GetValuePtr(id, pointer, 0); r != VORN_OK) return r;
  }
  return VORN_OK;
}

namespace {

// The host's element counts are unsigned; the store counts in int32, so a
// count above INT32_MAX reaches it as a negative capacity and is refused.
int32_t ToStoreCount(uint32_t n) { return static_cast<int32_t>(n); }

}  // namespace

uint32_t CCoreInstance::GetValue(uint32_t param_id, void* p_value, uint32_t* p_value_num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpGetValue); r != VORN_OK) return r;
  // *p_value_num is the capacity of p_value on entry and the count on return, so the call cannot
  // work without it.
  if (p_value_num == nullptr) {
    Error("pNum = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  uint32_t internal = 0;
  if (const uint32_t r = manager_.ConvertParamID(param_id, &internal); r != VORN_OK) {
    Error("ParamID convert error -> ConvertParamID()\n");
    return r;
  }
  int32_t n = ToStoreCount(*p_value_num);
  const uint32_t r = manager_.GetValueCopy(internal, p_value, &n, 1);
  *p_value_num = static_cast<uint32_t>(n);
  // The count was written back before this test, so the caller also sees what GetValueCopy left in
  // it when the copy fails.
  if (r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpGetValue);
}

uint32_t CCoreInstance::SetValue(uint32_t param_id, const void* p_value, int32_t value_num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpSetValue); r != VORN_OK) return r;
  if (value_num < 0) {
    ErrorF("SetValue num(%d) < 0\n", value_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // Tested before the write because the page processor has to be told of the change afterwards;
  // without one, the parameter is not written.
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  uint32_t internal = 0;
  if (const uint32_t r = manager_.ConvertParamID(param_id, &internal); r != VORN_OK) return r;
  const uint32_t r = manager_.SetValueCore(internal, p_value, value_num, 1);
  // The message, the change notice and the step for spool type 5 all run before r is looked at, so
  // a refused write triggers them as well.
  ShowManagerMessage();
  job_ctrl_->SetValueChanged(1);
  // With spool type 5, writing the print mode resets the first byte of kParamSpotCleared in place,
  // through the pointer that Read gave. A missing or empty value is left alone. GetPmInfoValue
  // reports the same parameter as 0 for this spool type.
  if (spool_type_ == 5 && internal == kParamPrintMode) {
    const ParamValue spot = manager_.Read(kParamSpotCleared);
    if (!spot.empty()) *static_cast<uint8_t*>(spot.data) = 0;
  }
  if (r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpSetValue);
}

uint32_t CCoreInstance::PrvGetValue(int32_t param_id, void* p_value, uint32_t* p_value_num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpGetValue); r != VORN_OK) return r;
  // Without a count there is nothing to write back, and the result of the copy is returned
  // directly. Skipping the commit changes nothing, because a value read keeps the state.
  if (p_value_num == nullptr) return manager_.GetValueCopy(static_cast<uint32_t>(param_id), p_value, nullptr, 0);
  int32_t n = ToStoreCount(*p_value_num);
  const uint32_t r = manager_.GetValueCopy(static_cast<uint32_t>(param_id), p_value, &n, 0);
  *p_value_num = static_cast<uint32_t>(n);
  if (r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpGetValue);
}

uint32_t CCoreInstance::PrvSetValue(int32_t param_id, const void* the_value, int32_t num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpSetValue); r != VORN_OK) return r;
  // Unlike SetValue, which passes a null pointer on to the manager, this call refuses it here. It
  // also works without a page processor and sends it no change notice.
  if (the_value == nullptr) {
    Error("the_value = NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (num < 0) {
    ErrorF("num(%d) < 0\n", num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  const uint32_t r = manager_.SetValueCore(static_cast<uint32_t>(param_id), the_value, num, 0);
  ShowManagerMessage();
  if (r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpSetValue);
}

// ---- Print-mode queries ---------------------------------------------------

uint32_t CCoreInstance::EnumPmIndex(int32_t* p_pm_index, int32_t* p_data_num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpEnumPmIndex); r != VORN_OK) return r;
  if (p_data_num == nullptr) {
    Error("p_data_num = NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  // p_data_num is both input and output of the manager's call; p_pm_index is passed on as it came.
  if (const uint32_t r = manager_.EnumPmIndex(p_pm_index, p_data_num); r != VORN_OK) return r;
  return call_order_.CommitCallOrder(kOpEnumPmIndex);
}

uint32_t CCoreInstance::EnumPmInfoID(uint32_t* p_param_id, int32_t* p_data_num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpEnumPmInfoID); r != VORN_OK) return r;
  if (p_data_num == nullptr) {
    Error("p_data_num = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (resource_ == nullptr) return VORN_ERR_INTERNAL;
  // The capacity goes in by value and the count comes back in the same variable, so from here on
  // *p_data_num is the number of ids delivered.
  if (const uint32_t r = resource_->GetPmInfoIds(p_param_id, *p_data_num, p_data_num); r != VORN_OK) return r;
  // The ids are turned from internal to public in place. If the second of three fails, the array
  // holds one public and two internal ids; the count is set to 0 so that the caller does not use
  // the mixture.
  for (int32_t i = 0; i < *p_data_num; ++i) {
    int32_t pub = -1;
    if (manager_.ParamIdToPublic(p_param_id[i], &pub) != VORN_OK) {
      *p_data_num = 0;
      return VORN_ERR_INTERNAL;
    }
    p_param_id[i] = static_cast<uint32_t>(pub);
  }
  return call_order_.CommitCallOrder(kOpEnumPmInfoID);
}

uint32_t CCoreInstance::GetPmInfoValue(int32_t pmindex, uint32_t param_id, int32_t* p_value, int32_t* p_value_num) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpGetPmInfoValue); r != VORN_OK) return r;
  if (p_value_num == nullptr) {
    Error("p_data_num = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  uint32_t internal = 0;
  if (const uint32_t r = manager_.ConvertParamID(param_id, &internal); r != VORN_OK) {
    Error("VORN_GetPmInfoValue : specified wrong ParameterID.\n");
    return r;
  }
  if (resource_ == nullptr) return VORN_ERR_INTERNAL;
  uint32_t r = VORN_OK;
  // These lists contain negative entries that the host does not get to see. The whole list is
  // therefore read into a local array first, and the host's capacity is compared with the filtered
  // count. For {0, -1, 2, -1} the count c is 2: a capacity of 1 returns VORN_ERR_BUFFER_SMALL with
  // *p_value_num = 2, and a capacity of 2 receives {0, 2}.
  if (IsFilteredInkList(internal)) {
    int32_t list[VORN_INK_NUM_MAX];
    int32_t n = 0;
    r = resource_->GetPmInfoValue(pmindex, internal, list, VORN_INK_NUM_MAX, &n);
    // An ink list longer than any ink set can never be read: no larger
    // buffer helps, so it is not reported as one that is too small.
    if ((r & VORN_ERR_KIND_MASK) == VORN_ERR_BUFFER_SMALL) r = VORN_ERR_PARAM;
    if (r == VORN_OK) {
      // A count that does not fit the local array is treated as an empty list, which keeps both
      // loops inside it.
      if (n < 0 || n > VORN_INK_NUM_MAX) n = 0;
      int32_t c = 0;
      for (int32_t i = 0; i < n; ++i) c += list[i] >= 0 ? 1 : 0;
      // A null p_value is the way to ask for the size: the needed count comes back together with
      // VORN_ERR_BUFFER_SMALL.
      if (p_value == nullptr || *p_value_num < c) {
        *p_value_num = c;
        return VORN_ERR_BUFFER_SMALL;
      }
      int32_t k = 0;
      for (int32_t i = 0; i < n; ++i) {
        if (list[i] >= 0) p_value[k++] = list[i];
      }
      *p_value_num = c;
    }
  } else {
    // Other parameters are not filtered, so the resource writes straight into the host's buffer
    // and sets the count itself.
    r = resource_->GetPmInfoValue(pmindex, internal, p_value, *p_value_num, p_value_num);
  }
  if (r != VORN_OK) {
    if ((r & VORN_ERR_DETAIL_MASK) == 0x3200) {
      Error("VORN_GetPmInfoValue : specified wrong PrintModeIndex or ParameterID.\n");
    }
    return r;
  }
  // Matches SetValue, which resets the stored value of this parameter when the print mode is
  // written with spool type 5.
  if (spool_type_ == 5 && internal == kParamSpotCleared && p_value != nullptr) p_value[0] = 0;
  return call_order_.CommitCallOrder(kOpGetPmInfoValue);
}

// ---- Private functions ----------------------------------------------------

uint32_t CCoreInstance::PrvPrepareReqResource() {
  // Loads nothing; it reports whether the print-mode parameter has a value. It works in any state,
  // since it makes no call-order check, and it leaves the error text alone.
  return !manager_.Read(kParamPrintMode).empty() ? VORN_OK : VORN_ERR_PARAM;
}

uint32_t CCoreInstance::PrvGetIDFData1(void** pp_data, int32_t* p_info, bool* refused) {
  *refused = false;
  trace_.ClearErrorText();
  // Accepted in kInPage but not in a page of the repeat mode. The flag lets the caller tell this
  // refusal from a failure with the same code further down.
  if (const uint32_t r = call_order_.CheckCallOrder(kOpGetIDFData1); r != VORN_OK) {
    *refused = true;
    return r;
  }
  // p_info holds {first, total}: one query per pixel step of the page's
  // first image, the data advancing by the first conversion's ink count.
  const CPRTInfoSet& page = prt_info_set_;
  // A page without an image gives a step of 0, which has to be turned away before the division
  // below.
  const int64_t step = page.image_info_num >= 1 ? page.image_info[0].bytes_for_next_pixel : 0;
  if (step == 0) return VORN_ERR_INTERNAL;
  // Without a conversion the data pointer does not advance, and each query gets the same address.
  const int64_t inks = page.conv_info_num >= 1 ? page.conv_info[0].out_ink_num : 0;
  const int64_t n = int64_t{p_info[1]} / step;
  auto* data = static_cast<uint8_t*>(*pp_data);
  for (int64_t k = 0; k < n; ++k) {
    // Computed in 64 bits so that the sum can be compared with the int32 range before it is
    // narrowed. Queries made before a line falls out of range have already filled their part of
    // the data.
    const int64_t line = int64_t{p_info[0]} + k * step;
    if (line < INT32_MIN || line > INT32_MAX) return VORN_ERR_PARAM_OUTRANGE;
    // A null buffer is passed on as null for every query, with no offset added to it.
    const uint32_t r = GetIDFData1(data == nullptr ? nullptr : data + k * inks, static_cast<int32_t>(line));
    if (r != VORN_OK) return r;
  }
  return VORN_OK;
}

uint32_t CCoreInstance::PrvGetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  void* p = nullptr;
  int32_t count = 0;
  // A failed read is no error here: the query still runs, with a count of 0. That includes a
  // refusal by the call order, which ReadParam checks. The pointer only shows that there is a
  // value; what is passed on is the count.
  if (ReadParam(kParamHtInkSetOut, &p, &count) != VORN_OK || p == nullptr) count = 0;
  return GetIDFData2(a, b, c, d, count);
}

}  // namespace vorn::core
