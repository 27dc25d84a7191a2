/*
 * Drives a page through two stages: the halftone stage turns each band into output lines, and the
 * output stage takes them. A band is copied, optionally sub-sampled, validated, moved to page
 * coordinates and, for 16-bit planar images, reduced to 8 bits before halftoning. StartStages
 * resets the state that links the bands of a page: continuityMark_, the page line where the last
 * band's clip ended, and seeds_, the dither state of each image. FlushPage pushes out lines held
 * back by the halftone stage, both at a gap between bands and at the page end.
 */
#include "core/pipeline/job_ctrl_base.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>

#include "common/resfile/base.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/stage_clock.h"
#include "core/pipeline/stage_result.h"
#include "core/pipeline/output_stage_factory.h"
#include "core/pipeline/size_limits.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// The dither sequence is s -> kSeedMul * s + 1 in 32-bit wrapping arithmetic. The multiplier
// leaves remainder 1 when divided by 4 and the increment is odd, so the sequence runs through all
// 2^32 values before it repeats.
constexpr uint32_t kSeedMul = 48828125u;

// One step of the seed after n steps: s -> mul * s + add.
struct SeedJump {
  // The defaults 1 and 0 make the identity, a jump of no steps, which JumpOf needs as its starting
  // value.
  uint32_t mul = 1;
  uint32_t add = 0;
  uint32_t Apply(uint32_t s) const { return mul * s + add; }
};

// Builds the jump by repeated squaring, so even a skip of millions of pixels takes at most 64
// rounds. For n = 5, binary 101, the result takes the one-step jump, step doubles to 2 and then 4
// steps, and the 4-step jump is joined on.
SeedJump JumpOf(uint64_t n) {
  SeedJump result;               // identity
  SeedJump step{kSeedMul, 1u};   // one step
  while (n != 0) {
    if ((n & 1u) != 0) result = {step.mul * result.mul, step.mul * result.add + step.add};
    // Applies step after itself: mul * (mul * s + add) + add. Both new fields are computed from
    // the old ones before the assignment, so the order of the two members does not matter.
    step = {step.mul * step.mul, step.mul * step.add + step.add};
    n >>= 1;
  }
  return result;
}

// ceil(v / s) as the sub-sampling computes it.
int32_t ScaleDown(int32_t v, int32_t s) {
  // The cast cuts off the fraction, so adding 0.9999 rounds up: 10 / 3 gives 4.3332 and so 4,
  // while 9 / 3 gives 3.9999 and stays 3. This is a true ceiling for v of 0 or more as long as s
  // is below 10000.
  return static_cast<int32_t>(static_cast<double>(v) / s + 0.9999);
}

// The sub-sampling takes any negative clip coordinate as "no clip". Without sub-sampling just -1
// has that meaning, tested by AnyMinusOne, and other negative values reach the clip checks of
// ValidateBand.
bool HasNegative(const VORN_AREA_RECT& r) { return r.x0 < 0 || r.y0 < 0 || r.x1 < 0 || r.y1 < 0; }
bool AnyMinusOne(const VORN_AREA_RECT& r) { return r.x0 == -1 || r.y0 == -1 || r.x1 == -1 || r.y1 == -1; }

bool Contains(const int32_t* list, int32_t n, int32_t v) {
  if (list == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (list[i] == v) return true;
  }
  return false;
}

}  // namespace

// Gives the seed that n single steps would reach; n = 0 returns it unchanged.
uint32_t AdvanceSeed(uint32_t seed, uint64_t n) { return JumpOf(n).Apply(seed); }

// The stages are made through these replaceable makers, so a caller of the constructor can supply
// others. An empty halftone or output maker counts as one that made no stage.
StageMakers DefaultStageMakers() {
  StageMakers m;
  m.halftone = &CreateHalftoneStageNormal;
  m.stacked = &CreateHalftoneStageStacked;
  m.output = &CreateOutputStage;
  return m;
}

// The seeds are set here so that they are defined before any page; StartStages sets them to the
// same value again for each page.
CJobCtrlBase::CJobCtrlBase(StageMakers makers) : makers_(std::move(makers)) {
  std::fill(std::begin(seeds_), std::end(seeds_), kSeedStart);
}

CJobCtrlBase::~CJobCtrlBase() { ReleaseStages(); }

// The text is formatted into message_ even without a log, so the last error text stays there;
// trace_ may be null.
void CJobCtrlBase::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
  if (trace_ != nullptr) trace_->WriteErrorText(message_.c_str());
}

// ---- Set-up ---------------------------------------------------------------

uint32_t CJobCtrlBase::Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) {
  // The halftone stage has to exist before this call: CJobCtrlNormal::Initialize makes it first.
  // Its engine is loaded before the output stage is made, so a failure to load leaves the present
  // output stage as it was.
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = halftone_->LoadHalftoneEngine(); r != VORN_OK) return StageFailure(r, 0);
  output_.reset();
  spoolType_ = spool_type;

  const std::vector<int32_t> types = ReadParam(manager_, kParamSpoolTypes).Ints();
  output_ = makers_.output ? makers_.output(spool_type, static_cast<int32_t>(types.size()),
                                            types.empty() ? nullptr : types.data())
                           : nullptr;
  // A missing output stage is accepted throughout this class where OutputSkipped() holds. Here its
  // absence otherwise means that the maker failed; the later calls report it as an internal error.
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_MEMORY;
  // The setters may have run before this stage existed and could then just store their values.
  // They are handed on now, before the stage's own Initialize, which may need them.
  output_->SetParamManager(manager_);
  output_->SetLogger(trace_);
  output_->SetPrtInfoSet(page_);
  output_->SetWorkerPool(pool_);
  return StageFailure(output_->Initialize(spool_type, spool_func, user_data), 0);
}

// The pointer is kept as well as forwarded, so that a stage made later can still be given it.
// SetLogger and SetPrtInfoSet work the same way.
void CJobCtrlBase::SetParamManager(CParamManager* manager) {
  manager_ = manager;
  if (halftone_ != nullptr) halftone_->SetParamManager(manager);
  if (output_ != nullptr) output_->SetParamManager(manager);
}

// The pool is shared: this object keeps its own reference in pool_ and passes further ones to the
// stages present, so the pool lives as long as any holder.
void CJobCtrlBase::SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) {
  pool_ = std::move(pool);
  if (halftone_ != nullptr) halftone_->SetWorkerPool(pool_);
  if (output_ != nullptr) output_->SetWorkerPool(pool_);
}

uint32_t CJobCtrlBase::SetLogger(CCoreTraceLog* trace) {
  trace_ = trace;
  if (halftone_ != nullptr) halftone_->SetLogger(trace);
  if (output_ != nullptr) output_->SetLogger(trace);
  return VORN_OK;
}

uint32_t CJobCtrlBase::SetPrtInfoSet(CPRTInfoSet* page) {
  page_ = page;
  if (halftone_ != nullptr) halftone_->SetPrtInfoSet(page);
  if (output_ != nullptr) output_->SetPrtInfoSet(page);
  return VORN_OK;
}

// StartJob reports 1 here and StartStages reports 0 once both stages have begun the page. Without
// an output stage the value is dropped, not stored for later.
void CJobCtrlBase::SetValueChanged(int32_t changed) {
  if (output_ != nullptr) output_->SetValueChanged(changed);
}

// May run more than once: Terminate calls it, and the destructor then finds both pointers empty.
void CJobCtrlBase::ReleaseStages() {
  halftone_.reset();
  output_.reset();
}

// ---- Job ------------------------------------------------------------------

uint32_t CJobCtrlBase::StartJob() {
  // The halftone stage starts its job first, and its failure keeps the output stage from starting.
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = halftone_->StartJob(); r != VORN_OK) return StageFailure(r, 0);
  if (output_ != nullptr) {
    if (const uint32_t r = output_->StartJob(); r != VORN_OK) return StageFailure(r, 0);
  } else if (!OutputSkipped()) {
    return VORN_ERR_INTERNAL;
  }
  SetValueChanged(1);
  // Only into an image folder the instance accepted: one the INI file names
  // but that is no usable folder leaves the dump prefix empty.
  const bool dumps = !ReadParam(manager_, kParamImageFolder).empty() && trace_ != nullptr &&
                     trace_->GetDumpPrefix()[0] != '\0';
  // The switch is set anew for each job, for every group's dump, so dumps enabled for one job do
  // not carry over into the next.
  for (CImageDump& d : headDumps_) d.Enable(dumps ? 1 : 0);
  return VORN_OK;
}

uint32_t CJobCtrlBase::EndJob() {
  // The halftone stage ends its engines whatever the output stage met; the
  // first failure is the job end's.
  uint32_t output = VORN_OK;
  if (output_ != nullptr) output = StageFailure(output_->EndJob(), VORN_LAYER_OUTPUT);
  uint32_t halftone = VORN_OK;
  if (halftone_ == nullptr) {
    halftone = VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
  } else if (const uint32_t r = halftone_->EndJob(); r != VORN_OK) {
    halftone = StageFailure(r, VORN_LAYER_HALFTONE);
  }
  // If both stages fail, the output stage's code is returned. The layer bits added above tell the
  // caller which stage it came from.
  return output != VORN_OK ? output : halftone;
}

uint32_t CJobCtrlBase::Terminate() {
  // Every stage is terminated and released whatever another one met (the
  // instance goes with this call); the first failure is the result.
  uint32_t result = VORN_OK;
  if (output_ != nullptr) {
    result = StageFailure(output_->Terminate(), 0);
  } else if (!OutputSkipped()) {
    result = VORN_ERR_INTERNAL;
  }
  if (halftone_ != nullptr) {
    halftone_->TerminateHalftoneEngine();
  } else if (result == VORN_OK) {
    // A missing halftone stage is reported just when the output stage had no failure of its own,
    // which keeps the earlier error visible.
    result = VORN_ERR_INTERNAL;
  }
  ReleaseStages();
  return result;
}

// Differs from Terminate in one more way: a stage that does not exist is no error here, so with
// neither stage present the result is success.
uint32_t CJobCtrlBase::TerminateHalftoneFirst() {
  // As Terminate, the halftone stage first.
  if (halftone_ != nullptr) halftone_->TerminateHalftoneEngine();
  const uint32_t result = output_ != nullptr ? output_->Terminate() : VORN_OK;
  ReleaseStages();
  return StageFailure(result, 0);
}

// Takes ownership of the stage and gives it everything the setters stored so far. A null stage
// means that its maker failed; the previous stage has been released by then, so halftone_ is empty
// after that error.
uint32_t CJobCtrlBase::TakeHalftoneStage(std::unique_ptr<CHalftoneStage> stage) {
  halftone_ = std::move(stage);
  if (halftone_ == nullptr) return VORN_ERR_MEMORY;
  halftone_->SetParamManager(manager_);
  halftone_->SetLogger(trace_);
  halftone_->SetPrtInfoSet(page_);
  halftone_->SetWorkerPool(pool_);
  return VORN_OK;
}

uint32_t CJobCtrlBase::SendStartCommands() {
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL;
  return StageFailure(output_->SendStartCommands(), 0);
}

uint32_t CJobCtrlBase::GetIDFData1(void* data, int32_t line) {
  // Without a halftone stage this returns success and leaves the caller's buffer untouched, as
  // GetIDFData2 does with its four values.
  return halftone_ == nullptr ? VORN_OK : halftone_->GetIDFData1(data, line);
}

uint32_t CJobCtrlBase::GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) {
  return halftone_ == nullptr ? VORN_OK : halftone_->GetIDFData2(a, b, c, d, e);
}

// ---- Repeat mode ----------------------------------------------------------

uint32_t CJobCtrlBase::StartRepeatMode() {
  // Both stages enter repeat mode, halftone first; the output stage is not asked when the halftone
  // stage refuses.
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = halftone_->StartRepeatMode(); r != VORN_OK) return StageFailure(r, 0);
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL;
  return StageFailure(output_->StartRepeatMode(), 0);
}

uint32_t CJobCtrlBase::DoRepeat() {
  // The halftone stage must exist but is not called: the repeat itself is the output stage's work
  // alone.
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL;
  return StageFailure(output_->DoRepeat(), 0);
}

uint32_t CJobCtrlBase::EndRepeatMode() {
  // Leaves repeat mode in the order in which StartRepeatMode entered it, halftone stage first.
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = halftone_->EndRepeatMode(); r != VORN_OK) return StageFailure(r, 0);
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL;
  return StageFailure(output_->EndRepeatMode(), 0);
}

// ---- Page -----------------------------------------------------------------

uint32_t CJobCtrlBase::StartPage(CPRTInfoSet* page) {
  // The checks run before any stage sees the page, and the dumps come last because they ask the
  // started halftone stage for its inks. The same page is passed twice, as StartStages can
  // halftone one page description and output another.
  if (const uint32_t r = CheckPageStart(page); r != VORN_OK) return r;
  if (const uint32_t r = StartStages(page, page); r != VORN_OK) return r;
  return StartHeadDumps();
}

uint32_t CJobCtrlBase::CheckPageStart(CPRTInfoSet* page) {
  // The page is stored before it is checked, so page_ names it even after a refusal and may be
  // null; EndPage allows for that when it counts the groups.
  page_ = page;
  // The page end mode must be known before any stage starts the page (the
  // output stage would refuse the page without it).
  if (!ReadParam(manager_, kParamEndMode).First(&endMode_)) {
    // Clears the mode so that the previous page's value cannot be used for a page that has none.
    endMode_ = 0;
    Error("page end mode (777) = KQ_NULL\n");
    return VORN_ERR_PARAM;
  }
  if (page == nullptr) {
    Error("BaseInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (page->image_info_num == 0) {
    Error("ImageInfo num = 0\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (page->conv_info_num == 0) {
    Error("ConvInfo num = 0\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  // A resolution left at 0 is refused by the checks below, which also keeps zero out of the page
  // size sums.
  int32_t res_x = 0, res_y = 0;
  ReadParam(manager_, kParamHeadResX).First(&res_x);
  ReadParam(manager_, kParamHeadResY).First(&res_y);
  if (res_x < 1) {
    Error("ht_prt_resolution_x [0 >= %d]\n", res_x);
    return VORN_ERR_PARAM;
  }
  if (res_y < 1) {
    Error("ht_prt_resolution_y [0 >= %d]\n", res_y);
    return VORN_ERR_PARAM;
  }
  // The page in head dots; every band and buffer of it is bounded by this.
  const IMAGE_INFO& image0 = page->image_info[0];
  if (image0.image_res_x < 1 || image0.image_res_y < 1) {
    Error("IMAGE_INFO[0] resolution (%dx%d) <= 0\n", image0.image_res_x, image0.image_res_y);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // Converts image pixels to head dots: 4960 pixels at 600 dpi on a 1200 dpi head give 4960 * 1200
  // / 600 = 9920 dots. The product is formed in 64 bits because size times resolution can exceed
  // 32, and the division drops a part dot.
  const int64_t page_x = int64_t{image0.image_size_x} * res_x / image0.image_res_x;
  const int64_t page_y = int64_t{image0.image_size_y} * res_y / image0.image_res_y;
  if (page_x > kMaxPageDots || page_y > kMaxPageDots) {
    Error("page of %lld x %lld head dots is beyond %lld dots a side\n", static_cast<long long>(page_x),
          static_cast<long long>(page_y), static_cast<long long>(kMaxPageDots));
    return VORN_ERR_PARAM_OUTRANGE;
  }
  return VORN_OK;
}

// The order is fixed by the data: the halftone stage has to start the page before GetInkOrder is
// asked, and the output stage needs those inks to start its own page.
uint32_t CJobCtrlBase::StartStages(CPRTInfoSet* halftoneInput, CPRTInfoSet* page) {
  // 0 stands for "no band yet on this page", which lets the first band start at any line without a
  // flush.
  continuityMark_ = 0;
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  if (const uint32_t r = halftone_->StartPage(halftoneInput, endMode_); r != VORN_OK) return StageFailure(r, 0);
  int32_t ink_num = 0;
  int32_t ink_codes[kMaxChannels] = {};
  // An ink the halftone engine gives no order byte for keeps 0xFF, so that
  // it never shares halftone ink code 0 with a real ink (dot counting maps
  // counters by that code).
  uint8_t ht_ink_codes[kMaxChannels];
  std::fill(std::begin(ht_ink_codes), std::end(ht_ink_codes), uint8_t{0xFF});
  if (const uint32_t r = halftone_->GetInkOrder(&ink_num, ink_codes, ht_ink_codes, 0, nullptr); r != VORN_OK) {
    return StageFailure(r, 0);
  }
  // The count comes from the stage, while the arrays here hold kMaxChannels entries; the limit
  // keeps the loop and the output stage's reads inside them.
  ink_num = std::clamp(ink_num, 0, kMaxChannels);
  if (output_ != nullptr) {
    uint32_t codes[kMaxChannels] = {};
    for (int32_t i = 0; i < ink_num; ++i) codes[i] = static_cast<uint32_t>(ink_codes[i]);
    if (const uint32_t r = output_->StartPage(page, ink_num, codes, ht_ink_codes, 0, endMode_); r != VORN_OK) {
      return StageFailure(r, 0);
    }
  } else if (!OutputSkipped()) {
    return VORN_ERR_INTERNAL;
  }
  SetValueChanged(0);
  // Each page begins with the same seeds, so the dither of a page does not depend on the pages
  // printed before it.
  std::fill(std::begin(seeds_), std::end(seeds_), kSeedStart);
  return VORN_OK;
}

// The caller provides room for kMaxChannels codes and makes sure that halftone_ is not null.
// Entries past the returned count are left alone, which is why the callers zero the array first.
int32_t CJobCtrlBase::OutputInkCodes(uint32_t* codes) const {
  const int32_t ink_num = std::clamp(halftone_->OutputInkNum(), 0, kMaxChannels);
  for (int32_t i = 0; i < ink_num; ++i) codes[i] = static_cast<uint32_t>(halftone_->OutputInkCodes()[i]);
  return ink_num;
}

// Opens one dump for each output group, named "HT[0]", "HT[1]" and so on, with the page size in
// head dots. It runs whether or not StartJob enabled the dumps.
uint32_t CJobCtrlBase::StartHeadDumps() {
  int32_t res_x = 0, res_y = 0, bits = 0;
  ReadParam(manager_, kParamHeadResX).First(&res_x);
  ReadParam(manager_, kParamHeadResY).First(&res_y);
  ReadParam(manager_, kParamHeadBits).First(&bits);
  const IMAGE_INFO& image0 = page_->image_info[0];
  // Image resolutions are at least 1 on a checked page; a size beyond 32
  // bits is handed on as -1, which the dump refuses when it is switched on.
  auto dots = [](int32_t size, int32_t res, int32_t image_res) -> int32_t {
    if (image_res < 1) return -1;
    const int64_t v = static_cast<int64_t>(size) * res / image_res;
    return v > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(v);
  };
  const int32_t width = dots(image0.image_size_x, res_x, image0.image_res_x);
  const int32_t height = dots(image0.image_size_y, res_y, image0.image_res_y);
  const char* prefix = trace_ != nullptr ? trace_->GetDumpPrefix() : "";
  // headDumps_ has kMaxGroups entries, so the page's group count is limited to that. EndPage uses
  // the same limit and so closes the same dumps.
  const int32_t groups = std::clamp(page_->out_group_num, 0, kMaxGroups);
  for (int32_t g = 0; g < groups; ++g) {
    char name[16];
    resfile::SafeSnprintf(name, sizeof name, "HT[%d]", g);
    const uint32_t r = headDumps_[g].StartHeadPage(prefix, name, res_x, res_y, width, height,
                                                   std::clamp(halftone_->PrintModeInkNum(), 0, kMaxChannels),
                                                   halftone_->PrintModeInkCodes(), 1, bits);
    if (r != VORN_OK) {
      Error("Fail [Debug] file open()\n");
      return VORN_ERR_SPOOL;
    }
  }
  return VORN_OK;
}

uint32_t CJobCtrlBase::FlushAndEndOutputPage(int32_t terminate) {
  // A cancelled page drops what its last lines met (a band or a page end
  // that failed before may leave a flush that fails again): the page ends.
  if (const uint32_t r = FlushPage(); r != VORN_OK && terminate == 0) return r;
  if (output_ != nullptr) {
    // The output stage learns through terminate whether the page was cancelled, and is given the
    // end mode read at the page start.
    if (const uint32_t r = output_->EndPage(terminate, endMode_); r != VORN_OK) return StageFailure(r, VORN_LAYER_OUTPUT);
  } else if (!OutputSkipped()) {
    return VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT;
  }
  return VORN_OK;
}

uint32_t CJobCtrlBase::EndPage(int32_t terminate) {
  // The flush still draws lines from the halftone stage, so that stage may end its page only after
  // this step.
  if (const uint32_t r = FlushAndEndOutputPage(terminate); r != VORN_OK) return r;
  uint32_t result = VORN_OK;
  if (halftone_ == nullptr) {
    result = VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
  } else if (const uint32_t r = halftone_->EndPage(terminate); r != VORN_OK) {
    result = StageFailure(r, VORN_LAYER_HALFTONE);
  }
  const int32_t groups = page_ != nullptr ? std::clamp(page_->out_group_num, 0, kMaxGroups) : 0;
  for (int32_t g = 0; g < groups; ++g) {
    // A failure of the halftone stage is held in result while the dumps are closed; if a dump then
    // fails, its spool error is returned instead.
    if (headDumps_[g].EndPage() != VORN_OK) {
      Error("Fail [Debug] file terminate()\n");
      return VORN_ERR_SPOOL;
    }
  }
  return result;
}

// Makes the halftone stage finish the lines it holds back and sends them to the output stage.
// Without an engine handle there is nothing to finish, and the call succeeds at once.
uint32_t CJobCtrlBase::FlushPage() {
  if (halftone_ == nullptr || halftone_->GetEngineHandle(0, 0) == nullptr) return VORN_OK;
  if (const uint32_t r = halftone_->Remaind(); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
  CBandOutputSet* set = halftone_->GetOutput();
  // No remaining lines does not end the matter: the output stage may still hold output of its own,
  // and then it needs the closing call below.
  if (set == nullptr || set->lineCount == 0) {
    if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT;
    if (!output_->HasPendingOutput()) return VORN_OK;
  }
  if (output_ == nullptr) return OutputSkipped() ? VORN_OK : VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT;
  uint32_t codes[kMaxChannels] = {};
  const int32_t ink_num = OutputInkCodes(codes);
  // The last argument is 1 here and 0 for a normal band in BandOut, which is how the output stage
  // can tell a flush from a band.
  if (const uint32_t r = output_->BandOut(set, ink_num, codes, 1); r != VORN_OK) return StageFailure(r, VORN_LAYER_OUTPUT);
  return VORN_OK;
}

// ---- Bands ----------------------------------------------------------------

uint32_t CJobCtrlBase::ReservedBandOut(int32_t, const AREA_INFO*, int32_t, BANDBMP_INFO*, int32_t, IMAGE_INFO*,
                                       int32_t, int32_t) {
  // Accepts the call and does nothing with the band.
  return VORN_OK;
}

// No interleaving is done at this level; false says so, and out is not written.
bool CJobCtrlBase::InterleaveChannels(BANDBMP_INFO*, IMAGE_INFO*, int32_t, int32_t, uint8_t**) { return false; }

// Builds the working copy of a band so that the host's records stay unchanged. With sub-sampling,
// band and clip shrink to the kept pixels and the data pointers move to the first of them. Returns
// false when sub-sampling leaves nothing to print. The counts must already be within the tables,
// which EnterBand checks.
bool CJobCtrlBase::PrepareBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                               const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                               BandCopy* copy) {
  std::memset(copy, 0, sizeof *copy);
  // A null array is treated as empty here, so that the copying does not read it; ValidateBand
  // reports it afterwards.
  const int32_t n_areas = areas == nullptr ? 0 : area_info_num;
  const int32_t n_bmps = bandbmps == nullptr ? 0 : bandbmp_info_num;
  int32_t s = 1;
  if (page_ != nullptr && page_->ink_amount_calc != 0 && page_->ink_amount_skip_pixel > 0) {
    // The parameter counts skipped pixels, so 2 skipped means that one pixel in 3 is kept and s is
    // 3.
    s = page_->ink_amount_skip_pixel + 1;
  }
  // The channel pointers of band bitmap j (as many as its image has
  // channels), moved by dx pixels and dy lines.
  auto copy_bitmap = [&](int32_t j, int64_t dx, int64_t dy, int64_t pixel_step) {
    copy->bandbmps[j] = bandbmps[j];
    const int32_t channels = j < image_info_num && images != nullptr
                                 ? std::clamp(images[j].data_ch_num, 0, kMaxChannels)
                                 : 0;
    void* const* src = static_cast<void* const*>(bandbmps[j].p_bits);
    for (int32_t c = 0; c < channels && src != nullptr; ++c) {
      uint8_t* p = static_cast<uint8_t*>(src[c]);
      // The offset uses the host's own line stride, not the widened one set further down, because
      // dy counts the host's lines. A null channel stays null, as adding an offset would hide that
      // it is missing.
      copy->channels[j][c] = p == nullptr ? nullptr : p + dx * pixel_step + dy * bandbmps[j].bytes_for_next_line;
    }
    // p_bits now leads into the copy itself, so the copy has to outlive each use of the bitmap. A
    // null p_bits is kept for ValidateBand to refuse.
    if (src != nullptr) copy->bandbmps[j].p_bits = copy->channels[j];
  };

  if (s == 1) {
    for (int32_t i = 0; i < n_areas; ++i) copy->areas[i] = areas[i];
    for (int32_t j = 0; j < n_bmps; ++j) copy_bitmap(j, 0, 0, 0);
    return true;
  }

  int64_t dx[kMaxAreas] = {}, dy[kMaxAreas] = {};
  for (int32_t i = 0; i < n_areas; ++i) {
    const VORN_AREA_RECT& b = areas[i].band_rect;
    const VORN_AREA_RECT& c = areas[i].clip_rect;
    VORN_AREA_RECT& nb = copy->areas[i].band_rect;
    VORN_AREA_RECT& nc = copy->areas[i].clip_rect;
    // The kept pixels are the multiples of s on the page, not within the band, so the grid runs on
    // across bands. With s = 3, a band from 10 to 20 becomes 4 to 7, which stands for pixels 12,
    // 15 and 18.
    nb = {ScaleDown(b.x0, s), ScaleDown(b.y0, s), ScaleDown(b.x1, s), ScaleDown(b.y1, s)};
    // The distance in host pixels from the band's edge to its first kept one: 3 * 4 - 10 = 2 in
    // the example above, so reading starts at pixel 12.
    dx[i] = int64_t{s} * nb.x0 - b.x0;
    dy[i] = int64_t{s} * nb.y0 - b.y0;
    if (HasNegative(c)) {
      // Without a usable clip the whole reduced band is the clip, already written relative to that
      // band.
      nc = {0, 0, nb.x1 - nb.x0, nb.y1 - nb.y0};
    } else {
      // Absolute, scaled, relative to the new band again (in 64 bits: the
      // host's values are not checked yet).
      auto scale = [s](int64_t v) { return static_cast<int32_t>(static_cast<double>(v) / s + 0.9999); };
      // With s = 3, a band from 10 and a clip of 5 to 9 cover page pixels 15 to 19. These scale to
      // 5 and 7, and less the new band start of 4 the clip is 1 to 3, which are pixels 15 and 18.
      nc = {scale(int64_t{c.x0} + b.x0) - nb.x0, scale(int64_t{c.y0} + b.y0) - nb.y0,
            scale(int64_t{c.x1} + b.x0) - nb.x0, scale(int64_t{c.y1} + b.y0) - nb.y0};
    }
  }
  bool remains = false;
  for (int32_t j = 0; j < n_bmps; ++j) {
    const int32_t a = bandbmps[j].area_info_index;
    if (a < 0 || a >= n_areas) {
      copy_bitmap(j, 0, 0, 0);  // refused by the validation
      continue;
    }
    // The page's pixel step is already s times the host's.
    const int32_t step = j < image_info_num && images != nullptr ? images[j].bytes_for_next_pixel / s : 0;
    copy_bitmap(j, dx[a], dy[a], step);
    // One line further in the copy is s lines further in the host's data. The product is limited
    // to the range of int32_t, and a negative stride turns into 0, which ValidateBand refuses.
    copy->bandbmps[j].bytes_for_next_line =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{s} * bandbmps[j].bytes_for_next_line, 0,
                                                 std::numeric_limits<int32_t>::max()));
    const VORN_AREA_RECT& nb = copy->areas[a].band_rect;
    const VORN_AREA_RECT& nc = copy->areas[a].clip_rect;
    if (nb.x1 > nb.x0 && nb.y1 > nb.y0 && nc.x1 > nc.x0 && nc.y1 > nc.y0) remains = true;
  }
  return remains;
}

// Stops at the first rule broken, logs it and returns. Missing arrays give the "not support" code
// and bad values the "out of range" code. It changes no band state, so a refused band leaves
// continuityMark_ and the seeds as they were.
uint32_t CJobCtrlBase::ValidateBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                    const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images) {
  if (page_ == nullptr || page_->support_input_data_type == nullptr) return VORN_ERR_PARAM;
  if (areas == nullptr) {
    Error("AreaInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (bandbmps == nullptr) {
    Error("BandBmpInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (images == nullptr) {
    Error("ImageInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  // Counts the images whose type the page supports, as just those come with a band bitmap: 3
  // images of which 2 are supported need exactly 2 bitmaps.
  int32_t n = 0;
  for (int32_t i = 0; i < image_info_num; ++i) {
    if (Contains(page_->support_input_data_type, page_->support_input_data_type_count, images[i].data_type)) ++n;
  }
  if (n != bandbmp_info_num) {
    if (n == image_info_num) {
      Error("image_info_num(%d) != bandbmp_info_num(%d)\n", n, bandbmp_info_num);
    } else {
      Error("image_info_num(%d) with support data type != bandbmp_info_num(%d)\n", n, bandbmp_info_num);
    }
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // Because n cannot exceed the number of images, passing this check also means that images[i]
  // exists for every area i in the loop below.
  if (n < area_info_num) {
    Error("image_info_num(%d) <  area_info_num(%d)\n", n, area_info_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // The host's values are not checked yet: sizes are formed in 64 bits.
  const int64_t height0 = int64_t{areas[0].band_rect.y1} - areas[0].band_rect.y0;
  // In this chain each failing test logs its message and drops to the return after it; only the
  // last else moves on to the next area. The coordinates are tested before the sizes, so a
  // reported size comes from a rectangle that lies inside the image.
  for (int32_t i = 0; i < area_info_num; ++i) {
    const VORN_AREA_RECT& b = areas[i].band_rect;
    const IMAGE_INFO& image = images[i];
    const int64_t width = int64_t{b.x1} - b.x0;
    const int64_t height = int64_t{b.y1} - b.y0;
    if (b.x0 < 0) {
      Error("p_area_info[%d].band_rect.left(%d) < 0\n", i, b.x0);
    } else if (b.y0 < 0) {
      Error("p_area_info[%d].band_rect.top(%d) < 0\n", i, b.y0);
    } else if (b.x1 < 1) {
      Error("p_area_info[%d].band_rect.right(%d) < 1\n", i, b.x1);
    } else if (b.y1 < 1) {
      Error("p_area_info[%d].band_rect.bottom(%d) < 1\n", i, b.y1);
    } else if (image.image_size_x < b.x0) {
      Error("p_area_info[%d]: image_size_x(%d) < band_rect.left(%d)]\n", i, image.image_size_x, b.x0);
    } else if (image.image_size_y < b.y0) {
      Error("p_area_info[%d]: image_size_y(%d) < band_rect.top(%d)\n", i, image.image_size_y, b.y0);
    } else if (image.image_size_x < b.x1) {
      Error("p_area_info[%d]: image_size_x(%d) < band_rect.right(%d)\n", i, image.image_size_x, b.x1);
    } else if (image.image_size_y < b.y1) {
      Error("p_area_info[%d]: image_size_y(%d) < band_rect.bottom(%d)\n", i, image.image_size_y, b.y1);
    } else if (width < 1) {
      Error("p_area_info[%d]: band_rect.right(%d) > band_rect.left(%d)\n", i, b.x1, b.x0);
    } else if (height < 1) {
      Error("p_area_info[%d]: band_rect.bottom(%d) > band_rect.top(%d)\n", i, b.y1, b.y0);
    } else if (height != height0) {
      // Area 0 passed its checks, so its height fits 32 bits.
      Error("p_area_info[%d].band_height(%d) != p_area_info[%d].band_height(%d)\n", 0, static_cast<int32_t>(height0),
            i, static_cast<int32_t>(height));
    } else {
      continue;
    }
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // With a clip on area 0 every area's clip is checked. Without one the
  // areas need not share a clip height, but an area that has a clip of its
  // own still keeps it inside its band: the band's lines are read by it.
  const bool clipped = !AnyMinusOne(areas[0].clip_rect);
  // Formed in 64 bits before the clip is checked; it is compared just when area 0 has a clip, and
  // that clip has then passed its own tests.
  const int64_t clip_height0 = int64_t{areas[0].clip_rect.y1} - areas[0].clip_rect.y0;
  for (int32_t i = 0; i < area_info_num; ++i) {
    const VORN_AREA_RECT& b = areas[i].band_rect;
    const VORN_AREA_RECT& c = areas[i].clip_rect;
    if (!clipped && (i == 0 || AnyMinusOne(c))) continue;
    // Band sizes are positive and below 2^31 after the band checks.
    const int32_t bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    const int64_t cw = int64_t{c.x1} - c.x0, ch = int64_t{c.y1} - c.y0;
    // Clip coordinates are relative to the band, so they are held against the band's width and
    // height and not against the image size.
    if (c.x0 < 0) {
      Error("p_area_info[%d].clip_rect.left(%d) < 0\n", i, c.x0);
    } else if (c.y0 < 0) {
      Error("p_area_info[%d].clip_rect.top(%d) < 0\n", i, c.y0);
    } else if (c.x1 < 1) {
      Error("p_area_info[%d].clip_rect.right(%d) < 1\n", i, c.x1);
    } else if (c.y1 < 1) {
      Error("p_area_info[%d].clip_rect.bottom(%d) < 1\n", i, c.y1);
    } else if (bw < c.x0) {
      Error("p_area_info[%d]: band_width(%d) < clip_rect.left(%d)\n", i, bw, c.x0);
    } else if (bw < c.x1) {
      Error("p_area_info[%d]: band_width(%d) < clip_rect.right(%d)\n", i, bw, c.x1);
    } else if (bh < c.y0) {
      Error("p_area_info[%d]: band_height(%d) < clip_rect.top(%d)\n", i, bh, c.y0);
    } else if (bh < c.y1) {
      Error("p_area_info[%d]: band_height(%d) < clip_rect.bottom(%d)\n", i, bh, c.y1);
    } else if (cw < 1) {
      Error("p_area_info[%d].clip_rect.left(%d) > clip_rect.right(%d)\n", i, c.x0, c.x1);
    } else if (ch < 1) {
      Error("p_area_info[%d].clip_rect.top(%d) > clip_rect.bottom(%d)\n", i, c.y0, c.y1);
    } else if (cw > bw) {
      Error("p_area_info[%d].clip_width(%d) > band_width(%d)\n", i, static_cast<int32_t>(cw), bw);
    } else if (ch > bh) {
      Error("p_area_info[%d].clip_height(%d) > band_height(%d)\n", i, static_cast<int32_t>(ch), bh);
    } else if (clipped && ch != clip_height0) {
      Error("p_area_info[%d].clip_height(%d) != p_area_info[%d].clip_height(%d)\n", 0,
            static_cast<int32_t>(clip_height0), i, static_cast<int32_t>(ch));
    } else {
      continue;
    }
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // The area indexes are tested before the pointers and strides, so a bad index is the error
  // reported when a bitmap has both faults.
  for (int32_t i = 0; i < std::min(area_info_num, bandbmp_info_num); ++i) {
    const int32_t a = bandbmps[i].area_info_index;
    if (a < 0) {
      Error("p_bandbmp_info[%d].area_info_index(%d) < 0\n", i, a);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    if (a >= area_info_num) {
      Error("p_bandbmp_info[%d].area_info_index(%d) >= area_info_num(%d)\n", i, a, area_info_num);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  // There can be more bitmaps than areas, so this loop tests the index of every bitmap. BandOut
  // later uses it to pick an entry of areas_.
  for (int32_t i = 0; i < bandbmp_info_num; ++i) {
    const BANDBMP_INFO& bmp = bandbmps[i];
    if (bmp.p_bits == nullptr) {
      Error("BandBmpInfo[%d].p_bits = KQ_NULL\n", i);
      return VORN_ERR_PARAM_NOT_SUPPORT;
    }
    if (bmp.bytes_for_next_line < 1) {
      Error("p_area_info[%d].bytes_for_next_line(%d) <= 0\n", i, bmp.bytes_for_next_line);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    if (bmp.area_info_index < 0) {
      Error("p_bandbmp_info[%d].area_info_index(%d) < 0\n", i, bmp.area_info_index);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    if (bmp.area_info_index >= area_info_num) {
      Error("p_bandbmp_info[%d].area_info_index(%d) <= area_info_num(%d)\n", i, bmp.area_info_index, area_info_num);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  return VORN_OK;
}

// Reduces a band of 16-bit planes to 8-bit interleaved pixels with a random dither, then points
// the bitmap at the result, so the halftone stage sees ordinary interleaved data. Expects the
// image's table entry to be filled by Copy, and advances the image's seed past the band.
uint32_t CJobCtrlBase::ConvertPlanar16(int32_t i, const AREA_INFO& area, BANDBMP_INFO* bandbmp, void** channels) {
  const IMAGE_INFO& image = imageTable_.images[i];
  const int32_t c_num = std::clamp(image.data_ch_num, 0, kMaxChannels);
  const VORN_AREA_RECT& r = area.band_rect;
  const int64_t w = int64_t{r.x1} - r.x0;
  const int64_t h = int64_t{r.y1} - r.y0;
  // The line length becomes the bitmap's 32-bit stride, so a longer line has to be refused. The
  // buffer size below is formed from the 64-bit product.
  const int64_t line_bytes = c_num * w;
  if (w < 1 || h < 1 || c_num < 1 || line_bytes > std::numeric_limits<int32_t>::max()) {
    return VORN_ERR_PARAM_OUTRANGE;
  }
  std::vector<uint8_t>& buffer = planarBuffers_[i];
  const size_t size = static_cast<size_t>(line_bytes * h);
  try {
    // The buffer is kept for each image and only grows, so later bands of the same size allocate
    // nothing.
    if (buffer.size() < size) buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  } catch (const std::length_error&) {
    return VORN_ERR_MEMORY;
  }
  // Clears what an earlier band left, so a channel with a null pointer, skipped in the loop, reads
  // as 0.
  std::memset(buffer.data(), 0, size);

  uint32_t seed = seeds_[i];
  if (continuityMark_ < r.y0) seed = AdvanceSeed(seed, static_cast<uint64_t>(r.y0 - continuityMark_) *
                                                          static_cast<uint64_t>(image.image_size_x));
  // Every line steps the seed once per pixel of the image's width, inside
  // the band or not.
  const SeedJump before = JumpOf(static_cast<uint64_t>(r.x0));
  // Together the three parts of a line make one step per image pixel: for a width of 1000 and a
  // band from 200 to 600, 200 before, 400 inside and 400 after. A pixel's dither thus depends on
  // its place on the page and not on how wide the band is.
  const SeedJump after = JumpOf(static_cast<uint64_t>(std::max<int64_t>(0, image.image_size_x - int64_t{r.x1})));
  const int64_t step = imageTable_.planarPixelStep[i];
  const int64_t bpl = bandbmp->bytes_for_next_line;
  uint8_t* const* src = reinterpret_cast<uint8_t* const*>(channels);
  for (int64_t y = 0; y < h; ++y) {
    seed = before.Apply(seed);
    uint8_t* out = buffer.data() + y * line_bytes;
    for (int64_t x = 0; x < w; ++x) {
      // The top 8 bits give a value from 0 to 255, and all channels of the pixel share it.
      const uint32_t dither = seed >> 24;
      for (int32_t c = 0; c < c_num; ++c) {
        if (src[c] == nullptr) continue;
        uint16_t v = 0;
        // Copying the two bytes avoids an unaligned read, since neither the pointer nor the
        // strides are known to be even.
        std::memcpy(&v, src[c] + y * bpl + x * step, sizeof v);
        // Subtracting v >> 8 scales 65535 to 65280, or 255 * 256, so adding up to 255 cannot
        // overflow the byte: 65535 gives 255 and 0 gives 0 for every dither value. A middle value
        // such as 32768 becomes 32640, which gives 127 for a dither below 128 and 128 from there
        // on.
        out[x * c_num + c] = static_cast<uint8_t>((v - (v >> 8) + dither) >> 8);
      }
      seed = seed * kSeedMul + 1u;
    }
    seed = after.Apply(seed);
  }
  // Kept for the image's next band, which continues from the end of this band's last line.
  seeds_[i] = seed;
  // channels is the same array that src reads, so it may be redirected only after the last pixel.
  // Channel c starts at byte c, and its next pixel follows c_num bytes later.
  for (int32_t c = 0; c < c_num; ++c) channels[c] = buffer.data() + c;
  bandbmp->bytes_for_next_line = static_cast<int32_t>(line_bytes);
  imageTable_.images[i].bytes_for_next_pixel = c_num;
  return VORN_OK;
}

// Takes one band through intake, planar conversion, halftoning and output. The output stage gets
// the lines either piece by piece during halftoning or as a whole afterwards; both ways end in
// HandOverBand.
uint32_t CJobCtrlBase::BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                               BANDBMP_INFO* bandbmps, int32_t image_info_num, IMAGE_INFO* images,
                               int32_t conv_info_num, int32_t /*flag*/) {
  StageClock::Scope clock(StageClock::kBandIntake);
  // Lives on the stack for the whole call, because the bitmaps given to the halftone stage point
  // into its channel arrays.
  BandCopy copy;
  bool remains = false;
  if (const uint32_t r = EnterBand(area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images, &copy,
                                   &remains);
      r != VORN_OK || !remains) {
    // Also the way out for a band that sub-sampling left empty: r is then success and the
    // continuity mark stays where it was.
    return r;
  }
  // Has to come before SetBand, as the conversion replaces the channel pointers, the stride and
  // the seed of each planar image.
  for (int32_t i = 0; i < image_info_num && i < bandbmp_info_num; ++i) {
    if (imageTable_.planar[i] == 0) continue;
    const AREA_INFO& area = areas_[copy.bandbmps[i].area_info_index];
    if (const uint32_t r = ConvertPlanar16(i, area, &copy.bandbmps[i], copy.channels[i]); r != VORN_OK) return r;
  }
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  // SetBandRefusalFails() decides whether a refusal ends the band; if it does not, halftoning goes
  // ahead.
  if (const uint32_t r = halftone_->SetBand(area_info_num, areas_, bandbmp_info_num, copy.bandbmps, image_info_num,
                                            imageTable_.images, conv_info_num);
      r != VORN_OK && SetBandRefusalFails()) {
    return StageFailure(r, 0);
  }
  clock.Switch(StageClock::kHalftone);
  // Where the output stage takes the band in pieces, it takes its lines
  // while the later ones are still halftoned; the band's result is what it
  // would be with the whole band handed over after its halftoning.
  // Where the halftone stage can, its threads count the band's dots as
  // they make its lines; the output stage then takes their sums for the
  // band's count. A count started for a band that was not counted so is
  // dropped (the band is counted whole), as is one left by a failed band.
  CHalftoneStage::PieceTaker take;
  CHalftoneStage::ItemCounter count;
  int64_t handed = 0;
  int32_t unit = 1;
  if (output_ != nullptr && output_->TakesBandPieces()) {
    unit = output_->BandPieceLines();
    // Refers to the local handed, so the callback is valid only during this call. The sum is
    // compared with the band's line count afterwards.
    take = [&](const CBandOutputSet& piece, bool first) {
      handed += piece.lineCount;
      return output_->BandPiece(piece, first);
    };
  }
  // Drops the count on every way out of this method, including the early error returns, once
  // countEnd.output is set.
  struct CountEnd {
    COutputStage* output = nullptr;
    ~CountEnd() {
      if (output != nullptr) output->DropItemCount();
    }
  } countEnd;
  if (output_ != nullptr && output_->StartItemCount()) {
    countEnd.output = output_.get();
    count = [this](const CBandOutputSet& lines, int32_t worker) { output_->CountItem(lines, worker); };
  }
  bool taken = false;
  bool counted = false;
  // An output failure met during the pieces is kept apart from the halftone result, so that each
  // is returned with its own layer bits.
  uint32_t pieceResult = VORN_OK;
  const uint32_t processed = halftone_->ProcessBandInPieces(take, unit, count, &taken, &counted, &pieceResult);
  // Dropped before the output stage takes the band below, which then has to count the dots itself.
  if (!counted && countEnd.output != nullptr) countEnd.output->DropItemCount();
  if (const uint32_t r = processed; r != VORN_OK) {
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  clock.Switch(StageClock::kAfterHalftone);
  CBandOutputSet* set = halftone_->GetOutput();
  // The halftone stage may have no finished lines yet for a band; then there is nothing to output,
  // and FlushPage can fetch them later.
  if (set != nullptr && set->lineCount != 0) {
    if (output_ != nullptr) {
      output_->AddBandArea(areas_);
      if (taken) {
        // When all pieces succeeded, their lines must add up to the band's; a difference means
        // lost or doubled lines and is an internal error.
        if (pieceResult == VORN_OK && handed != set->lineCount) return VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT;
        // Called with a failed pieceResult too, so that the output stage can close the piecewise
        // band whatever happened in it.
        if (const uint32_t r = output_->EndBandPieces(set, pieceResult); r != VORN_OK) {
          return StageFailure(r, VORN_LAYER_OUTPUT);
        }
      } else {
        uint32_t codes[kMaxChannels] = {};
        const int32_t ink_num = OutputInkCodes(codes);
        if (const uint32_t r = output_->BandOut(set, ink_num, codes, 0); r != VORN_OK) {
          return StageFailure(r, VORN_LAYER_OUTPUT);
        }
      }
      if (const uint32_t r = output_->HandOverBand(); r != VORN_OK) return StageFailure(r, VORN_LAYER_OUTPUT);
    } else if (!OutputSkipped()) {
      return VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT;
    }
  }
  const uint32_t result = halftone_->CheckBand(area_info_num, areas_, bandbmp_info_num, copy.bandbmps,
                                               image_info_num, imageTable_.images, conv_info_num);
  // The mark moves on even when CheckBand reports an error. It is a page line, as EnterBand has
  // made the clips absolute, and a band that follows without a gap starts exactly there.
  continuityMark_ = areas_[0].clip_rect.y1;
  return result;
}

// Success with *remains false means that there is nothing to halftone; *remains turns true only
// after the last step. The order matters: areas_ needs a validated band, and the flush needs the
// new clip start.
uint32_t CJobCtrlBase::EnterBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                 const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                                 BandCopy* copy_out, bool* remains) {
  BandCopy& copy = *copy_out;
  *remains = false;
  // The tables hold 10 areas, band bitmaps and images (the instance refuses
  // larger bands before they get here).
  if (area_info_num < 0 || area_info_num > kMaxAreas || bandbmp_info_num < 0 || bandbmp_info_num > kMaxBandBmps ||
      image_info_num < 0 || image_info_num > kMaxImages) {
    Error("band of %d areas, %d band bitmaps and %d images is beyond the band tables\n", area_info_num,
          bandbmp_info_num, image_info_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (!PrepareBand(area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images, &copy)) return VORN_OK;
  // The copy exists even when the host passed null, so the null is handed on here for ValidateBand
  // to report.
  if (const uint32_t r = ValidateBand(area_info_num, areas == nullptr ? nullptr : copy.areas, bandbmp_info_num,
                                      bandbmps == nullptr ? nullptr : copy.bandbmps, image_info_num, images);
      r != VORN_OK) {
    return r;
  }
  if (area_info_num < 1) return VORN_ERR_PARAM_OUTRANGE;  // the instance never sends such a band

  for (int32_t i = 0; i < area_info_num; ++i) {
    areas_[i] = copy.areas[i];
    VORN_AREA_RECT& c = areas_[i].clip_rect;
    const VORN_AREA_RECT& b = areas_[i].band_rect;
    if (AnyMinusOne(c)) {
      c = b;
    } else {
      c = {c.x0 + b.x0, c.y0 + b.y0, c.x1 + b.x0, c.y1 + b.y0};
    }
  }
  // A band that does not start where the last one ended breaks the run of lines, so the held-back
  // lines are flushed before the new ones come in. A mark of 0 has no earlier band to flush.
  if (continuityMark_ != 0 && continuityMark_ != areas_[0].clip_rect.y0) {
    if (const uint32_t r = FlushPage(); r != VORN_OK) return r;
  }
  // Called for every band with the old mark and the new start, so BandGap may be given two equal
  // lines when the bands join.
  if (const uint32_t r = BandGap(continuityMark_, areas_[0].clip_rect.y0); r != VORN_OK) return r;
  // The table is filled afresh for each band, after the flush, so that band data begins to change
  // only once the earlier lines are out.
  if (const uint32_t r = imageTable_.Copy(images, image_info_num); r != VORN_OK) return r;
  *remains = true;
  return VORN_OK;
}

// ---- The plain page processor ---------------------------------------------

CJobCtrlNormal::CJobCtrlNormal(StageMakers makers) : CJobCtrlBase(std::move(makers)) {}

// Calling it again is harmless: an existing stage is kept and reported as success. Only the pool
// is handed on here; the other stored values come from Initialize or from setters called later.
uint32_t CJobCtrlNormal::CreateHalftoneStage() {
  if (halftone_ != nullptr) return VORN_OK;
  halftone_ = makers_.halftone ? makers_.halftone() : nullptr;
  if (halftone_ == nullptr) return VORN_ERR_MEMORY;
  halftone_->SetWorkerPool(pool_);
  return VORN_OK;
}

uint32_t CJobCtrlNormal::Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) {
  // Covers a host that did not call CreateHalftoneStage: the stage is made now and given what the
  // setters stored, before the base class loads its engine.
  if (halftone_ == nullptr) {
    if (CreateHalftoneStage() != VORN_OK) return VORN_ERR_MEMORY;
    halftone_->SetParamManager(manager_);
    halftone_->SetLogger(trace_);
    halftone_->SetPrtInfoSet(page_);
  }
  return CJobCtrlBase::Initialize(spool_type, spool_func, user_data);
}

}  // namespace vorn::core
