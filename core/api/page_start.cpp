// Page start and band entry of the core instance: the page's parameters, the
// page check, and the checks and private copies of the host's band records
// before the page processor sees them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/api/core_instance.h"
#include "core/params/param_ids.h"
#include "core/pipeline/job_ctrl_geometric.h"
#include "core/pipeline/size_limits.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr int32_t kMaxBandRecords = 10;  // band bitmaps and areas of one band
constexpr int32_t kMaxPageRecords = 10;  // images and conversions of one page
constexpr int32_t kMaxCodes = VORN_INK_NUM_MAX;

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool HasAny(const int32_t* list, int32_t n, const std::vector<int32_t>& codes) {
  for (int32_t i = 0; i < n; ++i) {
    if (std::find(codes.begin(), codes.end(), list[i]) != codes.end()) return true;
  }
  return false;
}

// Data types that carry ink planes (or already halftoned data).
bool IsInkPlaneType(int32_t type) { return type == -3 || type == 3 || (type >= 8 && type <= 23); }

// Where channel j of image i starts in the pixel of the pointer it is read
// through, when the channels from `first` on share that pointer: the
// channels of an image lie side by side at j x s / n bytes of the pixel (s
// the host's pixel step, n all the channels the image expands to).
int64_t ChannelOffset(const CPRTInfoSet& page, int32_t i, int32_t j, int32_t first) {
  const int64_t step = page.host_image_info[i].bytes_for_next_pixel;
  const int64_t n = std::max(page.image_info[i].data_ch_num, 1);
  return j * step / n - first * step / n;
}

}  // namespace

// ---- Page start -----------------------------------------------------------

CPRTInfoSet& CCoreInstance::BandPage() {
  if (geometric_ != nullptr) return static_cast<CJobCtrlGeometric*>(geometric_.get())->prePassSet();
  return prt_info_set_;
}

uint32_t CCoreInstance::StartPage(const BASE_INFO* base_info, int32_t image_info_num, const IMAGE_INFO* image_info,
                                  int32_t conv_info_num, const CONV_INFO* conv_info) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpStartPage); r != VORN_OK) return r;
  if (base_info == nullptr) {
    Error("base_info = NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (image_info == nullptr) {
    Error("image_info = NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (conv_info == nullptr) {
    Error("conv_info = NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  // The paper sizes that the print-mode rules derive reach the page through
  // this copy of the host's record, which the host keeps unchanged.
  BASE_INFO base = *base_info;
  if (const uint32_t r = StartPagePrepare(&base, image_info_num, image_info, conv_info_num, conv_info); r != VORN_OK) {
    return r;
  }
  // A geometric page processor of a page that did not start goes.
  geometric_.reset();
  uint32_t refused = VORN_OK;
  if (job_ctrl_ != nullptr) {
    CreateGeometricJobCtrl(spool_type_, image_info_num, image_info, conv_info_num, conv_info, &manager_,
                           job_ctrl_.get(), &prt_info_set_, &geometric_, &trace_, &refused, pool_);
  }
  if (refused != VORN_OK) return refused;
  prt_info_set_.message.Clear();  // the text of an earlier page's refusal
  uint32_t checked = VORN_OK;
  if (auto* geometric = static_cast<CJobCtrlGeometric*>(geometric_.get()); geometric != nullptr) {
    geometric->SetLogger(&trace_);
    checked = geometric->StartPageGeometric(&base, image_info_num, image_info, conv_info_num, conv_info);
  } else {
    checked = prt_info_set_.CheckPageInfo(&base, image_info_num, image_info, conv_info_num, conv_info);
    if (!prt_info_set_.message.empty()) Error(prt_info_set_.message.c_str());
  }
  if (checked != VORN_OK) {
    geometric_.reset();
    return checked;
  }
  if (const uint32_t r = StartPagePrepare(&prt_info_set_.base_info, prt_info_set_.image_info_num,
                                          prt_info_set_.image_info, prt_info_set_.conv_info_num,
                                          prt_info_set_.conv_info);
      r != VORN_OK) {
    return r;
  }
  store_.DumpParamTable(&trace_, 0);
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  if (geometric_ != nullptr) {
    // The geometric processor starts the regular page with the converted
    // images and its pre-pass with the host's.
    if (const uint32_t r = geometric_->StartPage(nullptr); r != VORN_OK) {
      geometric_.reset();
      return r;
    }
  } else if (const uint32_t r = job_ctrl_->StartPage(&prt_info_set_); r != VORN_OK) {
    if ((r & VORN_ERR_KIND_MASK) != VORN_ERR_CALL_ORDER) Error("(JOBCtrl StartPage error)\n");
    return r;
  }
  return call_order_.CommitCallOrder(kOpStartPage);
}

uint32_t CCoreInstance::StartPagePrepare(BASE_INFO* base_info, int32_t image_info_num, const IMAGE_INFO* image_info,
                                         int32_t conv_info_num, const CONV_INFO* conv_info) {
  if (const uint32_t r = manager_.SetOnePassLayerData(base_info->out_group_info_num); r != VORN_OK) {
    if (r == VORN_ERR_PARAM_OUTRANGE) {
      ErrorF("One pass layer print setting error(out_group_info_num=%d)\n", base_info->out_group_info_num);
    } else {
      Error("Internal parameter(Set TX Parameters) error\n");
    }
    return r;
  }
  const struct {
    uint32_t id;
    int32_t value;
    const char* format;
  } paper[] = {
      {kParamPaperId, base_info->paper_size_id, "base_info paper_size_id(%d) is not support\n"},
      {kParamPaperWidth, base_info->paper_size_x, "base_info paper_size_x(%d) is not support\n"},
      {kParamPaperHeight, base_info->paper_size_y, "base_info paper_size_y(%d) is not support\n"},
  };
  for (const auto& p : paper) {
    if (const uint32_t r = manager_.SetValueCore(p.id, &p.value, 1, 0); r != VORN_OK) {
      ErrorF(p.format, p.value);
      return r;
    }
  }
  ClassifyPageInks(image_info_num, image_info, conv_info_num, conv_info);
  if (const uint32_t r = manager_.UpdateDependentParams(); r != VORN_OK) {
    Error("Internal parameter setting error\n");
    return r;
  }
  for (const uint32_t id : {kParamPaperWidth, kParamPaperHeight}) {
    const ParamValue size = manager_.Read(id);
    // A paper size without a value is a parameter that must exist.
    const uint32_t r = !size.found ? VORN_ERR_PARAM_OUTRANGE : size.empty() ? VORN_ERR_PARAM : VORN_OK;
    if (r != VORN_OK) {
      Error("Internal parameter(PaperSize) error\n");
      return r;
    }
    size.First(id == kParamPaperWidth ? &base_info->paper_size_x : &base_info->paper_size_y);
  }
  if (const uint32_t r = manager_.ResetParam(kParamRasterSent, 0); r != VORN_OK) {
    Error("ESC i flag reset error\n");
    return r;
  }
  int32_t dots_x = 0, dots_y = 0;
  // Before the page check the host's count is not known to be at least 1;
  // such a page is refused by the check with its own message.
  if (image_info_num >= 1 && manager_.FirstValue(kParamPrintResX, &dots_x) &&
      manager_.FirstValue(kParamPrintResY, &dots_y)) {
    const IMAGE_INFO& image0 = image_info[0];
    if (image0.image_res_x == 0) {
      Error("IMAGE_INFO[0] image_res_x is ZERO.\n");
      return VORN_ERR_PARAM_OUTRANGE;
    }
    if (image0.image_res_y == 0) {
      Error("IMAGE_INFO[0] image_res_y is ZERO.\n");
      return VORN_ERR_PARAM_OUTRANGE;
    }
    const int64_t page_x = int64_t{image0.image_size_x} * dots_x / image0.image_res_x;
    const int64_t page_y = int64_t{image0.image_size_y} * dots_y / image0.image_res_y;
    // Sizes below 1 are refused by the page check; the largest page is the
    // core's page limit.
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = kMaxPageDots;
    if (page_x < lo || page_x > hi || page_y < lo || page_y > hi) {
      ErrorF("IMAGE_INFO[0] image size (%d x %d) in printer dots is out of range\n", image0.image_size_x,
             image0.image_size_y);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    const int32_t vx = static_cast<int32_t>(page_x), vy = static_cast<int32_t>(page_y);
    manager_.SetValueCore(kParamPageDotsX, &vx, 1, 0);
    manager_.SetValueCore(kParamPageDotsY, &vy, 1, 0);
  }
  SplitProfileBlob();
  return JoinProfilePair();
}

uint32_t CCoreInstance::ClassifyPageInks(int32_t image_info_num, const IMAGE_INFO* image_info, int32_t conv_info_num,
                                         const CONV_INFO* conv_info) {
  if (image_info == nullptr || conv_info == nullptr) return VORN_ERR_PARAM;
  int32_t first = 0;
  if (!manager_.FirstValue(kParamInkClassSwitch, &first) || first >= 0) return VORN_OK;
  int32_t colour[kMaxCodes];
  int32_t colour_num = kMaxCodes;
  if (manager_.GetValueCopy(kParamInkSetColor, colour, &colour_num, 0) != VORN_OK || colour_num < 1) {
    return VORN_ERR_INTERNAL;
  }
  // The page is not checked yet: only counts within the page's tables are
  // walked.
  if (image_info_num < 1 || image_info_num > kMaxPageRecords || conv_info_num < 0 ||
      conv_info_num > kMaxPageRecords) {
    return VORN_ERR_PARAM_OUTRANGE;
  }
  auto walk = [&](const std::vector<int32_t>& codes, int32_t* flag) -> uint32_t {
    *flag = 0;
    for (int32_t c = 0; c < conv_info_num; ++c) {
      const CONV_INFO& conv = conv_info[c];
      if (conv.out_ink_num < 0 || conv.out_ink_num > kMaxCodes ||
          (conv.out_ink_num > 0 && conv.p_out_ink_code == nullptr)) {
        return VORN_ERR_PARAM_OUTRANGE;
      }
      if (!HasAny(conv.p_out_ink_code, conv.out_ink_num, codes)) continue;
      if (conv.image_index < 0 || conv.image_index > image_info_num - 1) {
        ErrorF("VORN_CONVERT_INFO[%d].image_index=%d(over image_info num(%d))\n", c, conv.image_index,
               image_info_num);
        return VORN_ERR_PARAM_OUTRANGE;
      }
      const IMAGE_INFO& image = image_info[conv.image_index];
      if (image.data_ch_num < 0 || image.data_ch_num > kMaxCodes ||
          (image.data_ch_num > 0 && image.p_data_ch_code == nullptr)) {
        return VORN_ERR_PARAM_OUTRANGE;
      }
      if (!IsInkPlaneType(image.data_type) || HasAny(image.p_data_ch_code, image.data_ch_num, codes)) {
        *flag = 1;
        return VORN_OK;
      }
    }
    return VORN_OK;
  };
  int32_t a = 0, b = 0;
  if (const uint32_t r = walk({218, 100, 102}, &a); r != VORN_OK) return r;
  std::vector<int32_t> colour_codes(colour, colour + colour_num);
  colour_codes.insert(colour_codes.end(), {100, 101, 102});
  if (const uint32_t r = walk(colour_codes, &b); r != VORN_OK) return r;
  const int32_t value = a == b ? 2 : (b != 0 ? 0 : 1);
  manager_.SetValueCore(kParamInkClass, &value, 1, 0);
  return VORN_OK;
}

uint32_t CCoreInstance::SplitProfileBlob() {
  const ParamValue blob = manager_.Read(kParamProfileBlob);
  if (blob.empty()) return VORN_OK;
  const auto* bytes = static_cast<const uint8_t*>(blob.data);
  const uint64_t size = static_cast<uint64_t>(blob.count);
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    if (!manager_.Read(kParamProfileData).empty()) return VORN_OK;
    return manager_.SetValueCore(kParamProfileData, bytes, blob.count, 0);
  }
  uint32_t result = VORN_OK;
  // Up to two blocks {kind byte, 3 bytes, u32 length, data}, the second 4
  // bytes after the first one's data; a block is used only when its header
  // and data lie inside the value.
  uint64_t header = 0;
  for (int block = 0; block < 2; ++block) {
    if (header + 8 > size) break;
    const uint8_t kind = bytes[header];
    const uint64_t length = ReadLE32(bytes + header + 4);
    const uint64_t data = header + 8;
    if (data + length > size) break;
    if (kind == 1 || kind == 2) {
      result = manager_.SetValueCore(kind == 1 ? kParamProfileData : kParamProfilePair, bytes + data,
                                     static_cast<int32_t>(length), 0);
    }
    header = data + length + 4;
  }
  return result;
}

uint32_t CCoreInstance::JoinProfilePair() {
  int32_t n1 = 0, n2 = 0;
  void* p1 = nullptr;
  void* p2 = nullptr;
  if (const uint32_t r = manager_.GetValueCount(kParamProfileFirst, &n1, 0); r != VORN_OK) return r;
  if (const uint32_t r = manager_.GetValueCount(kParamProfileSecond, &n2, 0); r != VORN_OK) return r;
  if (n1 < 1 || n2 < 1) return VORN_OK;
  if (const uint32_t r = manager_.GetValuePtr(kParamProfileFirst, &p1, 0); r != VORN_OK) return r;
  if (const uint32_t r = manager_.GetValuePtr(kParamProfileSecond, &p2, 0); r != VORN_OK) return r;
  if (p1 == nullptr || p2 == nullptr) return VORN_OK;
  const int64_t total = 4 + int64_t{n1} + n2;
  if (total > std::numeric_limits<int32_t>::max()) {
    Error("profile data (1077, 1078) too large to join\n");
    return VORN_ERR_PARAM_OUTRANGE;
  }
  std::vector<uint8_t> joined(static_cast<size_t>(total));
  const uint32_t len = static_cast<uint32_t>(n1);
  for (int k = 0; k < 4; ++k) joined[static_cast<size_t>(k)] = static_cast<uint8_t>(len >> (8 * k));
  std::memcpy(joined.data() + 4, p1, static_cast<size_t>(n1));
  std::memcpy(joined.data() + 4 + n1, p2, static_cast<size_t>(n2));
  return manager_.SetValueCore(kParamProfilePair, joined.data(), static_cast<int32_t>(total), 0);
}

// ---- Bands ----------------------------------------------------------------

uint32_t CCoreInstance::BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                const BANDBMP_INFO* bandbmps) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpBand); r != VORN_OK) return r;
  if (bandbmps == nullptr) {
    Error("BandBmpInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  const int32_t image_num = BandPage().image_info_num;
  if (image_num != bandbmp_info_num) {
    ErrorF("image_info_num(%d) != bandbmp_info_num(%d)\n", image_num, bandbmp_info_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // The channels of each band bitmap lie side by side in its single
  // buffer: channel j of n at (j x s) / n bytes. The list handed on holds a
  // pointer per host channel, at its first channel; the band entry finds
  // the channels it stands for the same way. The page holds at most 10
  // images of at most 20 channels.
  const CPRTInfoSet& page = BandPage();
  for (int32_t i = 0; i < bandbmp_info_num && i < kMaxBandRecords; ++i) {
    if (bandbmps[i].p_bits == nullptr) {
      Error("p_bandbmp_info->p_bits = KQ_NULL\n");
      return VORN_ERR_PARAM_NOT_SUPPORT;
    }
  }
  BANDBMP_INFO records[kMaxBandRecords];
  void* lists[kMaxBandRecords][kMaxCodes] = {};
  for (int32_t i = 0; i < bandbmp_info_num && i < kMaxBandRecords; ++i) {
    // Every channel of the image needs a sample of its own in the pixel:
    // n bytes for n channels of 8 bits, a multiple of 2n for 16 bits. A
    // packed-plane image (negative step) has no channels inside a pixel.
    const IMAGE_INFO& image = page.image_info[i];
    const int64_t step = page.host_image_info[i].bytes_for_next_pixel;
    const int32_t channels = std::clamp(image.data_ch_num, 0, kMaxCodes);
    const bool wide = image.data_type <= -1 && image.data_type >= -4;
    if (channels > 1 && step < 0) {
      ErrorF("p_bandbmp_info[%d]: bytes_for_next_pixel(%d) has no channel offsets\n", i,
             page.host_image_info[i].bytes_for_next_pixel);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    if (channels > 1 && (wide ? step % (int64_t{2} * channels) != 0 : step < channels)) {
      ErrorF("p_bandbmp_info[%d]: bytes_for_next_pixel(%d) does not hold %d channels of %d bits side by side\n", i,
             page.host_image_info[i].bytes_for_next_pixel, channels, wide ? 16 : 8);
      return VORN_ERR_PARAM_OUTRANGE;
    }
    const int32_t given = std::clamp(page.host_image_info[i].data_ch_num, 0, kMaxCodes);
    for (int32_t h = 0; h < given; ++h) lists[i][h] = bandbmps[i].p_bits;
    for (int32_t j = channels - 1; j >= 0; --j) {
      const int32_t h = page.image_ch_source[i][j];
      if (h >= 0 && h < given) lists[i][h] = static_cast<uint8_t*>(bandbmps[i].p_bits) + ChannelOffset(page, i, j, 0);
    }
    records[i] = bandbmps[i];
    records[i].p_bits = lists[i];
  }
  return BandOut2(area_info_num, areas, bandbmp_info_num, records, 0);
}

uint32_t CCoreInstance::BandOut2(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                 const BANDBMP_INFO* bandbmps, int32_t flag) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpBand); r != VORN_OK) return r;
  int32_t limit = 0;
  if (!manager_.FirstValue(kParamBandBmpLimit, &limit)) return VORN_ERR_PARAM_OUTRANGE;
  bandbmp_limit_ = limit;
  if (limit < 1) {
    ErrorF("bandbmp_info num(%d) >= 1\n", limit);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  return BandOutCore(area_info_num, areas, bandbmp_info_num, bandbmps, flag);
}

uint32_t CCoreInstance::HtBandOutQB(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                    const BANDBMP_INFO* bandbmps, int32_t flag) {
  trace_.ClearErrorText();
  if (const uint32_t r = call_order_.CheckCallOrder(kOpBand); r != VORN_OK) return r;
  bandbmp_limit_ = 1;
  return BandOutCore(area_info_num, areas, bandbmp_info_num, bandbmps, flag);
}

void CCoreInstance::SplitHostChannels(int32_t i, void* const* host, void** channels) {
  const CPRTInfoSet& page = BandPage();
  const int32_t given = std::clamp(page.host_image_info[i].data_ch_num, 0, kMaxCodes);
  void* pointers[kMaxCodes] = {};
  std::copy(host, host + given, pointers);
  const int32_t n = std::clamp(page.image_info[i].data_ch_num, 0, kMaxCodes);
  // No offset is negative: the channels of a packed-plane image (a negative
  // step) each have a host channel of their own, at offset 0 (the page start
  // refuses a group code there).
  int32_t first = 0;  // the first channel of the current host channel
  for (int32_t j = 0; j < n; ++j) {
    const int32_t h = page.image_ch_source[i][j];
    if (j == 0 || h != page.image_ch_source[i][j - 1]) first = j;
    auto* p = h >= 0 && h < given ? static_cast<uint8_t*>(pointers[h]) : nullptr;
    channels[j] = p == nullptr ? nullptr : p + ChannelOffset(page, i, j, first);
  }
}

uint32_t CCoreInstance::BandOutCore(int32_t area_info_num, const AREA_INFO* p_area_info, int32_t bandbmp_info_num,
                                    const BANDBMP_INFO* p_bandbmp_info, int32_t flag) {
  if (const uint32_t r = call_order_.CheckCallOrder(kOpBand); r != VORN_OK) return r;
  if (p_area_info == nullptr) {
    Error("AreaInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (p_bandbmp_info == nullptr) {
    Error("BandBmpInfo = KQ_NULL\n");
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  int32_t limit = 0;
  if (!manager_.FirstValue(kParamAreasMax, &limit)) return VORN_ERR_PARAM;
  area_limit_ = limit;
  if (limit < 1) {
    ErrorF("area_info num(%d) >= 1\n", limit);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (area_info_num > limit) {
    ErrorF("area_info num(%d) <= %d\n", area_info_num, limit);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (area_info_num < 1) {
    ErrorF("area_info num(%d) >= 1\n", area_info_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (int64_t{bandbmp_info_num} > int64_t{BandPage().ccc_image_num} + bandbmp_limit_) {
    ErrorF("bandbmp_info num(%d) <= %d\n", bandbmp_info_num, bandbmp_limit_);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (bandbmp_info_num < 1) {
    ErrorF("bandbmp_info num(%d) >= 1\n", bandbmp_info_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // A band carries at most 10 areas, and no more band bitmaps than the page
  // has images (each bitmap takes its channel count from its image).
  if (area_info_num > kMaxBandRecords) {
    ErrorF("area_info num(%d) <= %d\n", area_info_num, kMaxBandRecords);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  const int32_t bandbmp_max = std::min(kMaxBandRecords, BandPage().image_info_num);
  if (bandbmp_info_num > bandbmp_max) {
    ErrorF("bandbmp_info num(%d) <= %d\n", bandbmp_info_num, bandbmp_max);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  for (int32_t i = 0; i < bandbmp_info_num; ++i) {
    if (p_bandbmp_info[i].bytes_for_next_line < 1) {
      ErrorF("bandbmp_info[%d].bytes_for_next_line(%d) >= 1]\n", i, p_bandbmp_info[i].bytes_for_next_line);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  // The host gives a pointer per channel of its image; a channel that
  // stands for several (RGB, CMYK, a group code) is split into them here,
  // side by side in its pixel.
  BANDBMP_INFO records[kMaxBandRecords];
  void* lists[kMaxBandRecords][kMaxCodes] = {};
  for (int32_t i = 0; i < bandbmp_info_num; ++i) {
    records[i] = p_bandbmp_info[i];
    // A missing pointer list is left for the page processor's check.
    if (const auto* src = static_cast<void* const*>(p_bandbmp_info[i].p_bits); src != nullptr) {
      SplitHostChannels(i, src, lists[i]);
      records[i].p_bits = lists[i];
    }
  }
  if (job_ctrl_ == nullptr) return NoPageProcessor();
  CPRTInfoSet& page = BandPage();
  return CurrentJobCtrl()->BandOut(area_info_num, p_area_info, bandbmp_info_num, records, page.image_info_num,
                                   page.image_info, page.conv_info_num, flag);
}

}  // namespace vorn::core
