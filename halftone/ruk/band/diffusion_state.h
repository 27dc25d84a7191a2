// The per-ink state of error diffusion (dither kind 2, halftone types 5 and
// 6): the kernel chosen by output depth, level set and pixel aspect, the
// fixed decision tables A, B and C, and two error lines that carry each
// line's error into the next. The lines are seeded with +-16 noise from
// the line-noise generator, re-seeded whenever a line does not follow the
// last one dithered, and adapted when a line switches between one and two
// outputs.
#ifndef VORN_HALFTONE_RUK_BAND_DIFFUSION_STATE_H
#define VORN_HALFTONE_RUK_BAND_DIFFUSION_STATE_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/kernels/diffusion_kernels.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/tables/screens.h"

namespace vorn::ht {

// A row of a diffusion-kernel table; a row with ratio code 0 ends it.
struct DIFFUSION_KERNEL_ROW {
  int32_t levelSet;
  int32_t ratio;
  DIFFUSION_KERNEL kernel;
};

inline constexpr DIFFUSION_KERNEL_ROW DiffusionKernelTable1[] = {
    {0, 1, DiffusionKernel1BitR1}, {0, 2, DiffusionKernel1BitR2}, {0, 3, DiffusionKernel1BitR3},
    {0, 4, DiffusionKernel1BitR4}, {0, 0, nullptr},
};
inline constexpr DIFFUSION_KERNEL_ROW DiffusionKernelTable1Type6[] = {
    {0, 1, DiffusionKernel1BitR1Type6}, {0, 2, DiffusionKernel1BitR2},
    {0, 3, DiffusionKernel1BitR3},      {0, 4, DiffusionKernel1BitR4},
    {0, 0, nullptr},
};
inline constexpr DIFFUSION_KERNEL_ROW DiffusionKernelTable2[] = {
    {0, 1, DiffusionKernel2BitS0R1}, {0, 2, DiffusionKernel2BitS0R2},
    {0, 3, DiffusionKernel2BitS0R3}, {0, 4, DiffusionKernel2BitS0R4},
    {1, 1, DiffusionKernel2BitS1R1}, {1, 2, DiffusionKernel2BitS1R2},
    {1, 3, DiffusionKernel2BitS1R3}, {1, 4, DiffusionKernel2BitS1R4},
    {2, 1, DiffusionKernel2BitS2R1}, {2, 2, DiffusionKernel2BitS2R2},
    {2, 3, DiffusionKernel2BitS2R3}, {2, 4, DiffusionKernel2BitS2R4},
    {0, 0, nullptr},
};
inline constexpr DIFFUSION_KERNEL_ROW DiffusionKernelTable2Type6[] = {
    {0, 1, DiffusionKernel2BitS0R1Type6}, {0, 2, DiffusionKernel2BitS0R2},
    {0, 3, DiffusionKernel2BitS0R3},      {0, 4, DiffusionKernel2BitS0R4},
    {1, 1, DiffusionKernel2BitS1R1Type6}, {1, 2, DiffusionKernel2BitS1R2},
    {1, 3, DiffusionKernel2BitS1R3},      {1, 4, DiffusionKernel2BitS1R4},
    {2, 1, DiffusionKernel2BitS2R1Type6}, {2, 2, DiffusionKernel2BitS2R2},
    {2, 3, DiffusionKernel2BitS2R3},      {2, 4, DiffusionKernel2BitS2R4},
    {0, 0, nullptr},
};

// The four tables a generation draws its diffusion kernels from: by
// bit_per_color 1 or 2, for halftone type 6 and for the other types.
struct DIFFUSION_KERNEL_TABLES {
  const DIFFUSION_KERNEL_ROW* oneBit;
  const DIFFUSION_KERNEL_ROW* oneBitType6;
  const DIFFUSION_KERNEL_ROW* twoBit;
  const DIFFUSION_KERNEL_ROW* twoBitType6;
};

inline constexpr DIFFUSION_KERNEL_TABLES kDiffusionKernelTables{
    DiffusionKernelTable1, DiffusionKernelTable1Type6, DiffusionKernelTable2,
    DiffusionKernelTable2Type6};

// Entries of an error line before sample 0 and after the band width.
inline constexpr int32_t kErrorMargin = 30;

struct ERROR_LINES {
  int32_t* line[2];
  int32_t length;    // band width + 2 x kErrorMargin
  int32_t current;   // 0 or 1
  int32_t outputs;   // outputs of the previous line, 1 or 2
  uint32_t seedKey;  // the variant code
};

struct DIFFUSION_STATE {
  uint32_t conversionKind;
  uint32_t sampleSize;
  ERROR_LINES* errorLines;
  int32_t tables[3 * dither::kDiffusionTableEntries];  // A, B, C back to back
  DIFFUSION_KERNEL kernel;
  int32_t lastLine;  // -1 at creation
  uint32_t outputBits;
};

// 1 square pixels, 2 horizontal resolution twice the vertical, 3 four
// times, 4 vertical twice the horizontal; 0 for every other aspect or a
// resolution below 1.
int32_t DiffusionRatioCode(int32_t hResolution, int32_t vResolution);

// The first of the level columns 0, 1, 2 in which a row holds a non-zero
// amount; -1 when none does (or for a NULL table or NULL amounts).
int32_t GetFirstUsedLevel(const DOT_LEVEL_TABLE* table);

// The kernel of one ink from tables, or NULL: the ratio code from the
// resolutions; the level set, the smallest first used level of the four
// level tables levelDescs[0..3], each of which must use one of its first
// three columns; none for conversion kinds 4 and 6; then the first row of
// the table of bitPerColor (1 or 2; htType 6 takes the Type6 tables) whose
// ratio is the code and, for 2, whose level set is the ink's. NULL too for
// another bitPerColor, a ratio code 0 or a table without such a row.
DIFFUSION_KERNEL SelectDiffusionKernel(const DIFFUSION_KERNEL_TABLES& tables, int32_t hResolution,
                                       int32_t vResolution, uint32_t conversionKind,
                                       int32_t bitPerColor, int32_t htType,
                                       const DOT_LEVEL_TABLE* const* levelDescs);

// The state of one ink with the kernel SelectDiffusionKernel draws from
// kDiffusionKernelTables, or NULL: no kernel; a band buffer without width;
// an exhausted pool. outputType is not read.
DIFFUSION_STATE* CreateDiffusionState(int32_t outputType, int32_t hResolution, int32_t vResolution,
                                      uint32_t conversionKind, uint32_t sampleSize,
                                      int32_t bitPerColor, int32_t htType, uint32_t variantCode,
                                      const DOT_LEVEL_TABLE* const* levelDescs,
                                      const BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                                      RUK_MEM_POOL* pool);

// Two error lines of the band width plus the margins, line 0 seeded for
// line 0; NULL for a NULL argument, a width below 1 or an exhausted pool.
ERROR_LINES* CreateDitherState(DIFFUSION_STATE* state, const BAND_BUFFER* band,
                               LINE_NOISE_STATE* noise, uint32_t variantCode, RUK_MEM_POOL* pool);

// Fills the current line, margins included, from the noise of seed key x
// 1031 + line: +16 for each 1 bit and -16 for each 0 bit, lowest bit first,
// the word stepping by a linear congruence after every 32 entries.
void SeedErrorLine(ERROR_LINES* lines, LINE_NOISE_STATE* noise, int32_t line);
void ReseedErrorLines(DIFFUSION_STATE* state, LINE_NOISE_STATE* noise, int32_t line);

// Writes tables A, B and C.
void BuildDitherIndexTables(DIFFUSION_STATE* state);

// Follows a change in the outputs of a line (1 or 2): growing to two makes
// the other line a damped copy of the current one (positive errors x
// -20 / 100), shrinking to one switches to the other line. 0, or 1 for a
// NULL state or another count.
int32_t AdaptErrorLines(DIFFUSION_STATE* state, int32_t outputs);

// The error line of output j (0 or 1) for line, positioned at sample 0;
// the current line is re-seeded first unless line follows the last line.
// NULL for a NULL state or j outside 0..1.
int32_t* GetErrorLine(DIFFUSION_STATE* state, LINE_NOISE_STATE* noise, int32_t line, int32_t j);
void SetDiffusionLastLine(DIFFUSION_STATE* state, int32_t line);

// Dither one run of an 8-bit ink line with the state's kernel. 1 for a NULL
// state; 0 without a call when out, in or errors is NULL, or count is 0;
// 1 when screen, phase, levelDescs or a descriptor is NULL, the screen or
// the run cannot be walked, the run leaves the band width of the state's
// error lines, or the class 0 table has no entry for some sample value.
// Otherwise 0 after the call.
int32_t RunDiffusionKernel(const DIFFUSION_STATE* state, uint8_t* out, uint32_t fill,
                           const uint8_t* in, const uint8_t* attr, int32_t* errors, int32_t first,
                           int32_t count, const SCREEN* screen, const SCREEN_PHASE* phase,
                           const DOT_LEVEL_TABLE* const* levelDescs, int32_t y);

}  // namespace vorn::ht

#endif
