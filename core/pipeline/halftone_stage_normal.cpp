#include "core/pipeline/halftone_stage_normal.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "common/resfile/base.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/print_mode_resource.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/size_limits.h"
#include "core/pipeline/stage_clock.h"
#include "core/pipeline/stage_result.h"
#include "core/pipeline/threads.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr int32_t kHalftonedInput = 8;
constexpr int32_t kAllInksInput = 7;
constexpr int32_t kSubtypeMarker = 32768;
constexpr int32_t kHtModeHalftone = 3;
constexpr int32_t kHtModeConvert = 0x10000001;
constexpr int32_t kMinThreadedLines = 16;
// A band's clear is cut into this many parts per share.
constexpr int32_t kClearPartsPerShare = 4;

int32_t Position(const int32_t* codes, int32_t n, int32_t code) {
  for (int32_t i = 0; i < n; ++i) {
    if (codes[i] == code) return i;
  }
  return -1;
}

bool Contains(const int32_t* codes, int32_t n, int32_t code) { return Position(codes, n, code) >= 0; }

// [offset, offset + bytes) lies inside a buffer of cap bytes.
bool Inside(int64_t offset, int64_t bytes, int64_t cap) {
  return offset >= 0 && bytes >= 0 && offset <= cap && bytes <= cap - offset;
}

}  // namespace

// ---- Subtype table ------------------------------------------------------------

uint32_t BuildSubtypeTable(const SubtypeParams& params, int32_t convNum, const int32_t* const* groupConvs,
                           const int32_t* groupConvNum, int32_t groupNum, int32_t* table, int32_t* used_out) {
  constexpr int32_t kConvs = CHalftoneStageNormal::kMaxConvs;
  if (table == nullptr || used_out == nullptr || convNum < 0 || convNum > kConvs || groupNum < 0 ||
      groupNum > CHalftoneStageNormal::kMaxGroups || params.modulus < 1) {
    return VORN_ERR_PARAM;
  }
  for (int32_t g = 0; g < groupNum; ++g) {
    if (groupConvs == nullptr || groupConvNum == nullptr || groupConvNum[g] < 0 || groupConvNum[g] > kConvs ||
        (groupConvNum[g] > 0 && groupConvs[g] == nullptr)) {
      return VORN_ERR_PARAM;
    }
  }
  const int64_t counter = params.counter;
  int64_t entry[kConvs];
  int64_t fallback[kConvs];
  bool hasFallback[kConvs] = {};
  std::fill(entry, entry + kConvs, kSubtypeMarker);
  std::fill(fallback, fallback + kConvs, 0);
  int64_t used = 0;
  auto valid = [convNum](int32_t c) { return c >= 0 && c < convNum; };

  if (groupNum == 0) {
    for (int32_t c = 0; c < convNum; ++c) entry[c] = counter;
    used = 1;
  } else {
    for (int32_t a = 0; a < groupNum; ++a) {
      for (int32_t b = a + 1; b < groupNum; ++b) {
        if (groupConvNum[a] <= 1 || groupConvNum[b] != 1) continue;
        const int32_t x = groupConvs[b][0];
        const int32_t pos = Position(groupConvs[a], groupConvNum[a], x);
        if (!valid(x) || pos < 0 || !(pos == 0 || groupConvNum[a] >= 3)) continue;
        if (entry[x] == kSubtypeMarker) {
          entry[x] = b + counter;
          used = std::max<int64_t>(used, b + 1);
        }
      }
    }
    for (int32_t g = 0; g < groupNum; ++g) {
      bool assigned = false;
      for (int32_t i = 0; i < groupConvNum[g]; ++i) {
        const int32_t c = groupConvs[g][i];
        if (!valid(c)) continue;
        if (!assigned && entry[c] == kSubtypeMarker) {
          entry[c] = g + counter;
          used = std::max<int64_t>(used, g + 1);
          assigned = true;
        } else {
          fallback[c] = g + counter;
          hasFallback[c] = true;
        }
      }
    }
    for (int32_t c = 0; c < convNum; ++c) {
      if (entry[c] == kSubtypeMarker && hasFallback[c]) {
        entry[c] = fallback[c];
        used = std::max<int64_t>(used, fallback[c] - counter + 1);
      }
    }
  }
  for (int32_t c = 0; c < convNum; ++c) {
    const int64_t e = entry[c];
    if (e == kSubtypeMarker || params.modulus == 1) {
      table[c] = params.base;
      continue;
    }
    const int64_t v = params.reverse != 0 ? 2 * counter - e + used - 1 : e;
    const int64_t m = v % params.modulus;
    table[c] = static_cast<int32_t>(static_cast<uint32_t>(m) << (params.shift & 31)) | params.base;
  }
  *used_out = static_cast<int32_t>(used);
  return VORN_OK;
}

// ---- Set-up -------------------------------------------------------------------

CHalftoneStageNormal::CHalftoneStageNormal() = default;

CHalftoneStageNormal::~CHalftoneStageNormal() { TerminateHalftoneEngine(); }

void CHalftoneStageNormal::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
  if (trace_ != nullptr) trace_->WriteErrorText(message_.c_str());
}

int32_t CHalftoneStageNormal::SpoolType() const { return page_ != nullptr ? page_->spool_type : 0; }

int32_t CHalftoneStageNormal::ConvNum() const {
  return page_ != nullptr ? std::clamp(page_->conv_info_num, 0, kMaxConvs) : 0;
}

int32_t CHalftoneStageNormal::GroupNum() const {
  return page_ != nullptr ? std::clamp(page_->out_group_num, 0, kMaxGroups) : 0;
}

int32_t CHalftoneStageNormal::GetThreadNum() const {
  // The engine, item, copier and thread tables hold 16 threads.
  return std::clamp(ThreadNum(manager_), 1, kMaxThreads);
}

uint32_t CHalftoneStageNormal::LoadHalftoneEngine() {
  std::string path;
  if (!ReadParam(manager_, kParamHtModulePath).Text(&path) || path.empty()) {
    Error("HalftoneModule path = KQ_NULL\n");
    return VORN_ERR_FILE_OPEN | VORN_LAYER_HALFTONE;
  }
  module_.reset();
  try {
    module_ = std::make_unique<CHtModule>(path.c_str());
  } catch (const std::bad_alloc&) {
    Error("new fail(Halftone Module)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_HALFTONE;
  }
  const int bound = module_->Bind();
  if (bound == kBindCannotLoad) {
    Error("Halftone module path wrong [%s]\n", path.c_str());
    return VORN_ERR_FILE_OPEN | VORN_LAYER_HALFTONE;
  }
  if (bound != kBindOk) {
    Error("Halftone module wrong [%s]\n", path.c_str());
    return VORN_ERR_FILE_CONTENT | VORN_LAYER_HALFTONE;
  }
  std::string resource;
  if (!ReadParam(manager_, kParamHalftoneResource).Text(&resource) || resource.empty()) {
    Error("Halftone resource path = KQ_NULL\n");
    return VORN_ERR_FILE_OPEN | VORN_LAYER_HALFTONE;
  }
  std::string reason;
  if (const uint32_t r = CPrintModeResource::CheckResourceFileKind(resource.c_str(), kResourceKindHalftone, &reason);
      r != VORN_OK) {
    Error("Halftone resource file or path wrong [%s]: %s\n", resource.c_str(), reason.c_str());
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::EnableDumps() {
  const bool on = !ReadParam(manager_, kParamImageFolder).empty();
  for (CImageDump& d : dumps_) d.Enable(on ? 1 : 0);
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::StartJob() {
  EnableDumps();
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::StartRepeatMode() {
  repeat_ = 1;
  if (manager_ == nullptr) return VORN_ERR_PARAM;
  const int32_t zero = 0;
  return manager_->SetValueCore(kParamRepeatCounter, &zero, 1, 0);
}

uint32_t CHalftoneStageNormal::EndRepeatMode() {
  repeat_ = 0;
  return VORN_OK;
}

HTIF_HANDLE CHalftoneStageNormal::GetEngineHandle(int32_t conversion, int32_t thread) const {
  if (conversion < 0 || conversion >= kMaxConvs || thread < 0 || thread >= kMaxThreads) return nullptr;
  return workers_[thread].engines[conversion];
}

uint32_t CHalftoneStageNormal::GetIDFData1(void* a, int32_t b) {
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  return module_->GetColorConvertData(workers_[0].engines[0], a, &b);
}

uint32_t CHalftoneStageNormal::GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) {
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  return module_->GetDoubleGammaOrg(workers_[0].engines[0], a, b, c, d, e);
}

// ---- Page start ---------------------------------------------------------------

uint32_t CHalftoneStageNormal::InitInkSet() {
  if (page_ == nullptr || page_->image_info_num < 1 || page_->conv_info_num < 1) return VORN_ERR_PARAM;
  const ParamValue inks = ReadParam(manager_, kParamInkSetAll);
  if (!inks.found || inks.count > kMaxInks) {
    Error("PrintModeIndex resource file(KQIDS32_PRT_INKSET_ALL) is wrong. \n");
    return VORN_ERR_INTERNAL;
  }
  printModeInkNum_ = inks.count;
  for (int32_t i = 0; i < inks.count; ++i) printModeInkCodes_[i] = inks.At(i);

  bool allInks = false;
  hasHalftonedImage_ = 0;
  for (int32_t i = 0; i < std::clamp(page_->image_info_num, 0, kMaxImages); ++i) {
    if (page_->image_info[i].data_type == kAllInksInput) allInks = true;
    if (page_->image_info[i].data_type == kHalftonedInput) hasHalftonedImage_ = 1;
  }
  const InkCodeSet& all = page_->inkset_all;
  const int32_t allNum = std::clamp(all.count, 0, kMaxInks);
  outputInkNum_ = 0;
  if (allInks) {
    outputInkNum_ = printModeInkNum_;
    std::copy_n(printModeInkCodes_, printModeInkNum_, outputInkCodes_);
  } else {
    for (int32_t g = 0; g < GroupNum(); ++g) {
      const OUTGROUP& group = page_->out_group_info[g];
      const int32_t n = std::clamp(group.out_ink_num, 0, kMaxInks);
      for (int32_t j = 0; j < allNum; ++j) {
        const int32_t code = all.codes[j];
        if (Contains(page_->out_group_ink_code[g], n, code) && !Contains(outputInkCodes_, outputInkNum_, code) &&
            outputInkNum_ < kMaxInks) {
          outputInkCodes_[outputInkNum_++] = code;
        }
      }
    }
  }
  for (auto& row : groupFlags_) std::fill(std::begin(row), std::end(row), 0);
  for (int32_t g = 0; g < GroupNum(); ++g) {
    for (int32_t j = 0; j < allNum; ++j) {
      if (page_->out_group_ink_used[g][j] <= 0) continue;
      const int32_t pos = Position(outputInkCodes_, outputInkNum_, all.codes[j]);
      if (pos >= 0) groupFlags_[g][pos] = 1;
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::BuildSubtypes(int32_t* table) {
  SubtypeParams params;
  ReadParam(manager_, kParamSubtypeBase).First(&params.base);
  ReadParam(manager_, kParamSubtypeModulus).First(&params.modulus);
  ReadParam(manager_, kParamSubtypeShift).First(&params.shift);
  ReadParam(manager_, kParamRepeatCounter).First(&params.counter);
  int32_t mode = 1;
  ReadParam(manager_, kParamHeadSplit).First(&mode);
  if (mode > 1) {
    ReadParam(manager_, kParamLayerVariant).First(&params.reverse);
  } else if (mode != 1) {
    return VORN_ERR_PARAM;
  }
  const int32_t* lists[kMaxGroups] = {};
  int32_t counts[kMaxGroups] = {};
  for (int32_t g = 0; g < GroupNum(); ++g) {
    lists[g] = page_->out_group_conv_index[g];
    counts[g] = std::clamp(page_->out_group_info[g].use_conv_num, 0, CPRTInfoSet::kMaxGroupConvs);
  }
  int32_t used = 0;
  if (const uint32_t r = BuildSubtypeTable(params, page_->conv_info_num, lists, counts, GroupNum(), table, &used);
      r != VORN_OK) {
    return r;
  }
  const int32_t next = static_cast<int32_t>(std::clamp<int64_t>(int64_t{params.counter} + used,
                                                                std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max()));
  return manager_->SetValueCore(kParamRepeatCounter, &next, 1, 0);
}

void CHalftoneStageNormal::FillInitParam(int32_t c, const int32_t* subtypes, HT_INIT_PARAM* p) const {
  *p = HT_INIT_PARAM{};
  CParamStore* store = manager_->GetStore();
  p->get_value_param = store;
  p->get_value_func = &GetValueCallback;
  p->reserved1[0] = 0;
  for (int k = 1; k <= 4; ++k) p->reserved1[k] = -1;
  p->reserved1[5] = 0;
  p->image_info_num = images_.count;
  p->conv_info_num = page_->conv_info_num;
  p->p_base_info = &page_->base_info;
  p->p_image_info = images_.images;
  p->p_conv_info = page_->conv_info;
  p->ht_conv_index = c;
  p->ccc_num = page_->base_info.color_conv_ch_info_num;
  p->p_ccc = page_->base_info.p_color_conv_ch_info;
  p->ht_input_img_is_white = page_->conv_uses_tinted_white[c];
  p->cmm_subtype_proper = subtypes[c];
  p->debug_settings = trace_ != nullptr ? trace_->GetDebugLogger() : nullptr;
  p->front_kind = 0;
  p->set_value_param = store;
  p->set_value_func = &SetValueCallback;
}

uint32_t CHalftoneStageNormal::InitEngines() {
  if (page_ == nullptr || page_->conv_info_num < 1 || images_.count < 1 || manager_ == nullptr) {
    return VORN_ERR_PARAM;
  }
  int32_t subtypes[kMaxConvs] = {};
  if (BuildSubtypes(subtypes) != VORN_OK) return VORN_ERR_PARAM_OUTRANGE;
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    HT_INIT_PARAM block;
    FillInitParam(c, subtypes, &block);
    for (int32_t t = 0; t < pageThreadNum_; ++t) {
      HT_INIT_PARAM copy = block;
      copy.ht_mode = SpoolType() == kSpoolInkAmount ? kHtModeConvert : kHtModeHalftone;
      copy.message_buffer = workers_[t].message;
      if (const uint32_t r = module_->Initialize(&workers_[t].engines[c], &copy); r != VORN_OK) {
        return StageFailure(r, 0);
      }
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::ResetVPositions() {
  for (int32_t c = 0; c < ConvNum(); ++c) {
    for (int32_t t = 0; t < kMaxThreads; ++t) {
      if (workers_[t].engines[c] == nullptr) continue;
      if (const uint32_t r = module_->SetVPosition(workers_[t].engines[c], 0); r != VORN_OK) {
        return StageFailure(r, VORN_LAYER_HALFTONE);
      }
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::StartPage(CPRTInfoSet* page, int32_t endMode) {
  if (manager_ == nullptr || page == nullptr) return VORN_ERR_PARAM;
  page_ = page;
  pageThreadNum_ = GetThreadNum();
  threadNum_ = pageThreadNum_;
  // Engines of workers beyond a lower count were made for an earlier page;
  // none of this page's calls may reach them.
  EndEnginesFrom(pageThreadNum_);
  if (const uint32_t r = InitInkSet(); r != VORN_OK) return r;
  if (const uint32_t r = images_.Copy(page->image_info, page->image_info_num); r != VORN_OK) return r;
  continuous_ = repeat_ != 0 ? 0 : endMode;
  if (const uint32_t r = InitEngines(); r != VORN_OK) return r;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    for (int32_t t = 0; t < pageThreadNum_; ++t) {
      if (const uint32_t r = module_->StartPage(workers_[t].engines[c], nullptr); r != VORN_OK) {
        return StageFailure(r, VORN_LAYER_HALFTONE);
      }
    }
  }
  int32_t g = 0;
  if (const uint32_t r = module_->GetProcessLine(workers_[0].engines[0], &g); r != VORN_OK) return StageFailure(r, 0);
  if (g < 1) {
    // Shares are whole numbers of engine calls: a call of no lines cannot be.
    Error("lines per halftone call (%d) < 1\n", g);
    return VORN_ERR_INTERNAL;
  }
  linesPerCall_ = g;
  if (continuous_ == 0) {
    pageLineOffset_ = 0;
    bandBottomMark_ = 0;
    if (const uint32_t r = ResetVPositions(); r != VORN_OK) return r;
  }
  int32_t bits = 0;
  if (!ReadParam(manager_, kParamHeadBits).First(&bits)) return VORN_ERR_INTERNAL;
  if (hasHalftonedImage_ != 0) {
    for (int32_t t = 0; t < kMaxThreads; ++t) workers_[t].copier.Init(bits, workers_[t].message, kMessageSize);
  }
  if (repeat_ == 0) {
    const int32_t zero = 0;
    if (const uint32_t r = manager_->SetValueCore(kParamRepeatCounter, &zero, 1, 0); r != VORN_OK) return r;
  }
  cccImageNum_ = 0;
  const BASE_INFO& base = page->base_info;
  if (base.p_color_conv_ch_info != nullptr) {
    cccImageNum_ = std::clamp(base.color_conv_ch_info_num, 0, kMaxImages);
    for (int32_t k = 0; k < cccImageNum_; ++k) cccImages_[k] = base.p_color_conv_ch_info[k].image_index;
  }
  std::fill(std::begin(cccBandBmps_), std::end(cccBandBmps_), BANDBMP_INFO{});
  engineIndex_ = 0;
  return VORN_OK;
}

// ---- Bands --------------------------------------------------------------------

uint32_t CHalftoneStageNormal::SetBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                       const BANDBMP_INFO* bandbmps, int32_t image_info_num,
                                       const IMAGE_INFO* images, int32_t conv_info_num) {
  if (bandbmps == nullptr || images == nullptr || areas == nullptr) return VORN_ERR_PARAM;
  if (page_ == nullptr || module_ == nullptr || workers_[0].engines[0] == nullptr) return VORN_ERR_CALL_ORDER;
  if (area_info_num < 1 || image_info_num < 1 || conv_info_num < 1 || conv_info_num > kMaxConvs ||
      conv_info_num > page_->conv_info_num) {
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (const uint32_t r = PrepareBuffers(areas, images, conv_info_num); r != VORN_OK) return r;
  // The bytes are zeroed when the band runs, beside its shares.
  ResetRecords();
  if (const uint32_t r = SplitBand(area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images,
                                   conv_info_num);
      r != VORN_OK) {
    outputWidth_ = 0;
    outputHeight_ = 0;
    return r;
  }
  bandBottomMark_ = std::max(bandBottomMark_, areas[0].band_rect.y1);
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images,
                                              int32_t conv_info_num) {
  const VORN_AREA_RECT& band = areas[0].band_rect;
  int64_t w = int64_t{band.x1} - band.x0;
  int64_t h = int64_t{band.y1} - band.y0;
  const bool inkAmount = SpoolType() == kSpoolInkAmount;
  if (!inkAmount) {
    int32_t resX = 0, resY = 0;
    ReadParam(manager_, kParamHeadResX).First(&resX);
    ReadParam(manager_, kParamHeadResY).First(&resY);
    if (images[0].image_res_x < 1 || images[0].image_res_y < 1) return VORN_ERR_PARAM_OUTRANGE;
    w = static_cast<int64_t>(static_cast<double>(resX) * static_cast<double>(w) / images[0].image_res_x + 0.9);
    h = static_cast<int64_t>(static_cast<double>(resY) * static_cast<double>(h) / images[0].image_res_y + 0.9);
  }
  threadNum_ = std::min(GetThreadNum(), pageThreadNum_);
  if (h < kMinThreadedLines) threadNum_ = 1;
  const int64_t g = linesPerCall_;
  h = (h + g - 1) / g * g;
  if (w < 0 || h < 1 || w > kMaxPageDots || h > kMaxBandLines) {
    Error("band of %lld x %lld output dots is beyond %lld dots and %lld lines\n", static_cast<long long>(w),
          static_cast<long long>(h), static_cast<long long>(kMaxPageDots), static_cast<long long>(kMaxBandLines));
    return VORN_ERR_PARAM_OUTRANGE;
  }
  const int32_t lines = static_cast<int32_t>(h);

  // Every size is asked and checked before a buffer changes: a refused
  // band leaves the buffers and sizes of the band before it, so that the
  // lines the engines hold still reach the page end.
  int64_t convSizes[kMaxConvs] = {};
  for (int32_t c = 0; c < conv_info_num; ++c) {
    uint32_t size = 0;
    const int32_t inks = page_->conv_info[c].out_ink_num;
    const uint32_t r = inkAmount ? module_->GetInkBufferSize(workers_[0].engines[c], &size, lines, inks)
                                 : module_->GetOutputBufferSize(workers_[0].engines[c], &size, lines, inks);
    if (r != VORN_OK) {
      Error("fail GetBufferSize()\n");
      return StageFailure(r, 0);
    }
    if (size > kMaxBandBytes) {
      Error("halftone buffer of %u bytes is beyond %lld bytes\n", size, static_cast<long long>(kMaxBandBytes));
      return VORN_ERR_PARAM_OUTRANGE;
    }
    convSizes[c] = size;
  }
  int32_t htSize = 0, htLines = 0;
  if (const uint32_t r = module_->GetOutBufSizeInHtBuf(workers_[0].engines[0], &htSize, &htLines); r != VORN_OK) {
    Error("fail GetBufferSize() m_OutputBufSize[%d]\n", 0);
    return StageFailure(r, 0);
  }
  uint32_t groupSize = 0;
  HTIF_HANDLE const first = workers_[0].engines[0];
  if (const uint32_t r = inkAmount ? module_->GetInkBufferSize(first, &groupSize, lines, outputInkNum_)
                                   : module_->GetOutputBufferSize(first, &groupSize, lines, outputInkNum_);
      r != VORN_OK) {
    Error("fail GetBufferSize() m_OutputBufSize[%d]\n", 0);
    return StageFailure(r, 0);
  }
  const int64_t total = int64_t{GroupNum()} * groupSize;
  if (total > kMaxBandBytes) {
    Error("output group buffers of %lld bytes are beyond %lld bytes\n", static_cast<long long>(total),
          static_cast<long long>(kMaxBandBytes));
    return VORN_ERR_PARAM_OUTRANGE;
  }

  // A buffer grows into a new allocation: one that cannot be made leaves
  // the old one in place.
  auto grow = [](std::vector<uint8_t>* buffer, int64_t need) {
    if (static_cast<int64_t>(buffer->size()) >= need) return true;
    try {
      std::vector<uint8_t> fresh(static_cast<size_t>(need));
      buffer->swap(fresh);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  };
  for (int32_t c = 0; c < conv_info_num; ++c) {
    // One engine call's worth of slack past the last plane.
    const int64_t slack = convSizes[c] / lines * g;
    if (!grow(&convBuffers_[c], convSizes[c] + slack)) {
      Error("new fail(Alloc Halftone Buffer)\n");
      return VORN_ERR_MEMORY;
    }
  }
  if (!grow(&outputAlloc_, total)) {
    Error("new fail(nozzle split ht buf)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_HALFTONE;
  }
  for (int32_t c = 0; c < conv_info_num; ++c) {
    convSize_[c] = convSizes[c];
    convLineSize_[c] = convSizes[c] / lines;  // ClearOutputBuffers clears it
  }
  outputWidth_ = static_cast<int32_t>(w);
  outputHeight_ = lines;
  outputBufSize_ = groupSize;
  for (int32_t j = 0; j < kMaxGroups; ++j) {
    groupBuffers_[j] = j < GroupNum() ? outputAlloc_.data() + j * outputBufSize_ : nullptr;
  }
  return VORN_OK;
}

void CHalftoneStageNormal::ResetRecords() {
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    HT_DO_OUTPUT& rec = convRecords_[c];
    rec = HT_DO_OUTPUT{};
    if (convBuffers_[c].empty()) continue;
    rec.outputData = convBuffers_[c].data();
    rec.bufferHeight = outputHeight_;
    rec.inkNum = printModeInkNum_;
  }
  for (int32_t j = 0; j < kMaxGroups; ++j) {
    HT_DO_OUTPUT& rec = groupRecords_[j];
    rec = HT_DO_OUTPUT{};
    if (groupBuffers_[j] == nullptr) continue;
    rec.outputData = groupBuffers_[j];
    rec.bufferHeight = outputHeight_;
    rec.inkNum = printModeInkNum_;
  }
}

void CHalftoneStageNormal::ClearBytes(int32_t part, int32_t parts) {
  struct Span {
    uint8_t* data;
    int64_t size;
  };
  Span spans[kMaxConvs + kMaxGroups];
  int32_t n = 0;
  int64_t total = 0;
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    if (!convBuffers_[c].empty()) spans[n++] = {convBuffers_[c].data(), static_cast<int64_t>(convBuffers_[c].size())};
  }
  for (int32_t j = 0; j < kMaxGroups; ++j) {
    if (groupBuffers_[j] != nullptr) spans[n++] = {groupBuffers_[j], outputBufSize_};
  }
  for (int32_t i = 0; i < n; ++i) total += spans[i].size;
  // Part boundaries on whole cache lines of the running byte count.
  const auto boundary = [&](int64_t k) { return k >= parts ? total : total / parts * k / 64 * 64; };
  const int64_t from = boundary(part);
  const int64_t to = boundary(int64_t{part} + 1);
  int64_t at = 0;
  for (int32_t i = 0; i < n && at < to; ++i) {
    const int64_t lo = std::max(from, at);
    const int64_t hi = std::min(to, at + spans[i].size);
    if (lo < hi) std::memset(spans[i].data + (lo - at), 0, static_cast<size_t>(hi - lo));
    at += spans[i].size;
  }
}

void CHalftoneStageNormal::ClearOutputBuffers() {
  ResetRecords();
  ClearBytes(0, 1);
}

uint32_t CHalftoneStageNormal::SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                         const BANDBMP_INFO* bandbmps, int32_t image_info_num,
                                         const IMAGE_INFO* images, int32_t conv_info_num) {
  (void)conv_info_num;
  bandTop_ = areas[0].band_rect.y0;
  heldLines_ = 0;
  engineIndex_ = 0;
  for (int32_t e = 0; e < kMaxThreads; ++e) {
    if (workers_[e].engines[0] == nullptr) continue;
    int32_t held = 0;
    if (module_->GetUnprocessedLineNum(workers_[e].engines[0], &held) == VORN_OK && held > 0) {
      heldLines_ = held;
      engineIndex_ = e;
      break;
    }
  }
  // The band runs on the engine that holds lines; a thread count that no
  // longer reaches it runs the band there alone.
  if (engineIndex_ >= threadNum_) threadNum_ = 1;
  bool single = false;
  if (const uint32_t r = FillItems(threadNum_, area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num,
                                   images, &single);
      r != VORN_OK) {
    return r;
  }
  if (single && threadNum_ > 1) {
    // The first share could not be aligned: the whole band, every
    // conversion, on one thread.
    threadNum_ = 1;
    return FillItems(1, area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images, &single);
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::FillItems(int32_t threads, int32_t area_info_num, const AREA_INFO* areas,
                                         int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps,
                                         int32_t image_info_num, const IMAGE_INFO* images, bool* singleThread) {
  *singleThread = false;
  int32_t r_y = 0;
  ReadParam(manager_, kParamHeadResY).First(&r_y);
  const int64_t g = linesPerCall_;
  const int64_t plo = continuous_ != 0 ? pageLineOffset_ : 0;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    const CONV_INFO& conv = page_->conv_info[c];
    const int32_t i = conv.image_index;
    if (i < 0 || i >= image_info_num || i >= bandbmp_info_num) return VORN_ERR_PARAM_OUTRANGE;
    const BANDBMP_INFO& bmp = bandbmps[i];
    if (bmp.area_info_index < 0 || bmp.area_info_index >= area_info_num) return VORN_ERR_PARAM_OUTRANGE;
    const AREA_INFO& area = areas[bmp.area_info_index];
    const IMAGE_INFO& image = images[i];
    if (image.image_res_y == 0 || r_y < image.image_res_y) return VORN_ERR_PARAM_OUTRANGE;
    clipOffset_[c] = area.clip_rect.y0 - bandTop_;
    const int64_t top = area.clip_rect.y0 + plo;
    const int64_t bottom = area.clip_rect.y1 + plo;
    const int64_t h = bottom - top;
    const int64_t pct =
        SpoolType() == kSpoolInkAmount
            ? 100
            : static_cast<int64_t>(static_cast<double>(r_y) / image.image_res_y * 100.0);
    int64_t m = h;
    for (int64_t k = 1; k < h; ++k) {
      if ((k * pct) % 100 == 0 && ((k * pct) / 100) % g == 0) {
        m = k;
        break;
      }
    }
    if (m < 1) m = 1;
    const int64_t perThread = h > 0 ? (h + threads - 1) / threads : 0;
    const int64_t s = (perThread + m - 1) / m * m;
    const int32_t channels = std::clamp(image.data_ch_num, 0, kMaxInks);
    const auto* const* planes = static_cast<const uint8_t* const*>(bmp.p_bits);

    int64_t start = top;
    for (int32_t j = 0; j < threads; ++j) {
      const int32_t t = threads == 1 ? engineIndex_ : (engineIndex_ + j) % threads;
      int64_t end = j == threads - 1 ? bottom : start + s;
      if (j == 0 && threads > 1 && heldLines_ > 0) {
        int64_t m2 = h, q = 0;
        for (int64_t k = 1; k < h; ++k) {
          if ((k * pct) % 100 == 0) {
            m2 = k;
            q = k * pct / 100;
            break;
          }
        }
        if (m2 < 1) m2 = 1;
        int64_t s2 = s;
        int64_t n = s * pct / 100 + heldLines_;
        while (n % g != 0 && s2 > 0) {
          s2 -= m2;
          n -= q;
        }
        if (s2 <= 0) {
          *singleThread = true;
          end = bottom;
        } else {
          end = start + s2;
        }
      }
      end = std::min(end, bottom);
      if (end < start) end = start;

      HT_DO_PARAM& item = workers_[t].items[c];
      item = HT_DO_PARAM{};
      const int64_t skip = (start - bandTop_ - plo) * int64_t{bmp.bytes_for_next_line};
      for (int32_t ch = 0; ch < channels; ++ch) {
        const uint8_t* p = planes != nullptr ? planes[ch] : nullptr;
        item.inputData[ch] = p != nullptr ? p + skip : nullptr;
      }
      item.inputChNum = image.data_ch_num;
      item.bpl = bmp.bytes_for_next_line;
      item.h_data_size = area.band_rect.x1 - area.band_rect.x0;
      item.width = item.h_data_size;
      item.height = static_cast<int32_t>(end - start);
      item.xOffset = area.band_rect.x0;
      item.yOffset = static_cast<int32_t>(start);
      item.yExpand = static_cast<int32_t>(pct);
      item.clipRect[0] = area.clip_rect.x0;
      item.clipRect[1] = static_cast<int32_t>(start);
      item.clipRect[2] = area.clip_rect.x1;
      item.clipRect[3] = static_cast<int32_t>(end);
      if (cccImageNum_ > 0) {
        for (int32_t k = 0; k < cccImageNum_; ++k) {
          const int32_t ci = cccImages_[k];
          cccBandBmps_[k] = ci >= 0 && ci < bandbmp_info_num ? bandbmps[ci] : BANDBMP_INFO{};
        }
        item.ccc_line_num = cccImageNum_;
        item.p_ccc_line = cccBandBmps_;
        item.ccc_yOffset = bandTop_;
      }
      start = end;
      if (*singleThread) break;
    }
    if (*singleThread) return VORN_OK;
  }
  return VORN_OK;
}

int32_t CHalftoneStageNormal::OutputOffset(int32_t thread) const {
  const HT_DO_PARAM& item = workers_[thread].items[0];
  int64_t offset = (int64_t{item.yOffset} - bandTop_ - clipOffset_[0]) * item.yExpand / 100;
  if (threadNum_ > 1 && offset > 0) offset += heldLines_;
  if (continuous_ != 0) offset -= int64_t{pageLineOffset_} * item.yExpand / 100;
  return static_cast<int32_t>(offset);
}

void CHalftoneStageNormal::StopWorkers() { pool_->Stop(); }

uint32_t CHalftoneStageNormal::ProcessBand() {
  if (threadNum_ < 1) {
    Error(" Thread num <= 0\n");
    return VORN_ERR_PARAM;
  }
  if (module_ == nullptr || page_ == nullptr) return VORN_ERR_CALL_ORDER;
  for (Worker& w : workers_) {
    w.firstPos = -1;
    w.lineCount = 0;
    w.produced = 0;
    w.result = VORN_OK;
  }
  if (outputHeight_ < 1) return VORN_OK;  // the band's buffers could not be made
  // The head layout is asked once here: engine 0/0 belongs to a worker
  // while the band runs.
  int32_t headNum = 0, split = 1;
  if (const uint32_t r = module_->GetMsshtInfo(workers_[0].engines[0], &headNum, &split); r != VORN_OK) {
    return StageFailure(r, 0);
  }

  int32_t order[kMaxThreads] = {};
  int32_t count = 0;
  if (threadNum_ == 1) {
    ClearBytes(0, 1);
    order[count++] = engineIndex_;
    StageClock::Scope clock(StageClock::kShareWork);
    workers_[engineIndex_].result = ProcessBandPart(engineIndex_, OutputOffset(engineIndex_), headNum, split);
  } else {
    const int32_t n = threadNum_;
    int32_t offsets[kMaxThreads] = {};
    for (int32_t k = 0; k < n; ++k) offsets[k] = OutputOffset(k);
    // Share k runs on worker k's engines. Every share runs, also after
    // another one failed, and the first failing worker in worker order
    // decides the band's result below. The caller takes shares as well. A
    // thread that cannot be started fails the band before any share runs;
    // those already running stay for the next band. Each share first takes
    // parts of the buffers' clear that nobody has taken yet, then waits
    // for the parts others are still clearing: a share that starts late
    // finds the clear done, and none waits for a part that no running
    // thread holds.
    const int32_t parts = kClearPartsPerShare * n;
    std::atomic<int32_t> taken{0};
    std::atomic<int32_t> cleared{0};
    const uint32_t r = pool_->Run(
        n, n,
        [&](platform::WorkerPool::ThreadState*, int32_t k) {
          for (int32_t p = taken.fetch_add(1, std::memory_order_relaxed); p < parts;
               p = taken.fetch_add(1, std::memory_order_relaxed)) {
            ClearBytes(p, parts);
            cleared.fetch_add(1, std::memory_order_release);
          }
          while (cleared.load(std::memory_order_acquire) < parts) std::this_thread::yield();
          StageClock::Scope clock(StageClock::kShareWork);
          workers_[k].result = ProcessBandPart(k, offsets[k], headNum, split);
          return workers_[k].result;
        },
        platform::WorkerPool::OnFailure::kRunAll, platform::WorkerPool::Caller::kJoins);
    if (r != VORN_OK && std::none_of(std::begin(workers_), std::end(workers_),
                                      [](const Worker& w) { return w.result != VORN_OK; })) {
      return StageFailure(r, 0);  // the pool's own failure
    }
    for (int32_t j = 0; j < threadNum_; ++j) order[count++] = (engineIndex_ + j) % threadNum_;
  }
  // Messages and records on the caller's thread, in a fixed order.
  for (int32_t k = 0; k < kMaxThreads; ++k) {
    const Worker& w = workers_[k];
    if (w.result != VORN_OK && w.message[0] != '\0' && trace_ != nullptr) trace_->WriteErrorText(w.message);
  }
  for (int32_t k = 0; k < kMaxThreads; ++k) {
    if (workers_[k].result != VORN_OK) {
      Error("Halftone process error\n");
      return workers_[k].result;
    }
  }
  for (int32_t j = 0; j < count; ++j) {
    const int32_t k = order[j];
    if (workers_[k].produced != 0) Publish(workers_[k].conv, workers_[k].groups);
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::ProcessBandPart(int32_t k, int32_t offset, int32_t headNum, int32_t split) {
  workers_[k].message[0] = '\0';
  const int32_t convNum = ConvNum();
  const int32_t groupNum = GroupNum();
  HT_DO_PARAM items[kMaxConvs];
  // Working records; those of the last pass that produced lines are what
  // the thread publishes (an empty pass describes no lines).
  HT_DO_OUTPUT conv[kMaxConvs];
  HT_DO_OUTPUT groups[kMaxGroups];
  for (int32_t c = 0; c < convNum; ++c) {
    items[c] = workers_[k].items[c];
    conv[c] = convRecords_[c];
  }
  for (int32_t j = 0; j < groupNum; ++j) groups[j] = groupRecords_[j];
  workers_[k].firstPos = -1;
  workers_[k].lineCount = 0;
  workers_[k].produced = 0;
  if (split < 1) split = 1;

  int64_t convLine[kMaxConvs] = {};
  for (int32_t c = 0; c < convNum; ++c) {
    const int32_t inks = page_->conv_info[c].out_ink_num;
    convLine[c] = inks > 0 ? convLineSize_[c] / inks : 0;
    if (headNum != 0) convLine[c] /= split;
  }
  int64_t groupLine[kMaxGroups] = {};
  for (int32_t j = 0; j < groupNum; ++j) {
    const int32_t g = groupNum - 1 - j;
    const int32_t first = page_->out_group_info[g].use_conv_num > 0 ? page_->out_group_conv_index[g][0] : 0;
    groupLine[j] = first >= 0 && first < convNum ? convLine[first] : convLine[0];
  }
  const bool inkAmount = SpoolType() == kSpoolInkAmount;
  const int64_t passes = int64_t{items[0].height} * items[0].yExpand / 100;
  int64_t lines = 0;
  for (int64_t pass = 0; pass < passes; ++pass) {
    for (int32_t j = 0; j < groupNum; ++j) groups[j].outputData = groupBuffers_[j] + (lines + offset) * groupLine[j];
    for (int32_t c = 0; c < convNum; ++c) {
      const int64_t lineBytes = inkAmount ? items[c].width : convLine[c];
      const int64_t at = (lines + offset) * lineBytes;
      if (!Inside(at, 0, convSize_[c])) return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
      conv[c].outputData = convBuffers_[c].data() + at;
      conv[c].bufferHeight = outputHeight_;
      uint32_t r = VORN_OK;
      const int32_t image = page_->conv_info[c].image_index;
      if (inkAmount) {
        r = module_->DoConvertColor(workers_[k].engines[c], &items[c], &conv[c]);
      } else if (image >= 0 && image < images_.count && images_.images[image].data_type == kHalftonedInput) {
        const CONV_INFO& ci = page_->conv_info[c];
        HT_DO_OUTPUT& rec = conv[c];
        const int32_t n = lines > 0 ? 0 : items[c].height;
        const int32_t inks = std::clamp(ci.out_ink_num, 0, kMaxInks);
        rec.outputLineNum = 0;
        if (n > 0 && inks > 0) {
          if (!Inside(at + (int64_t{inks - 1} * outputHeight_ + n) * convLine[c], 0, convSize_[c])) {
            return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
          }
          r = workers_[k].copier.CopyBand(items[c].inputData, rec.outputData, images_.images[image].p_data_ch_code,
                                   images_.images[image].data_ch_num, items[c].xOffset, 0, 0, 0, items[c].bpl,
                                   static_cast<int32_t>(convLine[c]), convLine[c] * outputHeight_, 1,
                                   items[c].clipRect, ci.p_out_ink_code, inks);
          rec.outputLineNum = n;
          rec.outputHeadNum = 1;
          rec.outputLineSize = static_cast<int32_t>(convLine[c] * inks);
          rec.vPos = items[c].yOffset;
          rec.inkNum = inks;
          std::copy_n(ci.p_out_ink_code, inks, rec.inkCode);
          rec.inkOffset = static_cast<int32_t>(convLine[c] * outputHeight_);
        }
      } else {
        r = module_->DoHalftone(workers_[k].engines[c], &items[c], &conv[c]);
      }
      if (r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
      if (conv[c].inkNum < 0 || conv[c].inkNum > kMaxInks || conv[c].outputLineNum < 0) {
        return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
      }
      convLine[c] = conv[c].inkNum != 0 ? conv[c].outputLineSize / conv[c].inkNum : 0;
    }
    if (const uint32_t r = Distribute(conv, groups); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
    for (int32_t j = 0; j < groupNum; ++j) {
      groupLine[j] = groups[j].inkNum != 0 ? groups[j].outputLineSize / groups[j].inkNum : 0;
    }
    const int32_t got = conv[0].outputLineNum;
    if (got == 0) break;
    if (workers_[k].firstPos == -1) workers_[k].firstPos = conv[0].vPos;
    workers_[k].lineCount += got;
    lines += got;
    workers_[k].produced = 1;
    std::copy_n(conv, convNum, workers_[k].conv);
    std::copy_n(groups, groupNum, workers_[k].groups);
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::Distribute(HT_DO_OUTPUT* conv, HT_DO_OUTPUT* groups) {
  const int32_t n = GroupNum();
  const int32_t convNum = ConvNum();
  const HT_DO_OUTPUT& c0 = conv[0];
  const int32_t lines = c0.outputLineNum;
  if (lines > 0 && c0.inkNum == 0) return VORN_ERR_INTERNAL;
  for (int32_t j = 0; j < n; ++j) {
    HT_DO_OUTPUT& g = groups[j];
    g.outputLineNum = c0.outputLineNum;
    g.outputHeadNum = c0.outputHeadNum;
    g.vPos = c0.vPos;
    g.bufferHeight = c0.bufferHeight;
    g.inkOffset = c0.inkOffset;
    g.inkNum = outputInkNum_;
    std::copy_n(outputInkCodes_, outputInkNum_, g.inkCode);
    g.outputLineSize = c0.inkNum != 0 ? static_cast<int32_t>(int64_t{outputInkNum_} * c0.outputLineSize / c0.inkNum)
                                      : 0;
  }
  if (lines == 0) return VORN_OK;
  const int64_t groupHead = int64_t{groups[0].bufferHeight} * groups[0].outputLineSize;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t pg = n - 1 - j;
    const OUTGROUP& og = page_->out_group_info[pg];
    const int32_t useNum = std::clamp(og.use_conv_num, 0, CPRTInfoSet::kMaxGroupConvs);
    for (int32_t u = 0; u < useNum; ++u) {
      const int32_t c = page_->out_group_conv_index[pg][u];
      if (c < 0 || c >= convNum) continue;
      const HT_DO_OUTPUT& src = conv[c];
      if (u > 0 && src.inkNum == 0) continue;
      if (src.inkNum < 0 || src.inkNum > kMaxInks) return VORN_ERR_INTERNAL;
      // One block per ink and head: the conversion's lines of the band.
      const CBandView from =
          RecordView(src, 1, CBandBuffer{convBuffers_[c].data(), static_cast<int64_t>(convBuffers_[c].size())});
      const int64_t block = int64_t{lines} * from.lineBytes;
      // In the group the ink at output position p takes the conversion's
      // plane stride.
      CBandView to = from;
      to.buffer = {groupBuffers_[j], outputBufSize_};
      to.origin = groups[j].outputData;
      to.planes = outputInkNum_;
      to.headStride = groupHead;
      for (int32_t k = 0; k < src.inkNum; ++k) {
        const int32_t p = Position(outputInkCodes_, outputInkNum_, src.inkCode[k]);
        if (p < 0) continue;
        const bool flagged = groupFlags_[pg][p] != 0;
        if (u > 0 && !flagged) continue;
        for (int32_t h = 0; h < src.outputHeadNum; ++h) {
          const uint8_t* s = from.At(k, h, 0, block);
          uint8_t* d = to.At(p, h, 0, block);
          if (s == nullptr || d == nullptr) return VORN_ERR_INTERNAL;
          if (u == 0) {
            if (flagged) {
              std::memcpy(d, s, static_cast<size_t>(block));
            } else {
              std::memset(d, 0, static_cast<size_t>(block));
            }
          } else {
            OrMergeRows(d, s, block);
          }
        }
      }
    }
  }
  return VORN_OK;
}

void CHalftoneStageNormal::Publish(const HT_DO_OUTPUT* conv, const HT_DO_OUTPUT* groups) {
  for (int32_t c = 0; c < ConvNum(); ++c) {
    uint8_t* keep = convRecords_[c].outputData;
    convRecords_[c] = conv[c];
    convRecords_[c].outputData = keep;
  }
  for (int32_t j = 0; j < GroupNum(); ++j) {
    uint8_t* keep = groupRecords_[j].outputData;
    groupRecords_[j] = groups[j];
    groupRecords_[j].outputData = keep;
  }
}

CBandOutputSet* CHalftoneStageNormal::GetOutput() {
  const int32_t convNum = ConvNum();
  const int32_t groupNum = GroupNum();
  output_.firstLine = -1;
  output_.lineCount = 0;
  if (output_.Resize(convNum, groupNum, 1) != VORN_OK) return &output_;
  CLayerOutput& layer = output_.layers[0];
  for (int32_t c = 0; c < convNum; ++c) layer.convRecords[static_cast<size_t>(c)] = convRecords_[c];
  for (int32_t j = 0; j < groupNum; ++j) {
    layer.groupRecords[static_cast<size_t>(j)] = groupRecords_[j];
    layer.groupPlanes[static_cast<size_t>(j)] = groupBuffers_[j];
    // The groups share one allocation; a reader may take them together.
    layer.groupBuffers[static_cast<size_t>(j)] = {outputAlloc_.data(), int64_t{groupNum} * outputBufSize_};
  }
  int32_t first = workers_[engineIndex_].firstPos;
  int64_t count = workers_[engineIndex_].lineCount;
  for (int32_t j = 1; j < kMaxThreads; ++j) {
    const int32_t t = (engineIndex_ + j) % kMaxThreads;
    if (workers_[t].firstPos == -1) continue;
    first = first == -1 ? workers_[t].firstPos : std::min(first, workers_[t].firstPos);
    count += workers_[t].lineCount;
  }
  output_.firstLine = first;
  output_.lineCount = static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
  for (HT_DO_OUTPUT& r : layer.convRecords) {
    r.vPos = first;
    r.outputLineNum = output_.lineCount;
  }
  for (HT_DO_OUTPUT& r : layer.groupRecords) {
    r.vPos = first;
    r.outputLineNum = output_.lineCount;
  }
  return &output_;
}

// ---- Flush and page end -------------------------------------------------------

uint32_t CHalftoneStageNormal::Remaind() {
  if (convBuffers_[0].empty() || convSize_[0] == 0 || groupBuffers_[0] == nullptr || module_ == nullptr) {
    return VORN_OK;
  }
  for (Worker& w : workers_) {
    w.firstPos = -1;
    w.lineCount = 0;
  }
  int32_t index = -1;
  for (int32_t t = 0; t < kMaxThreads; ++t) {
    if (workers_[t].engines[0] == nullptr) continue;
    int32_t held = 0;
    if (module_->GetUnprocessedLineNum(workers_[t].engines[0], &held) == VORN_OK && held != 0) {
      index = t;
      break;
    }
  }
  if (index < 0) return VORN_OK;
  engineIndex_ = index;
  ClearOutputBuffers();
  const int32_t convNum = ConvNum();
  for (int32_t c = 0; c < convNum; ++c) {
    int32_t headNum = 0, split = 1;
    if (const uint32_t r = module_->GetMsshtInfo(workers_[index].engines[c], &headNum, &split); r != VORN_OK) {
      return StageFailure(r, 0);
    }
  }
  HT_DO_OUTPUT conv[kMaxConvs];
  HT_DO_OUTPUT groups[kMaxGroups];
  for (int32_t c = 0; c < convNum; ++c) {
    conv[c] = convRecords_[c];
    conv[c].outputData = convBuffers_[c].data();
    conv[c].bufferHeight = outputHeight_;
  }
  for (int32_t j = 0; j < GroupNum(); ++j) {
    groups[j] = groupRecords_[j];
    groups[j].outputData = groupBuffers_[j];
  }
  for (int32_t c = 0; c < convNum; ++c) {
    if (const uint32_t r = module_->RemaindNormal(workers_[index].engines[c], &conv[c]); r != VORN_OK) {
      return StageFailure(r, VORN_LAYER_HALFTONE);
    }
    if (conv[c].outputLineNum > 0 && conv[c].inkNum == 0) {
      Error("Internal Error: output ink num = 0\n");
      return VORN_ERR_INTERNAL;
    }
    if (conv[c].inkNum < 0 || conv[c].inkNum > kMaxInks || conv[c].outputLineNum < 0) return VORN_ERR_INTERNAL;
  }
  if (conv[0].outputLineNum == 0) return VORN_OK;
  if (const uint32_t r = Distribute(conv, groups); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
  workers_[index].firstPos = conv[0].vPos;
  workers_[index].lineCount += conv[0].outputLineNum;
  Publish(conv, groups);
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::EndPage(int32_t) {
  if (module_ == nullptr) return VORN_OK;
  if (continuous_ == 0) {
    pageLineOffset_ = 0;
    bandBottomMark_ = 0;
    if (const uint32_t r = ResetVPositions(); r != VORN_OK) return r;
  } else {
    pageLineOffset_ += bandBottomMark_;
    bandBottomMark_ = 0;
  }
  for (int32_t c = 0; c < ConvNum(); ++c) {
    for (int32_t t = 0; t < kMaxThreads; ++t) {
      if (workers_[t].engines[c] == nullptr) continue;
      if (const uint32_t r = module_->EndPage(workers_[t].engines[c]); r != VORN_OK) {
        return StageFailure(r, VORN_LAYER_HALFTONE);
      }
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::EndJob() {
  StopWorkers();
  pageLineOffset_ = 0;
  bandBottomMark_ = 0;
  uint32_t result = VORN_OK;
  if (module_ != nullptr) {
    for (int32_t c = 0; c < kMaxConvs; ++c) {
      for (Worker& w : workers_) {
        HTIF_HANDLE& e = w.engines[c];
        if (e == nullptr) continue;
        // A continuous job leaves every engine at line 0; a failed reset is
        // the job end's failure, and the engines are still terminated.
        if (continuous_ != 0 && result == VORN_OK) {
          result = StageFailure(module_->SetVPosition(e, 0), VORN_LAYER_HALFTONE);
        }
        const uint32_t r = module_->Terminate(e, 0);
        e = nullptr;
        if (r != VORN_OK && result == VORN_OK) {
          repeat_ = 0;
          return StageFailure(r, VORN_LAYER_HALFTONE);
        }
      }
    }
  }
  repeat_ = 0;
  return result;
}

uint32_t CHalftoneStageNormal::TerminateHalftoneEngine() {
  StopWorkers();
  if (module_ != nullptr) {
    EndEnginesFrom(0);
    module_.reset();
  }
  FreeBuffers();
  return VORN_OK;
}

void CHalftoneStageNormal::EndEnginesFrom(int32_t worker) {
  if (module_ == nullptr) return;
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    for (int32_t t = std::max(worker, 0); t < kMaxThreads; ++t) {
      HTIF_HANDLE& e = workers_[t].engines[c];
      if (e != nullptr) module_->Terminate(e, 0);  // lines it still holds go with it
      e = nullptr;
    }
  }
}

void CHalftoneStageNormal::FreeBuffers() {
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    std::vector<uint8_t>().swap(convBuffers_[c]);
    convSize_[c] = 0;
    convLineSize_[c] = 0;
  }
  std::vector<uint8_t>().swap(outputAlloc_);
  outputBufSize_ = 0;
  std::fill(std::begin(groupBuffers_), std::end(groupBuffers_), nullptr);
  for (HT_DO_OUTPUT& r : convRecords_) r = HT_DO_OUTPUT{};
  for (HT_DO_OUTPUT& r : groupRecords_) r = HT_DO_OUTPUT{};
}

// ---- Ink order ----------------------------------------------------------------

uint32_t CHalftoneStageNormal::GetInkOrder(int32_t* inkNum, int32_t* inkCodes, uint8_t* htInkCodes, int32_t n,
                                           const int32_t* codes) {
  if (inkNum == nullptr || inkCodes == nullptr || htInkCodes == nullptr) return VORN_ERR_PARAM;
  if (n == 0 || codes == nullptr) {
    n = outputInkNum_;
    codes = outputInkCodes_;
    if (n == 0) return VORN_ERR_INTERNAL;
  }
  if (n < 0 || n > kMaxInks) return VORN_ERR_PARAM_OUTRANGE;
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  int32_t orderNum = 0;
  uint8_t* order = nullptr;
  if (const uint32_t r = module_->GetInkOrder(workers_[0].engines[0], &orderNum, &order); r != VORN_OK) {
    Error("Can't get ink order\n");
    return r;
  }
  // The engine's order array holds orderNum bytes: positions beyond it are
  // left as they are.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t pos = Position(printModeInkCodes_, printModeInkNum_, codes[i]);
    if (pos >= 0 && order != nullptr && pos < orderNum) htInkCodes[i] = order[pos];
  }
  *inkNum = n;
  std::copy_n(codes, n, inkCodes);
  return VORN_OK;
}

}  // namespace vorn::core
