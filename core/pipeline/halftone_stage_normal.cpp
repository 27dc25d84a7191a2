/*
 * Turns page bands into halftoned ink planes with one engine per conversion and worker, then
 * merges each conversion's planes into those of the output groups. A page start creates the
 * engines and reads how many lines a call yields. A band then sizes its buffers, is cut into work
 * items, and has its workers write the items into separate rows of the same buffers. An engine can
 * hold back lines that do not fill a call, so the next band must start on that engine, and Remaind
 * flushes what is left. GetOutput describes the result by pointers into the stage's own buffers,
 * so it has to be read before the next band or flush.
 */
#include "core/pipeline/halftone_stage_normal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/size_limits.h"
#include "core/pipeline/stage_clock.h"
#include "core/pipeline/stage_result.h"
#include "core/pipeline/threads.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Bands of fewer output lines than this run on one thread. PrepareBuffers compares the height
// before it is rounded up to whole engine calls.
constexpr int32_t kMinThreadedLines = 16;

// [offset, offset + bytes) lies inside a buffer of cap bytes.
bool Inside(int64_t offset, int64_t bytes, int64_t cap) {
  // Comparing bytes with cap - offset avoids a sum that could overflow, and offset <= cap is
  // tested first so that the difference is not negative. With a cap of 100, offset 100 with 0
  // bytes passes, while offset 90 with 11 bytes fails.
  return offset >= 0 && bytes >= 0 && offset <= cap && bytes <= cap - offset;
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------

CHalftoneStageNormal::CHalftoneStageNormal() = default;

// The base destructor could not do this: by then EndEnginesFrom no longer resolves to this class.
// Here the module and the message buffers given to the engines still exist.
CHalftoneStageNormal::~CHalftoneStageNormal() { TerminateHalftoneEngine(); }

uint32_t CHalftoneStageNormal::EnableDumps() {
  // Only into an image folder the instance accepted (a refused one leaves
  // the dump prefix empty).
  const bool on = !ReadParam(manager_, kParamImageFolder).empty() && trace_ != nullptr &&
                  trace_->GetDumpPrefix()[0] != '\0';
  // Each dump is set either way, so a job without a usable folder also switches off what an
  // earlier job switched on.
  for (CImageDump& d : dumps_) d.Enable(on ? 1 : 0);
  return VORN_OK;
}

HTIF_HANDLE CHalftoneStageNormal::GetEngineHandle(int32_t conversion, int32_t thread) const {
  // An index out of range gives the same nullptr as a slot without an engine, so callers have one
  // case to test.
  if (conversion < 0 || conversion >= kMaxConvs || thread < 0 || thread >= kMaxThreads) return nullptr;
  return workers_[thread].engines[conversion];
}

// ---- Page start ---------------------------------------------------------------

uint32_t CHalftoneStageNormal::InitEngines() {
  if (page_ == nullptr || page_->conv_info_num < 1 || images_.count < 1 || manager_ == nullptr) {
    return VORN_ERR_PARAM;
  }
  int32_t subtypes[kMaxConvs] = {};
  // BuildSubtypes advances parameter 1584, so it is called once here and not per thread. The
  // engines of one conversion thus share a subtype, whichever worker gets an item.
  if (BuildSubtypes(subtypes) != VORN_OK) return VORN_ERR_PARAM_OUTRANGE;
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    HT_INIT_PARAM block;
    FillInitParam(c, subtypes, 0, 0, 0, &block);
    // Engines are made for the page's thread count, and PrepareBuffers caps each band's threads at
    // the same number, so that no item lands on a worker without engines.
    for (int32_t t = 0; t < pageThreadNum_; ++t) {
      // Each engine gets a copy of the block because the message buffer belongs to one thread. A
      // shared one would be written by workers running side by side.
      HT_INIT_PARAM copy = block;
      // Ink-amount spooling wants conversion without halftoning; ProcessBandPart calls
      // DoConvertColor on these engines in that case. Both places must test the same spool type.
      copy.ht_mode = SpoolType() == kSpoolInkAmount ? kHtModeConvert : kHtModeHalftone;
      copy.message_buffer = threadTools_[t].message;
      // Handles made before a failure stay in the table, where EndJob or EndEnginesFrom finds and
      // ends them.
      if (const uint32_t r = module_->Initialize(&workers_[t].engines[c], &copy); r != VORN_OK) {
        return StageFailure(r, 0);
      }
    }
  }
  return VORN_OK;
}

// Goes over all kMaxThreads slots instead of the page's thread count, which works because
// ResetVPosition does nothing for a NULL handle.
uint32_t CHalftoneStageNormal::ResetVPositions() {
  for (int32_t c = 0; c < ConvNum(); ++c) {
    for (int32_t t = 0; t < kMaxThreads; ++t) {
      if (const uint32_t r = ResetVPosition(workers_[t].engines[c]); r != VORN_OK) return r;
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageNormal::StartPage(CPRTInfoSet* page, int32_t endMode) {
  if (manager_ == nullptr || page == nullptr) return VORN_ERR_PARAM;
  // The order is fixed: BeginPage settles the thread count and the image table that InitEngines
  // reads, and the engines must exist before they can start a page or be asked for their lines per
  // call.
  if (const uint32_t r = BeginPage(page, endMode); r != VORN_OK) return r;
  if (const uint32_t r = InitEngines(); r != VORN_OK) return r;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    for (int32_t t = 0; t < pageThreadNum_; ++t) {
      if (const uint32_t r = module_->StartPage(workers_[t].engines[c], nullptr); r != VORN_OK) {
        return StageFailure(r, VORN_LAYER_HALFTONE);
      }
    }
  }
  // Engine 0/0 answers for all the engines: buffer heights and the cutting into items both rest on
  // this one value.
  if (const uint32_t r = ReadLinesPerCall(workers_[0].engines[0]); r != VORN_OK) return r;
  // In continuous mode the offset and the engine positions carry over, so that line numbers run on
  // from the page before. Otherwise both start again at 0, and they have to be reset together to
  // keep agreeing.
  if (continuous_ == 0) {
    pageLineOffset_ = 0;
    bandBottomMark_ = 0;
    if (const uint32_t r = ResetVPositions(); r != VORN_OK) return r;
  }
  if (const uint32_t r = StartPageTools(*page); r != VORN_OK) return r;
  engineIndex_ = 0;
  return VORN_OK;
}

// ---- Bands --------------------------------------------------------------------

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
    // Adding 0.9 before the cast rounds up a fraction above one tenth. 5 dots at 400 for a head at
    // 600 give 7.5 + 0.9 = 8.4, so 8, while a result of 7.05 stays 7.
    w = static_cast<int64_t>(static_cast<double>(resX) * static_cast<double>(w) / images[0].image_res_x + 0.9);
    h = static_cast<int64_t>(static_cast<double>(resY) * static_cast<double>(h) / images[0].image_res_y + 0.9);
  }
  // The thread parameter is read again for each band and may have risen since the page start, but
  // engines exist for pageThreadNum_ threads.
  threadNum_ = std::min(GetThreadNum(), pageThreadNum_);
  if (h < kMinThreadedLines) threadNum_ = 1;
  const int64_t g = linesPerCall_;
  // Rounds up to whole engine calls: 100 lines with g = 16 become 112. This also makes room for
  // held lines while fewer than g are held: 17 new lines and 15 held ones fill two calls, 32
  // lines, which is what 17 rounds up to.
  h = (h + g - 1) / g * g;
  // A height of 0 stays 0 through the rounding and is refused here, which also keeps the divisions
  // by lines further down from dividing by zero. A width of 0 passes.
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
  // The size is asked for the page's whole output ink list and not for one conversion's inks,
  // since a group can collect planes from several conversions.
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
    // Buffers do not shrink here, so a vector may be larger than the present band needs; convSize_
    // keeps the band's own size apart from it. Growing drops the old contents and moves the data,
    // so pointers kept in records go stale until ClearOutputBuffers sets them again.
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
  // Grown last, because groupBuffers_ points into this allocation and is set again just below. A
  // failure after the swap would leave those pointers at freed memory.
  if (!grow(&outputAlloc_, total)) {
    Error("new fail(nozzle split ht buf)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_HALFTONE;
  }
  // The sizes change once every allocation has succeeded. If a later buffer cannot be made, the
  // old sizes still fit the buffers, which have at most grown.
  for (int32_t c = 0; c < conv_info_num; ++c) {
    convSize_[c] = convSizes[c];
    // Bytes of one line over all inks of the conversion; ProcessBandPart divides by the ink count
    // to get the line of a single plane.
    convLineSize_[c] = convSizes[c] / lines;  // ClearOutputBuffers clears it
  }
  outputWidth_ = static_cast<int32_t>(w);
  outputHeight_ = lines;
  outputBufSize_ = groupSize;
  for (int32_t j = 0; j < kMaxGroups; ++j) {
    // The groups lie one after another in a single allocation, outputBufSize_ apart. A nullptr
    // marks a group the page does not use, and ClearOutputBuffers, BandSpans and Remaind test for
    // it.
    groupBuffers_[j] = j < GroupNum() ? outputAlloc_.data() + j * outputBufSize_ : nullptr;
  }
  return VORN_OK;
}

// Resets the records and leaves the pixels alone. Zeroing the bytes is left to ClearBandBytes,
// which the workers share in RunBandItems and which Remaind calls itself.
void CHalftoneStageNormal::ClearOutputBuffers() {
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

// Reports whole vectors, so the slack and any surplus from a larger earlier band are zeroed too.
// The caller's array needs kMaxSpans entries: 10 conversions and 3 groups make 13.
int32_t CHalftoneStageNormal::BandSpans(ByteSpan* spans) {
  int32_t n = 0;
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    if (!convBuffers_[c].empty()) spans[n++] = {convBuffers_[c].data(), static_cast<int64_t>(convBuffers_[c].size())};
  }
  for (int32_t j = 0; j < kMaxGroups; ++j) {
    if (groupBuffers_[j] != nullptr) spans[n++] = {groupBuffers_[j], outputBufSize_};
  }
  return n;
}

uint32_t CHalftoneStageNormal::SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                         const BANDBMP_INFO* bandbmps, int32_t image_info_num,
                                         const IMAGE_INFO* images, int32_t conv_info_num) {
  (void)conv_info_num;
  bandTop_ = areas[0].band_rect.y0;
  heldLines_ = 0;
  engineIndex_ = 0;
  // Looks through all slots and not just this band's threads, as an earlier band may have run on
  // more of them. Conversion 0 stands for the worker's other engines, because a worker runs all
  // conversions of an item. A query that fails counts as no lines held.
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
  return FillItemsOrOneThread([&](int32_t threads, bool* single) {
    return FillItems(threads, area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images, single);
  });
}

uint32_t CHalftoneStageNormal::FillItems(int32_t threads, int32_t area_info_num, const AREA_INFO* areas,
                                         int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps,
                                         int32_t image_info_num, const IMAGE_INFO* images, bool* singleThread) {
  *singleThread = false;
  // One item for a band on one thread; several per thread otherwise, so
  // that the costliest lines of a band are spread over the threads.
  const int32_t itemNum = threads == 1 ? 1 : threads * kItemsPerThread;
  // The table has one record per item and conversion: 4 threads make 16 items, which with 3
  // conversions need 48 records.
  const int32_t stride = std::max(ConvNum(), 1);
  const size_t need = static_cast<size_t>(itemNum) * static_cast<size_t>(stride);
  if (items_.size() < need) {
    try {
      items_.resize(need);
    } catch (const std::bad_alloc&) {
      Error("new fail(work items)\n");
      return VORN_ERR_MEMORY;
    }
  }
  // Set after the table has grown, so that a failed allocation does not leave a count larger than
  // the table.
  itemNum_ = itemNum;
  itemStride_ = stride;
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
    // Guards the division below and keeps pct at 100 or more for positive resolutions: an image
    // line makes at least one output line.
    if (image.image_res_y == 0 || r_y < image.image_res_y) return VORN_ERR_PARAM_OUTRANGE;
    clipOffset_[c] = area.clip_rect.y0 - bandTop_;
    // Engine positions run on over continuous pages, so the page line offset is added here. The
    // bitmap knows nothing of it, which is why skip takes it off again.
    const int64_t top = area.clip_rect.y0 + plo;
    const int64_t bottom = area.clip_rect.y1 + plo;
    // Output lines per 100 image lines, truncated: a head at 600 and an image at 300 give 200, and
    // 1000 over 300 gives 333.
    const int64_t pct =
        SpoolType() == kSpoolInkAmount
            ? 100
            : static_cast<int64_t>(static_cast<double>(r_y) / image.image_res_y * 100.0);
    int64_t ends[kMaxItems];
    // Held lines matter for the cut when several items follow one another on different engines. A
    // band on one thread is one item and goes to the holding engine whole, so 0 is passed.
    if (!CutBandIntoItems(top, bottom, itemNum, pct, g, threads > 1 ? heldLines_ : 0, ends)) {
      // The first item could not be aligned with the held lines.
      *singleThread = true;
      // Returning early is fine although some conversions are already filled: FillItemsOrOneThread
      // calls again with one thread, and that run rewrites the item count and the records it uses.
      return VORN_OK;
    }
    const int32_t channels = std::clamp(image.data_ch_num, 0, kMaxInks);
    const auto* const* planes = static_cast<const uint8_t* const*>(bmp.p_bits);

    int64_t start = top;
    for (int32_t j = 0; j < itemNum; ++j) {
      const int64_t end = ends[j];

      HT_DO_PARAM& item = Item(j, c);
      item = HT_DO_PARAM{};
      // Bytes from the bitmap's first row, which is the band's top and not the clip's, to the
      // item's first line. With start 5148, band top 100, an offset of 5000 and 1024 bytes a line,
      // that is 48 * 1024 = 49152.
      const int64_t skip = (start - bandTop_ - plo) * int64_t{bmp.bytes_for_next_line};
      for (int32_t ch = 0; ch < channels; ++ch) {
        const uint8_t* p = planes != nullptr ? planes[ch] : nullptr;
        item.inputData[ch] = p != nullptr ? p + skip : nullptr;
      }
      item.inputChNum = image.data_ch_num;
      item.bpl = bmp.bytes_for_next_line;
      item.h_data_size = area.band_rect.x1 - area.band_rect.x0;
      item.width = item.h_data_size;
      // Counted in image lines. An item past the band's last line gets 0, so ProcessBandPart makes
      // no pass for it.
      item.height = static_cast<int32_t>(end - start);
      item.xOffset = area.band_rect.x0;
      item.yOffset = static_cast<int32_t>(start);
      item.yExpand = static_cast<int32_t>(pct);
      item.clipRect[0] = area.clip_rect.x0;
      item.clipRect[1] = static_cast<int32_t>(start);
      item.clipRect[2] = area.clip_rect.x1;
      item.clipRect[3] = static_cast<int32_t>(end);
      SetCccLines(&item, bandbmp_info_num, bandbmps);
      start = end;
    }
  }
  return VORN_OK;
}

int32_t CHalftoneStageNormal::OutputOffset(int32_t index) const {
  const HT_DO_PARAM& item = Item(index, 0);
  return static_cast<int32_t>(ItemOutputRow(item.yOffset, bandTop_, clipOffset_[0], item.yExpand, threadNum_,
                                            heldLines_, continuous_ != 0 ? pageLineOffset_ : 0));
}

void CHalftoneStageNormal::StopWorkers() { pool_->Stop(); }

// Without a taker RunBandItems reads neither the unit nor the result pointer, so the placeholders
// have no effect.
uint32_t CHalftoneStageNormal::ProcessBand() { return RunBand(nullptr, 1, nullptr, nullptr); }

// When the band cannot go out in pieces it is halftoned whole and *taken stays false, which tells
// the caller to fetch the output itself. A failure of take is reported in *takeResult, apart from
// the returned halftoning result.
uint32_t CHalftoneStageNormal::ProcessBandInPieces(const PieceTaker& take, int32_t unit, const ItemCounter& count,
                                                   bool* taken, bool* counted, uint32_t* takeResult) {
  *taken = false;
  *counted = false;
  *takeResult = VORN_OK;
  if (!BandInPieces(take)) return ProcessBand();
  // Each item needs records of its own here: while the caller hands out one item, its worker may
  // already be on a later one and overwriting its own conv and groups records.
  const size_t need = static_cast<size_t>(itemNum_) * static_cast<size_t>(ConvNum() + GroupNum());
  if (itemRecords_.size() < need) {
    try {
      itemRecords_.resize(need);
    } catch (const std::bad_alloc&) {
      return ProcessBand();  // the band goes out whole
    }
  }
  *taken = true;
  *counted = static_cast<bool>(count);
  return RunBand(&take, unit, count ? &count : nullptr, takeResult);
}

uint32_t CHalftoneStageNormal::RunBand(const PieceTaker* take, int32_t unit, const ItemCounter* count,
                                       uint32_t* takeResult) {
  if (threadNum_ < 1) {
    Error(" Thread num <= 0\n");
    return VORN_ERR_PARAM;
  }
  if (module_ == nullptr || page_ == nullptr) return VORN_ERR_CALL_ORDER;
  // All slots are reset, not just this band's threads, because GetOutput sums over kMaxThreads and
  // would add lines left from a band that ran on more workers.
  for (Worker& w : workers_) {
    w.firstPos = -1;
    w.lineCount = 0;
    w.result = VORN_OK;
  }
  if (outputHeight_ < 1 || itemNum_ < 1) return VORN_OK;  // the band's buffers could not be made
  // The head layout is asked once here: engine 0/0 belongs to a worker
  // while the band runs.
  int32_t headNum = 0, split = 1;
  if (const uint32_t r = module_->GetMsshtInfo(workers_[0].engines[0], &headNum, &split); r != VORN_OK) {
    return StageFailure(r, 0);
  }

  // The counter reads the per-item records, which are kept when a taker is given, so without one
  // it is ignored.
  count_ = take != nullptr ? count : nullptr;
  const bool pieces = threadNum_ > 1 && take != nullptr;
  const uint32_t r = RunBandItems(take, unit, takeResult,
                                  [&](int32_t k, int32_t i) { return RunItem(k, i, headNum, split, pieces); });
  // The pointer refers to the caller's argument and must not outlive this call.
  count_ = nullptr;
  // A pool failure is returned here if no worker recorded one of its own. Otherwise SharesResult
  // reports the worker's result along with its message.
  if (PoolFailedAlone(r, workers_)) return StageFailure(r, 0);
  // Messages and records on the caller's thread, in a fixed order. The
  // band's records are those of its last item that produced lines: those
  // its worker kept, as none of that worker's later items produced lines.
  if (const uint32_t failed = SharesResult(workers_); failed != VORN_OK) return failed;
  if (const int32_t last = LastItemWithLines(); last >= 0) {
    const Worker& w = workers_[ItemWorker(last)];
    Publish(w.conv, w.groups);
  }
  return VORN_OK;
}

bool CHalftoneStageNormal::RunItem(int32_t k, int32_t i, int32_t headNum, int32_t split, bool pieces) {
  const size_t stride = static_cast<size_t>(ConvNum() + GroupNum());
  // After a failure the worker's remaining items return at once, yet they still return:
  // RunBandItems marks each one as failed, and the caller waiting for the items in order is not
  // left hanging.
  if (workers_[k].result != VORN_OK) return false;
  HT_DO_OUTPUT* keep = pieces ? itemRecords_.data() + static_cast<size_t>(i) * stride : nullptr;
  const int32_t offset = OutputOffset(i);
  // Exceptions are turned into the worker's result here. The catch in RunBandItems would mark the
  // item as failed but leave the result at VORN_OK, and SharesResult would then report the band as
  // good.
  uint32_t r = VORN_ERR_INTERNAL;
  try {
    r = ProcessBandPart(k, i, offset, headNum, split, keep);
    // The item's lines while they are still in this thread's cache.
    if (r == VORN_OK && count_ != nullptr && itemLines_[i] > 0) {
      r = LayPiece(&workers_[k].itemLines, i, offset, itemFirst_[i], itemLines_[i]);
      // Runs on the worker's thread, so several calls can overlap. Each gets its worker's own
      // itemLines set, and k tells them apart.
      if (r == VORN_OK) (*count_)(workers_[k].itemLines, k);
    }
  } catch (...) {
    r = platform::WorkerPool::kFailed;
  }
  workers_[k].result = r;
  return r == VORN_OK;
}

// Describes rows already in the band's buffers without copying pixels, so the set holds good until
// those buffers are cleared or replaced. It writes to *set alone, which lets workers and the
// caller lay out different sets at the same time.
uint32_t CHalftoneStageNormal::LayPiece(CBandOutputSet* set, int32_t records, int32_t row, int32_t firstLine,
                                        int32_t lines) {
  const int32_t convNum = ConvNum();
  const int32_t groupNum = GroupNum();
  if (const uint32_t r = set->Resize(convNum, groupNum, 1); r != VORN_OK) return r;
  // Row r of the band's buffers is the band's line first + r, as in the
  // band's output set.
  CLayerOutput& layer = set->layers[0];
  const HT_DO_OUTPUT* made = itemRecords_.data() + static_cast<size_t>(records) * static_cast<size_t>(convNum + groupNum);
  // outputLineSize covers one line of all inks, while rows of a plane are one ink's line apart.
  // 600 bytes with 4 inks give 150, so row 10 starts 1500 bytes into the plane.
  const auto lineBytes = [](const HT_DO_OUTPUT& r) { return r.inkNum != 0 ? int64_t{r.outputLineSize} / r.inkNum : 0; };
  for (int32_t c = 0; c < convNum; ++c) {
    HT_DO_OUTPUT& rec = layer.convRecords[static_cast<size_t>(c)];
    rec = made[c];
    // The copied record still points at the item's last pass, so the pointer is worked out afresh
    // from the buffer's start and the row.
    rec.outputData = convBuffers_[c].data() + row * lineBytes(rec);
  }
  for (int32_t j = 0; j < groupNum; ++j) {
    HT_DO_OUTPUT& rec = layer.groupRecords[static_cast<size_t>(j)];
    rec = made[convNum + j];
    rec.outputData = groupBuffers_[j] + row * lineBytes(rec);
    layer.groupPlanes[static_cast<size_t>(j)] = groupBuffers_[j];
    layer.groupBuffers[static_cast<size_t>(j)] = {outputAlloc_.data(), int64_t{groupNum} * outputBufSize_};
  }
  set->firstLine = firstLine;
  set->lineCount = lines;
  layer.StampLines(firstLine, lines);
  return VORN_OK;
}

// Runs one item pass by pass. A pass calls each conversion once, merges the results into the
// groups and moves the output row on by the lines made, until a pass makes none. Rows are counted
// from offset, which keeps the workers' writes apart in the shared buffers.
uint32_t CHalftoneStageNormal::ProcessBandPart(int32_t k, int32_t item, int32_t offset, int32_t headNum,
                                               int32_t split, HT_DO_OUTPUT* keep) {
  const int32_t convNum = ConvNum();
  const int32_t groupNum = GroupNum();
  HT_DO_PARAM items[kMaxConvs];
  // Working records; those of the last pass that produced lines are what
  // the thread publishes (an empty pass describes no lines).
  HT_DO_OUTPUT conv[kMaxConvs];
  HT_DO_OUTPUT groups[kMaxGroups];
  for (int32_t c = 0; c < convNum; ++c) {
    items[c] = Item(item, c);
    conv[c] = convRecords_[c];
  }
  for (int32_t j = 0; j < groupNum; ++j) groups[j] = groupRecords_[j];
  if (split < 1) split = 1;

  int64_t convLine[kMaxConvs] = {};
  for (int32_t c = 0; c < convNum; ++c) {
    const int32_t inks = page_->conv_info[c].out_ink_num;
    // A first value for one plane's line, needed to place the output before the engine has
    // reported any size. 1200 bytes over 4 inks give 300, and a split of 2 makes that 150. Each
    // pass then replaces it with the size from the record. It has to agree with that size, or an
    // item with a non-zero offset would start in the wrong place.
    convLine[c] = inks > 0 ? convLineSize_[c] / inks : 0;
    if (headNum != 0) convLine[c] /= split;
  }
  int64_t groupLine[kMaxGroups] = {};
  for (int32_t j = 0; j < groupNum; ++j) {
    // Group records run in reverse of the page's output groups, as in DistributeToGroups: with 3
    // groups, record 0 is group 2. The line of the group's first conversion serves until
    // Distribute has filled in a size.
    const int32_t g = groupNum - 1 - j;
    const int32_t first = page_->out_group_info[g].use_conv_num > 0 ? page_->out_group_conv_index[g][0] : 0;
    groupLine[j] = first >= 0 && first < convNum ? convLine[first] : convLine[0];
  }
  const bool inkAmount = SpoolType() == kSpoolInkAmount;
  // An upper limit, reached if each pass makes a single line: 24 image lines at 200 allow 48
  // passes. With more lines per call the loop leaves earlier, at the first empty pass.
  const int64_t passes = int64_t{items[0].height} * items[0].yExpand / 100;
  int64_t lines = 0;
  for (int64_t pass = 0; pass < passes; ++pass) {
    for (int32_t j = 0; j < groupNum; ++j) groups[j].outputData = groupBuffers_[j] + (lines + offset) * groupLine[j];
    for (int32_t c = 0; c < convNum; ++c) {
      // Ink amounts advance by the item's width in bytes for each line, not by the line size of a
      // halftoned plane.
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
        // Copied input goes out whole in the first pass. Later passes report 0 lines, which ends
        // the loop when this is conversion 0.
        const int32_t n = lines > 0 ? 0 : items[c].height;
        const int32_t inks = std::clamp(ci.out_ink_num, 0, kMaxInks);
        rec.outputLineNum = 0;
        if (n > 0 && inks > 0) {
          // The planes lie outputHeight_ lines apart, so the copy ends n lines into the last one.
          // With 4 inks, height 112, n = 100 and 150 bytes a line, it needs (3 * 112 + 100) * 150
          // = 65400 bytes from at.
          if (!Inside(at + (int64_t{inks - 1} * outputHeight_ + n) * convLine[c], 0, convSize_[c])) {
            return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
          }
          r = threadTools_[k].copier.CopyBand(items[c].inputData, rec.outputData, images_.images[image].p_data_ch_code,
                                   images_.images[image].data_ch_num, items[c].xOffset, 0, 0, 0, items[c].bpl,
                                   static_cast<int32_t>(convLine[c]), convLine[c] * outputHeight_, 1,
                                   items[c].clipRect, ci.p_out_ink_code, inks);
          // No engine runs for copied input, so the fields an engine would report are filled in by
          // hand. Distribute and the line counting below depend on them.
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
      // Counts out of range are refused before Distribute and the division below use them.
      if (conv[c].inkNum < 0 || conv[c].inkNum > kMaxInks || conv[c].outputLineNum < 0) {
        return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
      }
      convLine[c] = conv[c].inkNum != 0 ? conv[c].outputLineSize / conv[c].inkNum : 0;
    }
    if (const uint32_t r = Distribute(conv, groups); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
    for (int32_t j = 0; j < groupNum; ++j) {
      groupLine[j] = groups[j].inkNum != 0 ? groups[j].outputLineSize / groups[j].inkNum : 0;
    }
    // Conversion 0 decides for all: its line count moves the output row of each conversion and
    // group, so the conversions are expected to advance together.
    const int32_t got = conv[0].outputLineNum;
    if (got == 0) break;
    // The worker's position and count run over all its items and feed GatherShareLines. itemFirst_
    // and itemLines_ describe this item alone, as laying out pieces requires.
    if (workers_[k].firstPos == -1) workers_[k].firstPos = conv[0].vPos;
    if (itemFirst_[item] == -1) itemFirst_[item] = conv[0].vPos;
    workers_[k].lineCount += got;
    itemLines_[item] += got;
    lines += got;
    std::copy_n(conv, convNum, workers_[k].conv);
    std::copy_n(groups, groupNum, workers_[k].groups);
  }
  // Taken after the loop, so the slot gets the last pass that made lines. An item without lines
  // leaves its slot as it was, and its itemLines_ of 0 keeps RunItem from laying it out.
  if (keep != nullptr && lines > 0) {
    std::copy_n(workers_[k].conv, convNum, keep);
    std::copy_n(workers_[k].groups, groupNum, keep + convNum);
  }
  return VORN_OK;
}

// Hands over the start and full size of each buffer, since the records point into the middle of
// them and DistributeToGroups needs the bounds to keep its copies inside.
uint32_t CHalftoneStageNormal::Distribute(HT_DO_OUTPUT* conv, HT_DO_OUTPUT* groups) {
  CBandBuffer convBuffers[kMaxConvs];
  CBandBuffer groupBuffers[kMaxGroups];
  for (int32_t c = 0; c < ConvNum(); ++c) {
    convBuffers[c] = {convBuffers_[c].data(), static_cast<int64_t>(convBuffers_[c].size())};
  }
  for (int32_t j = 0; j < GroupNum(); ++j) groupBuffers[j] = {groupBuffers_[j], outputBufSize_};
  return DistributeToGroups(conv, convBuffers, groups, groupBuffers);
}

// The incoming records point at the row of their last pass, whereas readers of the published ones
// count from the band's first row. The buffer start is therefore kept across the copy.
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
  // Set before Resize, so that a failure there yields a set that reports no lines.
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
  // Starting at engineIndex_ takes the share with the held lines first. It also works after
  // Remaind, which points engineIndex_ at the worker it flushed.
  GatherShareLines(workers_, kMaxThreads, engineIndex_, &output_.firstLine, &output_.lineCount);
  layer.StampLines(output_.firstLine, output_.lineCount);
  return &output_;
}

// ---- Flush and page end -------------------------------------------------------

uint32_t CHalftoneStageNormal::Remaind() {
  // Without a sized band there is nothing to flush into. The flush reuses the last band's buffers
  // and height and makes none of its own.
  if (convBuffers_[0].empty() || convSize_[0] == 0 || groupBuffers_[0] == nullptr || module_ == nullptr) {
    return VORN_OK;
  }
  // Drops the last band's counts, so that GetOutput reports the flushed lines alone, or none when
  // no engine holds any.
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
  // The flushed lines go to the top of the buffers, over the last band's output, so that output
  // must have been used by now.
  ClearOutputBuffers();
  ClearBandBytes(0, 1);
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
  // All conversions are flushed before the merge, because Distribute combines their records into
  // the groups in one go.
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
    // The next page's lines continue below this page's lowest band: after pages of 7000 lines each
    // the offset is 7000, then 14000. The mark goes back to 0 because it is measured within a
    // page.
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
  // The worker threads stop before any engine is terminated, so none is left to use a handle.
  StopWorkers();
  pageLineOffset_ = 0;
  bandBottomMark_ = 0;
  uint32_t result = VORN_OK;
  if (module_ != nullptr) {
    for (int32_t c = 0; c < kMaxConvs; ++c) {
      for (Worker& w : workers_) {
        // With keepFailed false, the handle that failed to terminate is cleared as well and is not
        // tried twice. Engines the walk did not reach stay in the table for EndEnginesFrom.
        if (!EndJobEngine(w.engines[c], false, &result)) {
          repeat_ = 0;
          return result;
        }
      }
    }
  }
  repeat_ = 0;
  return result;
}

// Engines are terminated through the module, so it is released after them. A second call, such as
// the destructor's after an explicit one, finds no module and skips that part.
uint32_t CHalftoneStageNormal::TerminateHalftoneEngine() {
  StopWorkers();
  if (module_ != nullptr) {
    EndEnginesFrom(0);
    module_.reset();
  }
  FreeBuffers();
  return VORN_OK;
}

// Also serves a page that starts with fewer threads, ending the engines beyond its count.
// Terminate's result is not looked at and each handle is cleared, so one failure does not stop the
// walk.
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
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(convBuffers_[c]);
    convSize_[c] = 0;
    convLineSize_[c] = 0;
  }
  std::vector<uint8_t>().swap(outputAlloc_);
  outputBufSize_ = 0;
  std::fill(std::begin(groupBuffers_), std::end(groupBuffers_), nullptr);
  // The records hold pointers into the buffers just freed, so they are reset with them.
  for (HT_DO_OUTPUT& r : convRecords_) r = HT_DO_OUTPUT{};
  for (HT_DO_OUTPUT& r : groupRecords_) r = HT_DO_OUTPUT{};
}

}  // namespace vorn::core
