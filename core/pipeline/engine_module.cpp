/*
 * Reaches three run-time modules through function pointers and hides from callers whether an
 * export is there. Bind comes first: the base class loads the module, then one pointer per export
 * is filled by name. The forwarding methods test their pointer before the call, so a proxy that
 * was not bound answers with an error instead of jumping through null. The halftone and weave
 * proxies keep no handle, so their caller carries it from Initialize to Terminate. The ink proxy
 * owns one instance and a state, which Create, Delete and the job and page events keep in step.
 */
#include "core/pipeline/engine_module.h"

#include "common/platform/platform.h"

namespace vorn::core {

// The layer bits are merged into failures only, so success equals VORN_OK whatever the layer.
// kBindEntryMissing has no test of its own: -2 falls through both checks to the last line.
uint32_t BindResultCode(int bindResult, uint32_t layer) {
  if (bindResult == kBindOk) return VORN_OK;
  if (bindResult == kBindCannotLoad) return VORN_ERR_FILE_OPEN | layer;
  return VORN_ERR_FILE_CONTENT | layer;
}

// ---- CEngineModule -----------------------------------------------------------

CEngineModule::CEngineModule(const char* path) {
  // A std::string cannot be built from a null pointer, so the lack of a path is kept in a flag. An
  // empty text still counts as a path and goes to the loader.
  if (path != nullptr) {
    hasPath_ = true;
    path_ = path;
  }
}

CEngineModule::~CEngineModule() {
  // Addresses obtained through GetEntry must be treated as dead after the unload, so no copy of
  // one may outlive the proxy.
  if (module_ != nullptr) {
    platform::UnloadModule(module_);
    module_ = nullptr;
  }
}

void* CEngineModule::LoadModule() {
  // Only a successful load is remembered. After a failure module_ is still null, so the next call
  // tries the file again.
  if (module_ != nullptr) return module_;
  if (!hasPath_) {
    loadError_ = "no module path";
    return nullptr;
  }
  // Text from an earlier failed attempt must not remain after a load that succeeds.
  loadError_.clear();
  module_ = platform::LoadModule(path_.c_str(), &loadError_);
  return module_;
}

void* CEngineModule::GetEntry(const char* name) const {
  // The returned address belongs to the module and is usable only while this proxy keeps it
  // loaded.
  if (module_ == nullptr || name == nullptr) return nullptr;
  return platform::FindModuleSymbol(module_, name);
}

// ---- CHtModule ---------------------------------------------------------------

int CHtModule::Bind() {
  // This return leaves the pointers untouched. They are still null then, because a module that was
  // loaded once stays loaded until the destructor.
  if (LoadModule() == nullptr) return kBindCannotLoad;
  // The flag is raised but not lowered again, so one absent required export decides the result
  // while the remaining names are still looked up. After kBindEntryMissing the entries that were
  // found stay bound and their methods still forward.
  bool missing = false;
  // BindEntry casts the address to the slot's type without any check. A name paired with the wrong
  // slot would compile and then call the export with the wrong arguments.
  BindEntry(initialize_, "HTIF_Initialize", true, &missing);
  BindEntry(startPage_, "HTIF_StartPage", true, &missing);
  BindEntry(getInkBufferSize_, "HTIF_GetInkBufferSize", true, &missing);
  BindEntry(getOutputBufferSize_, "HTIF_GetOutputBufferSize", true, &missing);
  BindEntry(getVPosition_, "HTIF_GetVPosition", true, &missing);
  BindEntry(setVPosition_, "HTIF_SetVPosition", true, &missing);
  BindEntry(getUnprocessedLineNum_, "HTIF_GetUnprocessedLineNum", true, &missing);
  BindEntry(doConvertColor_, "HTIF_DoConvertColor", true, &missing);
  BindEntry(doHalftone_, "HTIF_DoHalftone", true, &missing);
  BindEntry(remaindNormal_, "HTIF_RemaindNormal", true, &missing);
  BindEntry(endPage_, "HTIF_EndPage", true, &missing);
  BindEntry(terminate_, "HTIF_Terminate", true, &missing);
  BindEntry(reInitCheck_, "HTIF_ReInitCheck", true, &missing);
  BindEntry(getColorConvertData_, "HTIF_GetColorConvertData", true, &missing);
  BindEntry(getDoubleGamma_, "HTIF_GetDoubleGamma", true, &missing);
  BindEntry(getDoubleGammaOrg_, "HTIF_GetDoubleGammaOrg", true, &missing);
  BindEntry(getOutBufSizeInHtBuf_, "HTIF_GetOutBufSizeInHtBuf", true, &missing);
  BindEntry(getProcessLine_, "HTIF_GetProcessLine", true, &missing);
  // The false lets this lookup fail without raising the flag, so Bind can still return kBindOk
  // with a null slot. HasInkOrder tells a caller which case it has.
  BindEntry(getInkOrder_, "HTIF_GetInkOrder", false, &missing);
  BindEntry(getMsshtInfo_, "HTIF_GetMsshtInfo", true, &missing);
  BindEntry(remaindStacked_, "HTIF_RemaindStacked", true, &missing);
  BindEntry(getInputBufferSize_, "HTIF_GetInputBufferSize", true, &missing);
  BindEntry(getIntentBufferSize_, "HTIF_GetIntentBufferSize", true, &missing);
  BindEntry(getCCCBufferSize_, "HTIF_GetCCCBufferSize", true, &missing);
  BindEntry(getInputBufferExpansion_, "HTIF_GetInputBufferExpansion", true, &missing);
  BindEntry(getSlut_, "HTIF_GetSlut", true, &missing);
  return missing ? kBindEntryMissing : kBindOk;
}

// Calls fn with the arguments when it is bound, else refuses.
#define VORN_FORWARD(fn, ...) return (fn) != nullptr ? (fn)(__VA_ARGS__) : VORN_ERR_INTERNAL

uint32_t CHtModule::Initialize(HTIF_HANDLE* handle, const HT_INIT_PARAM* initParam) const {
  // The macro expands to a complete return statement, so anything placed after it in a method
  // would not run. The proxy stores neither argument: the caller has to keep the handle and pass
  // it to the later calls.
  VORN_FORWARD(initialize_, handle, initParam);
}
uint32_t CHtModule::StartPage(HTIF_HANDLE handle, const HT_SWITCH* switchPos) const {
  VORN_FORWARD(startPage_, handle, switchPos);
}
uint32_t CHtModule::GetInkBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines,
                                     int32_t inkNum) const {
  VORN_FORWARD(getInkBufferSize_, handle, size, lines, inkNum);
}
uint32_t CHtModule::GetOutputBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines,
                                        int32_t inkNum) const {
  VORN_FORWARD(getOutputBufferSize_, handle, size, lines, inkNum);
}
uint32_t CHtModule::GetVPosition(HTIF_HANDLE handle, int32_t* vPosition) const {
  VORN_FORWARD(getVPosition_, handle, vPosition);
}
uint32_t CHtModule::SetVPosition(HTIF_HANDLE handle, int32_t vPosition) const {
  VORN_FORWARD(setVPosition_, handle, vPosition);
}
uint32_t CHtModule::GetUnprocessedLineNum(HTIF_HANDLE handle, int32_t* num) const {
  VORN_FORWARD(getUnprocessedLineNum_, handle, num);
}
uint32_t CHtModule::DoConvertColor(HTIF_HANDLE handle, HT_DO_PARAM* param, HT_DO_OUTPUT* output) const {
  VORN_FORWARD(doConvertColor_, handle, param, output);
}
uint32_t CHtModule::DoHalftone(HTIF_HANDLE handle, HT_DO_PARAM* param, HT_DO_OUTPUT* output) const {
  VORN_FORWARD(doHalftone_, handle, param, output);
}
uint32_t CHtModule::RemaindNormal(HTIF_HANDLE handle, HT_DO_OUTPUT* output) const {
  VORN_FORWARD(remaindNormal_, handle, output);
}
uint32_t CHtModule::EndPage(HTIF_HANDLE handle) const { VORN_FORWARD(endPage_, handle); }
uint32_t CHtModule::Terminate(HTIF_HANDLE handle, int32_t flag) const {
  VORN_FORWARD(terminate_, handle, flag);
}
uint32_t CHtModule::ReInitCheck(HTIF_HANDLE handle, const HT_INIT_PARAM* initParam,
                                int32_t* need) const {
  VORN_FORWARD(reInitCheck_, handle, initParam, need);
}
uint32_t CHtModule::GetColorConvertData(HTIF_HANDLE handle, void* a, void* b) const {
  VORN_FORWARD(getColorConvertData_, handle, a, b);
}
uint32_t CHtModule::GetDoubleGamma(HTIF_HANDLE handle, int32_t n, int32_t* dblg255,
                                   int32_t* dblg0) const {
  VORN_FORWARD(getDoubleGamma_, handle, n, dblg255, dblg0);
}
// Here n comes last, while GetDoubleGamma takes it right after the handle. In both, dblg255 stands
// before dblg0, and since the two share one type, swapping them compiles silently.
uint32_t CHtModule::GetDoubleGammaOrg(HTIF_HANDLE handle, int32_t* a, int32_t* b, int32_t* dblg255,
                                      int32_t* dblg0, int32_t n) const {
  VORN_FORWARD(getDoubleGammaOrg_, handle, a, b, dblg255, dblg0, n);
}
uint32_t CHtModule::GetOutBufSizeInHtBuf(HTIF_HANDLE handle, int32_t* size, int32_t* lines) const {
  VORN_FORWARD(getOutBufSizeInHtBuf_, handle, size, lines);
}
uint32_t CHtModule::GetProcessLine(HTIF_HANDLE handle, int32_t* lines) const {
  VORN_FORWARD(getProcessLine_, handle, lines);
}
uint32_t CHtModule::GetInkOrder(HTIF_HANDLE handle, int32_t* inkNum, uint8_t** order) const {
  VORN_FORWARD(getInkOrder_, handle, inkNum, order);
}
uint32_t CHtModule::GetMsshtInfo(HTIF_HANDLE handle, int32_t* headNum, int32_t* split) const {
  VORN_FORWARD(getMsshtInfo_, handle, headNum, split);
}
uint32_t CHtModule::RemaindStacked(HTIF_HANDLE handle, HT_DO_PARAM* param, HT_DO_OUTPUT* output) const {
  VORN_FORWARD(remaindStacked_, handle, param, output);
}
uint32_t CHtModule::GetInputBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines) const {
  VORN_FORWARD(getInputBufferSize_, handle, size, lines);
}
uint32_t CHtModule::GetInputBufferExpansion(HTIF_HANDLE handle, int32_t* factor) const {
  VORN_FORWARD(getInputBufferExpansion_, handle, factor);
}
uint32_t CHtModule::GetIntentBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines) const {
  VORN_FORWARD(getIntentBufferSize_, handle, size, lines);
}
uint32_t CHtModule::GetCCCBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines) const {
  VORN_FORWARD(getCCCBufferSize_, handle, size, lines);
}
uint32_t CHtModule::GetSlut(HTIF_HANDLE handle, uint32_t* size, void** image) const {
  VORN_FORWARD(getSlut_, handle, size, image);
}

// ---- CTxModule ---------------------------------------------------------------

int CTxModule::Bind() {
  // All five entries are required, so after kBindOk none of the methods below takes the macro's
  // error branch.
  if (LoadModule() == nullptr) return kBindCannotLoad;
  bool missing = false;
  BindEntry(initialize_, "TXIF_Initialize", true, &missing);
  BindEntry(doTravex_, "TXIF_DoTravex", true, &missing);
  BindEntry(moveDown_, "TXIF_MoveDown", true, &missing);
  BindEntry(terminate_, "TXIF_Terminate", true, &missing);
  BindEntry(flush_, "TXIF_Flush", true, &missing);
  return missing ? kBindEntryMissing : kBindOk;
}

uint32_t CTxModule::Initialize(void** handle, TXIF_INIT_PARAM* initParam) const {
  VORN_FORWARD(initialize_, handle, initParam);
}
uint32_t CTxModule::DoTravex(void* handle, const TXIF_DO_PARAM* param) const {
  VORN_FORWARD(doTravex_, handle, param);
}
// lines has 16 bits, so a larger count is cut by the conversion at the call: 70000 would arrive as
// 4464. A caller with a longer move has to split it.
uint32_t CTxModule::MoveDown(void* handle, uint16_t lines, uint32_t position) const {
  VORN_FORWARD(moveDown_, handle, lines, position);
}
uint32_t CTxModule::Terminate(void* handle, uint32_t flag) const {
  VORN_FORWARD(terminate_, handle, flag);
}
uint32_t CTxModule::Flush(void* handle) const { VORN_FORWARD(flush_, handle); }

#undef VORN_FORWARD

// ---- CZuModule ---------------------------------------------------------------

namespace {

// A module result as the proxy reports it.
uint32_t ZuResult(int32_t r) { return r == 0 ? VORN_OK : VORN_ERR_INTERNAL; }

}  // namespace

// This body finishes before the base destructor unloads the module, so deleteInstance_ still
// points at loaded code. The result of Delete is dropped, as a destructor cannot return it.
CZuModule::~CZuModule() {
  // The instance lives in the module; free it while the module is still loaded.
  if (instance_ != nullptr) Delete();
}

int CZuModule::Bind() {
  // Binding fills pointers only. instance_ and state_ are left alone, so a repeated Bind does not
  // disturb a live instance.
  if (LoadModule() == nullptr) return kBindCannotLoad;
  bool missing = false;
  BindEntry(createInstance_, "ZuCreateInstance", true, &missing);
  BindEntry(deleteInstance_, "ZuDeleteInstance", true, &missing);
  BindEntry(startJob_, "ZuStartJob", true, &missing);
  BindEntry(endJob_, "ZuEndJob", true, &missing);
  BindEntry(startPage_, "ZuStartPage", true, &missing);
  BindEntry(endPage_, "ZuEndPage", true, &missing);
  BindEntry(setValue_, "ZuSetValue", true, &missing);
  BindEntry(getValue_, "ZuGetValue", true, &missing);
  BindEntry(addDotCount_, "ZuAddDotCount", true, &missing);
  return missing ? kBindEntryMissing : kBindOk;
}

uint32_t CZuModule::Create(const char* resourcePath) {
  // With all entries bound, the old instance goes before the new one is made. If the creation then
  // fails, the proxy is left with neither.
  if (instance_ != nullptr) Delete();
  // Both failure returns below leave the proxy in this state.
  state_ = kNoInstance;
  if (createInstance_ == nullptr) return VORN_ERR_INTERNAL;
  // The handle is taken only from a successful creation.
  void* created = nullptr;
  const uint32_t r = ZuResult(createInstance_(&created, resourcePath));
  if (r != VORN_OK) return r;
  instance_ = created;
  state_ = kCreated;
  return VORN_OK;
}

uint32_t CZuModule::Delete() {
  if (deleteInstance_ == nullptr) return VORN_ERR_INTERNAL;
  // The handle is not tested first: without a live instance, null is passed on and the module
  // decides the result.
  const uint32_t r = ZuResult(deleteInstance_(instance_));
  // The module deletes the instance whatever it reports: the handle is
  // never handed to it again.
  instance_ = nullptr;
  // A refused delete also ends here, so the caller can get VORN_ERR_INTERNAL while state() already
  // says kNoInstance. Create may follow at once.
  state_ = kNoInstance;
  return r;
}

namespace {

// One job or page event: on success the proxy's state moves to next.
template <class Fn, class State>
uint32_t ZuEvent(Fn fn, void* instance, State* state, State next) {
  // An unbound entry is answered before the module is involved, and the state does not move.
  if (fn == nullptr) return VORN_ERR_INTERNAL;
  const uint32_t r = ZuResult(fn(instance));
  // After a refusal the state still names the last event that succeeded. If StartPage is refused
  // after StartJob, state() stays at kJobStarted (2) instead of moving to kPageStarted (3). The
  // previous state is not examined, so the order of events is not enforced here.
  if (r == VORN_OK) *state = next;
  return r;
}

}  // namespace

// Each of these four pairs an entry with the state it leads to. A job of two pages runs through 2,
// 3, 4, 3, 4, 5, so the numbers do not only rise and a comparison with < would not tell how far a
// job has come.
uint32_t CZuModule::StartJob() { return ZuEvent(startJob_, instance_, &state_, kJobStarted); }
uint32_t CZuModule::EndJob() { return ZuEvent(endJob_, instance_, &state_, kJobEnded); }
uint32_t CZuModule::StartPage() { return ZuEvent(startPage_, instance_, &state_, kPageStarted); }
uint32_t CZuModule::EndPage() { return ZuEvent(endPage_, instance_, &state_, kPageEnded); }

// Setting a value does not move state_. Nothing checks that data and num suit the id, so the
// caller must match them to what the module expects.
uint32_t CZuModule::SetValue(uint32_t id, const void* data, int32_t num) {
  if (setValue_ == nullptr) return VORN_ERR_INTERNAL;
  return ZuResult(setValue_(instance_, id, data, num));
}

// Unlike in SetValue, num is a pointer here. Both pointers go through unchecked, so the caller
// must provide storage that fits the id.
uint32_t CZuModule::GetValue(uint32_t id, void* out, uint32_t* num) {
  if (getValue_ == nullptr) return VORN_ERR_INTERNAL;
  return ZuResult(getValue_(instance_, id, out, num));
}

// The proxy does not verify that counts matches numInks; the pair reaches the module as given.
uint32_t CZuModule::AddDotCount(int32_t numInks, const uint64_t* counts) {
  if (addDotCount_ == nullptr) return VORN_ERR_INTERNAL;
  return ZuResult(addDotCount_(instance_, numInks, counts));
}

}  // namespace vorn::core
