// The stacked stage's band path and its derived ink.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/size_limits.h"
#include "core/pipeline/spool.h"
#include "core/pipeline/stage_clock.h"
#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// PrepareBuffers compares this with the band height before it rounds the height up to whole engine
// calls; a band below it runs on one thread.
constexpr int32_t kMinLayeredThreadLines = 16;
constexpr int32_t kDerivedInkCode = 224;
constexpr uint32_t kTraceDerivedInk = 0x10;
// The line tables hold two lines of up to 20 inks.
constexpr int32_t kTableLines = 2;
constexpr int32_t kTableSize = kTableLines * CHalftoneStage::kMaxInks;

// [offset, offset + bytes) lies inside a buffer of cap bytes.
bool InsideBuffer(int64_t offset, int64_t bytes, int64_t cap) {
  // The last test subtracts instead of adding offset and bytes, so two large values cannot
  // overflow; offset <= cap has already held by then, which keeps the difference from going
  // negative.
  return offset >= 0 && bytes >= 0 && offset <= cap && bytes <= cap - offset;
}

// The buffer holds at least need bytes; a buffer that grows is a new
// allocation, and one that cannot be made leaves the old one in place.
bool GrowBuffer(std::vector<uint8_t>* buffer, int64_t need) {
  if (static_cast<int64_t>(buffer->size()) >= need) return true;
  try {
    // The new bytes are zero and the old contents are not copied, so pointers into the buffer and
    // any band data in it are gone after a growth. PrepareBuffers therefore grows first and lays
    // its slices afterwards.
    std::vector<uint8_t> fresh(static_cast<size_t>(need));
    buffer->swap(fresh);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A record the module filled describes at most the line table's inks and
// no negative counts.
bool PlausibleRecord(const HT_DO_OUTPUT& r) {
  return r.inkNum >= 0 && r.inkNum <= CHalftoneStage::kMaxInks && r.outputLineNum >= 0 && r.outputLineSize >= 0;
}

// A record's outputLineSize covers one line of all its inks, so this is the share of a single ink
// plane: 6000 bytes over 4 inks give 1500. A record without inks gives 0 instead of a division by
// zero.
int32_t LineBytesOf(const HT_DO_OUTPUT& r) { return r.inkNum != 0 ? r.outputLineSize / r.inkNum : 0; }

}  // namespace

// ---- Buffers ------------------------------------------------------------------

uint32_t CHalftoneStageStacked::AllocConversionBuffers(int32_t c, int32_t lines) {
  if (page_ == nullptr || c < 0 || c >= ConvNum()) return VORN_ERR_PARAM_NOT_SUPPORT;
  // When ink amounts are spooled the layers make no lines, so outSize stays 0 and no new output
  // space is asked for; the ink buffer is still sized below.
  const bool inkAmount = SpoolType() == kSpoolInkAmount;
  uint32_t outSize = 0;
  if (!inkAmount) {
    if (const uint32_t r =
            module_->GetOutputBufferSize(engines_[c][0][0], &outSize, lines, page_->conv_info[c].out_ink_num);
        r != VORN_OK) {
      Error("fail GetBufferSize()\n");
      return StageFailure(r, 0);
    }
  }
  // Thread t works in lines 2t and 2t + 1 of the ink buffer: it holds every
  // thread's region also when the band has fewer lines than that.
  const int32_t inkLines = (std::max(lines, 2 * threadNum_) + 1) / 2 * 2;
  uint32_t inkSize = 0;
  // The converter's engine sits at index layers_, right after the engines of layers 0 to layers_ -
  // 1. Parameters and output records use the same extra last entry.
  HTIF_HANDLE inkEngine = engines_[c][0][inkAmount ? 0 : layers_];
  if (const uint32_t r = module_->GetInkBufferSize(inkEngine, &inkSize, inkLines, page_->inkset_ht_in.count);
      r != VORN_OK) {
    Error("fail GetBufferSize()\n");
    return StageFailure(r, 0);
  }
  // Each layer slice has one engine call's lines of slack past its last
  // plane: a pass is bounded by the lines it may deliver, and the band's
  // lines never pass the band's height.
  const int64_t slack = lines > 0 ? int64_t{outSize} / lines * std::max(linesPerCall_, 1) : 0;
  // A capacity does not shrink from band to band, and it is also the stride between layer slices.
  // With 64000 bytes for 64 lines and 2 lines per call, the slack is 2000 and a slice is 66000
  // bytes; three layers then need 198000.
  const int64_t outCap = std::max<int64_t>(outCap_[c], int64_t{outSize} + slack);
  const int64_t inkCap = std::max<int64_t>(inkCap_[c], inkSize);
  // The limit is tested before anything is allocated or stored, so a refused band leaves the
  // earlier buffers and capacities as they were.
  if (outCap * layers_ > kMaxBandBytes || inkCap > kMaxBandBytes) {
    Error("halftone buffers of %lld and %lld bytes are beyond %lld bytes\n", static_cast<long long>(outCap * layers_),
          static_cast<long long>(inkCap), static_cast<long long>(kMaxBandBytes));
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (!GrowBuffer(&outBuffers_[c], outCap * layers_) || !GrowBuffer(&inkBuffers_[c], inkCap)) {
    Error("new fail(Alloc Halftone Buffer)\n");
    return VORN_ERR_MEMORY;
  }
  // The capacities are stored after both buffers have grown. Stored earlier, a failed second
  // allocation would leave a capacity larger than its buffer, and the range checks of the passes
  // rest on these values.
  outCap_[c] = outCap;
  inkCap_[c] = inkCap;
  outLineBytes_[c] = lines > 0 ? outSize / lines : 0;
  // Bytes of one line over all ink planes. Thread t's region starts at 2 * inkLineBytes_ * t,
  // which stays inside the buffer because inkLines is at least twice the thread count and even: 5
  // lines on 2 threads are sized as 6.
  inkLineBytes_[c] = inkSize / inkLines;
  return VORN_OK;
}

// Turns the band's rectangle into output dots, settles the thread count, grows the buffers and
// lays out the group slices. Each refusal sets the output size to zero, and RunBand then finds no
// height and halftones nothing.
uint32_t CHalftoneStageStacked::PrepareBuffers(const AREA_INFO* areas, const IMAGE_INFO* images,
                                               int32_t conv_info_num) {
  auto refuse = [&](uint32_t r) {
    outputWidth_ = 0;
    outputHeight_ = 0;
    return r;
  };
  if (module_ == nullptr || page_ == nullptr || layers_ < 1) return refuse(VORN_ERR_CALL_ORDER);
  const VORN_AREA_RECT& band = areas[0].band_rect;
  int64_t w = int64_t{band.x1} - band.x0;
  int64_t h = int64_t{band.y1} - band.y0;
  if (SpoolType() != kSpoolInkAmount) {
    int32_t resX = 0, resY = 0;
    ReadParam(manager_, kParamPrintResX).First(&resX);
    ReadParam(manager_, kParamPrintResY).First(&resY);
    // Both image resolutions are divisors in the next two lines.
    if (images[0].image_res_x < 1 || images[0].image_res_y < 1) return refuse(VORN_ERR_PARAM_OUTRANGE);
    // Image dots become print dots: 100 lines at 600 shown at a print resolution of 1200 become
    // 200 lines. The product is taken in 64 bits before the division, which drops any fraction.
    w = int64_t{resX} * w / images[0].image_res_x;
    h = int64_t{resY} * h / images[0].image_res_y;
  }
  threadNum_ = std::min(GetThreadNum(), pageThreadNum_);
  // The test uses the height before rounding: 15 lines stay on one thread even when whole calls of
  // 16 lines round them up to 16.
  if (h < kMinLayeredThreadLines) threadNum_ = 1;
  const int64_t g = std::max(linesPerCall_, 1);
  // The height is rounded up to whole engine calls, so the last call has room for its full line
  // count: 100 lines with 16 per call become 112.
  h = (h + g - 1) / g * g;
  // A width of 0 is accepted, a height of 0 is not. The limits apply to the rounded height, and
  // the narrowing to 32 bits comes after them.
  if (w < 0 || h < 1 || w > kMaxPageDots || h > kMaxBandLines) {
    Error("band of %lld x %lld output dots is beyond %lld dots and %lld lines\n", static_cast<long long>(w),
          static_cast<long long>(h), static_cast<long long>(kMaxPageDots), static_cast<long long>(kMaxBandLines));
    return refuse(VORN_ERR_PARAM_OUTRANGE);
  }
  const int32_t lines = static_cast<int32_t>(h);
  // threadNum_ must be final by now, because AllocConversionBuffers sizes the ink buffer for two
  // lines per thread.
  for (int32_t c = 0; c < conv_info_num; ++c) {
    if (const uint32_t r = AllocConversionBuffers(c, lines); r != VORN_OK) return refuse(r);
  }
  outputWidth_ = static_cast<int32_t>(w);
  outputHeight_ = lines;
  int32_t htSize = 0, htLines = 0;
  HTIF_HANDLE first = engines_[0][0][0];
  if (const uint32_t r = module_->GetOutBufSizeInHtBuf(first, &htSize, &htLines); r != VORN_OK) {
    Error("fail GetBufferSize() m_OutputBufSize[%d]\n", 0);
    return refuse(StageFailure(r, 0));
  }
  // One size serves all groups: it is asked for outputInkNum_ inks at the rounded height, from the
  // first conversion's first engine.
  uint32_t groupSize = 0;
  if (const uint32_t r = SpoolType() == kSpoolInkAmount
                             ? module_->GetInkBufferSize(first, &groupSize, lines, outputInkNum_)
                             : module_->GetOutputBufferSize(first, &groupSize, lines, outputInkNum_);
      r != VORN_OK) {
    Error("fail GetBufferSize() m_OutputBufSize[%d]\n", 0);
    return refuse(StageFailure(r, 0));
  }
  // The entry after the last layer holds the converter's records; it gets no group slices below.
  if (output_.Resize(ConvNum(), GroupNum(), layers_ + 1) != VORN_OK) return refuse(VORN_ERR_MEMORY);
  const int64_t total = int64_t{GroupNum()} * layers_ * groupSize;
  if (total > kMaxBandBytes) {
    Error("output group buffers of %lld bytes are beyond %lld bytes\n", static_cast<long long>(total),
          static_cast<long long>(kMaxBandBytes));
    return refuse(VORN_ERR_PARAM_OUTRANGE);
  }
  if (!GrowBuffer(&groupBlock_, total)) {
    Error("new fail(nozzle split ht buf)\n");
    return refuse(VORN_ERR_MEMORY | VORN_LAYER_HALFTONE);
  }
  groupSlice_ = groupSize;
  // The slices are laid again for each band, since growing groupBlock_ moves it and a new
  // groupSlice_ changes the offsets.
  for (int32_t s = 0; s < layers_; ++s) {
    CLayerOutput& layer = output_.layers[static_cast<size_t>(s)];
    for (int32_t j = 0; j < GroupNum(); ++j) {
      // The layers of a group lie side by side: with 3 layers, layer 2 of group 1 is slice 3 * 1 +
      // 2 = 5. BandSpans counts the same groups * layers slices.
      uint8_t* slice = groupBlock_.data() + (int64_t{layers_} * j + s) * groupSlice_;
      layer.groupPlanes[static_cast<size_t>(j)] = slice;
      layer.groupBuffers[static_cast<size_t>(j)] = {slice, groupSlice_};
    }
  }
  return VORN_OK;
}

// Empties the band set's records and points them at row 0 of their slices again. It does nothing
// while output_ has fewer than layers_ + 1 entries, as before a successful PrepareBuffers.
void CHalftoneStageStacked::ClearOutputBuffers() {
  if (static_cast<int32_t>(output_.layers.size()) < layers_ + 1) return;
  for (int32_t s = 0; s < layers_; ++s) {
    CLayerOutput& layer = output_.layers[static_cast<size_t>(s)];
    for (size_t c = 0; c < layer.convRecords.size() && c < static_cast<size_t>(kMaxConvs); ++c) {
      HT_DO_OUTPUT& rec = layer.convRecords[c];
      rec = HT_DO_OUTPUT{};
      // A conversion without an output buffer keeps the blank record, with no data pointer, height
      // or ink count.
      if (outBuffers_[c].empty()) continue;
      rec.outputData = outBuffers_[c].data() + outCap_[c] * s;
      rec.bufferHeight = outputHeight_;
      rec.inkNum = printModeInkNum_;
    }
    for (size_t j = 0; j < layer.groupRecords.size(); ++j) {
      HT_DO_OUTPUT& rec = layer.groupRecords[j];
      rec = HT_DO_OUTPUT{};
      if (layer.groupPlanes[j] == nullptr) continue;
      rec.outputData = layer.groupPlanes[j];
      rec.bufferHeight = outputHeight_;
      rec.inkNum = printModeInkNum_;
    }
  }
  // The converter's records get no buffer here; each worker points its own copy at its two ink
  // lines.
  for (HT_DO_OUTPUT& rec : output_.layers[static_cast<size_t>(layers_)].convRecords) rec = HT_DO_OUTPUT{};
}

// Returns how many spans were written. The caller's array needs room for one span per conversion,
// up to kMaxConvs, and one more for the group block; empty buffers take no entry.
int32_t CHalftoneStageStacked::BandSpans(ByteSpan* spans) {
  // Every layer's slice of each conversion's output buffer, and the
  // layers' slices of the output groups' planes.
  int32_t n = 0;
  for (int32_t c = 0; c < ConvNum() && c < kMaxConvs; ++c) {
    // The length is held to the real buffer size, because outCap_ and layers_ are kept apart from
    // the vector and their product might be larger.
    const int64_t bytes = std::min<int64_t>(outCap_[c] * layers_, static_cast<int64_t>(outBuffers_[c].size()));
    if (bytes > 0) spans[n++] = {outBuffers_[c].data(), bytes};
  }
  const int64_t groups =
      std::min<int64_t>(int64_t{GroupNum()} * layers_ * groupSlice_, static_cast<int64_t>(groupBlock_.size()));
  if (groups > 0) spans[n++] = {groupBlock_.data(), groups};
  return n;
}

// Gives the band memory back: swapping with an empty vector releases the allocation, where clear()
// would keep it. The planes and records in output_ are not touched, so PrepareBuffers has to lay
// them again before the next band.
void CHalftoneStageStacked::FreeBandBuffers() {
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    std::vector<uint8_t>().swap(outBuffers_[c]);
    std::vector<uint8_t>().swap(inkBuffers_[c]);
    // With the capacities at zero, the range checks turn down any pass that asks for bytes before
    // new buffers exist.
    outCap_[c] = inkCap_[c] = outLineBytes_[c] = inkLineBytes_[c] = 0;
  }
  std::vector<uint8_t>().swap(groupBlock_);
  groupSlice_ = 0;
  for (Worker& w : workers_) std::vector<uint8_t>().swap(w.blank);
}

// ---- Split --------------------------------------------------------------------

uint32_t CHalftoneStageStacked::SplitBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                          const BANDBMP_INFO* bandbmps, int32_t image_info_num,
                                          const IMAGE_INFO* images, int32_t) {
  if (areas == nullptr || bandbmps == nullptr || images == nullptr) return VORN_ERR_PARAM;
  // LoadItem and the output row calculation count from this top row, which is that of the first
  // area for all conversions.
  bandTop_ = areas[0].band_rect.y0;
  heldLines_ = 0;
  engineIndex_ = 0;
  // The first conversion's converters are asked in thread order and the first that holds lines
  // from the band before is taken. Without one, heldLines_ and engineIndex_ stay 0.
  for (int32_t t = 0; t < kMaxThreads; ++t) {
    HTIF_HANDLE converter = engines_[0][t][layers_];
    if (converter == nullptr) continue;
    int32_t held = 0;
    if (module_->GetUnprocessedLineNum(converter, &held) == VORN_OK && held > 0) {
      heldLines_ = held;
      engineIndex_ = t;
      break;
    }
  }
  // The lines a converter holds continue on its own thread.
  if (engineIndex_ >= threadNum_) threadNum_ = 1;
  // FillItems may find that the band cannot be cut for the given thread count; it says so through
  // single and not through its result.
  return FillItemsOrOneThread([&](int32_t threads, bool* single) {
    return FillItems(threads, area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images, single);
  });
}

// Cuts the clip rows of each conversion into the same number of items and stores the parameters
// common to the band in bandConv_. LoadItem later combines both into the parameters of one item.
uint32_t CHalftoneStageStacked::FillItems(int32_t threads, int32_t area_info_num, const AREA_INFO* areas,
                                          int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps,
                                          int32_t image_info_num, const IMAGE_INFO* images, bool* singleThread) {
  *singleThread = false;
  int32_t r_y = 0;
  ReadParam(manager_, kParamPrintResY).First(&r_y);
  // One item for a band on one thread; several per thread otherwise, so
  // that the costliest lines of a band are spread over the threads.
  const int32_t itemNum = threads == 1 ? 1 : threads * kItemsPerThread;
  const int64_t g = std::max(linesPerCall_, 1);
  // With continuous_ set, item rows are counted from the page offset. LoadItem takes the offset
  // off again when it looks for the input row.
  const int64_t plo = continuous_ != 0 ? pageLineOffset_ : 0;
  // The count stays 0 until every conversion has been filled, so a return from the middle leaves
  // no half-built items for RunBand.
  itemNum_ = 0;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    const int32_t i = page_->conv_info[c].image_index;
    // The image index picks an entry in both the image list and the bitmap list, so it has to fit
    // both.
    if (i < 0 || i >= image_info_num || i >= bandbmp_info_num) return VORN_ERR_PARAM_OUTRANGE;
    const BANDBMP_INFO& bmp = bandbmps[i];
    if (bmp.area_info_index < 0 || bmp.area_info_index >= area_info_num) return VORN_ERR_PARAM_OUTRANGE;
    const AREA_INFO& area = areas[bmp.area_info_index];
    const IMAGE_INFO& image = images[i];
    // The engines take a whole number of print lines per image line.
    if (image.image_res_y < 1 || r_y < image.image_res_y ||
        (SpoolType() != kSpoolInkAmount && r_y % image.image_res_y != 0)) {
      Error("print resolution %d is not a whole multiple of image resolution %d\n", r_y, image.image_res_y);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    // Print lines made from one image line: 1200 over 600 gives 2. Ink amounts are kept at image
    // resolution, hence 1.
    const int32_t expand = SpoolType() == kSpoolInkAmount ? 1 : r_y / image.image_res_y;
    clipOffset_[c] = area.clip_rect.y0 - bandTop_;
    const int64_t top = area.clip_rect.y0 + plo;
    const int64_t bottom = area.clip_rect.y1 + plo;
    int64_t ends[kMaxItems];
    // The expansion goes in multiplied by 100, so 2 lines per image line are passed as 200;
    // OutputOffset must use the same scale. Held lines matter to the cut when several threads
    // share the band.
    if (!CutBandIntoItems(top, bottom, itemNum, int64_t{expand} * 100, g, threads > 1 ? heldLines_ : 0, ends)) {
      *singleThread = true;
      // The result is VORN_OK although nothing was laid out: the flag carries the message, and
      // itemNum_ is still 0.
      return VORN_OK;
    }
    // Each entry of ends is the row after an item's last row and the first row of the next. From
    // top 0, ends of 40 and 100 give items of 40 and 60 rows without a gap.
    int64_t start = top;
    for (int32_t j = 0; j < itemNum; ++j) {
      itemTop_[c][j] = static_cast<int32_t>(start);
      itemHeight_[c][j] = static_cast<int32_t>(ends[j] - start);
      start = ends[j];
    }

    const int32_t channels = std::clamp(image.data_ch_num, 0, kMaxInks);
    const auto* const* planes = static_cast<const uint8_t* const*>(bmp.p_bits);
    HT_DO_PARAM& conv = bandConv_[c];
    conv = HT_DO_PARAM{};
    for (int32_t ch = 0; ch < kMaxInks; ++ch) {
      // Channels the image does not have are set to null, so no pointer of an earlier band
      // remains.
      conv.inputData[ch] = ch < channels && planes != nullptr ? planes[ch] : nullptr;
    }
    conv.inputChNum = image.data_ch_num;
    conv.bpl = bmp.bytes_for_next_line;
    conv.h_data_size = area.band_rect.x1 - area.band_rect.x0;
    conv.width = conv.h_data_size;
    conv.xOffset = area.band_rect.x0;
    conv.yExpand = expand;
    // Entries 0 and 2 are the left and right edges. The row edges 1 and 3 differ from item to item
    // and are set by LoadItem.
    conv.clipRect[0] = area.clip_rect.x0;
    conv.clipRect[2] = area.clip_rect.x1;
    SetCccLines(&conv, bandbmp_info_num, bandbmps);
  }
  itemNum_ = itemNum;
  return VORN_OK;
}

// Fills thread t's parameters for one item: the converter gets the image planes moved to the
// item's first row, the layers get the same geometry but no input yet. A thread reuses these
// slots, and HalftoneLayers changes them, so each item has to be loaded afresh.
void CHalftoneStageStacked::LoadItem(int32_t t, int32_t item) {
  const int64_t plo = continuous_ != 0 ? pageLineOffset_ : 0;
  const int32_t inkPlanes = std::clamp(page_->inkset_ht_in.count, 0, kMaxInks);
  for (int32_t c = 0; c < ConvNum(); ++c) {
    const HT_DO_PARAM& band = bandConv_[c];
    const int32_t start = itemTop_[c][item];
    const int32_t end = start + itemHeight_[c][item];
    HT_DO_PARAM& conv = items_[c][t][layers_];
    // The band bitmap starts at bandTop_, while start may include the page offset. With a band top
    // of 100, an offset of 1000 and a start of 1130, the item begins 30 rows into the bitmap.
    const int64_t skip = (start - bandTop_ - plo) * int64_t{band.bpl};
    for (int32_t ch = 0; ch < kMaxInks; ++ch) {
      const uint8_t* p = band.inputData[ch];
      conv.inputData[ch] = p != nullptr ? p + skip : nullptr;
    }
    conv.inputChNum = band.inputChNum;
    conv.bpl = band.bpl;
    conv.h_data_size = band.h_data_size;
    conv.width = band.width;
    conv.height = end - start;
    conv.xOffset = band.xOffset;
    conv.yOffset = start;
    conv.yExpand = band.yExpand;
    conv.clipRect[0] = band.clipRect[0];
    conv.clipRect[1] = start;
    conv.clipRect[2] = band.clipRect[2];
    conv.clipRect[3] = end;
    if (cccImageNum_ > 0) {
      conv.ccc_line_num = band.ccc_line_num;
      conv.p_ccc_line = band.p_ccc_line;
      conv.ccc_yOffset = band.ccc_yOffset;
    }
    for (int32_t s = 0; s < layers_; ++s) {
      HT_DO_PARAM& layer = items_[c][t][s];
      layer.xOffset = conv.xOffset;
      layer.yOffset = conv.yOffset;
      layer.width = conv.width;
      layer.height = conv.height;
      layer.bpl = conv.bpl;
      layer.h_data_size = conv.h_data_size;
      layer.yExpand = conv.yExpand;
      std::copy_n(conv.clipRect, 4, layer.clipRect);
      layer.ccc_line_num = conv.ccc_line_num;
      layer.p_ccc_line = conv.p_ccc_line;
      layer.ccc_yOffset = conv.ccc_yOffset;
      // The layers read converted ink planes, so their channel count is that of the ink set and
      // not of the image. Their null pointers are replaced by PointLayersAtInkLines before the
      // first pass.
      layer.inputChNum = inkPlanes;
      std::fill(std::begin(layer.inputData), std::end(layer.inputData), nullptr);
    }
  }
}

// ---- Passes -------------------------------------------------------------------

int32_t CHalftoneStageStacked::OutputOffset(int32_t item) const {
  // The row in the output planes where the item's first line goes. It is worked out from
  // conversion 0 and used for all conversions, so their lines stay level with each other.
  const int64_t offset = ItemOutputRow(itemTop_[0][item], bandTop_, clipOffset_[0], int64_t{bandConv_[0].yExpand} * 100,
                                       threadNum_, heldLines_, continuous_ != 0 ? pageLineOffset_ : 0);
  // A negative row is raised to 0 and the top is held to what the 32-bit result can carry.
  return static_cast<int32_t>(std::clamp<int64_t>(offset, 0, std::numeric_limits<int32_t>::max()));
}

void CHalftoneStageStacked::StopWorkers() { pool_->Stop(); }

// Runs the band and hands finished pieces to take, provided that rukOn_ is set and BandInPieces
// agrees; otherwise the band runs as a whole and taken is false. counted says just that a counter
// was given, not that any item reached it.
uint32_t CHalftoneStageStacked::ProcessBandInPieces(const PieceTaker& take, int32_t unit, const ItemCounter& count,
                                                    bool* taken, bool* counted, uint32_t* takeResult) {
  *taken = false;
  *takeResult = VORN_OK;
  *counted = static_cast<bool>(count);
  const bool pieces = rukOn_ && BandInPieces(take);
  *taken = pieces;
  // The workers reach the caller's counter through this borrowed pointer. It is cleared after
  // RunBand because the counter need not live longer than this call.
  count_ = count ? &count : nullptr;
  const uint32_t r = RunBand(pieces ? &take : nullptr, unit, takeResult);
  count_ = nullptr;
  return r;
}

// Builds a set that describes one item: records is the item's index in itemSets_, row its first
// row in the output planes. The caller must have stored the item's set there first.
uint32_t CHalftoneStageStacked::LayPiece(CBandOutputSet* set, int32_t records, int32_t row, int32_t firstLine,
                                         int32_t lines) {
  // The item's records over the rows of every layer's planes, as the band's
  // set holds them (the converter's entry, last, is not laid out).
  try {
    *set = itemSets_[static_cast<size_t>(records)];
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  for (int32_t s = 0; s < layers_ && s < static_cast<int32_t>(set->layers.size()); ++s) {
    CLayerOutput& layer = set->layers[static_cast<size_t>(s)];
    for (size_t j = 0; j < layer.groupRecords.size() && j < layer.groupPlanes.size(); ++j) {
      HT_DO_OUTPUT& rec = layer.groupRecords[j];
      // The group planes start at row 0 of the band, so the pointer moves down by whole lines of
      // this record: row 32 at 1500 bytes a line is 48000 bytes further.
      if (layer.groupPlanes[j] != nullptr) rec.outputData = layer.groupPlanes[j] + int64_t{row} * LineBytesOf(rec);
    }
    layer.StampLines(firstLine, lines);
  }
  set->firstLine = firstLine;
  set->lineCount = lines;
  return VORN_OK;
}

// The whole band without a piece taker; no take result is asked for, so the pointer is null.
uint32_t CHalftoneStageStacked::ProcessBand() { return RunBand(nullptr, 1, nullptr); }

// Resets the workers, asks the head layout, runs the items and then publishes one item's records.
// The first failure is reported after the workers are done, on the caller's thread.
uint32_t CHalftoneStageStacked::RunBand(const PieceTaker* take, int32_t unit, uint32_t* takeResult) {
  if (threadNum_ < 1) {
    Error(" Thread num <= 0\n");
    return VORN_ERR_PARAM;
  }
  if (module_ == nullptr || page_ == nullptr) return VORN_ERR_CALL_ORDER;
  // This comes before the early return for an empty band, so that GetOutput does not find the line
  // counts of the band before.
  for (Worker& w : workers_) {
    w.result = VORN_OK;
    w.firstPos = -1;
    w.lineCount = 0;
  }
  if (outputHeight_ < 1 || !rukOn_ || itemNum_ < 1) return VORN_OK;  // nothing to halftone this band
  // The head layout is asked here, on the caller's thread: engine 0/0/0
  // belongs to a worker while the band runs.
  headNum_ = 0;
  split_ = 1;
  if (const uint32_t r = module_->GetMsshtInfo(engines_[0][0][0], &headNum_, &split_); r != VORN_OK) {
    return StageFailure(r, 0);
  }
  // GetLineBytes divides by split_, so anything below 1 counts as no split.
  if (split_ < 1) split_ = 1;
  // The list must reach its size before the workers start: a resize while they run would move the
  // sets they swap their results into. It does not shrink, so later bands can use the allocated
  // records again.
  if (itemSets_.size() < static_cast<size_t>(itemNum_)) {
    try {
      itemSets_.resize(static_cast<size_t>(itemNum_));
    } catch (const std::bad_alloc&) {
      return VORN_ERR_MEMORY;
    }
  }
  const uint32_t r = RunBandItems(take, unit, takeResult, [this](int32_t t, int32_t i) { return RunItem(t, i); });
  if (PoolFailedAlone(r, workers_)) return StageFailure(r, 0);
  // Messages and records on the caller's thread, in a fixed order. The
  // band's records are those of its last item that produced lines.
  if (const uint32_t failed = SharesResult(workers_); failed != VORN_OK) return failed;
  // A negative index means that no item made lines; output_ then keeps the records it had.
  if (const int32_t last = LastItemWithLines(); last >= 0) Publish(itemSets_[static_cast<size_t>(last)]);
  return VORN_OK;
}

// Runs item i on thread t and returns whether the thread may go on. After a failure the thread
// refuses further items, and its first error stays in w.result.
bool CHalftoneStageStacked::RunItem(int32_t t, int32_t i) {
  Worker& w = workers_[t];
  if (w.result != VORN_OK) return false;
  // An item of no lines on several threads makes no call: its engines hold
  // nothing for it.
  const bool held = i == 0 && heldLines_ > 0;
  if (itemNum_ > 1 && itemHeight_[0][i] == 0 && !held) return true;
  uint32_t r = VORN_ERR_INTERNAL;
  try {
    LoadItem(t, i);
    const int32_t offset = OutputOffset(i);
    int32_t first = -1, lines = 0;
    r = ProcessBandPart(t, i, offset, &first, &lines);
    if (r == VORN_OK && lines > 0) {
      // The item's records stay with the item; the next item starts a set
      // of its own.
      std::swap(w.set, itemSets_[static_cast<size_t>(i)]);
      itemFirst_[i] = first;
      itemLines_[i] = lines;
      // The item's dots while its lines are in this thread's cache.
      if (count_ != nullptr) {
        // LayPiece reads itemSets_[i], so the swap above has to come first.
        r = LayPiece(&w.itemLines, i, offset, first, lines);
        if (r == VORN_OK) (*count_)(w.itemLines, t);
      }
    }
  } catch (...) {
    // An exception must not leave the worker's function; it becomes a result that RunBand looks at
    // after the run.
    r = platform::WorkerPool::kFailed;
  }
  w.result = r;
  return r == VORN_OK;
}

// A worker's output set for a band: every layer's records, planes and
// buffers as the band's own set holds them. False when it cannot be sized.
bool CHalftoneStageStacked::StartWorkerSet(CBandOutputSet& set) const {
  const int32_t convNum = ConvNum();
  const int32_t groupNum = GroupNum();
  // Sized for the layers and the converter's entry, the same shape that PrepareBuffers gave
  // output_.
  if (set.Resize(convNum, groupNum, layers_ + 1) != VORN_OK) return false;
  for (int32_t e = 0; e <= layers_; ++e) {
    const CLayerOutput& from = output_.layers[static_cast<size_t>(e)];
    CLayerOutput& to = set.layers[static_cast<size_t>(e)];
    // Records and planes are copied with their pointers, not their bytes, so all workers write
    // into the same band buffers. Different output rows keep them apart.
    std::copy_n(from.convRecords.begin(), convNum, to.convRecords.begin());
    std::copy_n(from.groupRecords.begin(), groupNum, to.groupRecords.begin());
    std::copy_n(from.groupPlanes.begin(), groupNum, to.groupPlanes.begin());
    std::copy_n(from.groupBuffers.begin(), groupNum, to.groupBuffers.begin());
  }
  return true;
}

// First estimates of the bytes in one line of one ink plane, taken from the buffer sizes. They
// place the first pass; once a record exists, its own line size replaces them.
uint32_t CHalftoneStageStacked::GetLineBytes(int64_t* convLineBytes, int64_t* groupLineBytes) const {
  const int32_t convNum = ConvNum();
  for (int32_t c = 0; c < convNum; ++c) {
    const int32_t inks = page_->conv_info[c].out_ink_num;
    // 6000 bytes a line over 4 inks are 1500 per plane; with a head layout and a split of 2 they
    // become 750.
    convLineBytes[c] = inks > 0 ? outLineBytes_[c] / inks : 0;
    if (headNum_ != 0) convLineBytes[c] /= split_;
  }
  const int32_t groupNum = GroupNum();
  if (groupNum < 1) {
    // Without groups, entry 0 still gets a usable value.
    groupLineBytes[0] = convLineBytes[0];
    return VORN_OK;
  }
  // Group record j carries the page's group n - 1 - j.
  for (int32_t j = 0; j < groupNum; ++j) {
    const int32_t pg = groupNum - 1 - j;
    const int32_t first = page_->out_group_info[pg].use_conv_num > 0 ? page_->out_group_conv_index[pg][0] : 0;
    // A group takes the line size of its first conversion; an index outside the conversions falls
    // back to conversion 0.
    groupLineBytes[j] = first >= 0 && first < convNum ? convLineBytes[first] : convLineBytes[0];
  }
  return VORN_OK;
}

// Points the layers' inputs at the two converted lines of thread t. Run with an empty record it
// sets the default layout before the first pass; after each conversion it runs again and follows
// the converter's table.
void CHalftoneStageStacked::PointLayersAtInkLines(int32_t t, int32_t c, const HT_DO_OUTPUT& converter) {
  uint8_t* region = inkBuffers_[c].data() + 2 * inkLineBytes_[c] * t;
  const uint8_t* end = region + 2 * inkLineBytes_[c];
  const int64_t lineBytes = LineBytesOf(converter);
  for (int32_t s = 0; s < layers_; ++s) {
    HT_DO_PARAM& layer = items_[c][t][s];
    const int32_t n = std::clamp(layer.inputChNum, 0, kMaxInks);
    // Each plane holds its two lines together. With 400 bytes a line and 4 inks, b is 100: plane 2
    // starts at byte 400 of the region and its second line at 500.
    const int64_t b = n > 0 ? inkLineBytes_[c] / n : 0;
    for (int32_t k = 0; k < n; ++k) {
      uint8_t* line0 = region + 2 * b * k;
      layer.inputData[k] = line0;
      for (int32_t i = 0; i < kTableLines; ++i) {
        // The converter's own line table says where it laid its lines;
        // where it names none inside the region, the region's layout.
        uint8_t* at = line0 + b * i;
        const int32_t from = i * converter.inkNum + k;
        if (i < converter.outputLineNum && k < converter.inkNum && from < kTableSize) {
          uint8_t* p = converter.outputLine[from];
          // A pointer is taken over if a whole line from it ends within this thread's region;
          // otherwise the layers could read the lines of another thread.
          if (p != nullptr && p >= region && lineBytes <= end - p) at = p;
        }
        layer.colorLine[i * n + k] = at;
      }
    }
  }
}

// Makes all lines of one item in passes. A pass converts up to two lines per conversion, halftones
// them for each layer and then distributes the layers to the output groups. first and lines stay
// -1 and 0 when nothing is delivered.
uint32_t CHalftoneStageStacked::ProcessBandPart(int32_t t, int32_t item, int32_t lineBase, int32_t* first,
                                                int32_t* lines) {
  Worker& w = workers_[t];
  *first = -1;
  *lines = 0;
  const int32_t convNum = ConvNum();
  const int32_t groupNum = GroupNum();
  CBandOutputSet& set = w.set;
  if (!StartWorkerSet(set)) return VORN_ERR_MEMORY;
  int64_t convLineBytes[kMaxConvs] = {};
  int64_t groupLineBytes[kMaxGroups] = {};
  if (const uint32_t r = GetLineBytes(convLineBytes, groupLineBytes); r != VORN_OK) return r;
  for (int32_t c = 0; c < convNum; ++c) {
    // Two whole lines for thread t must fit into the ink buffer before any pointer is made.
    if (!InsideBuffer(2 * inkLineBytes_[c] * t, 2 * inkLineBytes_[c], inkCap_[c])) return VORN_ERR_INTERNAL;
    HT_DO_OUTPUT& converter = set.layers[static_cast<size_t>(layers_)].convRecords[static_cast<size_t>(c)];
    converter = HT_DO_OUTPUT{};
    converter.outputData = inkBuffers_[c].data() + 2 * inkLineBytes_[c] * t;
    converter.bufferHeight = kTableLines;
    PointLayersAtInkLines(t, c, converter);
  }
  const HT_DO_PARAM& layerWork = items_[0][t][0];
  // The converter's held lines come first in item 0.
  const int64_t limit = int64_t{layerWork.height} * layerWork.yExpand + (item == 0 ? heldLines_ : 0);
  const int64_t g = std::max(linesPerCall_, 1);
  int64_t done = 0;
  const bool inkAmount = SpoolType() == kSpoolInkAmount;
  do {
    // The group records move down by the lines already made, on top of the item's first row. This
    // happens at the start of each pass because done and the line sizes change at its end.
    for (int32_t s = 0; s < layers_; ++s) {
      CLayerOutput& layer = set.layers[static_cast<size_t>(s)];
      for (int32_t j = 0; j < groupNum; ++j) {
        if (layer.groupPlanes[static_cast<size_t>(j)] == nullptr) continue;
        layer.groupRecords[static_cast<size_t>(j)].outputData =
            layer.groupPlanes[static_cast<size_t>(j)] + (done + lineBase) * groupLineBytes[j];
      }
    }
    if (inkAmount) break;  // the layers make no lines of ink amounts
    // At least 1, so that an item whose rows give no lines still has its one pass checked. With
    // 101 lines and 16 per call the bound is 16 for six passes and then 5.
    const int64_t passLines = std::clamp<int64_t>(limit - done, 1, g);
    if (const uint32_t r = ProcessBandChunk(t, &set, lineBase, static_cast<int32_t>(done), convLineBytes, passLines);
        r != VORN_OK) {
      return r;
    }
    const HT_DO_OUTPUT& rec0 = set.layers[0].convRecords[0];
    const int32_t got = rec0.outputLineNum;
    // A pass without lines ends the item even below the limit; what the converter still holds
    // comes out with the next band or in Remaind.
    if (got == 0) break;
    if (const uint32_t r = DistributeLayers(&set); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
    const CLayerOutput& layer0 = set.layers[0];
    // The distribution has now written real line sizes, and the next pass takes its row offsets
    // from them.
    for (int32_t j = 0; j < groupNum; ++j) groupLineBytes[j] = LineBytesOf(layer0.groupRecords[static_cast<size_t>(j)]);
    // w.firstPos belongs to the thread and is kept from its first item with lines, while first
    // belongs to this item.
    if (w.firstPos == -1) w.firstPos = rec0.vPos;
    if (*first == -1) *first = rec0.vPos;
    w.lineCount += got;
    done += got;
  } while (done < limit);
  // The record held the count of the last pass; from here on it stands for the whole item.
  set.layers[0].convRecords[0].outputLineNum = static_cast<int32_t>(done);
  *lines = static_cast<int32_t>(done);
  return VORN_OK;
}

// One pass over all conversions: it first checks and sets every output pointer, then converts and
// halftones one conversion after another. convLineBytes goes in as the expected line size and
// comes back as the delivered one.
uint32_t CHalftoneStageStacked::ProcessBandChunk(int32_t t, CBandOutputSet* set, int32_t lineBase, int32_t made,
                                                 int64_t* convLineBytes, int64_t passLines) {
  const int32_t convNum = ConvNum();
  const int64_t at = int64_t{made} + lineBase;
  for (int32_t s = 0; s < layers_; ++s) {
    for (int32_t c = 0; c < convNum; ++c) {
      // The pass writes at most passLines lines of each ink plane (planes
      // at bufferHeight lines).
      const int32_t inks = std::clamp(page_->conv_info[c].out_ink_num, 1, kMaxInks);
      const int64_t lb = convLineBytes[c];
      const int64_t offset = at * lb;
      // The furthest byte lies in the last plane. At row 32, with 4 inks, 112 buffer lines, 16
      // pass lines and 1500 bytes, it is 32 + 3 * 112 + 16 = 384 lines, or 576000 bytes.
      const int64_t reach = offset + (int64_t{inks - 1} * outputHeight_ + passLines) * lb;
      if (!InsideBuffer(0, reach, outCap_[c])) return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
      set->layers[static_cast<size_t>(s)].convRecords[static_cast<size_t>(c)].outputData =
          outBuffers_[c].data() + outCap_[c] * s + offset;
    }
  }
  for (int32_t c = 0; c < convNum; ++c) {
    HT_DO_PARAM& item = items_[c][t][layers_];
    // Cleared before the conversion; HalftoneLayers hands the value found here afterwards on to
    // the layers.
    item.fetchedLineNum = 0;
    HT_DO_OUTPUT& layer0 = set->layers[0].convRecords[static_cast<size_t>(c)];
    const int32_t image = page_->conv_info[c].image_index;
    if (image >= 0 && image < images_.count && images_.images[image].data_type == kHalftonedInput) {
      // Input that is already halftoned skips the converter and the layer engines: its dots go
      // straight into layer 0.
      if (const uint32_t r = CopyDirectBand(t, c, &layer0, made, convLineBytes[c]); r != VORN_OK) return r;
      convLineBytes[c] = LineBytesOf(layer0);
      continue;
    }
    // ProcessBandPart reads this count to see whether the pass delivered anything, so the number
    // of the pass before must not remain when the converter just holds its line.
    layer0.outputLineNum = 0;
    // The converter's entry keeps the record of the last lines it
    // delivered: a call that holds its lines leaves it as it was.
    HT_DO_OUTPUT& converter = set->layers[static_cast<size_t>(layers_)].convRecords[static_cast<size_t>(c)];
    // From here to the end of the loop body, made is the converter's record and hides the line
    // count parameter of that name.
    HT_DO_OUTPUT made = converter;
    if (const uint32_t r = module_->DoConvertColor(engines_[c][t][layers_], &item, &made); r != VORN_OK) {
      return StageFailure(r, 0);
    }
    // The ink region and the line table have room for two lines, so a record that claims more is
    // refused before its pointers are used.
    if (!PlausibleRecord(made) || made.outputLineNum > kTableLines) return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
    if (made.outputLineNum == 0) continue;  // the next conversion still runs
    converter = made;
    if (const uint32_t r = HalftoneLayers(t, c, set, lineBase, false); r != VORN_OK) return r;
    convLineBytes[c] = LineBytesOf(layer0);
  }
  return VORN_OK;
}

// Halftones the converter's lines for each layer of conversion c. The derived ink is computed
// first, as the layers read its plane; remaind marks the page-end call, which clips to the lines
// really delivered.
uint32_t CHalftoneStageStacked::HalftoneLayers(int32_t t, int32_t c, CBandOutputSet* set, int32_t, bool remaind) {
  HT_DO_OUTPUT& converter = set->layers[static_cast<size_t>(layers_)].convRecords[static_cast<size_t>(c)];
  ComputeDerivedInk(&converter);  // the lines stay as converted when it cannot run
  PointLayersAtInkLines(t, c, converter);
  const int32_t d = derivedInk_;
  Worker& w = workers_[t];
  // Layers from blankFrom_ on receive zeros for the derived ink. With 3 layers and a value of 1,
  // layer 0 keeps the ink and layers 1 and 2 have it blanked; 0 or a value past the last layer
  // blanks none.
  const bool blanking = d >= 0 && blankFrom_ > 0 && blankFrom_ < layers_;
  if (blanking) {
    // The size of a line over all inks is enough for the single plane that is replaced.
    const size_t need = static_cast<size_t>(std::max(converter.outputLineSize, 0));
    if (w.blank.size() < need) {
      try {
        w.blank.assign(need, 0);
      } catch (const std::bad_alloc&) {
        return VORN_ERR_MEMORY;
      }
    }
  }
  const HT_DO_PARAM& convItem = items_[c][t][layers_];
  const int32_t passKind = page_->pass_kind;
  const int32_t parity = page_->conv_info[c].image_index & 1;
  for (int32_t s = 0; s < layers_; ++s) {
    HT_DO_OUTPUT& rec = set->layers[static_cast<size_t>(s)].convRecords[static_cast<size_t>(c)];
    if ((passKind == 3 || passKind == 4) && parity != (s & 1)) {
      // Geometric pre-pass: the image belongs to the layers of its parity;
      // the others take layer 0's record and keep their planes blank.
      if (s > 0) {
        const HT_DO_OUTPUT& l0 = set->layers[0].convRecords[static_cast<size_t>(c)];
        rec.outputLineNum = l0.outputLineNum;
        rec.outputLineSize = l0.outputLineSize;
        rec.outputHeadNum = l0.outputHeadNum;
        rec.bufferHeight = l0.bufferHeight;
        rec.inkOffset = l0.inkOffset;
        rec.inkNum = l0.inkNum;
        rec.vPos = l0.vPos;
      }
      continue;
    }
    HT_DO_PARAM& item = items_[c][t][s];
    if (blanking && blankFrom_ <= s) {
      const int32_t n = std::clamp(item.inputChNum, 0, kMaxInks);
      if (d < n && !w.blank.empty()) {
        // Both line entries of ink d go to the same zero line, and the other inks keep theirs.
        // PointLayersAtInkLines sets the whole table anew, so this has to come after it.
        for (int32_t i = 0; i < kTableLines; ++i) item.colorLine[i * n + d] = w.blank.data();
      }
    }
    item.fetchedLineNum = convItem.fetchedLineNum;
    // The clip height is taken before the top row moves. Rows 100 to 150 with lines at position
    // 240 become 240 to 290, so the height survives from pass to pass.
    const int32_t clipHeight = item.clipRect[3] - item.clipRect[1];
    item.clipRect[1] = converter.vPos;
    item.clipRect[3] = converter.vPos + (remaind ? converter.outputLineNum : clipHeight);
    // The layers get lines that are already print lines, one for one. LoadItem puts the band's
    // value back for the next item.
    item.yExpand = 1;
    if (const uint32_t r = module_->DoHalftone(engines_[c][t][s], &item, &rec); r != VORN_OK) {
      return StageFailure(r, remaind ? VORN_LAYER_HALFTONE : 0);
    }
    if (!PlausibleRecord(rec)) return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
  }
  return VORN_OK;
}

// Copies the whole item in its first pass. In a later pass made has reached the height, the record
// comes back empty, and the line count of 0 ends the item.
uint32_t CHalftoneStageStacked::CopyDirectBand(int32_t t, int32_t c, HT_DO_OUTPUT* record, int32_t made,
                                               int64_t lineBytes) {
  const HT_DO_PARAM& item = items_[c][t][layers_];
  const CONV_INFO& ci = page_->conv_info[c];
  const int32_t inks = std::clamp(ci.out_ink_num, 0, kMaxInks);
  const int32_t split = headNum_ != 0 ? split_ : 1;
  const int64_t b = lineBytes;
  record->outputLineNum = 0;
  if (made >= item.height || inks < 1) {
    record->inkNum = 0;
    record->inkOffset = 0;
    record->outputHeadNum = 0;
    record->outputLineSize = 0;
    record->vPos = 0;
    return VORN_OK;
  }
  // The record already points at the pass's first row, so its distance from the buffer start is
  // checked together with every plane's full item height.
  const int64_t offset = record->outputData - outBuffers_[c].data();
  if (!InsideBuffer(offset, (int64_t{inks - 1} * outputHeight_ + item.height) * b, static_cast<int64_t>(outBuffers_[c].size()))) {
    return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
  }
  const IMAGE_INFO& image = images_.images[ci.image_index];
  if (const uint32_t r = threadTools_[t].copier.CopyBand(item.inputData, record->outputData, image.p_data_ch_code,
                                                         item.inputChNum, item.xOffset, 0, item.width, item.height,
                                                         item.bpl, static_cast<int32_t>(b), b * outputHeight_, split,
                                                         item.clipRect, ci.p_out_ink_code, inks);
      r != VORN_OK) {
    return StageFailure(r, 0);
  }
  std::copy_n(ci.p_out_ink_code, inks, record->inkCode);
  record->inkNum = inks;
  // The distance between ink planes is a whole plane of outputHeight_ lines, the same step that
  // CopyBand was given: 1500 bytes over 112 lines make 168000.
  record->inkOffset = static_cast<int32_t>(b * outputHeight_);
  record->outputHeadNum = split;
  record->outputLineNum = item.height;
  // The size covers all inks, so LineBytesOf gives b again for the next pass.
  record->outputLineSize = static_cast<int32_t>(b * inks);
  record->vPos = item.yOffset;
  return VORN_OK;
}

// Distributes each layer by itself, from its conversion slices to its group slices. It runs after
// all conversions of a pass, because a group can draw on more than one of them.
uint32_t CHalftoneStageStacked::DistributeLayers(CBandOutputSet* set) {
  CBandBuffer convBuffers[kMaxConvs];
  CBandBuffer groupBuffers[kMaxGroups];
  for (int32_t s = 0; s < layers_; ++s) {
    CLayerOutput& layer = set->layers[static_cast<size_t>(s)];
    for (int32_t c = 0; c < ConvNum(); ++c) {
      // The bounds are the layer's own slice, so a distribution that respects them cannot read the
      // next layer.
      convBuffers[c] = {outBuffers_[c].data() + outCap_[c] * s, outCap_[c]};
    }
    for (int32_t j = 0; j < GroupNum(); ++j) groupBuffers[j] = layer.groupBuffers[static_cast<size_t>(j)];
    if (const uint32_t r =
            DistributeToGroups(layer.convRecords.data(), convBuffers, layer.groupRecords.data(), groupBuffers);
        r != VORN_OK) {
      return r;
    }
  }
  return VORN_OK;
}

// Copies one item's records into the band's set but keeps the set's data pointers. Those point at
// row 0 of each slice, while the item's pointers stand at the rows of its last pass.
void CHalftoneStageStacked::Publish(const CBandOutputSet& set) {
  for (int32_t e = 0; e <= layers_; ++e) {
    CLayerOutput& to = output_.layers[static_cast<size_t>(e)];
    const CLayerOutput& from = set.layers[static_cast<size_t>(e)];
    for (int32_t c = 0; c < ConvNum(); ++c) {
      uint8_t* keep = to.convRecords[static_cast<size_t>(c)].outputData;
      to.convRecords[static_cast<size_t>(c)] = from.convRecords[static_cast<size_t>(c)];
      to.convRecords[static_cast<size_t>(c)].outputData = keep;
      if (e == layers_) {
        // The converter's lines are a worker's scratch lines.
        std::fill(std::begin(to.convRecords[static_cast<size_t>(c)].outputLine),
                  std::end(to.convRecords[static_cast<size_t>(c)].outputLine), nullptr);
      }
    }
    for (int32_t j = 0; j < GroupNum(); ++j) {
      uint8_t* keep = to.groupRecords[static_cast<size_t>(j)].outputData;
      to.groupRecords[static_cast<size_t>(j)] = from.groupRecords[static_cast<size_t>(j)];
      to.groupRecords[static_cast<size_t>(j)].outputData = keep;
    }
  }
}

// Joins the workers' line ranges into the band's first line and count, then stamps them on each
// layer. A set that was not sized yet is returned unstamped.
CBandOutputSet* CHalftoneStageStacked::GetOutput() {
  GatherShareLines(workers_, kMaxThreads, std::clamp(engineIndex_, 0, kMaxThreads - 1), &output_.firstLine,
                   &output_.lineCount);
  if (layers_ < 1 || static_cast<int32_t>(output_.layers.size()) < layers_) return &output_;
  for (int32_t s = 0; s < layers_; ++s) {
    CLayerOutput& layer = output_.layers[static_cast<size_t>(s)];
    if (static_cast<int32_t>(layer.groupRecords.size()) < GroupNum() ||
        static_cast<int32_t>(layer.convRecords.size()) < ConvNum()) {
      continue;
    }
    // The group records keep the output ink list's planes that the
    // distribution gave them.
    layer.StampLines(output_.firstLine, output_.lineCount);
  }
  return &output_;
}

// ---- Page-end flush -----------------------------------------------------------

uint32_t CHalftoneStageStacked::Remaind() {
  // A page with nothing prepared or nothing to halftone has nothing to flush, which counts as
  // success.
  if (module_ == nullptr || page_ == nullptr || outBuffers_[0].empty() || outCap_[0] < 1 || !rukOn_ ||
      static_cast<int32_t>(output_.layers.size()) < layers_ + 1) {
    return VORN_OK;
  }
  for (Worker& w : workers_) {
    w.firstPos = -1;
    w.lineCount = 0;
  }
  // Held lines sit in one converter, so the flush runs on the first thread that reports any, with
  // that thread's engines and ink region.
  int32_t t0 = -1;
  for (int32_t t = 0; t < kMaxThreads && t0 < 0; ++t) {
    HTIF_HANDLE converter = engines_[0][t][layers_];
    int32_t held = 0;
    if (converter != nullptr && module_->GetUnprocessedLineNum(converter, &held) == VORN_OK && held > 0) t0 = t;
  }
  if (t0 < 0) return VORN_OK;
  engineIndex_ = t0;
  // The flush writes from row 0 of the slices, over the last band's rows, so the records are
  // pointed there again first.
  ClearOutputBuffers();
  ClearBandBytes(0, 1);
  headNum_ = 0;
  split_ = 1;
  if (const uint32_t r = module_->GetMsshtInfo(engines_[0][0][0], &headNum_, &split_); r != VORN_OK) {
    return StageFailure(r, 0);
  }
  if (split_ < 1) split_ = 1;

  Worker& w = workers_[t0];
  const int32_t convNum = ConvNum();
  CBandOutputSet& set = w.set;
  if (!StartWorkerSet(set)) return VORN_ERR_MEMORY;
  int64_t convLineBytes[kMaxConvs] = {};
  int64_t groupLineBytes[kMaxGroups] = {};
  if (const uint32_t r = GetLineBytes(convLineBytes, groupLineBytes); r != VORN_OK) return r;
  const int64_t g = std::max(linesPerCall_, 1);
  for (int32_t c = 0; c < convNum; ++c) {
    if (!InsideBuffer(2 * inkLineBytes_[c] * t0, 2 * inkLineBytes_[c], inkCap_[c])) return VORN_ERR_INTERNAL;
    for (int32_t s = 0; s < layers_; ++s) {
      const int32_t inks = std::clamp(page_->conv_info[c].out_ink_num, 1, kMaxInks);
      // All planes of a slice must have room for one engine call from row 0, the same test as in a
      // band's pass.
      if (!InsideBuffer(0, (int64_t{inks - 1} * outputHeight_ + g) * convLineBytes[c], outCap_[c])) {
        return VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
      }
      set.layers[static_cast<size_t>(s)].convRecords[static_cast<size_t>(c)].outputData =
          outBuffers_[c].data() + outCap_[c] * s;
    }
    HT_DO_OUTPUT& converter = set.layers[static_cast<size_t>(layers_)].convRecords[static_cast<size_t>(c)];
    converter = HT_DO_OUTPUT{};
    converter.outputData = inkBuffers_[c].data() + 2 * inkLineBytes_[c] * t0;
    converter.bufferHeight = kTableLines;
  }
  uint32_t result = VORN_OK;
  for (int32_t c = 0; c < convNum; ++c) {
    HT_DO_OUTPUT& converter = set.layers[static_cast<size_t>(layers_)].convRecords[static_cast<size_t>(c)];
    HT_DO_PARAM& item = items_[c][t0][layers_];
    HT_DO_OUTPUT made = converter;
    // The flag is set for this one call and cleared before its result is looked at, so that an
    // error return cannot leave it set.
    item.remaindFlag = 1;
    const uint32_t r = module_->RemaindStacked(engines_[c][t0][layers_], &item, &made);
    item.remaindFlag = 0;  // the next page's calls hold single lines again
    if (r != VORN_OK) {
      result = StageFailure(r, VORN_LAYER_HALFTONE);
      break;
    }
    if (!PlausibleRecord(made) || made.outputLineNum > kTableLines) {
      result = VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE;
      break;
    }
    // The flush ends at the first conversion without lines; what the
    // conversions before it delivered still goes out.
    if (made.outputLineNum == 0) break;
    converter = made;
    if (const uint32_t e = HalftoneLayers(t0, c, &set, 0, true); e != VORN_OK) {
      result = e;
      break;
    }
  }
  // After an error nothing is published, also when earlier conversions delivered lines.
  if (result != VORN_OK) return result;
  HT_DO_OUTPUT& rec0 = set.layers[0].convRecords[0];
  if (rec0.outputLineNum > 0) {
    if (const uint32_t r = DistributeLayers(&set); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
    w.firstPos = rec0.vPos;
    w.lineCount += rec0.outputLineNum;
    // The thread's count was cleared above, so it is now the number of flushed lines, and Publish
    // carries it to the band's set.
    rec0.outputLineNum = w.lineCount;
    Publish(set);
  }
  return VORN_OK;
}

// ---- Derived ink --------------------------------------------------------------

uint32_t CHalftoneStageStacked::BuildDerivedInkTables(const int32_t* dblg255, const int32_t* dblg0, int32_t n) {
  // Whatever happens below, the page has no derived ink unless its tables
  // are built: an earlier page's tables never carry over.
  derivedInk_ = -1;
  derivedPct_ = -1;
  // Negative values count as 0, which means that no layer is blanked.
  blankFrom_ = std::max(ReadParam(manager_, kParamDerivedInkLayer).FirstOr(0), 0);
  int32_t pct = -1;
  // A missing or negative percentage is a page without derived ink and not an error. Beyond this
  // point the page asks for it, and missing parameters are refused.
  if (!ReadParam(manager_, kParamDerivedInkPercent).First(&pct) || pct < 0) return VORN_OK;
  if (n < 1 || n > kMaxInks) return VORN_ERR_PARAM_NOT_SUPPORT;
  const ParamValue gains = ReadParam(manager_, kParamInkDensityQ10);
  const ParamValue factors = ReadParam(manager_, kParamWeights);
  int32_t divisor = 0;
  // Every ink needs its gain (when gains are given) and its factor.
  if ((!gains.empty() && gains.count < n) || factors.count < n ||
      !ReadParam(manager_, kParamWeightStep).First(&divisor) || divisor == 0) {
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  int32_t d = -1;
  // The search starts at 1, so ink 0 is not taken as the derived ink. It also stays within both
  // the n inks and the output ink list.
  for (int32_t i = 1; i < std::min(n, outputInkNum_); ++i) {
    if (outputInkCodes_[i] == kDerivedInkCode) {
      d = i;
      break;
    }
  }
  if (d < 0) return VORN_OK;
  try {
    inkRecords_.assign(static_cast<size_t>(n), resfile::InkGammaRecord{});
    inkWeights_.assign(static_cast<size_t>(n), std::array<uint32_t, 256>{});
  } catch (const std::bad_alloc&) {
    inkRecords_.clear();
    inkWeights_.clear();
    return VORN_ERR_MEMORY;
  }
  for (int32_t i = 0; i < n; ++i) {
    // A return from here leaves derivedInk_ and derivedPct_ at -1, so partly filled tables are not
    // used.
    if (const uint32_t r = resfile::BuildInkGammaTable(&inkRecords_[static_cast<size_t>(i)], dblg255[i], dblg0[i], 255);
        r != VORN_OK) {
      return r;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    // Gains are in 1024ths, so 1024 leaves the curve unchanged when no gains are given.
    const double gain = gains.empty() ? 1024.0 : static_cast<double>(gains.At(i));
    const double factor = static_cast<double>(factors.At(i));
    const resfile::InkGammaRecord& record = inkRecords_[static_cast<size_t>(i)];
    for (int32_t v = 0; v < 256; ++v) {
      // A curve value of 2000 with gain 512, factor 50 and divisor 100 gives 2000 * 0.5 * 0.5 =
      // 500; the added 0.5 rounds to the nearest whole number in the cast.
      const double weight = record.curve_256[static_cast<size_t>(v)] * gain / 1024.0 * factor / divisor + 0.5;
      // The clamp comes before the cast because a negative or too large double has no defined
      // unsigned value.
      inkWeights_[static_cast<size_t>(i)][static_cast<size_t>(v)] =
          static_cast<uint32_t>(std::clamp(weight, 0.0, 65535.0));
    }
  }
  // Set last: these two values switch the derived ink on, and by now all tables are complete.
  derivedInk_ = d;
  derivedPct_ = pct;
  return VORN_OK;
}

// Replaces ink d in each converted line: the weights of the other inks at a dot are added, scaled
// by the percentage and turned back into an ink value through the inverse curve. HalftoneLayers
// does not look at the result and goes on with the lines as they are.
uint32_t CHalftoneStageStacked::ComputeDerivedInk(HT_DO_OUTPUT* record) const {
  if (derivedPct_ < 0) return VORN_OK;
  const int32_t n = record->inkNum;
  const int32_t d = derivedInk_;
  // Page tables and record must agree: the tables need an entry for each ink of the record, and d
  // must be one of its planes.
  if (n < 1 || n > kMaxInks || d < 0 || d >= n || static_cast<int32_t>(inkWeights_.size()) < n ||
      static_cast<int32_t>(inkRecords_.size()) < n) {
    return VORN_ERR_INTERNAL;
  }
  const int32_t width = record->outputLineSize / n;
  // Only the lines the record holds, and only pointers of the line table.
  const int32_t lines = std::min(record->outputLineNum, kTableSize / n);
  // Tracing is limited to one thread and one conversion, so lines from different workers do not
  // mix in the log.
  const bool trace = threadNum_ == 1 && ConvNum() == 1 && trace_ != nullptr && trace_->IsTraceLevel(kTraceDerivedInk);
  const auto& inverse = inkRecords_[static_cast<size_t>(d)].inverse_16;
  for (int32_t l = 0; l < lines; ++l) {
    uint8_t* const* line = record->outputLine + static_cast<ptrdiff_t>(l) * n;
    // A line with any missing plane is left alone, since the sum needs all inks and the result
    // needs plane d.
    if (std::any_of(line, line + n, [](const uint8_t* p) { return p == nullptr; })) continue;
    for (int32_t x = 0; x < width; ++x) {
      uint64_t sum = 0;
      for (int32_t i = 0; i < n; ++i) {
        // Ink d is left out of the sum because its plane is about to be overwritten.
        if (i != d) sum += inkWeights_[static_cast<size_t>(i)][line[i][x]];
      }
      // Adding 50 before the division rounds to the nearest: a sum of 1000 at 33 percent gives
      // 33050 / 100 = 330. The cap of 65535 keeps the value a 16-bit index for the inverse curve.
      const uint64_t amount = std::min<uint64_t>((sum * static_cast<uint64_t>(derivedPct_) + 50) / 100, 65535);
      line[d][x] = inverse[static_cast<size_t>(amount)];
      if (trace) TraceDerivedInk(record->outputLine, n, x, sum, amount);
    }
  }
  return VORN_OK;
}

void CHalftoneStageStacked::TraceDerivedInk(uint8_t* const* lines, int32_t n, int32_t x, uint64_t sum,
                                            uint64_t amount) const {
  if (lines == nullptr || n < 1 || trace_ == nullptr) return;
  char text[1024];
  size_t at = 0;
  for (int32_t i = 0; i < n && at < sizeof text; ++i) {
    const int k = std::snprintf(text + at, sizeof text - at, "%d\t ", lines[i] != nullptr ? lines[i][x] : 0);
    if (k < 0) return;
    // snprintf returns the length it wanted to write, so at can pass the end of the buffer. The
    // loop condition and the test below then stop further writing.
    at += static_cast<size_t>(k);
  }
  if (at < sizeof text) {
    std::snprintf(text + at, sizeof text - at, "%llu\t %llu\n", static_cast<unsigned long long>(sum),
                  static_cast<unsigned long long>(amount));
  }
  text[sizeof text - 1] = '\0';
  trace_->AppendLogLine(trace_->GetOpLogPath(), text);
}

}  // namespace vorn::core
