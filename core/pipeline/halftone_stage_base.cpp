/*
 * Does the work halftone stages have in common: it binds the halftone module, prepares a page's
 * inks, subtypes and engine parameters, cuts bands into items for worker threads and merges
 * conversion output into output groups. LoadHalftoneEngine comes before the module queries, and
 * BeginPage before SetBand, which needs the page it sets. Workers and the calling thread meet in
 * itemState_, where TakePieces waits for one item after the other. The repeat counter parameter
 * carries subtype numbers from page to page in repeat mode. Failures travel as result codes, and
 * Error writes their texts to the trace.
 */
#include "core/pipeline/halftone_stage_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdarg>
#include <limits>
#include <new>
#include <string>

#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/print_mode_resource.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Marks a conversion that has no counter value yet; one still marked at the end gets the plain
// base as its subtype.
constexpr int32_t kSubtypeMarker = 32768;

// Where code stands among n codes (-1: absent).
int32_t ListPosition(const int32_t* codes, int32_t n, int32_t code) {
  return CBitBandCopier::FindInkIndex(codes, n, code);
}

bool ListHas(const int32_t* codes, int32_t n, int32_t code) { return ListPosition(codes, n, code) >= 0; }

}  // namespace

// ---- Subtype table ------------------------------------------------------------

uint32_t BuildSubtypeTable(const SubtypeParams& params, int32_t convNum, const int32_t* const* groupConvs,
                           const int32_t* groupConvNum, int32_t groupNum, int32_t* table, int32_t* used_out) {
  // Values are given in three passes: first to conversions that some group has to itself, then to
  // the first free conversion of each group, and last from the fallback of a conversion that got
  // nothing. A value is the group's index plus the counter.
  constexpr int32_t kConvs = CHalftoneStageBase::kMaxConvs;
  // The local arrays hold kConvs entries, and a modulus below 1 could not be used for the
  // remainder at the end.
  if (table == nullptr || used_out == nullptr || convNum < 0 || convNum > kConvs || groupNum < 0 ||
      groupNum > CHalftoneStageBase::kMaxGroups || params.modulus < 1) {
    return VORN_ERR_PARAM;
  }
  for (int32_t g = 0; g < groupNum; ++g) {
    if (groupConvs == nullptr || groupConvNum == nullptr || groupConvNum[g] < 0 || groupConvNum[g] > kConvs ||
        (groupConvNum[g] > 0 && groupConvs[g] == nullptr)) {
      return VORN_ERR_PARAM;
    }
  }
  // The sums run in 64 bits, so a counter near the int32 limit does not overflow when it is
  // doubled or a group index is added.
  const int64_t counter = params.counter;
  int64_t entry[kConvs];
  int64_t fallback[kConvs];
  bool hasFallback[kConvs] = {};
  std::fill(entry, entry + kConvs, kSubtypeMarker);
  std::fill(fallback, fallback + kConvs, 0);
  int64_t used = 0;
  auto valid = [convNum](int32_t c) { return c >= 0 && c < convNum; };

  if (groupNum == 0) {
    // Without groups the conversions share one value, so the page uses up a single count.
    for (int32_t c = 0; c < convNum; ++c) entry[c] = counter;
    used = 1;
  } else {
    // A group b with the single conversion x claims x ahead of an earlier, larger group a that
    // lists it too, provided x stands first in a or a has three or more. With counter 10 and
    // groups {2, 5} and {2}, conversion 2 gets 11 here, which leaves 10 for conversion 5 in the
    // next pass.
    for (int32_t a = 0; a < groupNum; ++a) {
      for (int32_t b = a + 1; b < groupNum; ++b) {
        if (groupConvNum[a] <= 1 || groupConvNum[b] != 1) continue;
        const int32_t x = groupConvs[b][0];
        const int32_t pos = ListPosition(groupConvs[a], groupConvNum[a], x);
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
          // A later group overwrites the fallback of an earlier one, and it counts only if no
          // group gives c a value of its own.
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
    // A modulus of 1 leaves no remainder but 0, so the base stands alone.
    if (e == kSubtypeMarker || params.modulus == 1) {
      table[c] = params.base;
      continue;
    }
    // Reversed, the values run backwards within the range used: with counter 10 and 3 values used,
    // 10 becomes 20 - 10 + 3 - 1 = 12, and 12 becomes 10.
    const int64_t v = params.reverse != 0 ? 2 * counter - e + used - 1 : e;
    const int64_t m = v % params.modulus;
    // With modulus 4, shift 8 and base 1, a v of 11 leaves 3, which shifts to 768 and gives 769
    // with the base. The mask keeps the shift below 32, as a 32-bit value needs.
    table[c] = static_cast<int32_t>(static_cast<uint32_t>(m) << (params.shift & 31)) | params.base;
  }
  *used_out = static_cast<int32_t>(used);
  return VORN_OK;
}

// ---- Common state ---------------------------------------------------------------

int32_t CHalftoneStageBase::CallerItems(int32_t items, int32_t threads) {
  if (items < 1 || threads < 2) return items;
  // Each of the threads carries items * (1 + share) / threads, the caller's
  // part of it the output stage's items * share.
  const double mine = items * ((1 + kPieceShare) / threads - kPieceShare);
  // The caller keeps at least one item even where the formula falls to zero or below, as it can
  // with many threads. A share of 0 would give it 4 of 16 items on 4 threads.
  return std::clamp(static_cast<int32_t>(std::lround(mine)), int32_t{1}, items);
}

int32_t CHalftoneStageBase::ItemWorker(int32_t item) const {
  if (threadNum_ <= 1 || callerItems_ < 1) return ItemWorkerOf(item, threadNum_, engineIndex_);
  // In pieces: the first items on the engines of item 0 (the caller's), the
  // others in turn on the other engines.
  if (item < callerItems_) return engineIndex_;
  // With 4 threads, engineIndex_ 1 and 2 caller items, items 2, 3, 4 and 5 go to workers 2, 3, 0
  // and 2. The offset runs from 1 to threadNum_ - 1, so the caller's engine is never picked here.
  return (engineIndex_ + 1 + (item - callerItems_) % (threadNum_ - 1)) % threadNum_;
}

void CHalftoneStageBase::ClearBandBytes(int32_t part, int32_t parts) {
  // The spans count as one run of bytes and each part clears its own slice of it, so parts can run
  // side by side as long as the spans do not overlap.
  ByteSpan spans[kMaxSpans];
  const int32_t n = std::clamp(BandSpans(spans), int32_t{0}, kMaxSpans);
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += spans[i].size;
  // Part boundaries on whole cache lines of the running byte count.
  const auto boundary = [&](int64_t k) { return k >= parts ? total : total / parts * k / 64 * 64; };
  const int64_t from = boundary(part);
  const int64_t to = boundary(int64_t{part} + 1);
  int64_t at = 0;
  for (int32_t i = 0; i < n && at < to; ++i) {
    const int64_t lo = std::max(from, at);
    const int64_t hi = std::min(to, at + spans[i].size);
    // A slice may begin or end inside a span, so only the overlap of the two is cleared.
    if (lo < hi) std::memset(spans[i].data + (lo - at), 0, static_cast<size_t>(hi - lo));
    at += spans[i].size;
  }
}

// Walks the items in order, adds up their finished lines and hands over whole units once going on
// would mean waiting. What a piece leaves over moves into the next one, and the last piece takes
// the remainder.
void CHalftoneStageBase::TakePieces(const PieceTaker& take, int32_t unit, uint32_t* result) {
  *result = VORN_OK;
  if (unit < 1) unit = 1;
  // Row r of the band's buffers is the band's line first + r, as in the
  // band's output set; the lines handed so far are the rows before `row`,
  // a whole number of units.
  int32_t first = -1;
  int32_t row = 0;
  int32_t lines = 0;     // finished lines not handed yet
  int32_t records = -1;  // the item whose records describe them
  for (int32_t i = 0; i < itemNum_; ++i) {
    int32_t state = 0;
    // State 0 means not finished yet. The acquire load is needed so that the line counts a worker
    // wrote before it set the state are seen here.
    while ((state = itemState_[i].load(std::memory_order_acquire)) == 0) {
      itemState_[i].wait(0, std::memory_order_acquire);
    }
    // *result stays VORN_OK here, since it carries only failures of the taking itself.
    if (state != 1) return;  // the band fails: no further piece
    if (itemLines_[i] > 0) {
      if (first < 0) first = itemFirst_[i];
      lines += itemLines_[i];
      records = i;
    }
    const bool last = i == itemNum_ - 1;
    // Before the last item: once the next item is not done yet (the caller
    // would wait for it), so that little is left for after the last item.
    if (lines == 0 || (!last && itemState_[i + 1].load(std::memory_order_acquire) != 0)) continue;
    // With unit 8 and 20 finished lines, 16 go out and 4 wait for the next piece; after the last
    // item all 20 go.
    const int32_t send = last ? lines : lines / unit * unit;
    if (send == 0) continue;
    if (LayPiece(&piece_, records, row, first + row, send) != VORN_OK) {
      *result = VORN_ERR_MEMORY;
      return;
    }
    *result = take(piece_, row == 0);
    if (*result != VORN_OK) return;
    row += send;
    lines -= send;
  }
}

// Writes the end line of each item to ends; an item starts where the one before it ended. pct is
// the ratio of output lines to image lines in percent, g the output lines of one call, and held
// the output lines already waiting, which count into the first item. items and g are divisors and
// must be at least 1.
bool CutBandIntoItems(int64_t top, int64_t bottom, int32_t items, int64_t pct, int64_t g, int64_t held,
                      int64_t* ends) {
  const int64_t h = bottom - top;
  // The alignment unit: image lines that make a whole number of calls.
  int64_t m = h;
  // With pct 150 and g 4, k = 8 is the first to give whole output lines, 12, and whole calls, 3.
  // If no k below h fits, m stays h and the item size becomes the whole band.
  for (int64_t k = 1; k < h; ++k) {
    if ((k * pct) % 100 == 0 && ((k * pct) / 100) % g == 0) {
      m = k;
      break;
    }
  }
  if (m < 1) m = 1;
  const int64_t perItem = h > 0 ? (h + items - 1) / items : 0;
  // For h = 100, 3 items and m = 8, the 34 lines an item round up to 40, so the ends lie 40, 80
  // and 100 lines below top. Rounding up can use up the band early, and the items after that are
  // empty.
  const int64_t s = (perItem + m - 1) / m * m;
  int64_t start = top;
  for (int32_t j = 0; j < items; ++j) {
    int64_t end = j == items - 1 ? bottom : start + s;
    // Held lines already fill part of a call, so the first item shrinks until its own and the held
    // lines make whole calls. With held = 2 in the example it starts at 60 + 2 = 62 output lines
    // and loses 2 image and 3 output lines a step, ending at 36 image lines and 56 output lines.
    if (j == 0 && items > 1 && held > 0) {
      // The smallest step of whole output lines, and its output lines.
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
      int64_t n = s * pct / 100 + held;
      while (n % g != 0 && s2 > 0) {
        s2 -= m2;
        n -= q;
      }
      // No length above 0 fits; ends has not been written at this point.
      if (s2 <= 0) return false;
      end = start + s2;
    }
    end = std::min(end, bottom);
    if (end < start) end = start;
    ends[j] = end;
    start = end;
  }
  return true;
}

uint32_t CHalftoneStageBase::SharesResult(const uint32_t (&results)[kMaxThreads]) {
  // The text of each failed worker goes to the trace, but the code returned is the first failure
  // by thread index, not by time.
  for (int32_t k = 0; k < kMaxThreads; ++k) {
    const char* text = threadTools_[k].message;
    if (results[k] != VORN_OK && text[0] != '\0' && trace_ != nullptr) trace_->WriteErrorText(text);
  }
  for (const uint32_t r : results) {
    if (r != VORN_OK) {
      Error("Halftone process error\n");
      return r;
    }
  }
  return VORN_OK;
}

void CHalftoneStageBase::Error(const char* format, ...) {
  // The text is built in message_, which belongs to the whole stage, so only one thread at a time
  // may report through here.
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
  if (trace_ != nullptr) trace_->WriteErrorText(message_.c_str());
}

int32_t CHalftoneStageBase::SpoolType() const { return page_ != nullptr ? page_->spool_type : 0; }

int32_t CHalftoneStageBase::ConvNum() const {
  // Counts from the page are clamped here and in GroupNum, so loops over them stay within arrays
  // of kMaxConvs and kMaxGroups entries.
  return page_ != nullptr ? std::clamp(page_->conv_info_num, 0, kMaxConvs) : 0;
}

int32_t CHalftoneStageBase::GroupNum() const {
  return page_ != nullptr ? std::clamp(page_->out_group_num, 0, kMaxGroups) : 0;
}

int32_t CHalftoneStageBase::GetThreadNum() const {
  // The engine, item, copier and thread tables hold 16 threads.
  return std::clamp(ThreadNum(manager_), 1, kMaxThreads);
}

// ---- Job ------------------------------------------------------------------------

uint32_t CHalftoneStageBase::LoadHalftoneEngine() {
  std::string path;
  if (!ReadParam(manager_, kParamHtModulePath).Text(&path) || path.empty()) {
    Error("HalftoneModule path = KQ_NULL\n");
    return VORN_ERR_FILE_OPEN | VORN_LAYER_HALFTONE;
  }
  // The old module object goes before the new one is made, so the two never exist together.
  module_.reset();
  try {
    module_ = std::make_unique<CHtModule>(path.c_str());
  } catch (const std::bad_alloc&) {
    Error("new fail(Halftone Module)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_HALFTONE;
  }
  // A module that cannot be loaded gives a file-open code, any other binding failure a
  // file-content code.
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

uint32_t CHalftoneStageBase::StartJob() {
  EnableDumps();
  return VORN_OK;
}

uint32_t CHalftoneStageBase::StartRepeatMode() {
  // The counter starts at 0 once here; while repeat_ is set StartPageTools leaves it alone, so
  // subtype numbers run on from page to page.
  repeat_ = 1;
  if (manager_ == nullptr) return VORN_ERR_PARAM;
  const int32_t zero = 0;
  return manager_->SetValueCore(kParamRepeatCounter, &zero, 1, 0);
}

uint32_t CHalftoneStageBase::EndRepeatMode() {
  repeat_ = 0;
  return VORN_OK;
}

uint32_t CHalftoneStageBase::GetIDFData1(void* a, int32_t b) {
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  // The module writes one byte per output ink into its second buffer, so it
  // gets room for the most inks a page can have; the buffer starts with the
  // line, as a module that reads it expects.
  uint8_t inks[std::max<size_t>(kMaxInks, sizeof b)] = {};
  std::memcpy(inks, &b, sizeof b);
  return module_->GetColorConvertData(IdfEngine(), a, inks);
}

uint32_t CHalftoneStageBase::GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) {
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  return module_->GetDoubleGammaOrg(IdfEngine(), a, b, c, d, e);
}

// ---- Page start -----------------------------------------------------------------

uint32_t CHalftoneStageBase::InitInkSet() {
  // Builds the output ink list that GetInkOrder and DistributeToGroups work from, and the group
  // flags. It reads page_, so BeginPage sets that first.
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
    // One image of this type is enough to give the page the full print-mode ink set.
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
    // Inks join in group order, within a group in the order of inkset_all, and each code once.
    // With inkset_all {1, 2, 3} and groups {3, 1} and {2, 3} the list becomes 1, 3, 2.
    for (int32_t g = 0; g < GroupNum(); ++g) {
      const OUTGROUP& group = page_->out_group_info[g];
      const int32_t n = std::clamp(group.out_ink_num, 0, kMaxInks);
      for (int32_t j = 0; j < allNum; ++j) {
        const int32_t code = all.codes[j];
        if (ListHas(page_->out_group_ink_code[g], n, code) && !ListHas(outputInkCodes_, outputInkNum_, code) &&
            outputInkNum_ < kMaxInks) {
          outputInkCodes_[outputInkNum_++] = code;
        }
      }
    }
  }
  // Flags of the last page are cleared first, because the loop below writes only ones.
  // out_group_ink_used is indexed by position in inkset_all but groupFlags_ by position in the
  // output list, so each flag is carried over by its ink code.
  for (auto& row : groupFlags_) std::fill(std::begin(row), std::end(row), 0);
  for (int32_t g = 0; g < GroupNum(); ++g) {
    for (int32_t j = 0; j < allNum; ++j) {
      if (page_->out_group_ink_used[g][j] <= 0) continue;
      const int32_t pos = ListPosition(outputInkCodes_, outputInkNum_, all.codes[j]);
      if (pos >= 0) groupFlags_[g][pos] = 1;
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageBase::BuildSubtypes(int32_t* table) {
  SubtypeParams params;
  ReadParam(manager_, kParamSubtypeBase).First(&params.base);
  ReadParam(manager_, kParamSubtypeModulus).First(&params.modulus);
  ReadParam(manager_, kParamSubtypeShift).First(&params.shift);
  ReadParam(manager_, kParamRepeatCounter).First(&params.counter);
  int32_t mode = 1;
  ReadParam(manager_, kParamHeadSplit).First(&mode);
  // Only a mode above 1 reads the reverse flag; 1 keeps the default, and anything lower is
  // refused.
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
  // The next values start after those used here: counter 10 with 2 used stores 12. The sum is made
  // in 64 bits and clamped, so it cannot wrap.
  const int32_t next = static_cast<int32_t>(std::clamp<int64_t>(int64_t{params.counter} + used,
                                                                std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max()));
  return manager_->SetValueCore(kParamRepeatCounter, &next, 1, 0);
}

void CHalftoneStageBase::FillInitParam(int32_t c, const int32_t* subtypes, int32_t frontKind, uint8_t dvnEnable,
                                       uint8_t rukEnable, HT_INIT_PARAM* p) const {
  *p = HT_INIT_PARAM{};
  // The record points into page_, images_ and the parameter store instead of copying them, so
  // these must stay in place for as long as the engine reads through it.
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
  p->front_kind = frontKind;
  p->set_value_param = store;
  p->set_value_func = &SetValueCallback;
  p->dvn_enable = dvnEnable;
  p->ruk_enable = rukEnable;
}

uint32_t CHalftoneStageBase::BeginPage(CPRTInfoSet* page, int32_t endMode) {
  // page_ is set first because InitInkSet reads it, and InitInkSet runs before the image copy
  // because it turns away a null page.
  page_ = page;
  pageThreadNum_ = GetThreadNum();
  threadNum_ = pageThreadNum_;
  EndEnginesFrom(pageThreadNum_);
  if (const uint32_t r = InitInkSet(); r != VORN_OK) return r;
  if (const uint32_t r = images_.Copy(page->image_info, page->image_info_num); r != VORN_OK) return r;
  // Repeat mode overrides endMode; EndJobEngine resets an engine's line position only when this is
  // not 0.
  continuous_ = repeat_ != 0 ? 0 : endMode;
  return VORN_OK;
}

uint32_t CHalftoneStageBase::ReadLinesPerCall(HTIF_HANDLE engine) {
  int32_t g = 0;
  if (const uint32_t r = module_->GetProcessLine(engine, &g); r != VORN_OK) return StageFailure(r, 0);
  if (g < 1) {
    // Shares are whole numbers of engine calls: a call of no lines cannot be.
    Error("lines per halftone call (%d) < 1\n", g);
    return VORN_ERR_INTERNAL;
  }
  // Stored only after the checks, so a failure leaves the former count in place.
  linesPerCall_ = g;
  return VORN_OK;
}

uint32_t CHalftoneStageBase::StartPageTools(const CPRTInfoSet& page) {
  int32_t bits = 0;
  if (!ReadParam(manager_, kParamHeadBits).First(&bits)) return VORN_ERR_INTERNAL;
  // InitInkSet must have set this flag already. Each copier gets its own thread's message buffer,
  // the one SharesResult reads.
  if (hasHalftonedImage_ != 0) {
    for (ThreadTools& t : threadTools_) t.copier.Init(bits, t.message, kMessageSize);
  }
  if (repeat_ == 0) {
    const int32_t zero = 0;
    if (const uint32_t r = manager_->SetValueCore(kParamRepeatCounter, &zero, 1, 0); r != VORN_OK) return r;
  }
  cccImageNum_ = 0;
  const BASE_INFO& base = page.base_info;
  if (base.p_color_conv_ch_info != nullptr) {
    cccImageNum_ = std::clamp(base.color_conv_ch_info_num, 0, kMaxImages);
    for (int32_t k = 0; k < cccImageNum_; ++k) cccImages_[k] = base.p_color_conv_ch_info[k].image_index;
  }
  std::fill(std::begin(cccBandBmps_), std::end(cccBandBmps_), BANDBMP_INFO{});
  return VORN_OK;
}

uint32_t CHalftoneStageBase::ResetVPosition(HTIF_HANDLE engine) const {
  if (engine == nullptr) return VORN_OK;
  return StageFailure(module_->SetVPosition(engine, 0), VORN_LAYER_HALFTONE);
}

// *result must be set on entry and keeps the first failure. If Terminate is the first to fail, the
// answer is false and keepFailed decides whether the handle stays. After a successful end the
// handle is null, so a second call does nothing.
bool CHalftoneStageBase::EndJobEngine(HTIF_HANDLE& engine, bool keepFailed, uint32_t* result) const {
  if (engine == nullptr) return true;
  // A continuous job leaves every engine at line 0; a failed reset is the
  // job end's failure, and the engines are still terminated.
  if (continuous_ != 0 && *result == VORN_OK) *result = ResetVPosition(engine);
  const uint32_t r = module_->Terminate(engine, 0);
  if (r != VORN_OK && *result == VORN_OK) {
    *result = StageFailure(r, VORN_LAYER_HALFTONE);
    if (!keepFailed) engine = nullptr;
    return false;
  }
  engine = nullptr;
  return true;
}

// ---- Bands and queries ----------------------------------------------------------

uint32_t CHalftoneStageBase::SetBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                     const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                                     int32_t conv_info_num) {
  if (bandbmps == nullptr || images == nullptr || areas == nullptr) return VORN_ERR_PARAM;
  if (page_ == nullptr || module_ == nullptr || GetEngineHandle(0, 0) == nullptr) return VORN_ERR_CALL_ORDER;
  if (area_info_num < 1 || image_info_num < 1 || conv_info_num < 1 || conv_info_num > kMaxConvs ||
      conv_info_num > page_->conv_info_num) {
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (const uint32_t r = PrepareBuffers(areas, images, conv_info_num); r != VORN_OK) return r;
  ClearOutputBuffers();
  if (const uint32_t r = SplitBand(area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images,
                                   conv_info_num);
      r != VORN_OK) {
    // A band that could not be split leaves an output size of 0, not the size of a half-made band.
    outputWidth_ = 0;
    outputHeight_ = 0;
    return r;
  }
  // Holds the largest bottom edge of the first areas so far; a failed band does not move it.
  bandBottomMark_ = std::max(bandBottomMark_, areas[0].band_rect.y1);
  return VORN_OK;
}

uint32_t CHalftoneStageBase::GetInkOrder(int32_t* inkNum, int32_t* inkCodes, uint8_t* htInkCodes, int32_t n,
                                         const int32_t* codes) {
  if (inkNum == nullptr || inkCodes == nullptr || htInkCodes == nullptr) return VORN_ERR_PARAM;
  // A caller without a list gets the one InitInkSet made, and it is an error if that is empty too.
  if (n == 0 || codes == nullptr) {
    n = outputInkNum_;
    codes = outputInkCodes_;
    if (n == 0) return VORN_ERR_INTERNAL;
  }
  if (n < 0 || n > kMaxInks) return VORN_ERR_PARAM_OUTRANGE;
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  int32_t orderNum = 0;
  uint8_t* order = nullptr;
  if (const uint32_t r = module_->GetInkOrder(GetEngineHandle(0, 0), &orderNum, &order); r != VORN_OK) {
    Error("Can't get ink order\n");
    return r;
  }
  // The engine's order array holds orderNum bytes: positions beyond it are
  // left as they are.
  for (int32_t i = 0; i < n; ++i) {
    // The engine's order follows the print-mode ink set, not the caller's list. With print-mode
    // inks {5, 7, 9}, code 9 stands at position 2 and takes order[2].
    const int32_t pos = ListPosition(printModeInkCodes_, printModeInkNum_, codes[i]);
    if (pos >= 0 && order != nullptr && pos < orderNum) htInkCodes[i] = order[pos];
  }
  *inkNum = n;
  std::copy_n(codes, n, inkCodes);
  return VORN_OK;
}

// ---- Output groups ------------------------------------------------------------

uint32_t CHalftoneStageBase::DistributeToGroups(const HT_DO_OUTPUT* conv, const CBandBuffer* convBuffers,
                                                HT_DO_OUTPUT* groups, const CBandBuffer* groupBuffers) const {
  const int32_t n = GroupNum();
  const int32_t convNum = ConvNum();
  // Conversion 0 sets the line count, head count and position for all groups, so the band's other
  // conversions have to agree with it.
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
    // The line size follows the number of inks: 400 bytes for 4 inks become 600 for 6. The product
    // is made in 64 bits before the division, so it neither overflows nor loses the fraction
    // early.
    g.outputLineSize = c0.inkNum != 0 ? static_cast<int32_t>(int64_t{outputInkNum_} * c0.outputLineSize / c0.inkNum)
                                      : 0;
  }
  // The records are complete by now, so a band without lines still gives valid headers.
  if (lines == 0) return VORN_OK;
  const int64_t groupHead = int64_t{groups[0].bufferHeight} * groups[0].outputLineSize;
  for (int32_t j = 0; j < n; ++j) {
    // Records and buffers run opposite to the page's groups: with 3 groups, record 0 takes page
    // group 2. Page tables and groupFlags_ are therefore read with pg, buffers with j.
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
      const CBandView from = RecordView(src, 1, convBuffers[c]);
      const int64_t block = int64_t{lines} * from.lineBytes;
      // In the group the ink at output position p takes the conversion's
      // plane stride.
      CBandView to = from;
      to.buffer = groupBuffers[j];
      to.origin = groups[j].outputData;
      to.planes = outputInkNum_;
      to.headStride = groupHead;
      for (int32_t k = 0; k < src.inkNum; ++k) {
        // Conversion and group may order their inks differently, so planes are matched by code,
        // and an ink outside the output list is dropped.
        const int32_t p = CBitBandCopier::FindInkIndex(outputInkCodes_, outputInkNum_, src.inkCode[k]);
        if (p < 0) continue;
        const bool flagged = groupFlags_[pg][p] != 0;
        if (u > 0 && !flagged) continue;
        for (int32_t h = 0; h < src.outputHeadNum; ++h) {
          const uint8_t* s = from.At(k, h, 0, block);
          uint8_t* d = to.At(p, h, 0, block);
          if (s == nullptr || d == nullptr) return VORN_ERR_INTERNAL;
          // The first conversion overwrites the plane, with zeros where the group does not use the
          // ink, and later ones are ORed onto it. It has to come first, or it would wipe out what
          // the others added.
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

}  // namespace vorn::core
