// The 26 exported functions of the halftone module. Each one checks its
// handle against the registry of live fronts and its own arguments, then
// hands the call to the front. Every export but HTIF_GetColorConvertData
// writes its call into the front's trace log. No exception leaves an export.
#include <memory>

#include "common/platform/guarded.h"
#include "common/platform/try_make.h"
#include "halftone/front/front_variants.h"
#include "halftone/front/module_state.h"
#include "htif.h"

namespace {

using vorn::ht::CApiTraceLog;
using vorn::ht::CHalftoneFront;
using vorn::ht::Module;
using vorn::ht::kErrInternal;
using vorn::ht::kErrMemory;
using vorn::ht::kErrParam;
using vorn::ht::kResultOk;

using vorn::platform::Guarded;

// Runs body on the live front behind handle; a handle that is not live
// gives not_live.
template <class Body>
uint32_t WithFront(HTIF_HANDLE handle, uint32_t not_live, Body&& body) noexcept {
  // The lookup runs inside Guarded together with body, so an exception from either one ends here
  // as a return value.
  return Guarded([&]() -> uint32_t {
    CHalftoneFront* front = Module().FindFront(handle);
    // Without a front there is no trace log to write to, so a call on a dead handle leaves no
    // entry.
    if (front == nullptr) return not_live;
    return body(*front);
  });
}

// The result step for exports that have no output value to log.
constexpr auto kNoResult = [](CApiTraceLog&) {};

// WithFront with the call's trace: head(log) before the work, result(log)
// after it, then the return line with the result.
template <class Head, class Body, class Result>
uint32_t Traced(HTIF_HANDLE handle, uint32_t not_live, Head&& head, Body&& body,
                Result&& result) noexcept {
  // An exception in body unwinds to the Guarded in WithFront and skips both result and the return
  // line, so the trace of such a call ends after its head.
  return WithFront(handle, not_live, [&](CHalftoneFront& f) -> uint32_t {
    CApiTraceLog& log = f.trace_log();
    head(log);
    const uint32_t rc = body(f);
    result(log);
    log.Return(rc);
    return rc;
  });
}

// The buffer-size exports: Line and UseInkNum, and *pSize as the result.
template <class Body>
uint32_t TracedSize(HTIF_HANDLE handle, const char* name, uint32_t* pSize, int32_t line,
                    int32_t use_ink_num, Body&& body) noexcept {
  // The log is given the pointer, not the value, because the size exists only once body has run.
  // The result step also runs when body fails.
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.HeadSizes(name, line, use_ink_num); }, body,
      [&](CApiTraceLog& log) { log.ResultInt("pSize", pSize); });
}

// Exports without arguments that hand one value back.
template <class Body>
uint32_t TracedValue(HTIF_HANDLE handle, const char* name, const char* value_name,
                     const int32_t* value, Body&& body) noexcept {
  // value goes to the log after body, so the trace shows what the call stored and not what the
  // caller had there before.
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head(name); }, body,
      [&](CApiTraceLog& log) { log.ResultInt(value_name, value); });
}

// Picks the front class. front_kind 1 gives the dual front, whose two switches are on only for a
// value of exactly 1; any other kind gives the single front. HTIF_Initialize turns a null result
// into kErrMemory.
std::unique_ptr<CHalftoneFront> CreateFront(const HT_INIT_PARAM& init) {
  if (init.front_kind == 1) {
    return vorn::platform::TryMake<vorn::ht::CHalftoneFrontDual>(init.ruk_enable == 1, init.dvn_enable == 1);
  }
  return vorn::platform::TryMake<vorn::ht::CHalftoneFrontSingle>();
}

}  // namespace

extern "C" {

// Makes a front when *handle is null, otherwise initialises the live front behind it again. On
// success *handle is the address of the front. When the front's own Initialize fails, the front is
// released and *handle becomes null, so a failed repeat initialisation also costs the caller the
// front it already had.
uint32_t HTIF_Initialize(HTIF_HANDLE* handle, const HT_INIT_PARAM* initParam) {
  return Guarded([&]() -> uint32_t {
    if (handle == nullptr || initParam == nullptr) return kErrParam;
    CHalftoneFront* front = nullptr;
    if (*handle == nullptr) {
      std::unique_ptr<CHalftoneFront> made = CreateFront(*initParam);
      if (made == nullptr) return kErrMemory;
      // The raw pointer is taken before the move, as made is empty afterwards and the registry
      // owns the front.
      front = made.get();
      if (!Module().AddFront(std::move(made))) return kErrInternal;
    } else {
      // front_kind is not consulted on this path: a live front keeps its class whatever the new
      // record asks for.
      front = Module().FindFront(*handle);
      if (front == nullptr) {
        *handle = nullptr;
        return kErrParam;
      }
    }
    // The log is attached ahead of Initialize so that the head and the record's counts are traced
    // even when initialisation fails.
    front->AttachTraceLog(initParam->debug_settings);
    CApiTraceLog& log = front->trace_log();
    log.HeadInitialize(initParam);
    log.ReadCounts(*initParam);
    // This inner Guarded turns an exception into rc, so that the return line is still written and
    // the front still released. With the outer one alone, an exception would jump past both and
    // leave the front registered.
    const uint32_t rc = Guarded([&] { return front->Initialize(initParam); });
    log.Return(rc);
    if (rc == kResultOk) {
      *handle = front;
      return rc;
    }
    // The returned owner is discarded at once, which destroys the front. Neither front nor log may
    // be used after this, so the return line has to be written earlier.
    Module().ReleaseFront(front);
    *handle = nullptr;
    return rc;
  });
}

uint32_t HTIF_GetInkBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line,
                               int32_t UseInkNum) {
  return TracedSize(handle, "HTIF_GetInkBufferSize", pSize, Line, UseInkNum,
                    [&](CHalftoneFront& f) { return f.GetInkBufferSize(pSize, Line, UseInkNum); });
}

uint32_t HTIF_GetOutputBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line,
                                  int32_t UseInkNum) {
  return TracedSize(handle, "HTIF_GetOutputBufferSize", pSize, Line, UseInkNum,
                    [&](CHalftoneFront& f) { return f.GetOutputBufferSize(pSize, Line, UseInkNum); });
}

uint32_t HTIF_StartPage(HTIF_HANDLE handle, const HT_SWITCH* switch_pos) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.HeadStartPage(switch_pos); },
      [&](CHalftoneFront& f) { return f.StartPage(switch_pos); }, kNoResult);
}

uint32_t HTIF_GetVPosition(HTIF_HANDLE handle, int32_t* pVPosition) {
  return TracedValue(handle, "HTIF_GetVPosition", "pVPosition", pVPosition,
                     [&](CHalftoneFront& f) -> uint32_t {
                       // Traced runs its result step after this early return too, so the log
                       // receives the null pointer along with kErrParam.
                       if (pVPosition == nullptr) return kErrParam;
                       *pVPosition = 0;
                       *pVPosition = f.vpos();
                       return kResultOk;
                     });
}

uint32_t HTIF_SetVPosition(HTIF_HANDLE handle, int32_t vPosition) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.HeadSetVPosition(vPosition); },
      [&](CHalftoneFront& f) -> uint32_t {
        // Zero is accepted. A negative position is refused before the front is touched, which
        // keeps its current one.
        if (vPosition < 0) return kErrParam;
        f.set_vpos(vPosition);
        return kResultOk;
      },
      kNoResult);
}

uint32_t HTIF_GetUnprocessedLineNum(HTIF_HANDLE handle, int32_t* pNum) {
  return TracedValue(handle, "HTIF_GetUnprocessedLineNum", "pNum", pNum,
                     [&](CHalftoneFront& f) -> uint32_t {
                       if (pNum == nullptr) return kErrParam;
                       *pNum = f.held_lines();
                       return kResultOk;
                     });
}

uint32_t HTIF_DoConvertColor(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam, HT_DO_OUTPUT* pDoOutput) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.HeadBand("HTIF_DoConvertColor", pDoParam); },
      [&](CHalftoneFront& f) -> uint32_t {
        // This check comes after the head step, so HeadBand may be handed a null pDoParam, while
        // the front gets two non-null pointers.
        if (pDoParam == nullptr || pDoOutput == nullptr) return kErrParam;
        return f.ConvertColor(pDoParam, pDoOutput);
      },
      [&](CApiTraceLog& log) { log.ResultOutput(pDoOutput); });
}

uint32_t HTIF_DoHalftone(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam, HT_DO_OUTPUT* pDoOutput) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.HeadBand("HTIF_DoHalftone", pDoParam); },
      [&](CHalftoneFront& f) -> uint32_t {
        if (pDoParam == nullptr || pDoOutput == nullptr) return kErrParam;
        // HTIF_RemaindNormal uses the same front method; the last argument tells the two apart,
        // false with a band record here and true with a null one there.
        return f.Halftone(pDoParam, pDoOutput, false);
      },
      [&](CApiTraceLog& log) { log.ResultOutput(pDoOutput); });
}

uint32_t HTIF_RemaindNormal(HTIF_HANDLE handle, HT_DO_OUTPUT* pDoOutput) {
  // The trace name is HTIF_Remaind, the same as in HTIF_RemaindStacked, so the name in the log
  // does not show which of the two exports was called.
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_Remaind"); },
      [&](CHalftoneFront& f) -> uint32_t {
        if (pDoOutput == nullptr) return kErrParam;
        return f.Halftone(nullptr, pDoOutput, true);
      },
      [&](CApiTraceLog& log) { log.ResultOutput(pDoOutput); });
}

uint32_t HTIF_EndPage(HTIF_HANDLE handle) {
  // A dead handle gives kErrMemory here, while the other traced exports answer kErrParam.
  return Traced(
      handle, kErrMemory, [&](CApiTraceLog& log) { log.Head("HTIF_EndPage"); },
      [&](CHalftoneFront& f) { return f.EndPage(); }, kNoResult);
}

// Takes the front out of the registry first, so that other calls no longer find the handle while
// the engines shut down. From then on this call owns the front and destroys it on return. A handle
// that is not live gives kResultOk, so a second call does nothing. flag has no effect.
uint32_t HTIF_Terminate(HTIF_HANDLE handle, int32_t flag) {
  (void)flag;
  return Guarded([&]() -> uint32_t {
    std::unique_ptr<CHalftoneFront> front = Module().ReleaseFront(handle);
    if (front == nullptr) return kResultOk;
    CApiTraceLog& log = front->trace_log();
    log.Head("HTIF_Terminate");
    front->TerminateEngines();
    front->DeleteResource();
    // The log is reached through the front, so its last line is written while the local owner
    // still holds the front.
    log.ReturnPlain();
    return kResultOk;
  });
}

uint32_t HTIF_ReInitCheck(HTIF_HANDLE handle, const HT_INIT_PARAM* initParam, int32_t* pNeed) {
  // Tells through *pNeed how the new record compares with what the front keeps. A record that
  // fails to build still returns kResultOk, with *pNeed at 1, so callers have to look at *pNeed
  // and not just at the result code.
  return TracedValue(handle, "HTIF_ReInitCheck", "pNeed", pNeed,
                     [&](CHalftoneFront& f) -> uint32_t {
                       if (initParam == nullptr || pNeed == nullptr) return kErrParam;
                       // These parameters live only for this one comparison, so CompareInit must
                       // not hold on to a reference to them.
                       vorn::ht::CHostParams host;
                       if (host.Build(*initParam) != kResultOk) {
                         // A record that cannot be read cannot match what the front keeps.
                         *pNeed = 1;
                         return kResultOk;
                       }
                       return f.CompareInit(host, pNeed);
                     });
}

uint32_t HTIF_GetOutBufSizeInHtBuf(HTIF_HANDLE handle, int32_t* pSize, int32_t* pLineNum) {
  // Both pointers go to the front as they come, and both are handed to the log even when the call
  // fails.
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_GetOutBufSizeInHtBuf"); },
      [&](CHalftoneFront& f) { return f.GetOutBufSizeInHtBuf(pSize, pLineNum); },
      [&](CApiTraceLog& log) {
        log.ResultInt("pSize", pSize);
        log.ResultInt("pLineNum", pLineNum);
      });
}

uint32_t HTIF_GetDoubleGamma(HTIF_HANDLE handle, int32_t n, int32_t* pDblg255, int32_t* pDblg0) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_GetDoubleGamma"); },
      [&](CHalftoneFront& f) { return f.GetDoubleGamma(n, pDblg255, pDblg0); },
      [&](CApiTraceLog& log) {
        // The trace lists pDblg0 ahead of pDblg255, the reverse of the parameter order.
        log.ResultInt("pDblg0", pDblg0);
        log.ResultInt("pDblg255", pDblg255);
      });
}

uint32_t HTIF_GetProcessLine(HTIF_HANDLE handle, int32_t* pLineNum) {
  return TracedValue(handle, "HTIF_GetProcessLine", "pLineNum", pLineNum,
                     [&](CHalftoneFront& f) -> uint32_t {
                       if (pLineNum == nullptr) return kErrParam;
                       *pLineNum = f.process_lines();
                       return kResultOk;
                     });
}

uint32_t HTIF_GetInkOrder(HTIF_HANDLE handle, int32_t* pInkNum, uint8_t** ppInkOrder) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_GetInkOrder"); },
      [&](CHalftoneFront& f) -> uint32_t {
        // Both pointers are tested before either is written, so an error changes neither.
        // *ppInkOrder receives the pointer that ink_order() returns; no entries are copied here.
        if (pInkNum == nullptr || ppInkOrder == nullptr) return kErrParam;
        *pInkNum = f.output_ink_num();
        *ppInkOrder = f.ink_order();
        return kResultOk;
      },
      [&](CApiTraceLog& log) { log.ResultInkOrder(pInkNum, ppInkOrder); });
}

uint32_t HTIF_GetMsshtInfo(HTIF_HANDLE handle, int32_t* pHeadNum, int32_t* pMssht) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_GetMsshtInfo"); },
      [&](CHalftoneFront&) -> uint32_t {
        // The answers are fixed, 0 for *pHeadNum and 1 for *pMssht, and the front is not asked.
        // The handle must still be live.
        if (pHeadNum == nullptr || pMssht == nullptr) return kErrParam;
        *pHeadNum = 0;
        *pMssht = 1;
        return kResultOk;
      },
      [&](CApiTraceLog& log) {
        log.ResultInt("pMssht", pMssht);
        log.ResultInt("pHeadNum", pHeadNum);
      });
}

uint32_t HTIF_RemaindStacked(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam, HT_DO_OUTPUT* pDoOutput) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_Remaind"); },
      [&](CHalftoneFront& f) -> uint32_t {
        if (pDoParam == nullptr || pDoOutput == nullptr) return kErrParam;
        // This is the same front call as in HTIF_DoConvertColor. The exports differ in the trace,
        // whose head has no band record here.
        return f.ConvertColor(pDoParam, pDoOutput);
      },
      [&](CApiTraceLog& log) { log.ResultOutput(pDoOutput); });
}

uint32_t HTIF_GetInputBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line) {
  // This query has no ink count, so the trace head shows 0 for it. The intent and CCC queries
  // below do the same.
  return TracedSize(handle, "HTIF_GetInputBufferSize", pSize, line, 0,
                    [&](CHalftoneFront& f) { return f.GetInputBufferSize(pSize, line); });
}

uint32_t HTIF_GetIntentBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line) {
  return TracedSize(handle, "HTIF_GetIntentBufferSize", pSize, line, 0,
                    [&](CHalftoneFront& f) { return f.GetIntentBufferSize(pSize, line); });
}

uint32_t HTIF_GetCCCBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line) {
  return TracedSize(handle, "HTIF_GetCCCBufferSize", pSize, line, 0,
                    [&](CHalftoneFront& f) { return f.GetCccBufferSize(pSize, line); });
}

uint32_t HTIF_GetInputBufferExpansion(HTIF_HANDLE handle, int32_t* p) {
  // Goes to Traced directly because TracedSize takes a uint32_t pointer and this value is an
  // int32_t. The zeros fill the line and ink columns of the head.
  return Traced(
      handle, kErrParam,
      [&](CApiTraceLog& log) { log.HeadSizes("HTIF_GetInputBufferExpansion", 0, 0); },
      [&](CHalftoneFront& f) { return f.GetInputBufferExpansion(p); },
      [&](CApiTraceLog& log) { log.ResultInt("pSize", p); });
}

uint32_t HTIF_GetSlut(HTIF_HANDLE handle, uint32_t* size, void** slut) {
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_GetSlut"); },
      [&](CHalftoneFront& f) -> uint32_t {
        // Both pointers are required, even from a caller that wants just the size.
        if (size == nullptr || slut == nullptr) return kErrParam;
        return f.GetSlut(size, slut);
      },
      [&](CApiTraceLog& log) { log.ResultSlut(size, slut); });
}

uint32_t HTIF_GetColorConvertData(HTIF_HANDLE handle, void* a, void* b) {
  // a and b reach the front unexamined, null included; all that is settled here is that the handle
  // is live.
  return WithFront(handle, kErrParam,
                   [&](CHalftoneFront& f) { return f.GetColorConvertData(a, b); });
}

uint32_t HTIF_GetDoubleGammaOrg(HTIF_HANDLE handle, int32_t* a, int32_t* b, int32_t* pDblg255,
                                int32_t* pDblg0, int32_t n) {
  // n comes last here but straight after the handle in HTIF_GetDoubleGamma. The results written
  // through a and b are not traced.
  return Traced(
      handle, kErrParam, [&](CApiTraceLog& log) { log.Head("HTIF_GetDoubleGammaOrg"); },
      [&](CHalftoneFront& f) { return f.GetDoubleGammaOrg(a, b, pDblg255, pDblg0, n); },
      [&](CApiTraceLog& log) {
        log.ResultInt("pDblg0", pDblg0);
        log.ResultInt("pDblg255", pDblg255);
      });
}

}  // extern "C"
