/*
 * Takes a page's bands, brings multi-channel images into interleaved ink order and posts them
 * compressed through COutputStageQcl3. The halftone stage adjusts the pixels first and halftones
 * them only while dots are counted, so compression works from the adjusted input and not from
 * halftone output. Initialize builds both stages and must succeed before bands are sent; StartPage
 * then checks the page and settles spotColor_, which the channel reordering in BandOut depends on.
 * FlushPage passes on the lines the halftone stage still holds, again only for dot counting. qcl3_
 * and output_ point to the same stage, and output_ owns it.
 */
#include "core/pipeline/job_ctrl_qcl3.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/platform/try_make.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/pipeline/qcl3_output_stage.h"
#include "core/pipeline/spool.h"
#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Types 3 and -3 differ in sample size: MakeInterleaved copies one byte per sample for 3 and two
// for -3.
bool IsInkImage(int32_t type) { return type == 3 || type == -3; }
bool IsColourImage(int32_t type) { return type == 1 || type == -1 || type == 2 || type == -2; }

// The count is clamped before it becomes a pointer offset, so a negative count searches an empty
// set and one above VORN_INK_NUM_MAX stops at that limit.
bool InSet(const InkCodeSet& set, int32_t code) {
  const int32_t n = std::clamp(set.count, 0, VORN_INK_NUM_MAX);
  return std::find(set.codes, set.codes + n, code) != set.codes + n;
}

}  // namespace

CJobCtrlQcl3::CJobCtrlQcl3(StageMakers makers) : CJobCtrlBase(std::move(makers)) {}

// A virtual call in a destructor resolves to this class's own version, so qcl3_ is cleared here
// before the base version runs.
CJobCtrlQcl3::~CJobCtrlQcl3() { ReleaseStages(); }

void CJobCtrlQcl3::ReleaseStages() {
  // This pointer owns nothing, so it is dropped first and cannot outlast the stage it refers to.
  qcl3_ = nullptr;
  CJobCtrlBase::ReleaseStages();
}

uint32_t CJobCtrlQcl3::Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) {
  spoolType_ = spool_type;
  halftone_.reset();
  // Layered halftoning takes the stacked stage with the second-generation
  // engines making the page's table image; a manager that cannot be read
  // gives no stage.
  int32_t layers = 0;
  // A layer count of 0, or one that cannot be read, selects the ordinary maker; 1 or more selects
  // the stacked one.
  const bool stacked = manager_ != nullptr && manager_->FirstValue(kParamLayerCount, &layers) && layers >= 1;
  std::unique_ptr<CHalftoneStage> made;
  if (manager_ != nullptr) {
    if (stacked) {
      // The first argument is true only for the ink-amount spool type. If this maker is empty,
      // `made` stays null; the ordinary maker is not tried instead.
      if (makers_.stacked) made = makers_.stacked(spool_type == kSpoolInkAmount, true);
    } else if (makers_.halftone) {
      made = makers_.halftone();
    }
  }
  if (const uint32_t r = TakeHalftoneStage(std::move(made)); r != VORN_OK) return r;

  // Both pointers are emptied before the new stage is made, so after a failed allocation neither
  // refers to the old one and BandOut returns VORN_ERR_INTERNAL.
  output_.reset();
  qcl3_ = nullptr;
  std::unique_ptr<COutputStageQcl3> stage = platform::TryMake<COutputStageQcl3>();
  if (stage == nullptr) return VORN_ERR_MEMORY;
  // The address has to be taken before the move, which leaves `stage` null. BandOut needs this
  // pointer for CompressAndPostBand.
  qcl3_ = stage.get();
  output_ = std::move(stage);
  // Manager, logger, page and worker pool are handed over before the stage's own Initialize is
  // called at the end.
  output_->SetParamManager(manager_);
  output_->SetLogger(trace_);
  output_->SetPrtInfoSet(page_);
  output_->SetWorkerPool(pool_);

  if (const uint32_t r = halftone_->LoadHalftoneEngine(); r != VORN_OK) return StageFailure(r, 0);
  return StageFailure(output_->Initialize(spool_type, spool_func, user_data), 0);
}

// ---- Page -----------------------------------------------------------------

uint32_t CJobCtrlQcl3::CheckQcl3Page(const CPRTInfoSet& page) {
  int32_t spot = 0;
  // Set anew for each page checked, and read later by StartPage and MakeInterleaved, so the check
  // has to come before both.
  spotColor_ = manager_ != nullptr && manager_->FirstValue(kParamSpotColor, &spot) && spot != 0;
  int32_t colourImages = 0;
  for (int32_t i = 0; i < page.image_info_num && i < CPRTInfoSet::kMaxImages; ++i) {
    const IMAGE_INFO& image = page.image_info[i];
    if (IsColourImage(image.data_type)) {
      ++colourImages;
      continue;
    }
    if (!IsInkImage(image.data_type)) continue;
    // An ink image as wide as either source ink set passes at once. With any other width it must
    // be a single channel on a page with spot colours.
    if (image.data_ch_num == page.inkset_all_src.count || image.data_ch_num == page.inkset_color_src.count) continue;
    if (!spotColor_ || image.data_ch_num != 1) {
      Error("p_image_info->data_ch_num is not spupport for QCL3");
      return VORN_ERR_PARAM_OUTRANGE;
    }
    // A spot channel may not reuse an ink of the colour source set. Without a code table there is
    // nothing to compare, and the image passes.
    if (image.p_data_ch_code != nullptr && InSet(page.inkset_color_src, image.p_data_ch_code[0])) {
      Error("p_image_info->p_data_ch_code is not spupport for QCL3 spot color");
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  if (colourImages >= 2) {
    Error("multiple CMYK or RGB image is not spupport for QCL3");
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // This counts images of every type: without spot colours, one colour image plus one ink image
  // gets past the test above but is refused here.
  if (!spotColor_ && page.image_info_num >= 2) {
    Error("multiple image is not spupport for QCL3(no spot color mode)");
    return VORN_ERR_PARAM_OUTRANGE;
  }
  return VORN_OK;
}

uint32_t CJobCtrlQcl3::StartPage(CPRTInfoSet* page) {
  if (const uint32_t r = CheckPageStart(page); r != VORN_OK) return r;
  if (const uint32_t r = CheckQcl3Page(*page); r != VORN_OK) return r;
  // The loop below rewrites image descriptors, so it works on a member copy and leaves the host's
  // page as it was given.
  halftonePage_ = *page;
  // Without spot colours the ink images reach the halftone stage as the
  // halftone-input ink set, the order the bands are interleaved into.
  const InkCodeSet& inks = page->inkset_ht_in;
  const int32_t n = std::clamp(inks.count, 0, VORN_INK_NUM_MAX);
  if (!spotColor_ && n > 0) {
    for (int32_t i = 0; i < halftonePage_.image_info_num && i < CPRTInfoSet::kMaxImages; ++i) {
      IMAGE_INFO& image = halftonePage_.image_info[i];
      if (!IsInkImage(image.data_type)) continue;
      // Type -3 becomes 3 as well, with one byte per ink: for n = 6 both the channel count and the
      // pixel step are 6.
      image.data_type = 3;
      image.data_ch_num = n;
      image.bytes_for_next_pixel = n;
      std::copy(inks.codes, inks.codes + n, halftonePage_.image_ch_code[i]);
      // The codes are stored inside halftonePage_ itself, so the pointer stays good after this
      // call returns.
      image.p_data_ch_code = halftonePage_.image_ch_code[i];
    }
  }
  return StartStages(&halftonePage_, page);
}

uint32_t CJobCtrlQcl3::EndPage(int32_t terminate) { return FlushAndEndOutputPage(terminate); }

uint32_t CJobCtrlQcl3::Terminate() { return TerminateHalftoneFirst(); }

uint32_t CJobCtrlQcl3::FlushPage() {
  if (output_ == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  // Nothing is halftoned on this path unless dots are counted.
  if (!output_->IsDotCountOn()) return VORN_OK;
  // With no engine at position (0, 0) there are no held lines to fetch, and the flush counts as
  // done.
  if (halftone_ == nullptr || halftone_->GetEngineHandle(0, 0) == nullptr) return VORN_OK;
  if (const uint32_t r = halftone_->Remaind(); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
  CBandOutputSet* set = halftone_->GetOutput();
  // An empty remainder is normal and ends the flush without calling the output stage.
  if (set == nullptr || set->lineCount == 0) return VORN_OK;
  uint32_t codes[kMaxChannels] = {};
  const int32_t ink_num = OutputInkCodes(codes);
  if (const uint32_t r = output_->BandOut(set, ink_num, codes, 0); r != VORN_OK) return StageFailure(r, VORN_LAYER_OUTPUT);
  return VORN_OK;
}

// ---- Bands ----------------------------------------------------------------

bool CJobCtrlQcl3::InterleaveChannels(BANDBMP_INFO* bandbmp, IMAGE_INFO* image, int32_t bytes_per_line, int32_t lines,
                                      uint8_t** out) {
  // Both an error and "no copy needed" come back as false. On true the caller owns *out, which was
  // allocated with new[].
  bool made = false;
  const int32_t* codes = nullptr;
  if (MakeInterleaved(bandbmp, image, bytes_per_line, lines, out, &made, &codes) != VORN_OK) return false;
  return made;
}

uint32_t CJobCtrlQcl3::MakeInterleaved(BANDBMP_INFO* bandbmp, IMAGE_INFO* image, int32_t bytes_per_line,
                                       int32_t lines, uint8_t** out, bool* made, const int32_t** codes) {
  *made = false;
  *out = nullptr;
  // VORN_OK with *made false means the host's planes are to be used as they are. When *made is
  // true the caller owns the buffer.
  const int32_t type = image->data_type;
  const int32_t channels = std::clamp(image->data_ch_num, 0, kMaxChannels);
  if (channels <= 1 || type == -1 || type == -2 || page_ == nullptr) return VORN_OK;
  const InkCodeSet* target = &page_->inkset_all_src;
  int32_t n = channels;
  // Without spot colours the copy has one channel for each ink of the target set, whatever the
  // image supplies. Codes {3, 1} against a target of {1, 2, 3} give positions {2, 0} and n = 3;
  // the middle channel stays zero.
  if (IsInkImage(type) && !spotColor_) {
    if (page_->inkset_ht_in.count > 0) target = &page_->inkset_ht_in;
    n = std::clamp(target->count, 0, kMaxChannels);
  }
  if (n < 1) return VORN_OK;
  const int32_t target_count = std::clamp(target->count, 0, kMaxChannels);
  int32_t position[kMaxChannels];
  bool in_place = true;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t code = image->p_data_ch_code != nullptr ? image->p_data_ch_code[c] : -1;
    const int32_t* at = std::find(target->codes, target->codes + target_count, code);
    position[c] = at == target->codes + target_count ? -1 : static_cast<int32_t>(at - target->codes);
    // A position of -1 marks an ink channel that is not copied, either because its code is not in
    // the target or because it falls beyond the n output channels.
    if (position[c] >= n) position[c] = -1;
    in_place = in_place && position[c] == c;
  }
  // Two-byte ink planes already in target order stay planar; type 3 is interleaved even when its
  // order matches.
  if (type == -3 && in_place) return VORN_OK;

  const int64_t width = image->image_size_x;
  const int64_t step = image->bytes_for_next_pixel;
  const int64_t sample = type == -3 ? 2 : 1;
  // Every line is read for the image's whole width.
  if (width < 1 || step < 1 || lines < 1 || width * step > bytes_per_line) {
    Error("bytes_for_next_line(%d) cannot hold image_size_x(%lld) pixels of %lld bytes\n", bytes_per_line,
          static_cast<long long>(width), static_cast<long long>(step));
    return VORN_ERR_PARAM_OUTRANGE;
  }
  const int64_t pixel_bytes = n * sample;
  // Computed in 64 bits and refused above the int32_t range. For example, 64 lines of 1000 pixels
  // with 4 one-byte channels take 256000 bytes.
  const int64_t size = int64_t{lines} * width * pixel_bytes;
  if (size > std::numeric_limits<int32_t>::max()) return VORN_ERR_PARAM_OUTRANGE;
  // The trailing parentheses zero the buffer, which is what gives inks without a source plane an
  // amount of 0.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
  if (buffer == nullptr) return VORN_ERR_MEMORY;

  uint8_t* const* src = static_cast<uint8_t* const*>(bandbmp->p_bits);
  for (int32_t c = 0; c < channels && src != nullptr; ++c) {
    // Colour images keep their plane order; ink images go to the position found above.
    const int64_t dst_index = type == 1 || type == 2 ? c : position[c];
    if (src[c] == nullptr || dst_index < 0 || !(type == 1 || type == 2 || IsInkImage(type))) continue;
    for (int64_t y = 0; y < lines; ++y) {
      const uint8_t* s = src[c] + y * bytes_per_line;
      uint8_t* d = buffer.get() + y * width * pixel_bytes + dst_index * sample;
      // With n = 4 and one-byte samples, channel 2 of pixel x lands at byte 4x + 2 of the line;
      // with two-byte samples it starts at 8x + 4.
      for (int64_t x = 0; x < width; ++x) std::memcpy(d + x * pixel_bytes, s + x * step, static_cast<size_t>(sample));
    }
  }
  // Only the channel count is updated here; BandOut derives the new pixel step and line length
  // from it.
  image->data_ch_num = n;
  *codes = IsInkImage(type) ? target->codes : nullptr;
  *out = buffer.release();
  *made = true;
  return VORN_OK;
}

uint32_t CJobCtrlQcl3::CountBandDots(int32_t area_info_num, int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps,
                                     int32_t image_info_num, int32_t conv_info_num) {
  // Runs the band through the halftone stage and gives the resulting lines to the output stage for
  // the dot count. The pixels to be compressed are posted separately by BandOut.
  if (halftone_ == nullptr) return VORN_ERR_INTERNAL;
  halftone_->SetBand(area_info_num, areas_, bandbmp_info_num, bandbmps, image_info_num, imageTable_.images,
                     conv_info_num);
  if (const uint32_t r = halftone_->ProcessBand(); r != VORN_OK) return StageFailure(r, VORN_LAYER_HALFTONE);
  CBandOutputSet* set = halftone_->GetOutput();
  // The halftone stage may have no finished lines for this band; the hand-over is then skipped,
  // but CheckBand still runs.
  if (set != nullptr && set->lineCount != 0) {
    uint32_t codes[kMaxChannels] = {};
    const int32_t ink_num = OutputInkCodes(codes);
    if (const uint32_t r = output_->BandOut(set, ink_num, codes, 0); r != VORN_OK) {
      return StageFailure(r, VORN_LAYER_OUTPUT);
    }
    if (const uint32_t r = output_->HandOverBand(); r != VORN_OK) return StageFailure(r, VORN_LAYER_OUTPUT);
  }
  if (const uint32_t r = halftone_->CheckBand(area_info_num, areas_, bandbmp_info_num, bandbmps, image_info_num,
                                              imageTable_.images, conv_info_num);
      r != VORN_OK) {
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  return VORN_OK;
}

uint32_t CJobCtrlQcl3::BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                               BANDBMP_INFO* bandbmps, int32_t image_info_num, IMAGE_INFO* images,
                               int32_t conv_info_num, int32_t /*flag*/) {
  // EnterBand fills the working copy. If nothing of the band remains, its result is returned and
  // no stage is called.
  BandCopy copy;
  bool remains = false;
  if (const uint32_t r = EnterBand(area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images, &copy,
                                   &remains);
      r != VORN_OK || !remains) {
    return r;
  }
  if (output_ == nullptr || qcl3_ == nullptr || halftone_ == nullptr) return VORN_ERR_INTERNAL;
  // The interleaved copies live until the band has been posted.
  std::unique_ptr<uint8_t[]> copies[kMaxImages];
  IMAGE_INFO hosts[kMaxImages] = {};
  for (int32_t i = 0; i < image_info_num && i < bandbmp_info_num; ++i) {
    BANDBMP_INFO& bmp = copy.bandbmps[i];
    const VORN_AREA_RECT& band = areas_[bmp.area_info_index].band_rect;
    IMAGE_INFO host = images[i];
    uint8_t* buffer = nullptr;
    bool made = false;
    const int32_t* codes = nullptr;
    if (const uint32_t r = MakeInterleaved(&bmp, &host, bmp.bytes_for_next_line, band.y1 - band.y0, &buffer, &made,
                                           &codes);
        r != VORN_OK) {
      return r;
    }
    hosts[i] = host;
    if (made) {
      // Ownership is taken at once, so each later early return frees the buffer.
      copies[i].reset(buffer);
      const int32_t n = host.data_ch_num;
      const int32_t w = images[i].data_type == -3 ? 2 : 1;
      // Each channel pointer addresses its own sample in the first pixel: n = 4 and w = 2 give
      // offsets 0, 2, 4 and 6.
      for (int32_t c = 0; c < n; ++c) copy.channels[i][c] = buffer + c * w;
      IMAGE_INFO& entry = imageTable_.images[i];
      entry.data_ch_num = n;
      entry.bytes_for_next_pixel = n * w;
      imageTable_.planarPixelStep[i] = n * w;
      if (codes != nullptr) std::copy(codes, codes + n, imageTable_.channelCodes[i]);
      bmp.p_bits = copy.channels[i];
      // The copy has no line padding: 1000 pixels of 4 one-byte channels make a line of 4000
      // bytes.
      bmp.bytes_for_next_line = images[i].image_size_x * n * w;
    }
    // This follows the interleaving because the conversion must see the new pointers, line length
    // and pixel step.
    if (imageTable_.planar[i] != 0) {
      if (const uint32_t r = ConvertPlanar16(i, areas_[bmp.area_info_index], &bmp, copy.channels[i]); r != VORN_OK) {
        return r;
      }
    }
  }
  // The stage's own adjustment of the pixels about to be compressed (in
  // place: on the host's band when no interleaved copy was made).
  for (int32_t i = 0; i < image_info_num && i < bandbmp_info_num; ++i) {
    BANDBMP_INFO& bmp = copy.bandbmps[i];
    const VORN_AREA_RECT& band = areas_[bmp.area_info_index].band_rect;
    if (const uint32_t r = halftone_->ConvertInputPixels(&bmp, &hosts[i], bmp.bytes_for_next_line, band.y1 - band.y0);
        r != VORN_OK) {
      return StageFailure(r, VORN_LAYER_HALFTONE);
    }
  }
  // Counting comes after the adjustment above, so the dots are counted from the same pixels that
  // are compressed.
  if (output_->IsDotCountOn()) {
    if (const uint32_t r = CountBandDots(area_info_num, bandbmp_info_num, copy.bandbmps, image_info_num, conv_info_num);
        r != VORN_OK) {
      return r;
    }
  }
  output_->AddBandArea(areas_);
  if (const uint32_t r = qcl3_->CompressAndPostBand(area_info_num, areas_, bandbmp_info_num, copy.bandbmps,
                                                    image_info_num, imageTable_.images);
      r != VORN_OK) {
    return StageFailure(r, 0);
  }
  // Moved on only once the band has been posted; a failure above leaves the earlier mark in place.
  continuityMark_ = areas_[0].clip_rect.y1;
  return VORN_OK;
}

}  // namespace vorn::core
