// Selection of a job's separation kernels from the kernel tables, and the
// LUTs the kernels read.
#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk/job/sep_lut.h"

namespace vorn::ht {

namespace {

// The ink code the extra-ink kernels derive.
constexpr int32_t kExtraInkCode = 16;

// A threshold level in 1..255 anywhere in the set-up asks for the threshold
// variants.
bool WantsThresholds(const RUK_JOB_SETUP& setup) {
  // One level in range is enough: 0, 0, 128 answers true, while 0, 256, -1 answers false.
  for (const auto& levels : setup.thresholdLevel) {
    for (const int32_t level : levels) {
      if (level >= 1 && level <= 255) return true;
    }
  }
  return false;
}

// The three pairs of an RGB job; false when a lookup fails.
bool SelectRgbPairs(SEP_KERNEL_SET* set, RUK_JOB_SETUP* setup, int32_t inkCount, int32_t scale,
                    bool thresholds, const RUK_INK_SET* inkSet, const SEP_KERNEL_TABLES& t) {
  // A reference into the caller's set-up, so the writes below change the set-up itself;
  // SelectSepKernels copies them into the set afterwards.
  EXTRA_INK_PARAMS& extra = setup->extraInk;
  // An output of -1 means no derived ink, and mainPair is filled. Any other value fills
  // extraInkPair instead, from one table whatever the thresholds, and leaves mainPair alone.
  if (extra.output == -1) {
    if (LookupKernelPair(thresholds ? t.rgbThreshold : t.rgb, inkCount, scale, set->mainPair) !=
        0) {
      return false;
    }
  } else {
    if (LookupKernelPair(t.rgbExtraInk, inkCount, scale, set->extraInkPair) != 0) return false;
    // The index becomes a subscript of the reduction arrays, so a set without the code, or with it
    // past the last slot, is refused before the writes.
    const int32_t x = InkSetFindCode(inkSet, kExtraInkCode);
    if (x < 0 || x >= kExtraInkSlots) return false;
    // The derived ink's own amount never counts in the total.
    extra.extraInkIndex = x;
    extra.reduction_rate[x] = 0;
    extra.reduction_w_min[x] = 0;
  }
  return LookupKernelPair(thresholds ? t.rgbThresholdAttribute : t.rgbAttribute, inkCount, scale,
                          set->attributePair) == 0;
}

bool SelectCmykPairs(SEP_KERNEL_SET* set, const RUK_JOB_SETUP& setup, int32_t inkCount,
                     int32_t scale, bool thresholds, const SEP_KERNEL_TABLES& t) {
  const bool blank = setup.blankMode != 0;
  // Blank mode and thresholds are independent and pick one of four tables; the attribute table
  // follows the same two answers, so both pairs fit the same job.
  const KERNEL_ROW* main = blank ? (thresholds ? t.cmykBlankThreshold : t.cmykBlank)
                                 : (thresholds ? t.cmykThreshold : t.cmyk);
  const KERNEL_ROW* attribute =
      blank ? (thresholds ? t.cmykBlankThresholdAttribute : t.cmykBlankAttribute)
            : (thresholds ? t.cmykThresholdAttribute : t.cmykAttribute);
  return LookupKernelPair(main, inkCount, scale, set->mainPair) == 0 &&
         LookupKernelPair(attribute, inkCount, scale, set->attributePair) == 0;
}

}  // namespace

// A callable kernel that touches none of its arguments. Unlike a NULL cell, it lets the selection
// of its row succeed.
uint32_t SkipSepKernel(const SEP_LUT_BLOCK*, const void*, BAND_BUFFER*, uint32_t, int32_t, int32_t,
                       int32_t, const uint8_t***, const uint8_t**, int32_t, int32_t, int32_t) {
  return 0;
}

// Fills the kernel pairs by input kind, then the job's layout values. An unknown input kind, an
// empty ink set or a failed lookup answers NULL.
SEP_KERNEL_SET* SelectSepKernels(int32_t inputKind, const RUK_IMAGE* image, RUK_JOB_SETUP* setup,
                                 int32_t scale, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool,
                                 const SEP_KERNEL_TABLES& tables) {
  if (inkSet == nullptr || image == nullptr || setup == nullptr) return nullptr;
  const bool thresholds = WantsThresholds(*setup);
  auto* set = static_cast<SEP_KERNEL_SET*>(PoolAlloc(pool, sizeof(SEP_KERNEL_SET)));
  if (set == nullptr) return nullptr;
  const int32_t inkCount = InkSetGetCount(inkSet);
  if (inkCount == 0) return nullptr;
  bool selected = false;
  if (inputKind == kInputKindRgb) {
    selected = SelectRgbPairs(set, setup, inkCount, scale, thresholds, inkSet, tables);
  } else if (inputKind == kInputKindCmyk) {
    selected = SelectCmykPairs(set, *setup, inkCount, scale, thresholds, tables);
  }
  if (!selected) return nullptr;
  // The first three pointers stay null until SetSepKernelLuts stores the LUTs. The values are
  // positional and must follow the member order of SEP_LUT_BLOCK.
  set->luts = SEP_LUT_BLOCK{nullptr,
                            nullptr,
                            nullptr,
                            image->pixel_offset,
                            image->element_size,
                            image->intent_offset,
                            image->h_size_max,
                            scale,
                            setup->edgeFixMode};
  // Copied only after the selection, because SelectRgbPairs may have set extraInkIndex and zeroed
  // two reduction entries that an earlier copy would miss.
  set->extraInk = setup->extraInk;
  return set;
}

SEP_KERNEL_SET* SelectRgbSepKernels(const RUK_IMAGE* image, RUK_JOB_SETUP* setup, int32_t scale,
                                    const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  return SelectSepKernels(kInputKindRgb, image, setup, scale, inkSet, pool);
}

SEP_KERNEL_SET* SelectCmykSepKernels(const RUK_IMAGE* image, RUK_JOB_SETUP* setup, int32_t scale,
                                     const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  return SelectSepKernels(kInputKindCmyk, image, setup, scale, inkSet, pool);
}

int32_t SetSepKernelLuts(SEP_KERNEL_SET* set, const SEP_LUT* lut0, const SEP_LUT* lut1,
                         const void* directInk) {
  if (set == nullptr || lut0 == nullptr) return 1;
  set->luts.lutClass0 = lut0;
  // Without a class 1 LUT both classes share the class 0 LUT, so neither pointer is null after a
  // success.
  set->luts.lutClass1 = lut1 != nullptr ? lut1 : lut0;
  set->luts.directInkTable = directInk;
  return 0;
}

bool SepInputMapFits(const uint32_t* map, int32_t grid, int32_t fractionBits) {
  if (map == nullptr || grid < 1 || (fractionBits != 8 && fractionBits != 16)) return false;
  const auto last = static_cast<uint32_t>(grid - 1);
  const uint64_t below = (uint64_t{1} << fractionBits) - 1;
  for (size_t v = 0; v < kInputMapEntries; ++v) {
    if (v > 0 && map[v] < map[v - 1]) return false;
    // Adding below rounds the entry up to a whole node, which must not pass the last one. With
    // grid 64 and 8 fraction bits, 16128 (63 x 256) gives 63 and fits, while 16129 gives 64 and is
    // refused.
    if ((static_cast<uint64_t>(map[v]) + below) >> fractionBits > last) return false;
  }
  return true;
}

bool SepLutMapFits(const SEP_LUT* lut, int32_t grid) {
  return lut != nullptr && SepInputMapFits(lut->inputMap, grid);
}

int32_t AttachSepKernelLuts(SEP_KERNEL_SET* set, const RUK_HALFTONE_SETUP* setup,
                            int32_t inputKind) {
  // The kernels add up to 255 to a map entry and never clamp.
  const SEP_LUT* lut0 = GetHalftoneSetupSepLut(setup, 0, inputKind);
  // A missing class 0 LUT passes this test and is refused by SetSepKernelLuts, which answers 1.
  if (lut0 != nullptr &&
      !SepLutMapFits(lut0, inputKind == kInputKindCmyk ? GetCmykGridSize() : GetRgbGridSize())) {
    return 1;
  }
  return SetSepKernelLuts(set, GetHalftoneSetupSepLut(setup, 0, inputKind),
                          GetHalftoneSetupSepLut(setup, 1, inputKind),
                          GetHalftoneSetupDirectInk(setup));
}

int32_t GetEdgeFixMode(const SEP_KERNEL_SET* set) {
  return set == nullptr ? 0 : set->luts.edgeFixMode;
}

int32_t GetKernelPixelStride(const SEP_KERNEL_SET* set) {
  return set == nullptr ? 0 : set->luts.pixelStride;
}

}  // namespace vorn::ht
