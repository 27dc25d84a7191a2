// The separation kernels of the first generation: the kernel calling
// interface, the LUT record a kernel reads per attribute class, the thirteen
// kernel tables and the job's kernel record that job start selects from
// them. No kernel is called by name: the line-pair drivers call the slots
// of the job's SEP_KERNEL_SET, which the selection filled from the tables
// for the input kind, variant, ink count and scale word.
#ifndef VORN_HALFTONE_RUK_JOB_SEP_KERNEL_H
#define VORN_HALFTONE_RUK_JOB_SEP_KERNEL_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/curves.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk/job/ruk_instance.h"

namespace vorn::ht {

// The duty converter of a colour table (built with the set-up modules).
struct RUK_DUTY_CONVERTER;

// Nodes per axis of the LUT data, and the entries of an input map.
inline constexpr int kRgbLutGrid = 64;
inline constexpr int kCmykLutGrid = 32;
inline constexpr int kInputMapEntries = 256;

// One per attribute class, pool memory.
struct SEP_LUT {
  // One node per grid point (64^3 for RGB, 32^4 for CMYK), each node
  // (inks + 3) / 4 words of ink bytes packed by PackBytesToWords.
  uint32_t* lutData;
  // Grid coordinate of input v in 8.8 fixed point (node index, fraction).
  uint32_t inputMap[kInputMapEntries];
  // Ink value to amount in 8.8 fixed point, 0xFF00 the full amount.
  uint32_t curveA[256];
  // Amount to ink value, in the LookupCurve format.
  uint32_t curveB[kCurveEntries];
  // The colour table's own grid: node index x 128 + fraction in 1/128.
  uint32_t nodeMap[kInputMapEntries];
  // The colour table's nodes, each padded to a multiple of 4 bytes.
  uint8_t* alignedNodes;
  // The secondary per-node table, or NULL.
  uint8_t* secondaryNodes;
  // Threshold input level per plane-list index.
  uint32_t thresholdInputLevel[kRukInkMax];
  RUK_DUTY_CONVERTER* dutyConverter;  // or NULL
  // Inks per node of lutData; single colours read no more than these.
  int32_t inkCount;
  // How the blocks are laid out: lutData has lutGrid nodes per axis of
  // inputs axes, alignedNodes nodeGrid nodes per axis of (inkCount + 3) / 4
  // x 4 bytes each, secondaryNodes lutGrid rows of secondaryRowBytes.
  int32_t inputs;
  int32_t lutGrid;
  int32_t nodeGrid;
  int32_t secondaryRowBytes;
};

// What a kernel's first argument points to: the LUT part of the job's
// kernel record and the input-format words behind it.
struct SEP_LUT_BLOCK {
  const SEP_LUT* lutClass0;    // attribute class 0, from table entry 0
  const SEP_LUT* lutClass1;    // class 1, from entry 1; lutClass0 when there is none
  const void* directInkTable;  // or NULL
  int32_t pixelStride;         // samples between two pixels of one channel
  int32_t sampleSize;          // bytes per input sample, 1 or 2
  int32_t attributeStride;     // bytes between attribute bytes; 0: no attribute plane
  int32_t width;               // input pixels per line
  int32_t scale;               // the scale word
  int32_t edgeFixMode;         // read back by the band body; no kernel reads it
};

// A separation kernel. It moves the channel pointers by first pixels and
// the attribute pointers by first strides, sets the band's sample range to
// (scale x first, scale x end) and converts the pixels first..end - 1 of
// both lines into the band's ink planes. aux: the direct-ink table for main
// and attribute kernels, the EXTRA_INK_PARAMS for extra-ink kernels. planes
// points to a pointer to the input line pointers (line 0's channels, then
// line 1's), attributes to the two attribute line pointers; the kernel
// advances both in place. No caller reads the result.
using SEP_KERNEL = uint32_t (*)(const SEP_LUT_BLOCK* luts, const void* aux, BAND_BUFFER* band,
                                uint32_t seed, int32_t pixelStride, int32_t sampleSize,
                                int32_t scale, const uint8_t*** planes, const uint8_t** attributes,
                                int32_t attributeStride, int32_t first, int32_t end);

// {inkCount, A replicate, B block, C halve}; -1 ends a table.
using KERNEL_ROW = KernelRowOf<SEP_KERNEL>;

// The do-nothing kernel: the paired-pixel cell of the tables whose kernels
// have no paired-pixel form (job start refuses those combinations).
uint32_t SkipSepKernel(const SEP_LUT_BLOCK* luts, const void* aux, BAND_BUFFER* band, uint32_t seed,
                       int32_t pixelStride, int32_t sampleSize, int32_t scale,
                       const uint8_t*** planes, const uint8_t** attributes, int32_t attributeStride,
                       int32_t first, int32_t end);

// The thirteen tables. Each cell holds its family's member for the row's
// ink count and the column's role once that kernel exists, and NULL until
// then.
extern const KERNEL_ROW RukSepRgbTable[];
extern const KERNEL_ROW RukSepRgbThresholdTable[];
extern const KERNEL_ROW RukSepRgbAttributeTable[];
extern const KERNEL_ROW RukSepRgbThresholdAttributeTable[];
extern const KERNEL_ROW RukSepRgbExtraInkTable[];
extern const KERNEL_ROW RukSepCmykTable[];
extern const KERNEL_ROW RukSepCmykThresholdTable[];
extern const KERNEL_ROW RukSepCmykBlankTable[];
extern const KERNEL_ROW RukSepCmykBlankThresholdTable[];
extern const KERNEL_ROW RukSepCmykAttributeTable[];
extern const KERNEL_ROW RukSepCmykThresholdAttributeTable[];
extern const KERNEL_ROW RukSepCmykBlankAttributeTable[];
extern const KERNEL_ROW RukSepCmykBlankThresholdAttributeTable[];

// The tables the selection reads.
struct SEP_KERNEL_TABLES {
  const KERNEL_ROW* rgb;
  const KERNEL_ROW* rgbThreshold;
  const KERNEL_ROW* rgbAttribute;
  const KERNEL_ROW* rgbThresholdAttribute;
  const KERNEL_ROW* rgbExtraInk;
  const KERNEL_ROW* cmyk;
  const KERNEL_ROW* cmykThreshold;
  const KERNEL_ROW* cmykBlank;
  const KERNEL_ROW* cmykBlankThreshold;
  const KERNEL_ROW* cmykAttribute;
  const KERNEL_ROW* cmykThresholdAttribute;
  const KERNEL_ROW* cmykBlankAttribute;
  const KERNEL_ROW* cmykBlankThresholdAttribute;
};
extern const SEP_KERNEL_TABLES kRukSepKernelTables;

// The job's kernel record, pool memory.
struct SEP_KERNEL_SET {
  SEP_KERNEL mainPair[2];       // slot 0 two-line, slot 1 one-line; NULL in extra-ink mode
  SEP_KERNEL attributePair[2];  // bands with an attribute plane and a direct-ink table
  SEP_KERNEL extraInkPair[2];   // extra-ink mode only
  SEP_LUT_BLOCK luts;
  EXTRA_INK_PARAMS extraInk;  // copied from the job set-up
};

inline constexpr int32_t kInputKindRgb = 3;
inline constexpr int32_t kInputKindCmyk = 4;

// The kernel record of a job for inputKind 3 (RGB) or 4 (CMYK) from tables.
// NULL for a NULL image, set-up or ink set, an ink set without inks, another
// input kind, an exhausted pool, or when a table has no row for the ink
// count or an empty cell for the scale word; no error code is recorded. The
// threshold variants serve jobs with a threshold level in 1..255. RGB
// extra-ink mode (extraInk.output not -1) needs an ink with code 16: the
// set-up's extraInkIndex becomes its index and its reduction_rate and
// reduction_w_min 0, before the attribute pair is looked up. The attribute
// pair is always looked up.
SEP_KERNEL_SET* SelectSepKernels(int32_t inputKind, const RUK_IMAGE* image, RUK_JOB_SETUP* setup,
                                 int32_t scale, const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool,
                                 const SEP_KERNEL_TABLES& tables = kRukSepKernelTables);
SEP_KERNEL_SET* SelectRgbSepKernels(const RUK_IMAGE* image, RUK_JOB_SETUP* setup, int32_t scale,
                                    const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
SEP_KERNEL_SET* SelectCmykSepKernels(const RUK_IMAGE* image, RUK_JOB_SETUP* setup, int32_t scale,
                                     const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The LUTs of the record: lutClass0 = lut0, lutClass1 = lut1 or lut0 when
// lut1 is NULL, directInkTable = directInk. 0, or 1 with nothing changed for
// a NULL record or a NULL lut0.
int32_t SetSepKernelLuts(SEP_KERNEL_SET* set, const SEP_LUT* lut0, const SEP_LUT* lut1,
                         const void* directInk);
// Whether the input map of lut stays on a grid of grid nodes per axis: it
// never decreases and every (map[v] + 255) >> 8 is at most grid - 1.
bool SepLutMapFits(const SEP_LUT* lut, int32_t grid);
// The same for any input map of 256 entries (both generations' colour
// tables, and the test fixtures) with fractionBits fraction bits (8, or 16
// for the tables of 16-bit output, whose entries then lie in
// 0 .. (grid - 1) x 65536): false for a NULL map or other fraction bits.
bool SepInputMapFits(const uint32_t* map, int32_t grid, int32_t fractionBits = 8);
// The same from the job's halftone set-up (1, nothing changed, when the
// class-0 map does not fit the input kind's grid): the SEP_LUT of the input kind
// (3 or 4) of table entries 0 and 1, and its direct-ink table.
int32_t AttachSepKernelLuts(SEP_KERNEL_SET* set, const RUK_HALFTONE_SETUP* setup,
                            int32_t inputKind);

int32_t GetEdgeFixMode(const SEP_KERNEL_SET* set);        // 0 for NULL
int32_t GetKernelPixelStride(const SEP_KERNEL_SET* set);  // 0 for NULL

}  // namespace vorn::ht

#endif
