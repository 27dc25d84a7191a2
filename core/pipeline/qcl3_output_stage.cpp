/*
 * Carries pages through a CQ3Page: derives the page parameters, sends the page-start records, then
 * checks each band and posts its pixels as a CQ3BandRecord. StartPage writes the parameters before
 * any record, since the command resource takes its values from the parameter manager.
 * CompressAndPostBand hands on a single bitmap directly or, with spot color on, first merges
 * several into mergeBuffer_; both ways end in PostBandBitmap. The page object holds lines between
 * bands and borrows the base's spool, so it is flushed before the page-end and terminate records
 * and destroyed before the spool.
 */
#include "core/pipeline/qcl3_output_stage.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "common/platform/try_make.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/prt_info_set.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// A margin the print mode does not give.
constexpr int32_t kDefaultMargin = 71;
// The page-format template carries the resolution and the two scales in
// its last 14 bytes.
constexpr int32_t kPageFormatTail = 14;
// Single-channel images of the whole ink set (ALL, COLOR) are printed as
// they come.
constexpr int32_t kInkGroupAll = 100;
constexpr int32_t kInkGroupColor = 101;

// Values of an image's data_type. kTypeInks also needs data_ch_num, which decides its pixel size;
// kTypeSpotPlane is accepted only by the spot color merge.
constexpr int32_t kTypeRgb = 1;
constexpr int32_t kTypeCmyk = 2;
constexpr int32_t kTypeInks = 3;
constexpr int32_t kTypeSpotPlane = 16;

void PutBig(uint8_t* p, uint32_t v, int bytes) {
  // Fills from the last byte backwards and drops the bits that do not fit: 600 in 2 bytes becomes
  // 02 58.
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// The parameter has a typed record (a value may be written to it).
bool Exists(const CParamManager& manager, uint32_t id) {
  const ParamValue v = manager.Read(id);
  return v.found && v.type != kTypeNone;
}

const uint8_t* FirstChannel(const BANDBMP_INFO& bmp) {
  // p_bits is read as an array of channel pointers. Only the first is used, with the pixel's bytes
  // lying next to each other behind it.
  const auto* channels = static_cast<void* const*>(bmp.p_bits);
  return channels == nullptr ? nullptr : static_cast<const uint8_t*>(channels[0]);
}

}  // namespace

COutputStageQcl3::COutputStageQcl3() = default;

// Destroying the page flushes its held lines through the spool, which the base part owns, so this
// has to happen before the base is destroyed.
COutputStageQcl3::~COutputStageQcl3() { page_.reset(); }

void COutputStageQcl3::CommandValueSource(void** source, VORN_GET_VALUE_CALLBACK* callback) {
  *source = paramManager();
  *callback = &GetManagerValueCallback;
}

uint32_t COutputStageQcl3::Posted(uint32_t result) {
  // A spool failure has to be acknowledged where it is met; other results pass through unchanged.
  // Flushes and posts made by the stage's operations take this way.
  return result == VORN_ERR_SPOOL ? ReportSpoolFailure() : result;
}

uint32_t COutputStageQcl3::Initialize(int32_t spoolType, SPOOL_FUNC spoolFunc, void* userData) {
  const uint32_t result = COutputStage::Initialize(spoolType, spoolFunc, userData);
  // The page needs the spool that the base has just created. A repeated Initialize keeps the page
  // it finds.
  if (result == VORN_OK && page_ == nullptr) {
    page_ = platform::TryMake<CQ3Page>(spool(), workerPool());
    // A page without a strip writer is dropped, so a non-null page_ has a writer;
    // CompressAndPostBand relies on that.
    if (page_ == nullptr || page_->writer() == nullptr) {
      page_.reset();
      WriteMessage("new fail(CQ3Page)\n");  // the stage goes on; its bands are refused
    }
  }
  return result;
}

void COutputStageQcl3::ReleaseOutputResources() {
  page_.reset();  // posts what it holds while the spool still exists
  COutputStage::ReleaseOutputResources();
}

uint32_t COutputStageQcl3::Terminate() {
  // Held lines must reach the spool before the terminate record. A flush failure is acknowledged
  // but does not stop the base from terminating, and only the base's result is returned.
  if (page_ != nullptr) Posted(page_->Flush());
  return COutputStage::Terminate();
}

// ---- Values -------------------------------------------------------------------

uint32_t COutputStageQcl3::SetValue(uint32_t id, const void* data, int32_t count) {
  if (paramManager() == nullptr) return VORN_ERR_INTERNAL;
  return paramManager()->SetValueCore(id, data, count, 0);
}

uint32_t COutputStageQcl3::GetValuePtr(uint32_t id, void** out) {
  if (paramManager() == nullptr) return VORN_ERR_INTERNAL;
  return paramManager()->GetValuePtr(id, out, 0);
}

uint32_t COutputStageQcl3::GetValueCount(uint32_t id, int32_t* out) {
  if (paramManager() == nullptr) return VORN_ERR_INTERNAL;
  return paramManager()->GetValueCount(id, out, 0);
}

// ---- Pages --------------------------------------------------------------------

uint32_t COutputStageQcl3::StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes,
                                     const uint8_t* htInkCodes, int32_t /*reserved*/, int32_t pageMode) {
  // The mode from BeginPage is not used further: SendPageStartCommands reads kParamEndMode itself.
  int32_t mode = 0;
  if (const uint32_t r = BeginPage(page, inkNum, inkCodes, htInkCodes, pageMode, &mode); r != VORN_OK) return r;
  if (const uint32_t r = SetPageParams(*page); r != VORN_OK) return r;
  if (IsPrinterDataOn()) {
    if (spool() == nullptr) return VORN_ERR_INTERNAL;
    if (spool()->SpoolPutMarker() == 0) return ReportSpoolFailure();
    if (const uint32_t r = SendPageStartCommands(); r != VORN_OK) return r;
    if (spool()->SpoolWaitEmpty() == 0) return ReportSpoolFailure();
  }
  // Comes last because SendPageStartCommands still reads settingsChanged() and firstPage(). After
  // an earlier failure the flags stay as they were; with printer data off they are updated all the
  // same.
  PageStarted();
  return VORN_OK;
}

uint32_t COutputStageQcl3::SetPageParams(const CPRTInfoSet& page) {
  CParamManager* manager = paramManager();
  if (manager == nullptr || page.image_info_num < 1) return VORN_ERR_INTERNAL;
  const IMAGE_INFO& image0 = page.image_info[0];
  const struct {
    uint32_t id;
    int32_t value;
  } resolutions[] = {{kParamImageResX, image0.image_res_x}, {kParamImageResY, image0.image_res_y}};
  for (const auto& r : resolutions) {
    // A resolution parameter without a typed record is skipped, not an error, unlike the print
    // areas below.
    if (!Exists(*manager, r.id)) continue;
    if (const uint32_t code = SetValue(r.id, &r.value, 1); code != VORN_OK) return code;
  }

  // The printable width and height: the paper less its two margins.
  const struct {
    uint32_t target, paper, margin, defaulted;
  } areas[] = {{kParamPrintAreaWidth, kParamPaperWidth, kParamMarginRight, kParamMarginLeft},
               {kParamPrintAreaHeight, kParamPaperHeight, kParamMarginTop, kParamMarginBottom}};
  for (const auto& a : areas) {
    // Paper size, the first margin and the target must exist; only the second margin has a
    // default. A paper width of 4960 with a right margin of 100 and no left margin gives 4960 -
    // 100 - 71 = 4789.
    int32_t paper = 0, margin = 0;
    if (!manager->FirstValue(a.paper, &paper) || !manager->FirstValue(a.margin, &margin) ||
        !Exists(*manager, a.target)) {
      WriteMessage("page size parameter %u, %u or %u = KQ_NULL\n", a.paper, a.margin, a.target);
      return VORN_ERR_INTERNAL;
    }
    const int64_t value = int64_t{paper} - margin - manager->Read(a.defaulted).FirstOr(kDefaultMargin);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
      return VORN_ERR_PARAM_OUTRANGE;
    }
    const int32_t v = static_cast<int32_t>(value);
    if (const uint32_t code = SetValue(a.target, &v, 1); code != VORN_OK) return code;
  }

  if (Exists(*manager, kParamUniDirection)) {
    int32_t bidi = 0;
    // The inverse of the bidirectional setting: 1 only when that parameter is present and 0. If it
    // is absent, the result is 0.
    const int32_t uni = manager->FirstValue(kParamBiDirection, &bidi) && bidi == 0 ? 1 : 0;
    if (const uint32_t code = SetValue(kParamUniDirection, &uni, 1); code != VORN_OK) return code;
  }
  return SetPageFormat();
}

uint32_t COutputStageQcl3::SetPageFormat() {
  CParamManager* manager = paramManager();
  int32_t scaleX = 0, scaleY = 0, dpi = 0;
  const ParamValue first = manager->Read(kParamPageFormatTemplate);
  const ParamValue second = manager->Read(kParamPageFormatTemplate2);
  // A template too short for its patched tail counts as no page format.
  const bool format = manager->FirstValue(kParamScaleX, &scaleX) && scaleX != 0 &&
                      manager->FirstValue(kParamScaleY, &scaleY) && scaleY != 0 && first.element_size == 1 &&
                      second.element_size == 1 && !first.empty() && !second.empty() &&
                      manager->FirstValue(kParamDpiX, &dpi) && dpi != 0 && first.count >= kPageFormatTail;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> bytes2;
  // The patch goes into a copy, so the template keeps its own bytes. In a 20-byte template the
  // tail starts at byte 6: the resolution goes to bytes 6 and 7, the scales to 10 to 13 and 16 to
  // 19, and the bytes between keep their template values. The second template is copied unpatched.
  // The element size of 1 checked above makes count a byte count.
  if (format) {
    const auto* p = static_cast<const uint8_t*>(first.data);
    bytes.assign(p, p + first.count);
    const auto* q = static_cast<const uint8_t*>(second.data);
    bytes2.assign(q, q + second.count);
    uint8_t* tail = bytes.data() + bytes.size() - kPageFormatTail;
    PutBig(tail, static_cast<uint32_t>(dpi), 2);
    PutBig(tail + 4, static_cast<uint32_t>(scaleX), 4);
    PutBig(tail + 10, static_cast<uint32_t>(scaleY), 4);
  }
  const struct {
    uint32_t id;
    const std::vector<uint8_t>* bytes;
  } targets[] = {{kParamPageFormat, &bytes}, {kParamPageFormat2, &bytes2}};
  for (const auto& t : targets) {
    if (!Exists(*manager, t.id)) continue;
    // Without a usable format both vectors are empty, and the targets are still written, with a
    // null pointer and a count of 0.
    const void* data = t.bytes->empty() ? nullptr : t.bytes->data();
    if (const uint32_t code = SetValue(t.id, data, static_cast<int32_t>(t.bytes->size())); code != VORN_OK) {
      return code;
    }
  }
  return VORN_OK;
}

uint32_t COutputStageQcl3::SendPageStartCommands() {
  CParamManager* manager = paramManager();
  // Here the thread count must be stored; the strip writer takes it (at
  // least 1).
  const std::optional<int32_t> threads = ReadThreadNum(manager);
  if (manager == nullptr || !threads.has_value()) return VORN_ERR_PARAM_OUTRANGE;
  if (page_ != nullptr && page_->writer() != nullptr) page_->writer()->SetThreadCount(*threads);
  int32_t mode = 0;
  if (!manager->FirstValue(kParamEndMode, &mode)) return VORN_ERR_PARAM_OUTRANGE;
  // Repeat mode counts as cut paper, whatever mode is stored, so the banner cases below do not
  // apply to it.
  if (repeatMode()) mode = 0;
  if (mode > kPageModeColorBase) return VORN_ERR_PARAM_OUTRANGE;
  // Without a command resource the page still starts; the parameters above have been checked and
  // the thread count handed over by then.
  if (!HasCommandResource()) return VORN_OK;

  // A banner whose settings change after the first page sends three records in this order: page
  // mode, page setup, start page. In the other modes, or on the first page, a change sends only
  // the last two.
  if (mode == kPageModeBanner && settingsChanged() && !firstPage()) {
    if (const uint32_t r = SendRecord(kTagPage, kCmdPageMode); r != VORN_OK) {
      WriteMessage("Unkown Banner print mode [%d]\n", 1);
      return r;
    }
  }
  if (settingsChanged()) {
    if (const uint32_t r = SendRecord(kTagPageSetup, kCmdPageSetup); r != VORN_OK) return r;
    return SendRecord(kTagPage, kCmdStartPage);
  }
  // With unchanged settings there is at most the start record, and none in banner mode or while
  // firstPage() holds.
  if (mode != kPageModeBanner && !firstPage()) return SendRecord(kTagPage, kCmdStartPage);
  return VORN_OK;
}

uint32_t COutputStageQcl3::EndPage(int32_t terminate, int32_t pageMode) {
  // The held lines belong before the page-end records. If they could not be posted, or there is no
  // page object, the records are skipped but the waits of EndPageSteps still run. The flush
  // failure is then the result, unless the steps met a spool failure, which takes precedence.
  const uint32_t flushed = page_ != nullptr ? Posted(page_->Flush()) : VORN_ERR_INTERNAL;
  const uint32_t result = EndPageSteps(terminate, pageMode, flushed == VORN_OK);
  if (flushed != VORN_OK && result != VORN_ERR_SPOOL) return flushed;
  return result;
}

// ---- Bands --------------------------------------------------------------------

uint32_t COutputStageQcl3::PostBandBitmap(const AREA_INFO& area, const BANDBMP_INFO& bandbmp,
                                          const IMAGE_INFO& image, const uint8_t* data, int32_t width) {
  // The plane mode and the pixel size go together: RGB is mode 1 and CMYK mode 0, both with 4
  // bytes a pixel; n ink channels are mode 100 + n with n bytes, so 6 channels give mode 106 and 6
  // bytes. A channel count outside 1 to 99 falls through to the refusal.
  int32_t mode = 0;
  int32_t pixelBytes = 4;
  switch (image.data_type) {
    case kTypeRgb: mode = 1; break;
    case kTypeCmyk: mode = 0; break;
    case kTypeInks:
      if (image.data_ch_num >= 1 && image.data_ch_num <= 99) {
        mode = 100 + image.data_ch_num;
        pixelBytes = image.data_ch_num;
        break;
      }
      [[fallthrough]];
    default:
      WriteMessage("data_type(%d) with %d channels has no page-command image format\n", image.data_type,
                   image.data_ch_num);
      return VORN_ERR_PARAM;
  }
  const VORN_AREA_RECT& r = area.band_rect;
  const int64_t lines = int64_t{r.y1} - r.y0;
  const int64_t stride = bandbmp.bytes_for_next_line;
  // Every line is read for `width` pixels.
  if (width < 1 || int64_t{width} * pixelBytes > stride) {
    WriteMessage("bytes_for_next_line(%d) cannot hold image_size_x(%d) pixels of %d bytes\n",
                 bandbmp.bytes_for_next_line, width, pixelBytes);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  // The plane keeps its size in 32 bits, so the lines times the stride must fit; the 64-bit
  // product makes the test itself reliable.
  if (data == nullptr || lines < 1 || lines * stride > std::numeric_limits<int32_t>::max()) {
    return VORN_ERR_PARAM_OUTRANGE;
  }
  CQ3BandRecord record;
  record.plane.Init(data, static_cast<int32_t>(lines * stride), width, static_cast<int32_t>(lines),
                    static_cast<int32_t>(stride), mode);
  record.count = 0;
  record.resolution = image.image_res_x;
  record.left = r.x0;
  record.top = r.y0;
  record.areaWidth = r.x1 - r.x0;
  record.lineCount = static_cast<int32_t>(lines);
  record.byteCount = record.plane.size;
  record.lFlag = 1;
  record.iFlag = 0;
  // top and position both start at y0, so PostBand joins this band to the held lines when its y0
  // equals the y1 of the band before.
  record.position = r.y0;
  if (page_ == nullptr) return VORN_ERR_INTERNAL;
  return Posted(page_->PostBand(record));
}

uint32_t COutputStageQcl3::MergeSpotBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                         const BANDBMP_INFO* bandbmps, int32_t image_info_num,
                                         const IMAGE_INFO* images, int32_t* width, int32_t* height) {
  const VORN_AREA_RECT& r0 = areas[0].band_rect;
  const int64_t w = int64_t{r0.x1} - r0.x0;
  const int64_t h = int64_t{r0.y1} - r0.y0;
  if (w < 1 || h < 1 || w * kMergedBytes * h > std::numeric_limits<int32_t>::max()) return VORN_ERR_PARAM_OUTRANGE;
  try {
    // Zeroing also clears the band before; pixels and ink bytes that no image supplies stay 0.
    mergeBuffer_.assign(static_cast<size_t>(w * kMergedBytes * h), 0);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  const int64_t pitch = w * kMergedBytes;
  // Bitmap i belongs to image i; a surplus on either side is ignored.
  for (int32_t i = 0; i < bandbmp_info_num && i < image_info_num; ++i) {
    const BANDBMP_INFO& bmp = bandbmps[i];
    const IMAGE_INFO& image = images[i];
    // What the image gives: CMYK into bytes 0 to 3, or one spot plane.
    int32_t target = -1, bytes = 0;
    // Images with 4 or 6 ink channels supply just their first four bytes. Spot planes fill byte 4
    // (cyan) or 5 (magenta); a plane with another channel code keeps target -1 and is skipped.
    if (image.data_type == kTypeCmyk ||
        (image.data_type == kTypeInks && (image.data_ch_num == 4 || image.data_ch_num == 6))) {
      target = 0;
      bytes = 4;
    } else if ((image.data_type == kTypeSpotPlane || (image.data_type == kTypeInks && image.data_ch_num == 1)) &&
               image.p_data_ch_code != nullptr) {
      if (image.p_data_ch_code[0] == kSpotCyan) target = 4;
      if (image.p_data_ch_code[0] == kSpotMagenta) target = 5;
      bytes = 1;
    }
    if (target < 0) continue;
    const int32_t a = bmp.area_info_index;
    if (a < 0 || a >= area_info_num) return VORN_ERR_PARAM_OUTRANGE;
    const VORN_AREA_RECT& r = areas[a].band_rect;
    const int64_t aw = int64_t{r.x1} - r.x0;
    // Rows beyond the height of area 0 are cut off, since the merge buffer has no room for them.
    const int64_t ah = std::min<int64_t>(int64_t{r.y1} - r.y0, h);
    const int64_t step = image.bytes_for_next_pixel;
    const int64_t line = bmp.bytes_for_next_line;
    const uint8_t* src = FirstChannel(bmp);
    // The last pixel needs only the bytes copied from it, not a whole step: 100 pixels with a step
    // of 6 and 4 bytes taken need 99 * 6 + 4 = 598 bytes a line.
    if (src == nullptr || step < 0 || aw < 1 || (aw - 1) * step + bytes > line) {
      WriteMessage("p_bandbmp_info[%d]: bytes_for_next_line(%d) cannot hold %lld pixels of %d bytes\n", i,
                   bmp.bytes_for_next_line, static_cast<long long>(aw), static_cast<int32_t>(step));
      return VORN_ERR_PARAM_OUTRANGE;
    }
    // Clips the image to area 0 horizontally. With w 100, an image of 120 pixels starting 10 to
    // the left has dx -10, so its pixels 10 to 109 land in columns 0 to 99. Without any overlap
    // the inner loop does not run.
    const int64_t dx = int64_t{r.x0} - r0.x0;
    const int64_t x_from = std::max<int64_t>(0, -dx);
    const int64_t x_to = std::min<int64_t>(aw, w - dx);
    for (int64_t y = 0; y < ah; ++y) {
      const uint8_t* s = src + y * line;
      uint8_t* d = mergeBuffer_.data() + y * pitch;
      for (int64_t x = x_from; x < x_to; ++x) {
        std::copy_n(s + x * step, bytes, d + (dx + x) * kMergedBytes + target);
      }
    }
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return VORN_OK;
}

uint32_t COutputStageQcl3::CompressAndPostBand(int32_t area_info_num, const AREA_INFO* areas,
                                               int32_t bandbmp_info_num, const BANDBMP_INFO* bandbmps,
                                               int32_t image_info_num, const IMAGE_INFO* images) {
  if (!IsPrinterDataOn()) return VORN_OK;
  if (area_info_num < 1 || areas == nullptr || bandbmp_info_num < 1 || bandbmps == nullptr || image_info_num < 1 ||
      images == nullptr) {
    return VORN_ERR_PARAM;
  }
  int32_t spot = 0;
  if (paramManager()->FirstValue(kParamSpotColor, &spot) && spot != 0) {
    if (page_ == nullptr) return VORN_ERR_INTERNAL;
    page_->writer()->SetEncoderFlag();
    int32_t width = 0, height = 0;
    if (const uint32_t r = MergeSpotBand(area_info_num, areas, bandbmp_info_num, bandbmps, image_info_num, images,
                                         &width, &height);
        r != VORN_OK) {
      return r;
    }
    // Copies of the first descriptors are changed to describe the merged pixels; the host's own
    // stay untouched. The type and channel count make PostBandBitmap choose the ink format with
    // kMergedBytes bytes a pixel.
    BANDBMP_INFO merged = bandbmps[0];
    merged.bytes_for_next_line = width * kMergedBytes;
    IMAGE_INFO image = images[0];
    image.data_type = kTypeInks;
    image.data_ch_num = kMergedBytes;
    const int32_t a = merged.area_info_index;
    if (a < 0 || a >= area_info_num) return VORN_ERR_PARAM_OUTRANGE;
    // The page posts or copies the lines before it returns, so the next band may reuse
    // mergeBuffer_.
    return PostBandBitmap(areas[a], merged, image, mergeBuffer_.data(), width);
  }

  // Without the merge there is no way to combine images, so exactly one image in one bitmap is
  // accepted.
  if (image_info_num > 1 || bandbmp_info_num > 1) {
    WriteMessage("%d images in %d band bitmaps without spot color mode\n", image_info_num, bandbmp_info_num);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  const IMAGE_INFO& image0 = images[0];
  // A single channel passes only with one of the two whole-set codes; a separate spot plane, or a
  // missing code, is refused here. One that passes goes out as mode 101 with one byte a pixel.
  if (image0.data_type == kTypeInks && image0.data_ch_num == 1 &&
      (image0.p_data_ch_code == nullptr ||
       (image0.p_data_ch_code[0] != kInkGroupAll && image0.p_data_ch_code[0] != kInkGroupColor))) {
    WriteMessage("one-channel image of channel code %d without spot color mode\n",
                 image0.p_data_ch_code == nullptr ? -1 : image0.p_data_ch_code[0]);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  const BANDBMP_INFO& bmp = bandbmps[0];
  const int32_t a = bmp.area_info_index;
  if (a < 0 || a >= area_info_num) return VORN_ERR_PARAM_OUTRANGE;
  // The line width in pixels comes from the image, while the position and the number of lines come
  // from the area.
  return PostBandBitmap(areas[a], bmp, image0, FirstChannel(bmp), image0.image_size_x);
}

}  // namespace vorn::core
