// Rework of a link between two CMYK profiles against the destination's
// CMYK-to-Lab model: the black of every colour regenerated to follow the
// pure-black ramp near white and the link's own black further out, with the
// colour inks re-solved so that each colour keeps its Lab appearance under
// the ink limit; and the cyan, magenta and yellow input ramps made to print
// their own ink only.
//
// The link holds 32-bit outputs C, M, Y, K on 0..65535 over four inputs of
// g points each (K fastest); the model holds three 16-bit Lab outputs over
// four inputs of equal size. Every Lab evaluation of the model runs through
// one interpolation index of the model built per call.
#ifndef VORN_HALFTONE_COLOUR_TABLES_CMYK_REGENERATION_H
#define VORN_HALFTONE_COLOUR_TABLES_CMYK_REGENERATION_H

#include <cstdint>

#include "halftone/colour/tables/clut_interp.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// The working Lab model: the model sampled on 17 points per input, Lab
// triple [k][c][m][y] the model at (c, m, y, k) x 4096. About 1 MB.
inline constexpr int32_t kLabModelPoints = 17;
inline constexpr int64_t kLabModelValues = int64_t{17} * 17 * 17 * 17 * 3;

// Primary-axis flags of a CMYK link.
inline constexpr uint32_t kPurifyCyan = 16;
inline constexpr uint32_t kPurifyMagenta = 32;
inline constexpr uint32_t kPurifyYellow = 64;

// The interpolation index of a model (four inputs of equal size, three
// outputs, values of at most 32 bits). 0 or kCmmErrArgument.
int32_t CmmModelIndex(const CMM_LUT* model, CMM_CLUT_INDEX* index);
// Fills a Lab model of kLabModelValues values from the model's index.
void CmmFillLabModel(const CMM_CLUT_INDEX* index, int32_t* labModel);

// Black ramps, black regeneration, the ink limit (the total of the darkest
// node, maxInk[4]) and the resampling onto 17 points. The link must have 9
// points per input. 0; kCmmErrArgument, nothing changed; kCmmErrTableMemory
// when the ramps or the resampled block cannot be allocated, the link left
// as the steps before the failing one made it. Without memory for the
// regeneration alone the other steps still run.
int32_t CmmAdjustCmykTable(const CMM_LUT* model, CMM_LUT* link, const int32_t* maxInk);
// The black regeneration on the link's 9 x 9 x 9 x 9 sub-grid (every
// (g - 1) / 8-th node). 0; kCmmErrArgument (fewer than 9 points, or tables
// of other shapes) or kCmmErrTableMemory with the link unchanged.
int32_t CmmRegenerateBlack(const CMM_LUT* model, CMM_LUT* link, const int32_t* maxInk);

// The inks C, M, Y (cmy) whose Lab at the black level between model slices
// k0 and k0 + 1 (fraction f) comes closest to target, among inks whose
// total with the black value kt stays below maxInk[4]. 1 when the target
// lies inside a tetrahedron of the model, 0 for the closest approximation,
// kCmmErrTableMemory when the coarse fallback found no memory (cmy then
// holds the best result so far).
int32_t CmmInvertLabAtBlack(const int32_t* labModel, double f, int32_t k0, const int32_t* maxInk, int32_t kt,
                            const CMM_LUT* model, const int32_t* target, int32_t* cmy);
// The same search over the 5-point grid of the model (nodes 0, 4, ..., 16)
// within box (lower C, M, Y then upper C, M, Y, on 17-point indices),
// without ink limit. 1, 0, or kCmmErrTableMemory with cmy unchanged.
int32_t CmmInvertLabCoarse(const int32_t* labModel, double f, int32_t k0, int32_t kt, const int32_t* box,
                           const CMM_LUT* model, const int32_t* target, int32_t* cmy);

// The primary axes that flags select (kPurifyCyan, kPurifyMagenta,
// kPurifyYellow, in this order) made to print their own ink only. 0 or the
// first failure.
int32_t CmmCorrectPrimaries(uint32_t flags, const CMM_LUT* model, CMM_LUT* link);
// The ramp of input axis (0..3) of the link: its own ink raised so that the
// end node prints full (by at most 1.1), the other inks removed, and the
// nodes near the ramp blended towards it. 0 or kCmmErrArgument.
int32_t CmmPurifyPrimaryRamp(int32_t axis, CMM_LUT* link);

}  // namespace vorn::colour

#endif
