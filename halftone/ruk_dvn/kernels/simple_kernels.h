// The second generation's kernels for conversions without a colour table:
// RGB to one grey plane (8-bit and 16-bit output) and the copy of ink planes
// the host hands over directly, with their tables. The job start draws a
// grey pair (direct input) or a plane-copy kernel (screen input) from them;
// the grey kernels and the copies are the shared ones of plane_convert.h.
#ifndef VORN_HALFTONE_RUK_DVN_KERNELS_SIMPLE_KERNELS_H
#define VORN_HALFTONE_RUK_DVN_KERNELS_SIMPLE_KERNELS_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/engine/plane_convert.h"

namespace vorn::ht::dvn {

// A plane-copy kernel: inkCount planes of lineCount (1, else 2) input lines
// (planes: line 0's inks, then line 1's), the two attribute line pointers
// (advanced in place), and a 16-bit mode word (1 keeps 16-bit samples as
// they are, whatever the band's rescale flag).
using PLANE_COPY_KERNEL = uint32_t (*)(int32_t inkCount, int32_t lineCount, BAND_BUFFER* band,
                                       int32_t pixelStride, int32_t sampleSize, int32_t scale,
                                       const uint8_t* const* planes, const uint8_t** attributes,
                                       int32_t attributeStride, int32_t modeWord, int32_t first,
                                       int32_t end);

// Input sample size 1: CopyInkPlanes8; 2: CopyInkPlanes16 with the mode
// word and 16-bit attribute samples; other sizes copy nothing (1).
uint32_t CopyInkPlanesDvn(int32_t inkCount, int32_t lineCount, BAND_BUFFER* band,
                          int32_t pixelStride, int32_t sampleSize, int32_t scale,
                          const uint8_t* const* planes, const uint8_t** attributes,
                          int32_t attributeStride, int32_t modeWord, int32_t first, int32_t end);

// The grey pairs by output sample size: A the one-line kernel, B the
// two-line kernel, no halve kernel.
inline constexpr KernelCellsOf<GREY_KERNEL> RukDvnGreyPair{ConvertRgbToGreyLines,
                                                           GreyTwoLineKernel, nullptr};
inline constexpr KernelCellsOf<GREY_KERNEL> RukDvnGrey16Pair{ConvertRgbToGreyLines16,
                                                             GreyTwoLineKernel16, nullptr};

// The plane copies by ink count, {inkCount, kernel for scale words up to
// 0x10000, kernel above}: plain screen input (1, 4..12, 16 inks) and direct
// screen input (6, 7, 8, 10, 11, 12 inks). Ended by inkCount -1.
using PlaneCopyRow = KeyedKernelRowOf<PLANE_COPY_KERNEL>;
extern const PlaneCopyRow RukDvnPlaneCopyTable[];
extern const PlaneCopyRow RukDvnPlaneCopyDirectTable[];

}  // namespace vorn::ht::dvn

#endif
