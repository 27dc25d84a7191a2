/*
 * Drives the conversion of one or two input lines into the band buffer, for RGB, CMYK, grey and
 * plane-copy input. A driver checks the span and pointers, builds local pointer arrays that always
 * describe two lines, derives the line mode from them, tells the band that mode and then runs the
 * kernel over the pixels from first up to end. RGB, CMYK and grey share PreparePair, while plane
 * copy has its own sequence because planes may be missing there. The grey and plane-copy modules
 * are created once with their kernels already chosen; grey tables are attached to the module in a
 * separate call.
 */
#include "halftone/ruk/band/line_pair.h"

#include "halftone/ruk/job/job_builders.h"
#include "halftone/engine/kernel_lookup.h"

namespace vorn::ht {

namespace {

constexpr int32_t kRgbChannels = 3;
constexpr int32_t kCmykChannels = 4;
// The scale value for which SeparatePair demands an even first pixel and an even count.
constexpr int32_t kPairedPixels = 0x20001;
// Most input pointers per line: one per ink plane of a plane copy.
constexpr int32_t kLinePointersMax = kRukInkMax;

// The grey kernels: one-line (even scales), two-line, none for paired
// pixels.
constexpr KernelCellsOf<GREY_KERNEL> kGreyKernels{ConvertRgbToGreyLines, GreyTwoLineKernel,
                                                  nullptr};

using PlaneCopyRow = KeyedKernelRowOf<PLANE_COPY_KERNEL>;
// Keyed by the number of inks in the set. Counts without a row, such as 2 or 13, find no kernel,
// and the row keyed -1 closes the list.
constexpr PlaneCopyRow kPlaneCopyClass0Table[] = {
    {1, CopyInkPlanes, nullptr},  {4, CopyInkPlanes, nullptr},  {5, CopyInkPlanes, nullptr},
    {6, CopyInkPlanes, nullptr},  {7, CopyInkPlanes, nullptr},  {8, CopyInkPlanes, nullptr},
    {9, CopyInkPlanes, nullptr},  {10, CopyInkPlanes, nullptr}, {11, CopyInkPlanes, nullptr},
    {12, CopyInkPlanes, nullptr}, {16, CopyInkPlanes, nullptr}, {-1, nullptr, nullptr}};
// A shorter choice than the class 0 table: counts 1, 4, 5, 9 and 16 have no row here, though the
// kernel is the same.
constexpr PlaneCopyRow kPlaneCopyClassMinus1Table[] = {
    {6, CopyInkPlanes, nullptr},  {7, CopyInkPlanes, nullptr},  {8, CopyInkPlanes, nullptr},
    {10, CopyInkPlanes, nullptr}, {11, CopyInkPlanes, nullptr}, {12, CopyInkPlanes, nullptr},
    {-1, nullptr, nullptr}};

// end = first + count when 0 <= first, 0 <= count and end <= width.
bool SpanFits(int32_t first, int32_t count, int32_t width, int32_t *end) {
  if (first < 0 || count < 0) return false;
  // Summed in 64 bits so that first + count cannot overflow. With width 100, first 90 and count 10
  // give end 100, while count 11 is refused; a count of 0 passes with end equal to first.
  const int64_t last = int64_t{first} + count;
  if (last > width) return false;
  *end = static_cast<int32_t>(last);
  return true;
}

// One-line mode: every line-1 pointer is its line-0 pointer, and so are the
// attribute pointers when there is an attribute stride.
int32_t LineMode(const uint8_t *const *planes, const uint8_t *const *attributes, int32_t channels,
                 int32_t attributeStride) {
  // Pointers are compared, not pixels. A single input line gives mode 1 because CopyLinePointers
  // repeats its pointers, and two lines with equal contents in different buffers give mode 0. Two
  // NULL planes compare equal, which matters for plane copies.
  for (int32_t c = 0; c < channels; ++c) {
    if (planes[channels + c] != planes[c]) return 0;
  }
  return attributeStride == 0 || attributes[1] == attributes[0] ? 1 : 0;
}

// What the RGB, CMYK and grey drivers share: the checks, the local copies
// of the pointers, the line mode and the seed.
struct PreparedPair {
  const uint8_t *planes[2 * kCmykChannels];
  const uint8_t *attributes[2];
  int32_t end;
  // 1 when both lines are the same line, else 0; it indexes the kernel pairs.
  int32_t mode;
  uint32_t seed;
};

bool PreparePair(BAND_BUFFER *band, LINE_NOISE_STATE *noise, const uint8_t *const *planes,
                 const uint8_t *const *attributes, int32_t count, int32_t first, int32_t lines,
                 int32_t lineNumber, int32_t channels, int32_t width, int32_t attributeStride,
                 const uint8_t *absent, PreparedPair *out) {
  // The order matters: span and pointers are checked before the band's line mode or the noise
  // state is touched, so bad arguments leave both unchanged.
  if (band == nullptr || noise == nullptr || !SpanFits(first, count, width, &out->end)) {
    return false;
  }
  if (CheckLinePointers(planes, attributes, lines, channels, attributeStride) != 0 ||
      CopyLinePointers(out->planes, out->attributes, planes, attributes, channels, lines,
                       attributeStride, absent) != 0) {
    return false;
  }
  out->mode = LineMode(out->planes, out->attributes, channels, attributeStride);
  if (SetBandLineMode(band, out->mode) != 0) return false;
  // Both lines of a pair share one seed: line numbers 10 and 11 both give 5. Seeding comes last,
  // so a refused line mode does not reach the noise state.
  out->seed = SeedLineNoise(noise, static_cast<uint32_t>(lineNumber / 2));
  return true;
}

// The RGB and CMYK driver; extraInk: whether an empty kernel slot means
// extra-ink mode (RGB).
int32_t SeparatePair(const SEP_KERNEL_SET *set, BAND_BUFFER *band, LINE_NOISE_STATE *noise,
                     const uint8_t *const *planes, const uint8_t *const *attributes, int32_t count,
                     int32_t first, int32_t lines, int32_t lineNumber, int32_t channels,
                     bool extraInk) {
  if (set == nullptr) return 1;
  const SEP_LUT_BLOCK &luts = set->luts;
  // Paired pixels cannot be split: first 4 with count 6 passes, first 5 or count 7 is refused.
  if (luts.scale == kPairedPixels && ((first & 1) != 0 || (count & 1) != 0)) return 1;
  // Stands in for the attribute lines when there is no attribute stride. It lives in this frame,
  // which is long enough because the kernel call ends before the function returns.
  const uint8_t zero = 0;
  PreparedPair p{};
  if (!PreparePair(band, noise, planes, attributes, count, first, lines, lineNumber, channels,
                   luts.width, luts.attributeStride, &zero, &p)) {
    return 1;
  }
  // The attribute kernels need both an attribute stride and a direct ink table; with either one
  // absent the main pair is used.
  const bool attributePair = luts.attributeStride != 0 && luts.directInkTable != nullptr;
  SEP_KERNEL kernel = (attributePair ? set->attributePair : set->mainPair)[p.mode];
  const void *aux = luts.directInkTable;
  // Kernel and aux must change together: the extra-ink kernels receive the set's extraInk record
  // where the others receive the direct ink table.
  if (kernel == nullptr && extraInk) {
    kernel = set->extraInkPair[p.mode];
    aux = &set->extraInk;
  }
  // A refusal here comes after PreparePair, so the band's line mode and the noise seed have
  // already been set.
  if (kernel == nullptr) return 1;
  const uint8_t **lines8 = p.planes;
  kernel(&luts, aux, band, p.seed, luts.pixelStride, luts.sampleSize, luts.scale, &lines8,
         p.attributes, luts.attributeStride, first, p.end);
  return 0;
}

}  // namespace

int32_t CheckLinePointers(const uint8_t *const *planes, const uint8_t *const *attributes,
                          int32_t lines, int32_t channels, int32_t attributeStride) {
  if ((lines != 1 && lines != 2) || planes == nullptr) return 1;
  // With channels 0 this loop does nothing, which lets CopyPlaneLinePair check the attribute lines
  // alone. Two RGB lines check 6 pointers.
  for (int32_t i = 0; i < channels * lines; ++i) {
    if (planes[i] == nullptr) return 1;
  }
  if (attributeStride != 0) {
    if (attributes == nullptr) return 1;
    for (int32_t l = 0; l < lines; ++l) {
      if (attributes[l] == nullptr) return 1;
    }
  }
  return 0;
}

int32_t CopyLinePointers(const uint8_t **outPlanes, const uint8_t **outAttributes,
                         const uint8_t *const *planes, const uint8_t *const *attributes,
                         int32_t channels, int32_t lines, int32_t attributeStride,
                         const uint8_t *absent) {
  // Individual plane pointers are not tested here: a NULL plane is copied as NULL, and callers
  // that forbid it run CheckLinePointers first.
  if (outPlanes == nullptr || outAttributes == nullptr || planes == nullptr ||
      (lines != 1 && lines != 2) || (attributeStride != 0 && attributes == nullptr)) {
    return 1;
  }
  for (int32_t l = 0; l < 2; ++l) {
    // A single line is written twice so that kernels find two lines: one CMYK line fills outputs
    // 4..7 from inputs 0..3 again.
    const int32_t from = l < lines ? l : 0;
    for (int32_t c = 0; c < channels; ++c)
      outPlanes[l * channels + c] = planes[from * channels + c];
    outAttributes[l] = attributeStride != 0 ? attributes[from] : absent;
  }
  return 0;
}

int32_t CopyPlanePointers(const uint8_t **outPlanes, const uint8_t **outAttributes,
                          const uint8_t *const *planes, const uint8_t *const *attributes,
                          int32_t channels, int32_t lines, int32_t attributeStride) {
  return CopyLinePointers(outPlanes, outAttributes, planes, attributes, channels, lines,
                          attributeStride, nullptr);
}

int32_t SeparateRgbLinePair(const SEP_KERNEL_SET *set, BAND_BUFFER *band, LINE_NOISE_STATE *noise,
                            const uint8_t *const *planes, const uint8_t *const *attributes,
                            int32_t count, int32_t first, int32_t lines, int32_t lineNumber) {
  // The true lets an empty kernel slot fall back to the extra-ink pair.
  return SeparatePair(set, band, noise, planes, attributes, count, first, lines, lineNumber,
                      kRgbChannels, true);
}

int32_t SeparateCmykLinePair(const SEP_KERNEL_SET *set, BAND_BUFFER *band, LINE_NOISE_STATE *noise,
                             const uint8_t *const *planes, const uint8_t *const *attributes,
                             int32_t count, int32_t first, int32_t lines, int32_t lineNumber) {
  // No extra-ink fallback for CMYK: an empty kernel slot makes the call return 1.
  return SeparatePair(set, band, noise, planes, attributes, count, first, lines, lineNumber,
                      kCmykChannels, false);
}

int32_t SeparateGreyLinePair(const RUK_GREY_MODULE *module, BAND_BUFFER *band,
                             LINE_NOISE_STATE *noise, const uint8_t *const *planes,
                             const uint8_t *const *attributes, int32_t count, int32_t first,
                             int32_t lines, int32_t lineNumber) {
  if (module == nullptr) return 1;
  PreparedPair p{};
  // Grey is made from three input planes, so the RGB channel count applies. The noise state is
  // seeded here as well, although the grey kernel is not given the seed.
  if (!PreparePair(band, noise, planes, attributes, count, first, lines, lineNumber, kRgbChannels,
                   module->width, module->attributeStride, nullptr, &p)) {
    return 1;
  }
  const GREY_KERNEL kernel = module->kernels[p.mode];
  if (kernel == nullptr) return 1;
  kernel(band, module->pixelStride, module->sampleSize, module->scale, p.planes, p.attributes,
         first, p.end);
  return 0;
}

int32_t CopyPlaneLinePair(const RUK_PLANE_COPY_MODULE *module, BAND_BUFFER *band,
                          LINE_NOISE_STATE *noise, const uint8_t *const *planes,
                          const uint8_t *const *attributes, int32_t count, int32_t first,
                          int32_t lines, int32_t /*lineNumber*/) {
  int32_t end = 0;
  // The noise state must be given even though it is not used further, and the kernel is checked up
  // front, before the band is changed.
  if (module == nullptr || band == nullptr || noise == nullptr || module->kernel == nullptr ||
      !SpanFits(first, count, module->width, &end) || (lines != 1 && lines != 2) ||
      planes == nullptr) {
    return 1;
  }
  const int32_t n = module->planeCount;
  // Keeps the pointer copies within the local arrays, which have room for two lines of
  // kLinePointersMax planes.
  if (n < 1 || n > kLinePointersMax) return 1;
  // Missing planes are allowed; a missing attribute line is not.
  if (module->attributeStride != 0 &&
      CheckLinePointers(planes, attributes, lines, 0, module->attributeStride) != 0) {
    return 1;
  }
  const uint8_t *local[2 * kLinePointersMax];
  const uint8_t *localAttributes[2];
  if (CopyPlanePointers(local, localAttributes, planes, attributes, n, lines,
                        module->attributeStride) != 0) {
    return 1;
  }
  // A plane missing on both lines counts as the same on both, so it does not force two-line mode.
  const int32_t mode = LineMode(local, localAttributes, n, module->attributeStride);
  if (SetBandLineMode(band, mode) != 0) return 1;
  // A band plane line is valid exactly when its input pointer is given.
  const int32_t bandPlanes = GetFirstWordOrZero(band);
  int32_t flags[2 * kBandPlanesMax] = {};
  for (int32_t l = 0; l < 2; ++l) {
    for (int32_t p = 0; p < bandPlanes && p < kBandPlanesMax; ++p) {
      flags[l * bandPlanes + p] = p < n && local[l * n + p] != nullptr ? 1 : 0;
    }
  }
  // The flags are in place before the kernel runs, and a refusal here stops the copy.
  if (SetPlaneLineFlags(band, flags, lines) != 0) return 1;
  module->kernel(n, mode, band, module->pixelStride, module->sampleSize, module->scale, local,
                 localAttributes, module->attributeStride, first, end);
  return 0;
}

RUK_GREY_MODULE *CreateGreyConverter(const RUK_IMAGE *image, int32_t scale,
                                     const RUK_INK_SET *inkSet, RUK_MEM_POOL *pool) {
  if (image == nullptr || inkSet == nullptr || InkSetGetCount(inkSet) == 0) return nullptr;
  GREY_KERNEL pair[2];
  // The kernels are chosen before the pool is used, so an unsupported scale costs no pool memory.
  if (SelectKernelPair(pair, kGreyKernels, scale) != 0) return nullptr;
  auto *module = static_cast<RUK_GREY_MODULE *>(PoolAlloc(pool, sizeof(RUK_GREY_MODULE)));
  if (module == nullptr) return nullptr;
  *module = RUK_GREY_MODULE{{pair[0], pair[1]},
                            {nullptr, nullptr},
                            image->pixel_offset,
                            image->element_size,
                            image->intent_offset,
                            image->h_size_max,
                            scale};
  return module;
}

// Both tables are looked up before the module is written, so a missing table 0 leaves it
// unchanged. Table 1 is optional: without it class 1 reads table 0 too.
int32_t AttachGreyTables(RUK_GREY_MODULE *module, const RUK_HALFTONE_SETUP *setup) {
  if (module == nullptr) return 1;
  const RUK_GREY_TABLE *table0 = GetHalftoneSetupGreyTable(setup, 0);
  if (table0 == nullptr) return 1;
  const RUK_GREY_TABLE *table1 = GetHalftoneSetupGreyTable(setup, 1);
  module->classTable[0] = table0;
  module->classTable[1] = table1 != nullptr ? table1 : table0;
  return 0;
}

// Gives NULL until AttachGreyTables has succeeded, since a new module starts with both entries
// NULL.
const RUK_GREY_TABLE *GetGreyTable(const RUK_GREY_MODULE *module, int32_t k) {
  if (module == nullptr || k < 0 || k > 1) return nullptr;
  return module->classTable[k];
}

const uint32_t *GetGreyTableData(const RUK_GREY_MODULE *module, int32_t k) {
  const RUK_GREY_TABLE *table = GetGreyTable(module, k);
  return table == nullptr ? nullptr : table->levelData;
}

RUK_PLANE_COPY_MODULE *CreatePlaneCopyConverter(int32_t table, const RUK_IMAGE *image,
                                                int32_t scale, const RUK_INK_SET *inkSet,
                                                RUK_MEM_POOL *pool) {
  if (image == nullptr || inkSet == nullptr) return nullptr;
  const int32_t n = InkSetGetCount(inkSet);
  // An empty ink set or a table number other than the two known ones is refused before the kernel
  // lookup.
  if (n == 0 || (table != kPlaneCopyClass0 && table != kPlaneCopyClassMinus1)) return nullptr;
  PLANE_COPY_KERNEL kernel = nullptr;
  // The ink count is the lookup key, so a count without a row in the chosen table means no module:
  // 9 inks work with the class 0 table and not with the other.
  if (SelectKernelByKey(
          &kernel, table == kPlaneCopyClass0 ? kPlaneCopyClass0Table : kPlaneCopyClassMinus1Table,
          n, scale) != 0) {
    return nullptr;
  }
  auto *module =
      static_cast<RUK_PLANE_COPY_MODULE *>(PoolAlloc(pool, sizeof(RUK_PLANE_COPY_MODULE)));
  if (module == nullptr) return nullptr;
  *module = RUK_PLANE_COPY_MODULE{
      kernel, n, image->pixel_offset, image->element_size, image->intent_offset, image->h_size_max,
      scale};
  return module;
}

int32_t GetPlaneCopySampleSize(const RUK_PLANE_COPY_MODULE *module) {
  // 0 marks a missing module; otherwise this is the image's element size, stored at creation.
  return module == nullptr ? 0 : module->sampleSize;
}

}  // namespace vorn::ht
