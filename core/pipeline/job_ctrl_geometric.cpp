/*
 * Prints a page in two passes when an edge or merge filter applies: a private pre-pass processor
 * renders the host's bands into a page image in memory, and at page end that image is filtered and
 * fed in chunks to the regular processor. CreateGeometricJobCtrl decides from the parameters and
 * resolutions whether a page takes this route, and starts the pre-pass job. StartPageGeometric
 * then has to check and describe the page before StartPage, BandOut and EndPage run. ownSet_
 * describes the page the pre-pass renders, instanceSet_ the filtered page the regular processor
 * prints, and info_ carries the mode and factors between them.
 */
#include "core/pipeline/job_ctrl_geometric.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>

#include "common/platform/platform.h"
#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Bit in the debug logger's flags that turns on the page image dumps.
constexpr uint32_t kDumpFlag = 0x40;
// Spool type for ownSet_ and the pre-pass alone; instanceSet_ gets the type the processor was
// created with.
constexpr int32_t kPrePassSpoolType = 2;
constexpr char kBlurParamsMissing[] =
    "PMI Resource error: NOT found IDS32_E_GEOMETRIC_BLUR_SIZE or IDS32_E_GEOMETRIC_BLUR_SIGMA\n";

// Keeps a missing parameter apart from one that is 0, which matters where the caller falls back to
// other parameters or must not store a value.
std::optional<int32_t> Optional(const CParamManager* manager, uint32_t id) {
  int32_t v = 0;
  if (ReadParam(manager, id).First(&v)) return v;
  return std::nullopt;
}

// Changes a parameter only if the manager already has it; an absent one is not added.
void Store(CParamManager* manager, uint32_t id, int32_t v) {
  if (manager != nullptr && ReadParam(manager, id).found) manager->SetValueCore(id, &v, 1, 0);
}

// A missing value counts as zero.
bool NonZero(const std::optional<int32_t>& v) { return v.has_value() && *v != 0; }

// A new file for a dump, in place of whatever was there.
bool WriteFresh(const std::string& path, const void* data, size_t size) {
  // The exclusive create below refuses an existing file, so the old one has to go first.
  platform::RemoveFile(path.c_str());
  resfile::CFileHandle file(path.c_str(), 7 /* "wb" */, platform::OpenPolicy::kCreateExclusive);
  return file.Open() != 0 && file.Write(data, size) == size;
}

}  // namespace

// Picks the filter for the page. It needs spool type 6, exactly one image and one conversion, and
// a nonzero conversion state. Two or more layers give edge mode, and only at the target
// resolution; layer count 0 gives merge mode; a layer count of 1 gives none.
int32_t GetGeometricMode(int32_t spoolType, int32_t imageCount, const IMAGE_INFO* images, int32_t convCount,
                         const CONV_INFO* /*convs*/, const GeometricParams& p) {
  if (spoolType != 6 || imageCount != 1 || convCount != 1 || images == nullptr || !NonZero(p.state)) {
    return kGeoModeNone;
  }
  const int32_t level = p.stacked.value_or(0);
  const int32_t rx = images[0].image_res_x, ry = images[0].image_res_y;
  const int32_t tx = p.targetX.value_or(0), ty = p.targetY.value_or(0);
  const bool same = rx == tx && ry == ty;
  if (level >= 2) return same ? kGeoModeEdge : kGeoModeNone;
  if (level != 0) return kGeoModeNone;
  if (same) return kGeoModeMerge;
  // Merging also takes an image whose resolution is a smaller whole divisor of the target on both
  // axes. For a 1200 x 1200 target, 600 x 600 qualifies (factor 2), while 800 x 800 leaves a
  // remainder and 600 x 1200 is not smaller in y, so both give no mode.
  if (rx > 0 && ry > 0 && rx < tx && ry < ty && tx % rx == 0 && ty % ry == 0) return kGeoModeMerge;
  return kGeoModeNone;
}

// ---- CGeometricInfo ----------------------------------------------------------------

void CGeometricInfo::SetGeometricInfo(int32_t imageCount, const IMAGE_INFO* images, int32_t convCount,
                                      const CONV_INFO* convs, int32_t newMode, const GeometricParams& p) {
  // The mode is stored even when it is none; the other fields then keep what they held.
  mode = newMode;
  if (mode == kGeoModeNone) return;
  stackedLevel = p.stacked.value_or(0);
  outputX = p.outputX.value_or(0);
  outputY = p.outputY.value_or(0);
  targetX = p.targetX.value_or(0);
  targetY = p.targetY.value_or(0);
  mergeX = p.mergeX.value_or(0);
  mergeY = p.mergeY.value_or(0);
  if (imageCount >= 1 && images != nullptr) {
    const IMAGE_INFO& image = images[0];
    if (targetX != 0 && targetY != 0 && image.image_res_x != 0 && image.image_res_y != 0) {
      // Whole-number enlargement from image to target, such as 1200 / 600 = 2. With a zero
      // resolution on either side the factors stay as they were.
      scaleX = targetX / image.image_res_x;
      scaleY = targetY / image.image_res_y;
    }
    const int32_t n = std::clamp(image.data_ch_num, 0, VORN_INK_NUM_MAX);
    // A null code pointer gives an empty list, and the count is held to the ink maximum whatever
    // the image states.
    imageChannels.assign(image.p_data_ch_code, image.p_data_ch_code + (image.p_data_ch_code != nullptr ? n : 0));
  }
  if (convCount >= 1 && convs != nullptr) {
    const int32_t n = std::clamp(convs[0].out_ink_num, 0, VORN_INK_NUM_MAX);
    convInks.assign(convs[0].p_out_ink_code, convs[0].p_out_ink_code + (convs[0].p_out_ink_code != nullptr ? n : 0));
  }
}

// Describes the filtered page for the regular processor: one image in merge mode, two in edge
// mode. Result 3 means that the output resolution is missing, that the target is missing in merge
// mode, or that the scaled size does not fit. outputCount is set here and SetGeometricConvertInfo
// relies on it, so this call comes first.
int32_t CGeometricInfo::SetGeometricImageInfo(const IMAGE_INFO& converted) {
  outputCount = mode == kGeoModeMerge ? 1 : mode == kGeoModeEdge ? 2 : 0;
  if (outputX == 0 || outputY == 0 || (mode == kGeoModeMerge && (targetX == 0 || targetY == 0))) return 3;
  int32_t sizeX = converted.image_size_x, sizeY = converted.image_size_y;
  // Only merging changes the size. An image 1000 pixels wide at 600, with target 1200 and output
  // 2400, becomes 1000 * (2400 / 1200) * 2 = 4000 pixels wide. Edge mode keeps the converted size.
  if (mode == kGeoModeMerge) {
    // Scaled in 64 bits; a size that leaves 32 bits cannot be described.
    const int64_t x = int64_t{converted.image_size_x} * (outputX / targetX) * scaleX;
    const int64_t y = int64_t{converted.image_size_y} * (outputY / targetY) * scaleY;
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    if (x < kMin || x > kMax || y < kMin || y > kMax) return 3;
    sizeX = static_cast<int32_t>(x);
    sizeY = static_cast<int32_t>(y);
  }
  const int32_t n = std::clamp(converted.data_ch_num, 0, VORN_INK_NUM_MAX);
  for (int32_t k = 0; k < outputCount; ++k) {
    outImages[k] = converted;
    // The codes are copied because the caller's list may be a local that ends with the call;
    // outImages then points into this object's own copy.
    outImageCodes[k].assign(converted.p_data_ch_code,
                            converted.p_data_ch_code + (converted.p_data_ch_code != nullptr ? n : 0));
    outImages[k].p_data_ch_code = outImageCodes[k].data();
    outImages[k].image_res_x = outputX;
    outImages[k].image_res_y = outputY;
    outImages[k].image_size_x = sizeX;
    outImages[k].image_size_y = sizeY;
  }
  return 0;
}

// Returns the number of images. In mode none it returns 0 and leaves *out untouched, so callers
// must look at the count before using the pointer.
int32_t CGeometricInfo::GetGeometricImageInfo(IMAGE_INFO** out) {
  if (mode == kGeoModeNone) return 0;
  *out = outImages;
  return outputCount;
}

int32_t CGeometricInfo::SetGeometricConvertInfo(const CONV_INFO& conv) {
  const int32_t n = std::clamp(conv.out_ink_num, 0, VORN_INK_NUM_MAX);
  for (int32_t k = 0; k < outputCount; ++k) {
    outConvs[k] = conv;
    // Each output image gets its own conversion: in edge mode conversion 0 belongs to image 0 and
    // conversion 1 to image 1, with the same inks.
    outConvs[k].image_index = k;
    outConvInks[k].assign(conv.p_out_ink_code, conv.p_out_ink_code + (conv.p_out_ink_code != nullptr ? n : 0));
    outConvs[k].p_out_ink_code = outConvInks[k].data();
  }
  return 0;
}

int32_t CGeometricInfo::GetGeometricConvertInfo(CONV_INFO** out) {
  if (mode == kGeoModeNone) return 0;
  *out = outConvs;
  return outputCount;
}

// ---- The pre-pass callback ---------------------------------------------------------

uint32_t CollectInkPlanes(void* pageImage, uint8_t** pp_data, int32_t ink_num, const uint32_t* p_ink_order,
                          const VORN_RECT* rect, int32_t /*bit_per_pixel*/, int32_t bytes_for_next_line,
                          int32_t /*layer_number*/) {
  // The pre-pass hands back the pointer given to its Initialize, which MakePrePass sets to
  // pageImage_.
  auto* image = static_cast<CGeoImage*>(pageImage);
  if (image == nullptr || rect == nullptr || image->empty()) return 0;
  // right and bottom are exclusive, so they may equal the image's width and height. A rectangle
  // outside the image returns 0 before anything is written.
  if (rect->left < 0 || rect->top < 0 || rect->right > image->width || rect->bottom > image->height ||
      rect->left > rect->right || rect->top > rect->bottom) {
    return 0;
  }
  // A source line is indexed by the absolute x, so it has to hold at least rect->right bytes, not
  // just the rectangle's width.
  if (ink_num > 0 && (pp_data == nullptr || p_ink_order == nullptr || bytes_for_next_line < rect->right)) return 0;
  for (int32_t i = 0; i < ink_num; ++i) {
    const auto at = std::find(image->channelCodes.begin(), image->channelCodes.end(),
                              static_cast<int32_t>(p_ink_order[i]));
    // An ink the page image has no channel for, or one without a plane, is passed over; that
    // channel keeps its earlier content and the call still returns 1.
    if (at == image->channelCodes.end() || pp_data[i] == nullptr) continue;
    const auto k = static_cast<int32_t>(at - image->channelCodes.begin());
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
      const uint8_t* src = pp_data[i] + static_cast<int64_t>(y - rect->top) * bytes_for_next_line;
      for (int32_t x = rect->left; x < rect->right; ++x) image->At(x, y, k) = src[x];
    }
  }
  return 1;
}

// ---- The processor ------------------------------------------------------------------

CJobCtrlGeometric::CJobCtrlGeometric(CJobCtrl* regular, CPRTInfoSet* instanceSet)
    : regular_(regular), instanceSet_(instanceSet) {}

// regular_ and instanceSet_ are borrowed and have to outlive this object; only the pre-pass
// processor is owned.
CJobCtrlGeometric::~CJobCtrlGeometric() = default;

void CJobCtrlGeometric::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_.FormatV(format, args);
  va_end(args);
  if (trace_ != nullptr) trace_->WriteErrorText(message_.c_str());
}

// Sets up the pre-pass and starts its job. Manager, trace log and pool are read from this object,
// so they have to be set before the call. The processor is kept only when both Initialize and
// StartJob succeed; otherwise it is deleted on return and prePass_ stays as it was.
uint32_t CJobCtrlGeometric::MakePrePass(int32_t spoolType, std::unique_ptr<CJobCtrl> prePass) {
  spoolType_ = spoolType;
  if (prePass == nullptr) {
    Error("new fail (Job Controler)\n");
    return VORN_ERR_MEMORY;
  }
  ownSet_.SetParamManager(manager_);
  ownSet_.SetSpoolType(kPrePassSpoolType);
  prePass->SetParamManager(manager_);
  prePass->SetLogger(trace_);
  prePass->SetPrtInfoSet(&ownSet_);
  prePass->SetWorkerPool(pool_);
  // The pre-pass writes its ink planes through this callback into pageImage_ instead of to the
  // host. It holds the address of that member, so this object must stay in place while the
  // pre-pass runs.
  const auto callback = reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&CollectInkPlanes));
  if (const uint32_t r = prePass->Initialize(kPrePassSpoolType, callback, &pageImage_); r != VORN_OK) return r;
  if (const uint32_t r = prePass->StartJob(); r != VORN_OK) return r;
  prePass_ = std::move(prePass);
  return VORN_OK;
}

// Checks the host's page into ownSet_, derives the filtered page from it and checks that into
// instanceSet_. Both sets have to be filled before StartPage, which sizes the page image from
// them. In mode none it returns success without checking either set.
uint32_t CJobCtrlGeometric::StartPageGeometric(const BASE_INFO* base, int32_t imageCount, const IMAGE_INFO* images,
                                               int32_t convCount, const CONV_INFO* convs) {
  GeometricParams params;
  params.stacked = info_.stackedLevel;
  params.outputX = info_.outputX;
  params.outputY = info_.outputY;
  params.targetX = info_.targetX;
  params.targetY = info_.targetY;
  params.mergeX = info_.mergeX;
  params.mergeY = info_.mergeY;
  if (info_.mode == kGeoModeNone) {
    info_.SetGeometricInfo(ownSet_.image_info_num, ownSet_.image_info, ownSet_.conv_info_num, ownSet_.conv_info,
                           info_.mode, params);
    return VORN_OK;
  }
  ownSet_.pass_kind = info_.mode;
  ownSet_.message.Clear();
  const uint32_t checked = ownSet_.CheckPageInfo(base, imageCount, images, convCount, convs);
  // The check's text is logged whatever its result, so a page that passes can still leave a
  // message.
  if (!ownSet_.message.empty() && trace_ != nullptr) trace_->WriteErrorText(ownSet_.message.c_str());
  if (checked != VORN_OK) return checked;
  int32_t size = 0, sigma = 0;
  // A sigma of 0 or below would divide by zero in the kernel.
  if (!ReadParam(manager_, kParamGeometricBlurSize).First(&size) ||
      !ReadParam(manager_, kParamGeometricBlurSigma).First(&sigma) || sigma <= 0) {
    Error("%s", kBlurParamsMissing);
    return VORN_ERR_INTERNAL;
  }

  // A copy, so that ownSet_ goes on describing the page as the pre-pass receives it.
  IMAGE_INFO converted = ownSet_.image_info[0];
  std::vector<int32_t> channels;
  // Data of type 3 or -3 keeps its own channel codes. For other types the channels of the filtered
  // image are the conversion's output inks, which are what the pre-pass delivers to the page
  // image. Either way the result is described as type 3.
  if (converted.data_type == 3 || converted.data_type == -3) {
    const int32_t n = std::clamp(ownSet_.image_info[0].data_ch_num, 0, VORN_INK_NUM_MAX);
    channels.assign(ownSet_.image_ch_code[0], ownSet_.image_ch_code[0] + n);
    converted.data_type = 3;
  } else {
    const int32_t n = std::clamp(ownSet_.conv_info[0].out_ink_num, 0, VORN_INK_NUM_MAX);
    channels.assign(ownSet_.conv_ink_code[0], ownSet_.conv_ink_code[0] + n);
    converted.data_type = 3;
  }
  converted.data_ch_num = static_cast<int32_t>(channels.size());
  converted.p_data_ch_code = channels.data();
  // This becomes the pixel step of the chunks in FeedChunks and may exceed the number of channels.
  converted.bytes_for_next_pixel = std::max(ownSet_.inkset_all_src.count, 0);
  if (info_.SetGeometricImageInfo(converted) != 0) {
    Error("SetGeometricImageInfo Error\n");
    return VORN_ERR_INTERNAL;
  }
  IMAGE_INFO* outImages = nullptr;
  const int32_t outCount = info_.GetGeometricImageInfo(&outImages);
  if (outCount < 1) {
    Error("GetGeometricImageInfo Error\n");
    return VORN_ERR_INTERNAL;
  }
  CONV_INFO conv = ownSet_.conv_info[0];
  if (info_.SetGeometricConvertInfo(conv) != 0) {
    Error("SetGeometricConvertInfo Error\n");
    return VORN_ERR_INTERNAL;
  }
  CONV_INFO* outConvs = nullptr;
  if (info_.GetGeometricConvertInfo(&outConvs) < 1) {
    Error("GetGeometricConvertInfo Error\n");
    return VORN_ERR_INTERNAL;
  }
  if (instanceSet_ == nullptr) return VORN_ERR_INTERNAL;
  instanceSet_->SetParamManager(manager_);
  instanceSet_->SetSpoolType(spoolType_);
  instanceSet_->pass_kind = info_.mode;
  instanceSet_->message.Clear();
  // The output count serves for images and conversions alike, because each image has one
  // conversion of its own.
  const uint32_t out = instanceSet_->CheckPageInfo(base, outCount, outImages, outCount, outConvs);
  if (!instanceSet_->message.empty() && trace_ != nullptr) trace_->WriteErrorText(instanceSet_->message.c_str());
  if (out != VORN_OK) return out;
  // Taken again from the checked description, so that the factors the filter uses at page end
  // belong to the page as ownSet_ holds it.
  info_.SetGeometricInfo(ownSet_.image_info_num, ownSet_.image_info, ownSet_.conv_info_num, ownSet_.conv_info,
                         info_.mode, params);
  return VORN_OK;
}

// The job calls do nothing here: the pre-pass job starts in MakePrePass and ends in EndPage, and
// none of these calls is passed on to the regular processor.
uint32_t CJobCtrlGeometric::Initialize(int32_t, SPOOL_FUNC, void*) { return VORN_OK; }
uint32_t CJobCtrlGeometric::StartJob() { return VORN_OK; }
uint32_t CJobCtrlGeometric::EndJob() { return VORN_OK; }
uint32_t CJobCtrlGeometric::Terminate() { return VORN_OK; }

// Uses the page passed in only if no instance set was given at creation.
uint32_t CJobCtrlGeometric::StartPage(CPRTInfoSet* page) {
  if (instanceSet_ == nullptr) instanceSet_ = page;
  if (regular_ == nullptr || prePass_ == nullptr || instanceSet_ == nullptr) return VORN_ERR_INTERNAL;
  // The page image first: a page that cannot be held starts on neither
  // processor, and nothing of it reaches the host.
  const IMAGE_INFO& source = ownSet_.image_info[0];
  const IMAGE_INFO& converted = instanceSet_->image_info[0];
  // Sized like the source page, before any merge scaling, but with the channels of the converted
  // image and at least one of them.
  if (!pageImage_.Create(source.image_size_x, source.image_size_y, std::max(converted.data_ch_num, 1),
                         source.image_res_x, source.image_res_y)) {
    Error("new fail (Geometric page image)\n");
    return VORN_ERR_MEMORY;
  }
  const int32_t channels = std::clamp(converted.data_ch_num, 0, VORN_INK_NUM_MAX);
  // The position of a code in this list is the channel index CollectInkPlanes writes to.
  pageImage_.channelCodes.assign(instanceSet_->image_ch_code[0], instanceSet_->image_ch_code[0] + channels);
  if (const uint32_t r = regular_->StartPage(instanceSet_); r != VORN_OK) return r;
  const uint32_t r = prePass_->StartPage(&ownSet_);
  // The page did not start: the regular page goes as a cancelled one, so
  // that the next page start finds no page open.
  if (r != VORN_OK) regular_->EndPage(1);
  return r;
}

// Both processors are called even if the first one fails; the first failure is the one returned.
uint32_t CJobCtrlGeometric::SendStartCommands() {
  uint32_t first = VORN_OK;
  for (CJobCtrl* p : {prePass_.get(), regular_}) {
    if (p == nullptr) continue;
    if (const uint32_t r = p->SendStartCommands(); r != VORN_OK && first == VORN_OK) first = r;
  }
  return first;
}

// The pre-pass page, job and processor are ended before the filter runs, because the filter reads
// the image they fill. Nothing here initializes the pre-pass again, so one object serves one page.
// The first failure wins over later results.
uint32_t CJobCtrlGeometric::EndPage(int32_t terminate) {
  uint32_t first = VORN_OK;
  auto keep = [&first](uint32_t r) {
    if (first == VORN_OK) first = r;
  };
  if (active()) {
    if (prePass_ != nullptr) {
      keep(prePass_->EndPage(terminate));
      keep(prePass_->EndJob());
      keep(prePass_->Terminate());
    }
    // A page whose pre-pass failed is not fed on; the regular page still ends.
    if (first == VORN_OK) keep(ProcessGeometricPage());
  }
  if (regular_ == nullptr) return first != VORN_OK ? first : VORN_ERR_INTERNAL;
  const uint32_t r = regular_->EndPage(terminate);
  return first != VORN_OK ? first : r;
}

uint32_t CJobCtrlGeometric::GetIDFData1(void* data, int32_t line) {
  return regular_ != nullptr ? regular_->GetIDFData1(data, line) : 0;
}
uint32_t CJobCtrlGeometric::GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) {
  return regular_ != nullptr ? regular_->GetIDFData2(a, b, c, d, e) : 0;
}
// Repeats concern only the regular processor, and without one they count as done.
uint32_t CJobCtrlGeometric::StartRepeatMode() { return regular_ != nullptr ? regular_->StartRepeatMode() : 0; }
uint32_t CJobCtrlGeometric::DoRepeat() { return regular_ != nullptr ? regular_->DoRepeat() : 0; }
uint32_t CJobCtrlGeometric::EndRepeatMode() { return regular_ != nullptr ? regular_->EndRepeatMode() : 0; }

void CJobCtrlGeometric::SetValueChanged(int32_t changed) {
  if (prePass_ != nullptr) prePass_->SetValueChanged(changed);
  if (regular_ != nullptr) regular_->SetValueChanged(changed);
}

uint32_t CJobCtrlGeometric::SetLogger(CCoreTraceLog* trace) {
  trace_ = trace;
  if (prePass_ != nullptr) prePass_->SetLogger(trace);
  if (regular_ != nullptr) regular_->SetLogger(trace);
  return VORN_OK;
}

// The pre-pass keeps its own description of the host's page.
uint32_t CJobCtrlGeometric::SetPrtInfoSet(CPRTInfoSet* page) {
  return regular_ != nullptr ? regular_->SetPrtInfoSet(page) : VORN_OK;
}

void CJobCtrlGeometric::SetParamManager(CParamManager* manager) {
  manager_ = manager;
  if (prePass_ != nullptr) prePass_->SetParamManager(manager);
  if (regular_ != nullptr) regular_->SetParamManager(manager);
}

void CJobCtrlGeometric::SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) {
  // A null pool leaves the earlier one in place. ProcessGeometricPage dereferences pool_, so a
  // pool has to be set before the page ends.
  if (pool == nullptr) return;
  pool_ = std::move(pool);
  if (prePass_ != nullptr) prePass_->SetWorkerPool(pool_);
  if (regular_ != nullptr) regular_->SetWorkerPool(pool_);
}

uint32_t CJobCtrlGeometric::CreateHalftoneStage() {
  if (prePass_ != nullptr) {
    if (const uint32_t r = prePass_->CreateHalftoneStage(); r != VORN_OK) return r;
  }
  return regular_ != nullptr ? regular_->CreateHalftoneStage() : VORN_OK;
}

// The caller's image and conversion arguments are ignored; each pass gets those of its own checked
// set. While the geometric pass is active the band goes to the pre-pass, otherwise straight to the
// regular processor.
uint32_t CJobCtrlGeometric::BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                                    BANDBMP_INFO* bandbmps, int32_t, IMAGE_INFO*, int32_t, int32_t flag) {
  if (active()) {
    if (prePass_ == nullptr) return VORN_ERR_INTERNAL;
    return prePass_->BandOut(area_info_num, areas, bandbmp_info_num, bandbmps, ownSet_.image_info_num,
                             ownSet_.image_info, ownSet_.conv_info_num, flag);
  }
  if (regular_ == nullptr || instanceSet_ == nullptr) return VORN_ERR_INTERNAL;
  return regular_->BandOut(area_info_num, areas, bandbmp_info_num, bandbmps, instanceSet_->image_info_num,
                           instanceSet_->image_info, instanceSet_->conv_info_num, flag);
}

// ---- Page end ---------------------------------------------------------------------

uint32_t CJobCtrlGeometric::Dump(const char* name, const CGeoImage& image) {
  if (trace_ == nullptr) return VORN_OK;
  const CDebugLogger* logger = trace_->GetDebugLogger();
  if ((logger->flags & kDumpFlag) == 0 || logger->file_prefix[0] == 0) return VORN_OK;
  const std::string base = std::string(logger->file_prefix) + name;
  char text[512];
  const int n = resfile::SafeSnprintf(text, sizeof text,
                                      "[info]\n\nwidth     = %d\nheight    = %d\ncolor num = %d\nres x     = %d\n"
                                      "res y     = %d\n",
                                      image.width, image.height, image.channels, image.resX, image.resY);
  if (n < 0 || !WriteFresh(base + ".txt", text, static_cast<size_t>(n))) return VORN_ERR_SPOOL;
  std::vector<uint8_t> raw;
  const size_t lineBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  try {
    raw.reserve(lineBytes * static_cast<size_t>(image.height));
  } catch (const std::exception&) {
    return VORN_ERR_MEMORY;
  }
  for (int32_t y = 0; y < image.height; ++y) raw.insert(raw.end(), image.Line(y), image.Line(y) + lineBytes);
  return WriteFresh(base + ".raw", raw.data(), raw.size()) ? VORN_OK : VORN_ERR_SPOOL;
}

// Hands one or two page images to the regular processor as bands of at most kChunkLines lines.
// Width, height and channels are read from the first image, so a second one must match it. The
// first refused band ends the feed with its result.
uint32_t CJobCtrlGeometric::FeedChunks(const CGeoImage* const images[], int32_t count) {
  if (regular_ == nullptr || count < 1 || count > 2) return VORN_ERR_INTERNAL;
  const int32_t width = images[0]->width, height = images[0]->height, channels = images[0]->channels;
  // The regular processor steps through a pixel by the output image's pixel
  // size; a chunk's pixels keep that step (their inks first, the rest 0).
  const size_t step = static_cast<size_t>(std::max(channels, info_.outImages[0].bytes_for_next_pixel));
  const size_t imageLine = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t lineBytes = static_cast<size_t>(width) * step;
  // The line length is passed on in a 32-bit signed field.
  if (lineBytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return VORN_ERR_INTERNAL;
  for (int32_t i = 0; i < count; ++i) {
    try {
      // The buffers are zeroed once and reused for every chunk. The copies below never touch the
      // padding bytes, so these remain 0.
      chunks_[i].assign(lineBytes * kChunkLines, 0);
    } catch (const std::exception&) {
      return VORN_ERR_MEMORY;
    }
  }
  void* pointers[2][VORN_INK_NUM_MAX] = {};
  BANDBMP_INFO bmps[2] = {};
  for (int32_t y0 = 0; y0 < height; y0 += kChunkLines) {
    // The last chunk may be shorter. Lines left over from the one before stay in the buffer, but
    // the area rectangle ends ahead of them.
    const int32_t lines = std::min(kChunkLines, height - y0);
    AREA_INFO area{};
    area.band_rect = {0, y0, width, y0 + lines};
    // The clip is relative to the band: the whole chunk.
    area.clip_rect = {0, 0, width, lines};
    for (int32_t i = 0; i < count; ++i) {
      for (int32_t y = 0; y < lines; ++y) {
        uint8_t* to = chunks_[i].data() + static_cast<size_t>(y) * lineBytes;
        const uint8_t* from = images[i]->Line(y0 + y);
        if (step == static_cast<size_t>(channels)) {
          std::memcpy(to, from, imageLine);
          continue;
        }
        for (int32_t x = 0; x < width; ++x) {
          std::memcpy(to + static_cast<size_t>(x) * step, from + static_cast<size_t>(x) * channels,
                      static_cast<size_t>(channels));
        }
      }
      // The pixels are interleaved, so each channel pointer is the same buffer moved on by one
      // byte.
      for (int32_t c = 0; c < channels && c < VORN_INK_NUM_MAX; ++c) pointers[i][c] = chunks_[i].data() + c;
      bmps[i].p_bits = pointers[i];
      bmps[i].bytes_for_next_line = static_cast<int32_t>(lineBytes);
      // Both bitmaps share the single area, since the two images cover the same lines.
      bmps[i].area_info_index = 0;
    }
    if (const uint32_t r = regular_->BandOut(1, &area, count, bmps, info_.outputCount, info_.outImages,
                                             info_.outputCount, 0);
        r != VORN_OK) {
      return r;
    }
  }
  return VORN_OK;
}

// Runs the filter over the finished page image and feeds the result to the regular processor. The
// blur parameters are read again here, and sigma must be above 0 as at page start.
uint32_t CJobCtrlGeometric::ProcessGeometricPage() {
  int32_t size = 0, sigma = 0;
  if (!ReadParam(manager_, kParamGeometricBlurSize).First(&size) ||
      !ReadParam(manager_, kParamGeometricBlurSigma).First(&sigma) || sigma <= 0) {
    Error("%s", kBlurParamsMissing);
    return VORN_ERR_INTERNAL;
  }
  GeometricFilterSettings settings;
  settings.size = size;
  settings.sigma = static_cast<float>(sigma);
  settings.scaleX = info_.scaleX;
  settings.scaleY = info_.scaleY;
  settings.mergeX = info_.MergeFactorX();
  settings.mergeY = info_.MergeFactorY();
  if (info_.mode != kGeoModeEdge && info_.mode != kGeoModeMerge) return VORN_OK;
  const bool edge = info_.mode == kGeoModeEdge;
  CGeoImage filtered;
  if (const int r = RunGeometricFilter(*pool_, pageImage_, edge ? 1 : 2, settings, &filtered); r != kGeoFilterOk) {
    Error("Geometric edge processing error(%d)\n", r);
    return r == kGeoFilterNoMemory ? VORN_ERR_MEMORY : VORN_ERR_INTERNAL;
  }
  // The dump results are not looked at, so a dump that cannot be written does not stop the page.
  Dump("GEO_ORG_IMG", pageImage_);
  Dump(edge ? "GEO_EDGE_IMG" : "GEO_MERGE_IMG", filtered);
  if (edge) {
    // In edge mode the regular processor gets the original page as image 0 and the edge image as
    // image 1, matching the two descriptions in info_.
    const CGeoImage* images[2] = {&pageImage_, &filtered};
    return FeedChunks(images, 2);
  }
  // The filtered image stands on its own, so the source page's memory is given back before the
  // chunk buffers are made.
  pageImage_.Release();
  const CGeoImage* images[1] = {&filtered};
  return FeedChunks(images, 1);
}

// ---- Creation ------------------------------------------------------------------------

int32_t CreateGeometricJobCtrl(int32_t spoolType, int32_t imageCount, const IMAGE_INFO* images, int32_t convCount,
                               const CONV_INFO* convs, CParamManager* manager, CJobCtrl* regular,
                               CPRTInfoSet* instanceSet, std::unique_ptr<CJobCtrl>* out, CCoreTraceLog* traceLog,
                               uint32_t* failure, std::shared_ptr<platform::WorkerPool> pool) {
  // Returns 1 with *out set, or 0 with *out empty. A 0 with *failure still VORN_OK means that the
  // page needs no geometric pass; any other code means that setting it up failed.
  if (failure != nullptr) *failure = VORN_OK;
  if (out != nullptr) out->reset();
  if (manager == nullptr || out == nullptr) return 0;
  const std::optional<int32_t> r770 = Optional(manager, kParamPrintResX), r771 = Optional(manager, kParamPrintResY);
  GeometricParams p;
  p.targetX = Optional(manager, kParamGeometricTargetX);
  p.targetY = Optional(manager, kParamGeometricTargetY);
  p.mergeX = Optional(manager, kParamMergeResX);
  p.mergeY = Optional(manager, kParamMergeResY);
  p.outputX = Optional(manager, kParamHeadResX);
  p.outputY = Optional(manager, kParamHeadResY);
  p.stacked = Optional(manager, kParamLayerCount);
  p.state = Optional(manager, kParamConversionOn);
  if (!NonZero(Optional(manager, kParamGeometricEnable))) {
    Store(manager, kParamConversionOn, 0);
    // p.state was read before the store, so the copy has to be cleared too, or GetGeometricMode
    // would still see the old value.
    if (p.state.has_value()) p.state = 0;
  }
  // With two or more layers, the merge resolutions are turned to follow an image that is finer in
  // x: for an image of 1200 x 600, merge values of 600 x 1200 become 1200 x 600, in the parameters
  // as well. If either merge value is missing or 0, the print resolutions replace both, provided
  // both exist.
  if (NonZero(p.mergeX) && NonZero(p.mergeY)) {
    if (p.stacked.value_or(0) >= 2 && images != nullptr && imageCount >= 1 &&
        images[0].image_res_x > images[0].image_res_y && *p.mergeX < *p.mergeY) {
      std::swap(p.mergeX, p.mergeY);
      Store(manager, kParamMergeResX, *p.mergeX);
      Store(manager, kParamMergeResY, *p.mergeY);
    }
  } else if (r770.has_value() && r771.has_value()) {
    p.mergeX = r770;
    p.mergeY = r771;
  }
  const int32_t mode = GetGeometricMode(spoolType, imageCount, images, convCount, convs, p);
  if (mode == kGeoModeNone) {
    Store(manager, kParamConversionOn, 0);
    return 0;
  }
  auto fail = [&](uint32_t code, const char* text) {
    if (text != nullptr && traceLog != nullptr) traceLog->WriteErrorText(text);
    if (failure != nullptr) *failure = code;
    out->reset();
    return 0;
  };
  if (mode == kGeoModeMerge) {
    // The checkerboard needs at least two columns and two lines per pixel.
    const int32_t mx = p.targetX.value_or(0) > 0 ? p.mergeX.value_or(0) / *p.targetX : 0;
    const int32_t my = p.targetY.value_or(0) > 0 ? p.mergeY.value_or(0) / *p.targetY : 0;
    // The division is whole: merge 2400 over target 1200 gives 2 and passes, while 1800 over 1200
    // gives 1 and fails. A missing or zero target gives 0 and fails as well.
    if (mx < 2 || my < 2) {
      char text[160];
      resfile::SafeSnprintf(text, sizeof text, "Geometric merge factor error(x %d, y %d): both must be 2 or more\n",
                            mx, my);
      return fail(VORN_ERR_INTERNAL, text);
    }
  }
  Store(manager, kParamConversionOn, 1);
  auto geo = platform::TryMake<CJobCtrlGeometric>(regular, instanceSet);
  if (geo == nullptr) return fail(VORN_ERR_MEMORY, "new fail (Job Controler)\n");
  geo->info().SetGeometricInfo(imageCount, images, convCount, convs, mode, p);
  geo->CreateHalftoneStage();
  // These three calls have to come before MakePrePass, which passes the same log, manager and pool
  // on to the pre-pass. They also reach the regular processor.
  geo->SetLogger(traceLog);
  geo->SetParamManager(manager);
  geo->SetWorkerPool(std::move(pool));
  // A mode exists only for spool type 6, and with no value for the second argument the factory
  // then makes the plain processor.
  if (const uint32_t r = geo->MakePrePass(spoolType, CreateJobCtrl(spoolType, nullptr)); r != VORN_OK) {
    return fail(r, nullptr);
  }
  *out = std::move(geo);
  return 1;
}

}  // namespace vorn::core
