// The page-command output stage (spool type 5): the printer takes the
// page's continuous-tone images as image, process and data commands. Every
// band's image goes to the page object (q3_page.h), which cuts the page into
// chunks of 64 lines and sends each chunk in strip blocks of 8 lines.
//
// The job, page and repeat records are those of COutputStage, with its own
// page start: the page's geometry and page-format parameters are set for
// the command resource to insert, then the page-start records go out
// between a marker and the wait for the empty ring. The command resource
// reads parameters through the parameter manager. The job start is that of
// COutputStage, the ink-consumption job included: the ink module takes a
// page's dot counts only inside a job.
//
// Spot-colour mode (parameter 836 non-zero): the band's images are merged
// into one image of six bytes a pixel (CMYK in bytes 0 to 3, the spot planes
// of channel codes 227 and 228 in bytes 4 and 5), as wide as the band's area
// 0, and the strips carry mode byte 3.
#ifndef VORN_CORE_PIPELINE_QCL3_OUTPUT_STAGE_H
#define VORN_CORE_PIPELINE_QCL3_OUTPUT_STAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/pipeline/output_stage.h"
#include "core/pipeline/q3_page.h"

namespace vorn::core {

class COutputStageQcl3 : public COutputStage {
 public:
  static constexpr int32_t kSpotCyan = 227;  // first spot plane: byte 4
  static constexpr int32_t kSpotMagenta = 228;  // second spot plane: byte 5
  static constexpr int32_t kMergedBytes = 6;

  COutputStageQcl3();
  ~COutputStageQcl3() override;

  // As COutputStage, and the page object once record 0 went out.
  uint32_t Initialize(int32_t spoolType, SPOOL_FUNC spoolFunc, void* userData) override;
  uint32_t StartPage(CPRTInfoSet* page, int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes,
                     int32_t reserved, int32_t pageMode) override;
  // Posts the held lines, then the page end; a failed post sends no
  // page-end records and is returned.
  uint32_t EndPage(int32_t terminate, int32_t pageMode) override;
  uint32_t Terminate() override;
  void ReleaseOutputResources() override;

  // Parameter access with the manager's check off.
  using COutputStage::GetValueCount;
  using COutputStage::GetValuePtr;
  using COutputStage::SetValue;
  uint32_t SetValue(uint32_t id, const void* data, int32_t count);
  uint32_t GetValuePtr(uint32_t id, void** out);
  uint32_t GetValueCount(uint32_t id, int32_t* out);

  // The strip writer's thread count, then the page-start records.
  uint32_t SendPageStartCommands();
  // Posts one band's image (after merging in spot-colour mode) to the page
  // object. 0 while printer data are off.
  uint32_t CompressAndPostBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                               const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images);

  CQ3Page* page() const { return page_.get(); }

 protected:
  void CommandValueSource(void** source, VORN_GET_VALUE_CALLBACK* callback) override;

 private:
  // The page geometry, direction and page-format parameters of StartPage.
  uint32_t SetPageParams(const CPRTInfoSet& page);
  uint32_t SetPageFormat();
  // Merges the band into mergeBuffer_; *width and *height its size.
  uint32_t MergeSpotBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                         const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                         int32_t* width, int32_t* height);
  uint32_t PostBandBitmap(const AREA_INFO& area, const BANDBMP_INFO& bandbmp, const IMAGE_INFO& image,
                          const uint8_t* data, int32_t width);
  // A spool failure is acknowledged here.
  uint32_t Posted(uint32_t result);

  std::unique_ptr<CQ3Page> page_;
  std::vector<uint8_t> mergeBuffer_;
};

}  // namespace vorn::core

#endif
