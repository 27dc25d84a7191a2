// Corrections of sampled tables in place: the grey axis of RGB links, and
// for links between two CMYK profiles the darkest node, the black and ink
// limit rework, the XYZ-to-Lab conversion of the model table, the K-only
// ramp and the 9-to-17-point resampling. The CMYK functions expect the
// builder's tables: 32-bit values on 0..65535, inputs C, M, Y, K (K fastest)
// and, for the link, outputs C, M, Y, K.
#ifndef VORN_HALFTONE_COLOUR_TABLES_TABLE_ADJUST_H
#define VORN_HALFTONE_COLOUR_TABLES_TABLE_ADJUST_H

#include <cstdint>

#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// Link modes of AdjustCmykLinkLut.
inline constexpr int32_t kLinkKeepBlack = 0;
inline constexpr int32_t kLinkLimitInk = 1;
inline constexpr int32_t kLinkBlackOnly = 2;

// Grid points per input that the K-axis corrections work on.
inline constexpr int32_t kLinkGridPoints = 9;

// Checks the pair (lab: CMYK to XYZ or Lab; cmyk: CMYK to CMYK), brings lab
// to Lab and reworks cmyk for the mode. 0; kCmmErrArgument for tables of
// other spaces, another mode, or modes 0 and 2 on a link without 9 points
// per input; kCmmErrTableMemory. Modes 0 and 2 regenerate the black against
// lab and leave cmyk on 17 points per input (CmmAdjustCmykTable).
int32_t AdjustCmykLinkLut(int32_t mode, CMM_LUT* lab, CMM_LUT* cmyk, const int32_t* maxInk, int32_t labMode);
// The same checks, then the primary-axis corrections of the flags 16, 32
// and 64 (CmmCorrectPrimaries).
int32_t AdjustCmykLinkAxes(uint32_t flags, CMM_LUT* lab, CMM_LUT* cmyk, int32_t labMode);

// The first node with the largest C + M + Y + K of the list's last grid
// step, and that total (zeros when no node has ink). 0; kCmmErrArgument
// when the list has no grid step or the last one is not a three-input,
// four-output table of 32-bit values.
int32_t FindMaxInkNode(const CMM_STEP_LIST* list, int32_t* result);
int32_t GetMaxInkNode(const CMM_STEP_LIST* list, int32_t* result);

// Mode 1: black regenerated along each column and the total ink limited to
// the darkest node's total. 0; kCmmErrTableMemory, the table unchanged;
// kCmmErrArgument for a K axis of fewer than 2 points.
int32_t LimitCmykTableInk(const CMM_LUT* lab, CMM_LUT* cmyk, const int32_t* maxInk);
// A CMYK-to-XYZ table converted to Lab in place (labMode 2: the version-2
// encoding). 0, also when the table is not CMYK to XYZ; kCmmErrTableMemory.
int32_t ConvertLutXyzToLab(CMM_LUT* lab, int32_t labMode);
// The pure-black column of the link remapped to the black level of matching
// lightness, and black ramp 0 from it.
int32_t BuildBlackRamps(const CMM_LUT* lab, CMM_LUT* cmyk);
// The 9-point link resampled onto 17 points per input. 0; kCmmErrTableMemory
// or kCmmErrArgument (not a 9-point four-to-four table), the table unchanged.
int32_t ResampleLut17(CMM_LUT* cmyk);
// Makes the diagonal cells of an RGB-to-RGB table neutral at 8-bit
// precision; a table whose grey axis is not neutral is left alone. 0.
int32_t BalanceGreyAxis(CMM_GRID_TABLE* grid);

}  // namespace vorn::colour

#endif
