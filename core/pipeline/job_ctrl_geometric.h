// The geometric pre-pass of spool type 6. A page with one image and one
// conversion may first be separated into ink amounts at its own resolution
// by a private pre-pass processor (spool type 2, whose ink-amount callback
// collects the whole page), then filtered at page end (RunGeometricFilter)
// and fed in chunks of 64 lines, as ink-plane images, to the instance's
// regular processor:
//   mode 1 (merge)  one image: the checkerboard of the amounts and their
//                   edge image at the merge resolution;
//   mode 3 (edge)   two images: the amounts and the edge image (needs the
//                   stacked stage, parameter 1610 of 2 or more).
//
// CJobCtrlGeometric lives for one page: the core instance makes it at page
// start (CreateGeometricJobCtrl), lets it check the page, uses it as the page
// processor for that page and deletes it at page end. It owns the pre-pass
// processor and borrows the regular one.
#ifndef VORN_CORE_PIPELINE_JOB_CTRL_GEOMETRIC_H
#define VORN_CORE_PIPELINE_JOB_CTRL_GEOMETRIC_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/platform/error_text.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/geometric_filter.h"
#include "core/pipeline/job_ctrl.h"

namespace vorn::core {

constexpr int32_t kGeoModeNone = 0;
constexpr int32_t kGeoModeMerge = 1;
constexpr int32_t kGeoModeEdge = 3;

// The parameters the decision reads; absent ones are empty.
struct GeometricParams {
  std::optional<int32_t> stacked;  // 1610
  std::optional<int32_t> state;    // 1079
  std::optional<int32_t> outputX, outputY;  // 1566, 1567
  std::optional<int32_t> targetX, targetY;  // 1080, 1081
  std::optional<int32_t> mergeX, mergeY;    // 829, 830 (or 770, 771)
};

// The page's conversion mode: 0, 1 or 3.
int32_t GetGeometricMode(int32_t spoolType, int32_t imageCount, const IMAGE_INFO* images, int32_t convCount,
                         const CONV_INFO* convs, const GeometricParams& params);

struct CGeometricInfo {
  int32_t mode = kGeoModeNone;
  int32_t blurSize = 3;
  float blurSigma = 1.0f;
  std::vector<int32_t> imageChannels;
  std::vector<int32_t> convInks;
  int32_t stackedLevel = 0;
  int32_t targetX = 0, targetY = 0;
  int32_t mergeX = 0, mergeY = 0;
  int32_t outputX = 0, outputY = 0;
  int32_t scaleX = 1, scaleY = 1;
  int32_t outputCount = 0;
  IMAGE_INFO outImages[2] = {};
  std::vector<int32_t> outImageCodes[2];
  CONV_INFO outConvs[2] = {};
  std::vector<int32_t> outConvInks[2];

  void SetGeometricInfo(int32_t imageCount, const IMAGE_INFO* images, int32_t convCount, const CONV_INFO* convs,
                        int32_t mode, const GeometricParams& params);
  // The output images from the converted image: 0, or 3 for a missing
  // output (or, in mode 1, target) resolution.
  int32_t SetGeometricImageInfo(const IMAGE_INFO& converted);
  int32_t GetGeometricImageInfo(IMAGE_INFO** out);
  int32_t SetGeometricConvertInfo(const CONV_INFO& conv);
  int32_t GetGeometricConvertInfo(CONV_INFO** out);
  // The checkerboard factors: merge resolution over the target.
  int32_t MergeFactorX() const { return targetX > 0 ? mergeX / targetX : 0; }
  int32_t MergeFactorY() const { return targetY > 0 ? mergeY / targetY : 0; }
};

// The pre-pass's ink-amount callback (CallBack_InkAmount): copies the
// band's planes into the page image (user data) at the channels of their
// ink codes. 1; 0 for NULL user data or a rectangle outside the image.
uint32_t CollectInkPlanes(void* pageImage, uint8_t** pp_data, int32_t ink_num, const uint32_t* p_ink_order,
                          const VORN_RECT* p_data_rect, int32_t bit_per_pixel, int32_t bytes_for_next_line,
                          int32_t layer_number);

class CJobCtrlGeometric : public CJobCtrl {
 public:
  static constexpr int32_t kChunkLines = 64;

  CJobCtrlGeometric(CJobCtrl* regular, CPRTInfoSet* instanceSet);
  ~CJobCtrlGeometric() override;

  // Makes the pre-pass processor (spool type 2 into CollectInkPlanes) and
  // starts its job; the inner processor's code when it cannot be made.
  uint32_t MakePrePass(int32_t spoolType, std::unique_ptr<CJobCtrl> prePass);
  // Checks the host's page for the pre-pass and the converted images for
  // the regular processor (texts into the trace log, 0x7F000000 unless the
  // page check says otherwise).
  uint32_t StartPageGeometric(const BASE_INFO* base, int32_t imageCount, const IMAGE_INFO* images,
                              int32_t convCount, const CONV_INFO* convs);

  uint32_t Initialize(int32_t spool_type, SPOOL_FUNC spool_func, void* user_data) override;
  uint32_t StartJob() override;
  uint32_t StartPage(CPRTInfoSet* page) override;
  uint32_t SendStartCommands() override;
  uint32_t EndPage(int32_t terminate) override;
  uint32_t EndJob() override;
  uint32_t Terminate() override;
  uint32_t GetIDFData1(void* data, int32_t line) override;
  uint32_t GetIDFData2(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t e) override;
  uint32_t StartRepeatMode() override;
  uint32_t DoRepeat() override;
  uint32_t EndRepeatMode() override;
  void SetValueChanged(int32_t changed) override;
  uint32_t SetLogger(CCoreTraceLog* trace) override;
  uint32_t SetPrtInfoSet(CPRTInfoSet* page) override;
  void SetParamManager(CParamManager* manager) override;
  // The pool of the blur, also handed to the pre-pass and the regular
  // processor.
  void SetWorkerPool(std::shared_ptr<platform::WorkerPool> pool) override;
  uint32_t CreateHalftoneStage() override;
  uint32_t BandOut(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num, BANDBMP_INFO* bandbmps,
                   int32_t image_info_num, IMAGE_INFO* images, int32_t conv_info_num, int32_t flag) override;
  uint32_t ReservedBandOut(int32_t, const AREA_INFO*, int32_t, BANDBMP_INFO*, int32_t, IMAGE_INFO*, int32_t,
                           int32_t) override {
    return 0;
  }
  uint32_t FlushPage() override { return 0; }
  void ReleaseStages() override {}
  bool InterleaveChannels(BANDBMP_INFO*, IMAGE_INFO*, int32_t, int32_t, uint8_t**) override { return false; }

  // Filters the collected page and feeds it to the regular processor.
  uint32_t ProcessGeometricPage();

  CGeometricInfo& info() { return info_; }
  // The host's page as the pre-pass sees it: band records are built on it.
  CPRTInfoSet& prePassSet() { return ownSet_; }
  CGeoImage& pageImage() { return pageImage_; }
  CJobCtrl* regular() const { return regular_; }
  CJobCtrl* prePass() const { return prePass_.get(); }
  bool active() const { return info_.mode == kGeoModeMerge || info_.mode == kGeoModeEdge; }
  const char* message() const { return message_.c_str(); }

 private:
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes an image dump named `name` when the trace log asks for them.
  uint32_t Dump(const char* name, const CGeoImage& image);
  // Feeds the images (one or two of the same size) in chunks of 64 lines.
  uint32_t FeedChunks(const CGeoImage* const images[], int32_t count);

  CGeometricInfo info_;
  std::unique_ptr<CJobCtrl> prePass_;
  CJobCtrl* regular_;
  CGeoImage pageImage_;
  CParamManager* manager_ = nullptr;
  int32_t spoolType_ = 0;
  CPRTInfoSet ownSet_;
  CPRTInfoSet* instanceSet_;
  CCoreTraceLog* trace_ = nullptr;
  std::vector<uint8_t> chunks_[2];
  platform::ErrorText message_;
  std::shared_ptr<platform::WorkerPool> pool_ = std::make_shared<platform::WorkerPool>();
};

// Decides the page's mode from the spool type, the page and the parameters
// and, unless it is 0, makes the geometric processor around `regular`
// (*out; nullptr otherwise). 1 when it made one; 0 when the page needs
// none; a failure (the processor or its pre-pass cannot be made, or merge
// factors below 2) as its code in *failure with *out nullptr and 0. pool:
// the instance's worker pool (NULL: the processor's own).
int32_t CreateGeometricJobCtrl(int32_t spoolType, int32_t imageCount, const IMAGE_INFO* images, int32_t convCount,
                               const CONV_INFO* convs, CParamManager* manager, CJobCtrl* regular,
                               CPRTInfoSet* instanceSet, std::unique_ptr<CJobCtrl>* out, CCoreTraceLog* traceLog,
                               uint32_t* failure, std::shared_ptr<platform::WorkerPool> pool = nullptr);

}  // namespace vorn::core

#endif
