// The conversion modules of a job and their line-pair drivers. For every
// line pair of a band a driver checks the pixel span and the input line
// pointers, decides whether the two lines are the same (one-line mode),
// seeds the line noise and calls the module's kernel for that mode:
//   RGB and CMYK: the SEP_KERNEL_SET of the kernel selection;
//   grey: RGB input to one grey plane (grey module);
//   plane copy: ink planes the host hands over directly (plane-copy module).
// The kernels get copies of the line pointers, so the caller's arrays stay
// as they were. Every driver answers 0 when it called a kernel and 1 when a
// check failed, with the band unchanged.
#ifndef VORN_HALFTONE_RUK_BAND_LINE_PAIR_H
#define VORN_HALFTONE_RUK_BAND_LINE_PAIR_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/tables/grey_table.h"
#include "halftone/engine/plane_convert.h"
#include "halftone/engine/ruk_ink_set.h"
#include "halftone/engine/ruk_records.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

struct RUK_HALFTONE_SETUP;

// Pool memory.
struct RUK_GREY_MODULE {
  GREY_KERNEL kernels[2];               // slot 0 two-line, slot 1 one-line
  const RUK_GREY_TABLE *classTable[2];  // attribute classes 0 and 1, attached later
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
  int32_t width;  // input pixels per line
  int32_t scale;
};

// Pool memory.
struct RUK_PLANE_COPY_MODULE {
  PLANE_COPY_KERNEL kernel;
  int32_t planeCount;  // the ink count
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
  int32_t width;
  int32_t scale;
};

// The plane-copy tables: intent class 0 and intent class -1.
inline constexpr int32_t kPlaneCopyClass0 = 0;
inline constexpr int32_t kPlaneCopyClassMinus1 = 1;

// ---- Line pointers ----

// 1 when lines is not 1 or 2, planes is NULL, one of the channels x lines
// plane pointers is NULL, or (attributeStride non-zero) attributes is NULL
// or one of its first lines entries is NULL; else 0.
int32_t CheckLinePointers(const uint8_t *const *planes, const uint8_t *const *attributes,
                          int32_t lines, int32_t channels, int32_t attributeStride);
// Copies the channel pointers of the given lines (1 or 2) into outPlanes
// (channels x 2 entries, line 0's first; with one line the line-1 entries
// repeat line 0's), and the attribute pointers the same way into
// outAttributes (2 entries); without an attribute stride both attribute
// entries become absent. CopyLinePointers takes absent as given (the
// separation drivers pass a zero byte), CopyPlanePointers uses NULL. 1 for
// NULL arrays or lines outside 1..2.
int32_t CopyLinePointers(const uint8_t **outPlanes, const uint8_t **outAttributes,
                         const uint8_t *const *planes, const uint8_t *const *attributes,
                         int32_t channels, int32_t lines, int32_t attributeStride,
                         const uint8_t *absent);
int32_t CopyPlanePointers(const uint8_t **outPlanes, const uint8_t **outAttributes,
                          const uint8_t *const *planes, const uint8_t *const *attributes,
                          int32_t channels, int32_t lines, int32_t attributeStride);

// ---- Drivers ----
//
// planes: the input line pointers, line 0's channels first (one per ink
// plane for the plane copy, where a NULL pointer is a missing plane);
// attributes: the two attribute line pointers (may be NULL without an
// attribute stride); count pixels from first; lines 1 or 2; lineNumber the
// page line of the pair's first line.

int32_t SeparateRgbLinePair(const SEP_KERNEL_SET *set, BAND_BUFFER *band, LINE_NOISE_STATE *noise,
                            const uint8_t *const *planes, const uint8_t *const *attributes,
                            int32_t count, int32_t first, int32_t lines, int32_t lineNumber);
int32_t SeparateCmykLinePair(const SEP_KERNEL_SET *set, BAND_BUFFER *band, LINE_NOISE_STATE *noise,
                             const uint8_t *const *planes, const uint8_t *const *attributes,
                             int32_t count, int32_t first, int32_t lines, int32_t lineNumber);
int32_t SeparateGreyLinePair(const RUK_GREY_MODULE *module, BAND_BUFFER *band,
                             LINE_NOISE_STATE *noise, const uint8_t *const *planes,
                             const uint8_t *const *attributes, int32_t count, int32_t first,
                             int32_t lines, int32_t lineNumber);
// Sets each band plane line valid exactly when its input pointer is
// non-NULL; no noise is drawn.
int32_t CopyPlaneLinePair(const RUK_PLANE_COPY_MODULE *module, BAND_BUFFER *band,
                          LINE_NOISE_STATE *noise, const uint8_t *const *planes,
                          const uint8_t *const *attributes, int32_t count, int32_t first,
                          int32_t lines, int32_t lineNumber);

// ---- Modules ----

// The grey module of a job: kernels by the scale word (ConvertRgbToGreyLines
// one-line for even scales, GreyTwoLineKernel otherwise, none for paired
// pixels). NULL for a NULL image or ink set, an ink set without inks, a
// scale without grey kernels, or an exhausted pool.
RUK_GREY_MODULE *CreateGreyConverter(const RUK_IMAGE *image, int32_t scale,
                                     const RUK_INK_SET *inkSet, RUK_MEM_POOL *pool);
// classTable[0] = the grey table of table entry 0 of the set-up, [1] that of
// entry 1 or, without one, entry 0's. 0; 1 for a NULL module or without a
// grey table in entry 0.
int32_t AttachGreyTables(RUK_GREY_MODULE *module, const RUK_HALFTONE_SETUP *setup);
// classTable[k] (k 0 or 1) and its level data; NULL for NULL or another k.
const RUK_GREY_TABLE *GetGreyTable(const RUK_GREY_MODULE *module, int32_t k);
const uint32_t *GetGreyTableData(const RUK_GREY_MODULE *module, int32_t k);

// The plane-copy module of table kPlaneCopyClass0 or kPlaneCopyClassMinus1
// for the ink set's ink count. NULL for a NULL image or ink set, no inks,
// another table, no kernel for the ink count and scale, or an exhausted
// pool.
RUK_PLANE_COPY_MODULE *CreatePlaneCopyConverter(int32_t table, const RUK_IMAGE *image,
                                                int32_t scale, const RUK_INK_SET *inkSet,
                                                RUK_MEM_POOL *pool);
int32_t GetPlaneCopySampleSize(const RUK_PLANE_COPY_MODULE *module);  // 0 for NULL

}  // namespace vorn::ht

#endif
