// Stand-in modules for pipeline tests, and how tests drive them.
//
// Each stand-in is a shared library with the exports of one module (HTIF_,
// TXIF_ or Zu) that records every call with its arguments and records,
// returns scripted results, and produces deterministic output. They are built
// into <build>/lib/standin/ (see StandinPath):
//
//   libvornht_standin.so               all 26 HTIF_ exports
//   libvornht_standin_no_inkorder.so   without the optional HTIF_GetInkOrder
//   libvornht_standin_no_slut.so       without the required HTIF_GetSlut
//   libvornht_standin_cheap.so         quiet band calls cheap (benchmarks)
//   libpeldapi_standin.so              the 5 TXIF_ exports
//   libpeldapi_standin_no_flush.so     without the required TXIF_Flush
//   libzumod_standin.so                the 11 Zu exports
//   libzumod_standin_no_adddotcount.so without the required ZuAddDotCount
//
// Besides its module's names every stand-in exports the control functions
// below (prefix Standin). A test reaches the copy that the core loaded by
// opening the same path (StandinControl does that): the loader hands out the
// one loaded copy, so the test sees the calls the core made. Holding the
// control open keeps the library loaded after the core unloads it; a test
// that checks the unloading must close its control first.
//
// ---- Common behaviour --------------------------------------------------------
//
// - Handles are the addresses of the stand-in's own objects; a handle that is
//   not live is refused with the module's NULL-handle code, never used.
// - Every call is logged in call order (one log per library, shared by all
//   its objects, safe to call from several threads): function name, handle
//   (for creating calls the handle created), up to four scalar arguments,
//   the result, and copies of the records involved ("data parts", below).
// - Fault injection: StandinFailCall(fn, nth, count, result) makes the nth
//   next call of fn (1 = the very next; 0 counts as 1) and the count - 1
//   after it (count 0: every later call) return result. A faulted call does no work, with the
//   modules' lifetime rules kept: a faulted HTIF_Initialize / TXIF_Initialize
//   deletes the object it was given and clears *handle; a faulted
//   HTIF_Terminate / TXIF_Terminate / ZuDeleteInstance still deletes.
// - Options (StandinSetOption) and data (StandinSetData) are read when an
//   object is created or initialised (HTIF_Initialize, TXIF_Initialize,
//   ZuCreateInstance), so objects made under different settings coexist.
// - StandinReset() clears the log, faults, options and data; live objects
//   stay live.
//
// ---- Halftone stand-in (HTIF_) -----------------------------------------------
//
// Options: "bits" output bits per pixel, 1 or 2 (default 1); "width" pixels
// per line, in and out alike (default 64); "inks" output inks (default 1);
// "process_lines" lines per band call G (default 2); "pixel_step" bytes from
// one input pixel to the next (default 1); "expansion" the factor
// HTIF_GetInputBufferExpansion writes (any int32; not set: it leaves its
// output alone, as the single-engine front does). Data: "ink_codes" int32
// codes of the output inks (default 1, 2, 3, ...); "ink_order" bytes that
// HTIF_GetInkOrder returns (default the ink codes as bytes); "slut" the
// image HTIF_GetSlut returns (default none: nothing written); "slut_<k>"
// the image of the fronts initialised with slot_index k, before "slut".
//
// Band calls imitate the single-engine front. Output row u of the page (E =
// yExpand percent; rows top = trunc(E*y0/100 + 0.9) .. bottom exclusive from
// clipRect) takes input line r = u*100/E - yOffset of the call's inputData;
// output ink j takes input channel j % inputChNum; output pixel x takes the
// input byte at (x - xOffset) * pixel_step, and 0 left of clipRect x0, from
// x1 on, or where r or x fall outside the call's height and width.
// - HTIF_DoHalftone: sample = min(255, byte + ((5x + 3u) & 3) * dither) >>
//   (8 - bits) (option "dither", 0 to 64, default 0), packed MSB first into
//   ceil(width * bits / 8) bytes per ink line. The front gathers G lines
//   starting at its vertical position (moved to top first when it holds no
//   line); when it has G it writes them and advances, else the lines stay
//   held and the call reports 0 lines. A held line before a gap (position +
//   G < top) is sent alone first.
// - HTIF_DoConvertColor and HTIF_RemaindStacked: sample = the byte itself,
//   width bytes per ink line; up to G lines per call, never held.
// - HTIF_RemaindNormal: sends the held lines.
// - Option "quiet" 1 (for benchmarks): HTIF_DoHalftone and
//   HTIF_DoConvertColor of fronts made under it are neither logged nor
//   faulted. In libvornht_standin_cheap.so they also take the handle
//   without looking it up (no lock shared by the threads), and their dots
//   are byte >> (8 - bits), without the threshold step; option "work" (0
//   to 4096, default 0) first replaces each byte w times by
//   (byte * 5 + 1) & 255, a known cost per pixel.
// - Dual-engine fronts (HTIF_Initialize with front_kind 1) imitate the dual
//   front's band rules instead: yExpand is a whole line factor E (below 1
//   counts as 1): rows E*y0 .. E*y1 of the clip, input line u / E - yOffset.
//   HTIF_DoConvertColor and HTIF_RemaindStacked gather input-byte rows
//   (moving the position to E*y0 when none is held), write the count into
//   the item's fetchedLineNum, and send them only once G are gathered or
//   the item's remaindFlag is set, at most two a call (the others stay
//   held): plane k's line i at outputData +
//   width * (i + 2k), with the line table (line i of ink k at i * inks + k),
//   inkOffset 2 * width; a line not sent stays held
//   (HTIF_GetUnprocessedLineNum). HTIF_DoHalftone halftones the item's
//   fetchedLineNum lines (at most 2; none: no lines) through its colorLine
//   table (line i of plane k at i * inputChNum + k; output ink j takes plane
//   j % inputChNum, pixel x the byte at x), fetching nothing, from row
//   max(position, E*y0); the threshold step is ((5x + 3u + subtype) & 3) *
//   dither with the front's cmm_subtype_proper, so one layer's dots differ
//   from another's. Written as below.
// Line i of ink j is written at outputData + L * (i + j * bufferHeight) (L =
// bytes per ink line; bufferHeight 0 becomes 2 and is written back); the
// record gets outputLineNum, outputHeadNum 1, outputLineSize L * inks, vPos,
// inkNum, inkCode, inkOffset L * bufferHeight and the line pointers.
// Sizes: ink buffer width * L' * N, output buffer L * L'' * N (L' = lines
// rounded up to even, 2 for lines < 1; L'' = lines, 2 for lines < 1; N =
// inkNum > 0 ? inkNum : inks; 2^31 or more gives 0 and 0x09000000); input
// buffer width * pixel_step * lines rounded up to G; intent width * that;
// CCC width * 4 * that; GetOutBufSizeInHtBuf 2 * L * inks and 2 lines.
// GetDoubleGamma fills ink i's end points from data "dblg255" and "dblg0"
// (int32 per ink; 255 and 1 where not given; 0x03000000 when n != inks); GetMsshtInfo
// 0 and 1; GetInputBufferExpansion writes option "expansion" when it is set;
// ReInitCheck answers 0. NULL handle: 0x0A000000, but HTIF_EndPage 0x09000000 and
// HTIF_Terminate 0.
// Data parts: HTIF_Initialize [0] HT_INIT_PARAM, [1] the image_info_num
// (0 to 10) IMAGE_INFO records at p_image_info, [2] the int32 channel codes
// of those images one after the other; DoHalftone, DoConvertColor,
// RemaindStacked [0] HT_DO_PARAM, [1] HT_DO_OUTPUT after the call;
// RemaindNormal [0] HT_DO_OUTPUT after; a dual front's DoHalftone also [2]
// the lines it read: for each fetched line, each plane, width bytes (0 for
// a NULL line). Arguments: Initialize arg0 = the
// handle passed in; size queries arg0 lines, arg1 inkNum, arg2 size
// returned; SetVPosition arg0; GetDoubleGamma(Org) arg0 n; Terminate arg0.
//
// ---- Weave stand-in (TXIF_) --------------------------------------------------
//
// Options: "feed_unit" written into TXIF_INIT_PARAM.feedUnit at every
// successful TXIF_Initialize (default 16); "quiet" 1 (for benchmarks):
// TXIF_DoTravex of instances made under it is neither logged nor faulted. Every block goes out through the
// instance's rasterOut, little-endian, byte 0 a kind letter and byte 1 the
// low byte of instanceNo:
//   'P' u32 page number (from 1)   TXIF_Initialize: a page starts
//   'R' u32 vPosition, u32 lines, u32 inkNum, u32 L (= size / inkNum), then
//       for each line, for each ink, the L bytes at data + ink * inkOffset +
//       line * L                    TXIF_DoTravex with data (one per call)
//   'E' u32 lines of the page      TXIF_DoTravex with bPageEnd 1, data NULL
//   'F' u32 lines of the page      TXIF_Flush (then the next page starts)
//   'M' u16 lines, u32 position    TXIF_MoveDown
//   'T'                            TXIF_Terminate
// A block the callback refuses (low byte 0) makes TXIF_DoTravex return 1 and
// TXIF_Initialize, page end and TXIF_Flush return 0x7F201389; TXIF_MoveDown
// 0x7F000000; TXIF_Terminate returns 0 regardless. TXIF_DoTravex with
// htLineNum < 1 does nothing and returns 0; an inkNum outside 1..60 or a
// negative size returns 1. Data parts: Initialize [0] TXIF_INIT_PARAM after
// the call, [1] ht_inkCode bytes, [2] hr_inkCode int32s; DoTravex [0]
// TXIF_DO_PARAM, [1] the 'R' payload after its header. Arguments:
// Initialize arg0 = the handle passed in; MoveDown arg0 lines, arg1
// position; Terminate arg0 flag.
//
// ---- Ink-consumption stand-in (Zu) ---------------------------------------
//
// Keeps the module's five-state call order (Init, Job, Page, RepMode,
// RepPage; refused calls return 4) and a dictionary of int32 vectors under any
// id. The resource file is not read; ZuCreateInstance refuses a NULL
// out-pointer or path with 2. NULL or dead instance: 2 (but
// ZuDeleteInstance 0). ZuGetValue(ZUIDS32_ZU_VERSION) answers 10109.
// ZuAddDotCount adds to the page's counters; ZuEndPage adds the page to the
// job; ZuEndJob stores under ZUIDS32_ZU_INK_AMOUNT, for each ink k (count:
// the ZUIDS32_ZU_INK_ORDER entries, else the widest count reported), the
// amount 3 * c[3k] + 2 * c[3k + 1] + c[3k + 2] over the job's counters,
// clamped to INT32_MAX. Data parts: ZuCreateInstance [0] the resource path;
// ZuSetValue [0] the values; ZuGetValue [0] the values written;
// ZuAddDotCount [0] the counters. Arguments: ZuSetValue arg0 id, arg1 num;
// ZuGetValue arg0 id, arg1 capacity, arg2 count returned; ZuAddDotCount
// arg0 numInks.
#ifndef VORN_TESTS_SUPPORT_STANDIN_CONTROL_H
#define VORN_TESTS_SUPPORT_STANDIN_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STANDIN_ARG_NUM 4

typedef struct STANDIN_CALL {
    uint64_t index;           /* position in the log */
    char function[40];        /* export name */
    const void* handle;       /* handle or instance argument (created one for creating calls) */
    int64_t arg[STANDIN_ARG_NUM];
    int64_t result;           /* as returned; Zu results sign-extended */
    uint32_t faulted;         /* 1: the result came from StandinFailCall */
    uint32_t data_count;      /* data parts recorded */
} STANDIN_CALL;

typedef void (*PFN_StandinReset)(void);
typedef void (*PFN_StandinFailCall)(const char* function, uint64_t nth, uint64_t count, int64_t result);
typedef void (*PFN_StandinClearFaults)(void);
typedef void (*PFN_StandinSetOption)(const char* name, int64_t value);
typedef void (*PFN_StandinSetData)(const char* name, const void* data, size_t size);
/* Calls of function logged since the last reset; NULL counts every call. */
typedef size_t (*PFN_StandinCallCount)(const char* function);
/* 0 and *call filled, -1 when index is beyond the log. */
typedef int (*PFN_StandinGetCall)(size_t index, STANDIN_CALL* call);
/* Size of data part `part` of call index; copies up to capacity bytes. */
typedef size_t (*PFN_StandinGetCallData)(size_t index, uint32_t part, void* buffer, size_t capacity);
/* Objects created and not yet deleted. */
typedef size_t (*PFN_StandinLiveCount)(void);

#ifdef __cplusplus
}  /* extern "C" */

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fixtures/module_exports.h"

namespace vorn::standin {

inline constexpr const char* kHt = "libvornht_standin.so";
inline constexpr const char* kHtNoInkOrder = "libvornht_standin_no_inkorder.so";
inline constexpr const char* kHtNoSlut = "libvornht_standin_no_slut.so";
inline constexpr const char* kHtCheap = "libvornht_standin_cheap.so";
inline constexpr const char* kTx = "libpeldapi_standin.so";
inline constexpr const char* kTxNoFlush = "libpeldapi_standin_no_flush.so";
inline constexpr const char* kZu = "libzumod_standin.so";
inline constexpr const char* kZuNoAddDotCount = "libzumod_standin_no_adddotcount.so";

#ifdef VORN_LIB_DIR
// Absolute path of a stand-in in the build tree.
inline std::string StandinPath(const char* file) { return std::string(VORN_LIB_DIR) + "/standin/" + file; }
#endif

// One logged call.
struct Call {
  uint64_t index = 0;
  std::string function;
  const void* handle = nullptr;
  int64_t arg[STANDIN_ARG_NUM] = {};
  int64_t result = 0;
  bool faulted = false;
  std::vector<std::vector<uint8_t>> data;

  // Data part `part` as a T; throws when the size does not match.
  template <class T>
  T Record(size_t part) const {
    if (part >= data.size() || data[part].size() != sizeof(T)) {
      throw std::runtime_error("stand-in record size mismatch in " + function);
    }
    T out;
    std::memcpy(&out, data[part].data(), sizeof(T));
    return out;
  }
};

// Opens a stand-in and binds its control functions; throws when it cannot.
class StandinControl {
 public:
  explicit StandinControl(const std::string& path) : lib_(path) {
    if (!lib_.loaded()) throw std::runtime_error("cannot open stand-in " + path);
    Bind(reset_, "StandinReset");
    Bind(fail_, "StandinFailCall");
    Bind(clearFaults_, "StandinClearFaults");
    Bind(setOption_, "StandinSetOption");
    Bind(setData_, "StandinSetData");
    Bind(callCount_, "StandinCallCount");
    Bind(getCall_, "StandinGetCall");
    Bind(getCallData_, "StandinGetCallData");
    Bind(liveCount_, "StandinLiveCount");
  }
  StandinControl(const StandinControl&) = delete;
  StandinControl& operator=(const StandinControl&) = delete;

  void Reset() const { reset_(); }
  void Fail(const char* function, uint64_t nth, uint64_t count, int64_t result) const {
    fail_(function, nth, count, result);
  }
  void ClearFaults() const { clearFaults_(); }
  void SetOption(const char* name, int64_t value) const { setOption_(name, value); }
  void SetData(const char* name, const void* data, size_t size) const { setData_(name, data, size); }
  template <class T>
  void SetData(const char* name, const std::vector<T>& values) const {
    setData_(name, values.data(), values.size() * sizeof(T));
  }
  size_t CallCount(const char* function = nullptr) const { return callCount_(function); }
  size_t LiveCount() const { return liveCount_(); }

  // The logged calls of function (every call when NULL), in call order.
  std::vector<Call> Calls(const char* function = nullptr) const {
    std::vector<Call> out;
    STANDIN_CALL c;
    for (size_t i = 0; getCall_(i, &c) == 0; ++i) {
      if (function != nullptr && std::strcmp(c.function, function) != 0) continue;
      Call call;
      call.index = c.index;
      call.function = c.function;
      call.handle = c.handle;
      for (int k = 0; k < STANDIN_ARG_NUM; ++k) call.arg[k] = c.arg[k];
      call.result = c.result;
      call.faulted = c.faulted != 0;
      for (uint32_t p = 0; p < c.data_count; ++p) {
        std::vector<uint8_t> bytes(getCallData_(i, p, nullptr, 0));
        getCallData_(i, p, bytes.data(), bytes.size());
        call.data.push_back(std::move(bytes));
      }
      out.push_back(std::move(call));
    }
    return out;
  }

  // The library's export of that name (for calling the module directly).
  template <class Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(lib_.Symbol(name));
  }

 private:
  template <class Fn>
  void Bind(Fn& slot, const char* name) {
    if (!lib_.Bind(name, &slot)) throw std::runtime_error(std::string("stand-in lacks ") + name);
  }

  fixtures::ModuleExports lib_;
  PFN_StandinReset reset_ = nullptr;
  PFN_StandinFailCall fail_ = nullptr;
  PFN_StandinClearFaults clearFaults_ = nullptr;
  PFN_StandinSetOption setOption_ = nullptr;
  PFN_StandinSetData setData_ = nullptr;
  PFN_StandinCallCount callCount_ = nullptr;
  PFN_StandinGetCall getCall_ = nullptr;
  PFN_StandinGetCallData getCallData_ = nullptr;
  PFN_StandinLiveCount liveCount_ = nullptr;
};

}  // namespace vorn::standin

#endif  /* __cplusplus */

#endif
