/*
 * Routes every plane copy of the second generation through one adapter, which turns the line count
 * into a one-line flag and picks the 8-bit or 16-bit shared copy by input sample size. Both tables
 * name this adapter for each ink count they accept, so a table decides only whether a count is
 * allowed; the count itself travels on as an argument.
 */
#include "halftone/ruk_dvn/kernels/simple_kernels.h"

namespace vorn::ht::dvn {

uint32_t CopyInkPlanesDvn(int32_t inkCount, int32_t lineCount, BAND_BUFFER* band,
                          int32_t pixelStride, int32_t sampleSize, int32_t scale,
                          const uint8_t* const* planes, const uint8_t** attributes,
                          int32_t attributeStride, int32_t modeWord, int32_t first, int32_t end) {
  // A line count of 1 reads one line, every other count two: the one-line
  // flag of the shared copies.
  const int32_t oneLine = lineCount == 1 ? 1 : 0;
  if (sampleSize == 1) {
    return CopyInkPlanes8(inkCount, oneLine, band, pixelStride, scale, planes, attributes,
                          attributeStride, first, end);
  }
  if (sampleSize == 2) {
    return CopyInkPlanes16(inkCount, oneLine, band, pixelStride, scale, planes, attributes,
                           attributeStride, first, end, modeWord, true);
  }
  // Reached for sample sizes other than 1 and 2, before the band or the attribute pointers have
  // been handed to a copy.
  return 1;
}

// clang-format off
const PlaneCopyRow RukDvnPlaneCopyTable[] = {
    {1, CopyInkPlanesDvn, nullptr},  {4, CopyInkPlanesDvn, nullptr},
    {5, CopyInkPlanesDvn, nullptr},  {6, CopyInkPlanesDvn, nullptr},
    {7, CopyInkPlanesDvn, nullptr},  {8, CopyInkPlanesDvn, nullptr},
    {9, CopyInkPlanesDvn, nullptr},  {10, CopyInkPlanesDvn, nullptr},
    {11, CopyInkPlanesDvn, nullptr}, {12, CopyInkPlanesDvn, nullptr},
    {16, CopyInkPlanesDvn, nullptr}, {-1, nullptr, nullptr},
};

const PlaneCopyRow RukDvnPlaneCopyDirectTable[] = {
    {6, CopyInkPlanesDvn, nullptr},  {7, CopyInkPlanesDvn, nullptr},
    {8, CopyInkPlanesDvn, nullptr},  {10, CopyInkPlanesDvn, nullptr},
    {11, CopyInkPlanesDvn, nullptr}, {12, CopyInkPlanesDvn, nullptr},
    {-1, nullptr, nullptr},
};
// clang-format on

}  // namespace vorn::ht::dvn
