// The separation kernels of the second generation: the colour-table record
// a kernel reads per attribute class, the kernel calling interface, the
// seventeen kernel tables and the job's kernel record that the kernel
// selection fills from them. The engine has no band path: the selection
// stores the kernels of the job's ink count and scale word, and a job whose
// tables hold no kernel for them does not start.
#ifndef VORN_HALFTONE_RUK_DVN_SEP_KERNEL_H
#define VORN_HALFTONE_RUK_DVN_SEP_KERNEL_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"

namespace vorn::ht::dvn {

// Attribute classes of a kernel record: one colour table per attribute
// value 0..63.
inline constexpr int kDvnAttributeClasses = 64;
inline constexpr int kDvnInputMapEntries = 256;
inline constexpr int kDvnCurveBEntries = 257;

// The colour-table data record of one attribute class, built at job start
// from the class's colour table and read-only to the kernels. The kernels
// read five of its fields: packedValues as the LUT, preTable as the input
// map, toneTable (directly after it) as curve A, inverseToneTable
// (directly after that) as curve B, and inkThreshold.
struct SEP_LUT {
  int32_t packedFlag;
  int32_t dimension;  // 3 or 4 inputs
  // Per node of the job's grid (64^3 RGB, 32^4 CMYK) wordsPerNode words:
  // 8-bit tables four ink values a word at shifts 0, 16, 8, 24, 16-bit
  // tables two at shifts 0, 16.
  uint32_t* packedValues;
  uint32_t gridInfoCount;  // grid positions (a 16-bit count)
  int32_t wordsPerNode;
  // The unpacked copy: each node's values padded to 4 bytes or to an even
  // number of halfwords.
  uint8_t* plainValues;
  int32_t plainGridPoints;
  int32_t plainRowBytes;
  uint8_t* valueCopy;
  int32_t elementSize;  // 1: 8-bit values, 2: 16-bit values
  // Grid coordinate of input level v (v << 8 for 16-bit tables): 8 (16)
  // fraction bits.
  uint32_t preTable[kDvnInputMapEntries];
  // Ink value to amount (curve A), and amount to ink value x 32 (curve B,
  // the LookupCurve format).
  uint32_t toneTable[256];
  uint32_t inverseToneTable[kDvnCurveBEntries];
  int32_t gridTableFlag;
  uint32_t gridTable[256];
  int32_t gridPositions[256];  // -1 after the last
  // Per output ink position; 0 means none.
  uint32_t inkThreshold[kDvnInkMax];
  const RUK_DVN_1280_TABLE* directInk;  // or NULL
  int32_t percentages[2];
};
// The kernels read the input map and the two curves as one run of words.
static_assert(offsetof(SEP_LUT, toneTable) ==
              offsetof(SEP_LUT, preTable) + sizeof(SEP_LUT::preTable));
static_assert(offsetof(SEP_LUT, inverseToneTable) ==
              offsetof(SEP_LUT, toneTable) + sizeof(SEP_LUT::toneTable));

// A separation kernel: twelve arguments, a result no caller reads. luts
// points at the first of the kernel record's 64 SEP_LUT pointers (entry c
// for attribute class c); aux is the record's direct-ink table for the
// attribute kernels and its EXTRA_INK_PARAMS for the extra-ink kernels;
// planes points to a pointer to the input line pointers (line 0's
// components, then line 1's), advanced in place; attributes points to the
// two attribute line pointers, which the kernels copy.
using SEP_KERNEL = uint32_t (*)(const SEP_LUT* const* luts, const void* aux, BAND_BUFFER* band,
                                uint32_t seed, int32_t pixelStride, int32_t sampleSize,
                                int32_t scale, const uint8_t*** planes, const uint8_t** attributes,
                                int32_t attributeStride, int32_t first, int32_t end);

// {inkCount, A replicate, B block, C halve}; -1 ends a table.
using KERNEL_ROW = KernelRowOf<SEP_KERNEL>;

// The do-nothing kernel of this interface: column C of the attribute tables.
// It writes nothing and moves no pointer.
uint32_t SkipSepKernel(const SEP_LUT* const* luts, const void* aux, BAND_BUFFER* band,
                       uint32_t seed, int32_t pixelStride, int32_t sampleSize, int32_t scale,
                       const uint8_t*** planes, const uint8_t** attributes,
                       int32_t attributeStride, int32_t first, int32_t end);

// The seventeen tables, with the rows of their families' ink counts. A cell
// holds its family's member for the row's ink count and the column's role
// once that kernel exists, and NULL until then; the selection refuses a
// NULL cell it draws.
extern const KERNEL_ROW RukDvnSepRgbTable[];
extern const KERNEL_ROW RukDvnSepRgbAttributeTable[];
extern const KERNEL_ROW RukDvnSepRgbExtraInkTable[];
extern const KERNEL_ROW RukDvnSepRgbThresholdTable[];
extern const KERNEL_ROW RukDvnSepRgbThresholdAttributeTable[];
extern const KERNEL_ROW RukDvnSepRgb16Table[];
extern const KERNEL_ROW RukDvnSepRgb16AttributeTable[];
extern const KERNEL_ROW RukDvnSepCmykTable[];
extern const KERNEL_ROW RukDvnSepCmykAttributeTable[];
extern const KERNEL_ROW RukDvnSepCmykBlankTable[];
extern const KERNEL_ROW RukDvnSepCmykBlankAttributeTable[];
extern const KERNEL_ROW RukDvnSepCmykThresholdTable[];
extern const KERNEL_ROW RukDvnSepCmykThresholdAttributeTable[];
extern const KERNEL_ROW RukDvnSepCmykBlankThresholdTable[];
extern const KERNEL_ROW RukDvnSepCmykBlankThresholdAttributeTable[];
extern const KERNEL_ROW RukDvnSepCmyk16Table[];
extern const KERNEL_ROW RukDvnSepCmyk16AttributeTable[];

// The job's kernel record for RGB or CMYK input, pool memory.
struct SEP_KERNEL_SET {
  SEP_KERNEL mainPair[2];       // slot 0 two-line, slot 1 one-line; empty with an extra ink
  SEP_KERNEL attributePair[2];  // lines with attributes and a direct-ink table
  SEP_KERNEL extraInkPair[2];   // RGB with an extra ink only
  // A kernel's luts: the colour table of each attribute value, filled at
  // job start (a value without a table of its own holds value 0's).
  const SEP_LUT* luts[kDvnAttributeClasses];
  const uint32_t* directInkTable;  // or NULL
  int32_t pixelStride;             // samples between two pixels of one component
  int32_t sampleSize;              // bytes per input sample, 1 or 2
  int32_t attributeStride;         // 0: no attribute samples
  int32_t width;                   // input pixels per line
  int32_t scale;                   // the scale word
  int32_t mode5120;
  EXTRA_INK_PARAMS extraInk;  // copied from the job set-up
};
static_assert(offsetof(SEP_KERNEL_SET, directInkTable) ==
              offsetof(SEP_KERNEL_SET, luts) + sizeof(SEP_KERNEL_SET::luts));

}  // namespace vorn::ht::dvn

#endif
