// Proxies of the three modules the core loads at run time.
//
// The core never links against vornht, peldapi or zumod: each is loaded by
// its file path and its exports are bound by name. The stage that creates a
// proxy owns it (the halftone stage its CHtModule, the weave output stage its
// CTxModule, the ink-consumption link its CZuModule); deleting the proxy
// unloads the module.
//
// Calls through CHtModule and CTxModule pass the arguments through unchanged
// and return the module's result; an entry that is not bound answers
// VORN_ERR_INTERNAL instead (after a successful Bind only HTIF_GetInkOrder
// can be missing). CZuModule turns every module result but 0 into
// VORN_ERR_INTERNAL and tracks the state of its instance.
#ifndef VORN_CORE_PIPELINE_ENGINE_MODULE_H
#define VORN_CORE_PIPELINE_ENGINE_MODULE_H

#include <cstdint>
#include <string>

#include "htif.h"
#include "txif.h"
#include "vorn_result.h"
#include "zuif.h"

namespace vorn::core {

// Results of Bind.
inline constexpr int kBindOk = 0;
inline constexpr int kBindCannotLoad = -1;    // the file is missing or not a loadable library
inline constexpr int kBindEntryMissing = -2;  // a required export is missing

// The owner's code for a Bind result: 0; VORN_ERR_FILE_OPEN | layer when the
// module cannot be loaded; VORN_ERR_FILE_CONTENT | layer when an entry is
// missing (any other non-zero result counts as that).
uint32_t BindResultCode(int bindResult, uint32_t layer);

class CEngineModule {
 public:
  // path: the module's file; NULL means none. The text is copied, so the
  // caller's storage may change or go away afterwards.
  explicit CEngineModule(const char* path);
  virtual ~CEngineModule();

  CEngineModule(const CEngineModule&) = delete;
  CEngineModule& operator=(const CEngineModule&) = delete;

  // kBindOk when every required entry was found, kBindCannotLoad or
  // kBindEntryMissing. Binding again reuses the loaded module and looks the
  // names up again.
  virtual int Bind() = 0;

  // The loaded module; loads it on the first call. NULL without a path or
  // when it cannot be loaded (the reason is in LoadError()).
  void* LoadModule();
  // The module's export of that name, NULL without a module or when absent.
  void* GetEntry(const char* name) const;

  void* module() const { return module_; }
  // NULL when the proxy was made without a path.
  const char* path() const { return hasPath_ ? path_.c_str() : nullptr; }
  // Why the last load failed, for the owner's message.
  const std::string& LoadError() const { return loadError_; }

 protected:
  // Looks name up and stores it in slot; a required entry that is missing
  // sets *missing.
  template <class Fn>
  void BindEntry(Fn& slot, const char* name, bool required, bool* missing) {
    slot = reinterpret_cast<Fn>(GetEntry(name));
    if (slot == nullptr && required) *missing = true;
  }

 private:
  void* module_ = nullptr;
  bool hasPath_ = false;
  std::string path_;
  std::string loadError_;
};

// Halftone module vornht: its 26 HTIF_ exports.
class CHtModule final : public CEngineModule {
 public:
  using CEngineModule::CEngineModule;
  int Bind() override;

  uint32_t Initialize(HTIF_HANDLE* handle, const HT_INIT_PARAM* initParam) const;
  uint32_t StartPage(HTIF_HANDLE handle, const HT_SWITCH* switchPos) const;
  uint32_t GetInkBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines, int32_t inkNum) const;
  uint32_t GetOutputBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines, int32_t inkNum) const;
  uint32_t GetVPosition(HTIF_HANDLE handle, int32_t* vPosition) const;
  uint32_t SetVPosition(HTIF_HANDLE handle, int32_t vPosition) const;
  uint32_t GetUnprocessedLineNum(HTIF_HANDLE handle, int32_t* num) const;
  uint32_t DoConvertColor(HTIF_HANDLE handle, HT_DO_PARAM* param, HT_DO_OUTPUT* output) const;
  uint32_t DoHalftone(HTIF_HANDLE handle, HT_DO_PARAM* param, HT_DO_OUTPUT* output) const;
  uint32_t RemaindNormal(HTIF_HANDLE handle, HT_DO_OUTPUT* output) const;
  uint32_t EndPage(HTIF_HANDLE handle) const;
  uint32_t Terminate(HTIF_HANDLE handle, int32_t flag) const;
  uint32_t ReInitCheck(HTIF_HANDLE handle, const HT_INIT_PARAM* initParam, int32_t* need) const;
  uint32_t GetColorConvertData(HTIF_HANDLE handle, void* a, void* b) const;
  uint32_t GetDoubleGamma(HTIF_HANDLE handle, int32_t n, int32_t* dblg255, int32_t* dblg0) const;
  uint32_t GetDoubleGammaOrg(HTIF_HANDLE handle, int32_t* a, int32_t* b, int32_t* dblg255,
                             int32_t* dblg0, int32_t n) const;
  uint32_t GetOutBufSizeInHtBuf(HTIF_HANDLE handle, int32_t* size, int32_t* lines) const;
  uint32_t GetProcessLine(HTIF_HANDLE handle, int32_t* lines) const;
  // The one entry a module may lack: VORN_ERR_INTERNAL then.
  uint32_t GetInkOrder(HTIF_HANDLE handle, int32_t* inkNum, uint8_t** order) const;
  uint32_t GetMsshtInfo(HTIF_HANDLE handle, int32_t* headNum, int32_t* split) const;
  uint32_t RemaindStacked(HTIF_HANDLE handle, HT_DO_PARAM* param, HT_DO_OUTPUT* output) const;
  uint32_t GetInputBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines) const;
  uint32_t GetInputBufferExpansion(HTIF_HANDLE handle, int32_t* factor) const;
  uint32_t GetIntentBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines) const;
  uint32_t GetCCCBufferSize(HTIF_HANDLE handle, uint32_t* size, int32_t lines) const;
  uint32_t GetSlut(HTIF_HANDLE handle, uint32_t* size, void** image) const;

  bool HasInkOrder() const { return getInkOrder_ != nullptr; }

 private:
  PFN_HTIF_Initialize initialize_ = nullptr;
  PFN_HTIF_StartPage startPage_ = nullptr;
  PFN_HTIF_GetInkBufferSize getInkBufferSize_ = nullptr;
  PFN_HTIF_GetOutputBufferSize getOutputBufferSize_ = nullptr;
  PFN_HTIF_GetVPosition getVPosition_ = nullptr;
  PFN_HTIF_SetVPosition setVPosition_ = nullptr;
  PFN_HTIF_GetUnprocessedLineNum getUnprocessedLineNum_ = nullptr;
  PFN_HTIF_DoConvertColor doConvertColor_ = nullptr;
  PFN_HTIF_DoHalftone doHalftone_ = nullptr;
  PFN_HTIF_RemaindNormal remaindNormal_ = nullptr;
  PFN_HTIF_EndPage endPage_ = nullptr;
  PFN_HTIF_Terminate terminate_ = nullptr;
  PFN_HTIF_ReInitCheck reInitCheck_ = nullptr;
  PFN_HTIF_GetColorConvertData getColorConvertData_ = nullptr;
  PFN_HTIF_GetDoubleGamma getDoubleGamma_ = nullptr;
  PFN_HTIF_GetDoubleGammaOrg getDoubleGammaOrg_ = nullptr;
  PFN_HTIF_GetOutBufSizeInHtBuf getOutBufSizeInHtBuf_ = nullptr;
  PFN_HTIF_GetProcessLine getProcessLine_ = nullptr;
  PFN_HTIF_GetInkOrder getInkOrder_ = nullptr;
  PFN_HTIF_GetMsshtInfo getMsshtInfo_ = nullptr;
  PFN_HTIF_RemaindStacked remaindStacked_ = nullptr;
  PFN_HTIF_GetInputBufferSize getInputBufferSize_ = nullptr;
  PFN_HTIF_GetInputBufferExpansion getInputBufferExpansion_ = nullptr;
  PFN_HTIF_GetIntentBufferSize getIntentBufferSize_ = nullptr;
  PFN_HTIF_GetCCCBufferSize getCCCBufferSize_ = nullptr;
  PFN_HTIF_GetSlut getSlut_ = nullptr;
};

// Weave and command module peldapi: its five TXIF_ exports, all required.
class CTxModule final : public CEngineModule {
 public:
  using CEngineModule::CEngineModule;
  int Bind() override;

  uint32_t Initialize(void** handle, TXIF_INIT_PARAM* initParam) const;
  uint32_t DoTravex(void* handle, const TXIF_DO_PARAM* param) const;
  uint32_t MoveDown(void* handle, uint16_t lines, uint32_t position) const;
  uint32_t Terminate(void* handle, uint32_t flag) const;
  uint32_t Flush(void* handle) const;

 private:
  PFN_TXIF_Initialize initialize_ = nullptr;
  PFN_TXIF_DoTravex doTravex_ = nullptr;
  PFN_TXIF_MoveDown moveDown_ = nullptr;
  PFN_TXIF_Terminate terminate_ = nullptr;
  PFN_TXIF_Flush flush_ = nullptr;
};

// Ink-consumption module zumod: nine of its Zu exports, all required, and the
// one instance the proxy drives. The proxy does not refuse calls by state;
// the module does.
class CZuModule final : public CEngineModule {
 public:
  enum State : int32_t {
    kNoInstance = 0,
    kCreated = 1,
    kJobStarted = 2,
    kPageStarted = 3,
    kPageEnded = 4,
    kJobEnded = 5,
  };

  using CEngineModule::CEngineModule;
  // Deletes an instance that is still alive, then unloads the module.
  ~CZuModule() override;
  int Bind() override;

  // Every operation returns 0, or VORN_ERR_INTERNAL when the entry is not
  // bound or the module refused (its own code is not passed on).
  uint32_t Create(const char* resourcePath);  // deletes an existing instance first
  uint32_t Delete();
  uint32_t StartJob();
  uint32_t EndJob();
  uint32_t StartPage();
  uint32_t EndPage();
  uint32_t SetValue(uint32_t id, const void* data, int32_t num);
  uint32_t GetValue(uint32_t id, void* out, uint32_t* num);
  uint32_t AddDotCount(int32_t numInks, const uint64_t* counts);

  void* instance() const { return instance_; }
  State state() const { return state_; }

 private:
  void* instance_ = nullptr;
  PFN_ZuCreateInstance createInstance_ = nullptr;
  PFN_ZuDeleteInstance deleteInstance_ = nullptr;
  PFN_ZuStartJob startJob_ = nullptr;
  PFN_ZuEndJob endJob_ = nullptr;
  PFN_ZuStartPage startPage_ = nullptr;
  PFN_ZuEndPage endPage_ = nullptr;
  PFN_ZuSetValue setValue_ = nullptr;
  PFN_ZuGetValue getValue_ = nullptr;
  PFN_ZuAddDotCount addDotCount_ = nullptr;
  State state_ = kNoInstance;
};

}  // namespace vorn::core

#endif
