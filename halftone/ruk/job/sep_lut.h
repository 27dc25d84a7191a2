// The colour-table objects of a job's RGB and CMYK conversions: the
// separation LUT that the kernels read (built from the "clut" chunk of a
// tagged colour table, or from its neutral-axis "mlut" chunk), the duty
// converter attached to it, and the conversion of single colours through a
// job's LUTs.
//
// A LUT build reads the colour table into a work record (the table's own
// grid and node bytes), applies the colour adjustment and the duty factor
// to it, and resamples it onto the regular LUT grid: 64 nodes per axis for
// RGB input, 32 for CMYK input. Failures are recorded in the error state
// (the first one is kept) and answer NULL.
#ifndef VORN_HALFTONE_RUK_JOB_SEP_LUT_H
#define VORN_HALFTONE_RUK_JOB_SEP_LUT_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/ruk_instance.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

// Codes recorded by the LUT build and the frees.
inline constexpr uint32_t kSepLutErrClutInks = 6351;   // clut ink count differs from the ink set's
inline constexpr uint32_t kSepLutErrClutCodes = 6352;  // a clut ink code differs
inline constexpr uint32_t kSepLutErrChannels = 6353;   // channels not 3 or 4
inline constexpr uint32_t kSepLutErrClutGrid = 6354;   // clut grid outside 2..32
inline constexpr uint32_t kSepLutErrGamma = 6355;      // gama value outside 50..300
inline constexpr uint32_t kSepLutErrMlutInks = 6356;
inline constexpr uint32_t kSepLutErrMlutCodes = 6357;
inline constexpr uint32_t kSepLutErrMlutKind = 6358;  // mlut kind byte (byte 4) not 1
inline constexpr uint32_t kSepLutErrMlutGrid = 6359;  // mlut length outside 2..32
inline constexpr uint32_t kSepLutErrEgryInks = 6360;
inline constexpr uint32_t kSepLutErrEgryCodes = 6361;
inline constexpr uint32_t kSepLutErrEgryKind = 6362;     // egry kind byte (byte 4) not 1
inline constexpr uint32_t kSepLutErrEgryEntries = 6363;  // egry length outside 2..64
inline constexpr uint32_t kSepLutErrEgryRange = 6364;    // egry range value not 255
inline constexpr uint32_t kSepLutErrEgryGamma = 6365;    // egry value outside 50..300
inline constexpr uint32_t kSepLutErrTableChannels =
    6366;                                           // table channels differ from the conversion's
inline constexpr uint32_t kSepLutErrEnd0 = 6367;    // no end point for input 0
inline constexpr uint32_t kSepLutErrEnd255 = 6368;  // no end point for 255, or one below 1
inline constexpr uint32_t kSepLutErrFreeNull = 6301;

// Nodes per axis of the LUT grids; the checked forms answer 0 for a NULL
// object.
int32_t GetRgbGridSize();
int32_t GetCmykGridSize();
int32_t GetRgbGridSizeChecked(const void *object);
int32_t GetCmykGridSizeChecked(const void *object);

// The duty data of a colour table, scaled by the job's duty factor (pool
// memory).
struct RUK_DUTY_CONVERTER {
  RUK_BYTE_BLOCK bytes;
};

// Source of a LUT build: the neutral-axis table instead of the clut.
inline constexpr int32_t kSepLutSourceMono = 0;
// secondaryOff value that leaves the "egry" grey axis out.
inline constexpr int32_t kSepLutNoSecondary = 4;

// The ink values a LUT build reads of a clut, and whether the ink of code
// 10 is cleared at the white node, by variant: 1 and 2 every ink but the
// one of code 10 (read as 0), 3 every ink with that one cleared, 4 only
// that ink, 5 only that ink and cleared; any other every ink.
struct CLUT_OUTPUT_CHOICE {
  int32_t selector;  // kClutAll, kClutAllBut or kClutOnly
  int32_t clearFlag;
};
CLUT_OUTPUT_CHOICE ClutOutputChoice(int32_t variant);
// The ink code a variant singles out.
inline constexpr int32_t kClutVariantInkCode = 10;

// Calls read(idx) with the input indices idx[0..channels-1] of every node
// of a grid of g nodes per input (channels 3 or 4), in node order (the last
// input fastest), until a call answers non-zero. 0, or 1 for another
// channel count, g below 1 or a failed read.
template <class ReadNode>
int32_t ForEachGridNode(int32_t channels, int32_t g, ReadNode read) {
  if ((channels != 3 && channels != 4) || g < 1) return 1;
  size_t nodes = 1;
  for (int32_t c = 0; c < channels; ++c) nodes *= static_cast<size_t>(g);
  for (size_t node = 0; node < nodes; ++node) {
    int32_t idx[4] = {0, 0, 0, 0};
    size_t rest = node;
    for (int32_t c = channels - 1; c >= 0; --c) {
      idx[c] = static_cast<int32_t>(rest % static_cast<size_t>(g));
      rest /= static_cast<size_t>(g);
    }
    if (read(static_cast<const int32_t *>(idx)) != 0) return 1;
  }
  return 0;
}

// Every node of the clut (G^c nodes, the last input fastest), its output
// count's bytes read with the selector and the ink index k (LookupClut3 or
// LookupClut4), into out. 0, or 1 for NULL arguments or a node that cannot
// be read.
int32_t ReadClutNodes(const RUK_COLOUR_TABLE *t, int32_t selector, int32_t k, uint8_t *out);

// The LUT of a table for a conversion of channels inputs (3 RGB, 4 CMYK)
// on a LUT grid of grid nodes per axis (RGB 32 or 64, CMYK 32).
//
// source 0 reads the "mlut" chunk: row i of it becomes the node (i, i, i) of
// a three-input grid whose other nodes are 0, positions from its curve, the
// inks checked against the clut's code list; the build then takes the
// "mdbg" end points and adjusts in mono mode. Any other source reads the
// "clut" chunk, the inks chosen by variant: 0 all, 1 and 2 all but the ink
// of code 10, 3 all with that ink cleared at the white node, 4 only that
// ink, 5 only that ink and cleared at the white node; then, unless
// secondaryOff is 4 or a channel strength of the option's colour
// adjustment is set, the "egry" chunk as the grey axis of the LUT.
//
// The work records are adjusted by option->color_adj and scaled by the
// duty record multiDuty. NULL for NULL arguments, a refused table (codes
// above), a refused adjustment or duty factor, curves that cannot be built,
// an exhausted pool, or a grid the LUT fill does not take.
SEP_LUT *BuildSepLut(const RUK_COLOUR_TABLE *table, int32_t channels, int32_t grid, int32_t source,
                     int32_t secondaryOff, const RUK_OPTION *option, const int32_t *multiDuty,
                     int32_t variant, const RUK_INK_SET *inkSet, RUK_MEM_POOL *pool);
// Frees the LUT's blocks and the LUT: 0 or the first pool code; 6301 for
// NULL (recorded).
uint32_t FreeSepLut(SEP_LUT *lut, RUK_MEM_POOL *pool);

// A pool copy of dutyData's bytes scaled by the duty record's factor. The
// byte count must be m x entries, m the ink count for sets of 1 or 4 inks
// and 8 otherwise (else 20403 is recorded). NULL for NULL arguments, a
// refused size or factor, or an exhausted pool.
RUK_DUTY_CONVERTER *CreateDutyConverter(const RUK_DUTY_DATA *dutyData, int32_t entries,
                                        const int32_t *dutyRecord, const RUK_INK_SET *inkSet,
                                        RUK_MEM_POOL *pool);

// One colour through the job's LUTs: colour holds 3 (RGB) or 4 (CMYK)
// bytes, followed by an attribute byte that counts when useAttribute is 1
// (class 1 when its low two bits are 01). inkCount ink bytes go to inks. 0;
// 1 for NULL arguments, a count other than 1, a set without a LUT of the
// class, or an ink count outside 1 to the LUT's.
int32_t ConvertRgbColour(const SEP_KERNEL_SET *set, uint8_t *inks, const uint8_t *colour,
                         int32_t count, int32_t useAttribute, int32_t inkCount);
int32_t ConvertCmykColour(const SEP_KERNEL_SET *set, uint8_t *inks, const uint8_t *colour,
                          int32_t count, int32_t useAttribute, int32_t inkCount);

}  // namespace vorn::ht

#endif
