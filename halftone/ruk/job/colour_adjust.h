// The host's colour adjustment of RGB jobs: gamma, brightness, contrast,
// saturation and a strength per channel. Once per job, before the LUTs are
// built, one tone curve per channel is derived from the adjustment and the
// job's three-input colour table is re-sampled at the adjusted coordinates
// (with saturation applied to each node's colour); a grey-axis table is
// re-sampled through the same red curve. The separation kernels then need no
// adjustment step of their own.
#ifndef VORN_HALFTONE_RUK_JOB_COLOUR_ADJUST_H
#define VORN_HALFTONE_RUK_JOB_COLOUR_ADJUST_H

#include <cstdint>

#include "halftone/engine/lut_build.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_records.h"

namespace vorn::ht {

// Engine errors of a refused adjustment.
inline constexpr uint32_t kRukErrAdjustRange = 9031;  // a value outside -50..50
inline constexpr uint32_t kRukErrAdjustGamma = 9032;  // gamma neither -1 nor 50..300
inline constexpr uint32_t kRukErrAdjustMono = 9033;   // mode 1 with a colour change

// Curves of 256 entries, each 0..255 once built: the common curve of
// brightness and contrast, then the red, green and blue channel curves.
struct RUK_ADJUST_CURVES {
  int32_t common[256];
  int32_t channel[3][256];
};

// What is wrong with an adjustment: 0 nothing, 1 brightness, contrast,
// saturation or a strength outside -50..50, else 2 a gamma other than -1
// outside 50..300, else 3 a mono job with a saturation or strength other
// than 0; -1 for a NULL record. Each generation records its own codes.
int32_t ColourAdjustFault(const RUK_COLOR_ADJ* adjust, bool mono);

// 0 valid; 1 refused, with 9031, 9032 or 9033 for the faults 1, 2 and 3 of
// ColourAdjustFault, mode 1 being the mono job (1 without a code for a NULL
// record).
int32_t CheckColourAdjust(const RUK_COLOR_ADJ* adjust, int32_t mode);

// 5000 x ln n as a sum of round(5000 x ln p) over the prime factors p of n:
// 2 to 23 as often as they divide, then what remains as one prime up to 509;
// a remainder that is none of them adds nothing. 0 for n below 2.
int32_t Log5000(int32_t n);

// About 255 x (v / 255)^(G / 2048), worked on Log5000: 0 and 255 map to
// themselves, else with c = 27706 G - 63855256 (wrapped to 32 bits, signed)
// and target = Log5000(v) x G, the result is 0 below c and otherwise m / 2
// for the smallest odd m >= 3 with Log5000(m) x 2048 + c > target, at most
// 255. v must lie in 0..255.
int32_t GammaMap(int32_t v, int32_t scale);
// The exponent G of GammaMap for a gamma over a reference gamma: the first
// generation forms g = gamma x 100 / reference and G = 2048 g / 100, the
// second g = gamma x 1000 / reference and G = (g << 11) / 1000 (for 180
// over 220: 1658 and 1675).
enum GammaRule : int32_t { kGammaPercent = 0, kGammaPerMille = 1 };
int32_t GammaScale(int32_t gamma, int32_t reference, GammaRule rule);
// GammaScale of a ratio already formed: g in percent, or in per mille.
int32_t GammaScaleOfRatio(int32_t g, GammaRule rule);

// t[i] = (t[i - 1] + t[i] + t[i + 1]) / 3 in place for i = 1..254 of a
// 256-entry table.
void SmoothCurveTable(int32_t* table);

// In-place changes of a 256-entry curve (integer arithmetic, divisions
// truncating toward zero, entries clamped to 0..255 afterwards); 0 leaves the
// curve, as does a value outside -50..50 (which CheckColourAdjust refuses).
void AdjustBrightness(int32_t* curve, int32_t brightness);
void AdjustContrast(int32_t* curve, int32_t contrast);

// curves[c][i] += offsets[c] + d(i), clamped to 0..255, for the three
// channels; d(i) = GammaMap(i, GammaScale(gamma, reference, rule)) - i when
// gamma and reference differ, else 0 (also for a reference below 1).
void ApplyChannelOffsets(int32_t (*curves)[256], int32_t offsetR, int32_t offsetG, int32_t offsetB,
                         int32_t gamma, int32_t reference, GammaRule rule = kGammaPercent);

// The colour of one node moved by saturation and looked up in the channel
// curves. With saturation 0 or a grey colour, out = (R[r0], G[g0], B[b0]);
// otherwise the two components above the smallest move away from it by f /
// 100 (f = 100 + saturation, or 100 + saturation x 80 / 100 when blue is the
// smallest), capped at 255, before the lookup. r0, g0 and b0 lie in 0..255.
void MixColour(int32_t saturation, int32_t r0, int32_t g0, int32_t b0, const int32_t (*curves)[256],
               int32_t* out);

// Re-samples a G x G x G table of n bytes per node (first input slowest) at
// the adjusted coordinate of every node (the black and the white node keep
// their own), by tetrahedral interpolation in units of the red cell's width.
// 0; 1, with newData partly written, for NULL arguments, G outside 2..32, n
// outside 1..16, a position outside 0..255, or a coordinate that falls in no
// cell or in one of zero width (positions may repeat).
int32_t ResampleColourTable(uint8_t* newData, const uint8_t* oldData, int32_t saturation,
                            const int32_t (*curves)[256], const int32_t* positions,
                            int32_t gridSize, int32_t inkCount);

// ---- 16-bit colour tables: channel tables of 4081 entries (0..4080) ----

inline constexpr int kWideToneEntries = 4081;
inline constexpr int32_t kWideToneMax = 4080;
inline constexpr int32_t kWideValueMax = 65280;

// The 16-bit coordinate v (0..65280) through a channel table: i = (v >> 4)
// & 0xFFF; 65280 for i >= 4080; else with f = v - 16 i, (16 f t[i + 1] x 10
// + 5) / 160 - (f x 16 t[i] x 10 + 5) / 160 + 16 t[i].
int32_t WideChannelLookup(const int32_t* table, int32_t v);
// MixColour on 16-bit components: the components move away from the
// smallest as there, capped at 65280, and are looked up with
// WideChannelLookup.
void MixColourWide(int32_t saturation, int32_t r0, int32_t g0, int32_t b0,
                   const int32_t (*tables)[kWideToneEntries], int32_t* out);
// ResampleColourTable for 16-bit node values at 16-bit positions (0..65280)
// through MixColourWide.
int32_t ResampleColourTableWide(uint16_t* newData, const uint16_t* oldData, int32_t saturation,
                                const int32_t (*tables)[kWideToneEntries], const int32_t* positions,
                                int32_t gridSize, int32_t inkCount);

// The inkCount values at x of an axis of count entries of inkCount values
// at positions: in the cell of x, the first a >= 1 with x <= positions[a],
// each value is (v[a - 1] x (positions[a] - x) + v[a] x (x - positions[a -
// 1])) / (positions[a] - positions[a - 1]), truncated. false, with nothing
// written, for fewer than 2 entries, an x in no cell (below the first
// position or above the last) or in one of zero width.
bool GreyAxisValuesAt(const uint32_t* values, const int32_t* positions, int32_t count,
                      int32_t inkCount, int64_t x, uint32_t* out);

// Every value of entry i is interpolated between the two entries around x,
// x = positions[i] for the first and the last entry and R[positions[i]]
// otherwise. 0; 1 for NULL arguments, fewer than 2 entries, n outside 1..16,
// a middle position outside 0..255, or an x in no cell or in one of zero
// width.
int32_t ResampleGreyAxis(uint32_t* newData, const uint32_t* oldData, const int32_t (*curves)[256],
                         const int32_t* positions, int32_t count, int32_t inkCount);

// The curves of the adjustment for the grid record's reference gamma, then
// the grid's node data re-sampled into a new pool block that replaces it
// (the old data goes back to the pool when it is one of its blocks). 1 when
// the pool is exhausted or the re-sampling refuses the grid.
int32_t BuildAdjustCurves(RUK_ADJUST_CURVES* work, LUT_GRID_RECORD* grid,
                          const RUK_COLOR_ADJ* adjust, RUK_MEM_POOL* pool,
                          GammaRule rule = kGammaPercent);

// The same curves without channel strengths for the table's own reference
// gamma (the gamma change formed by rule), then the table's values
// re-sampled into a new pool block that replaces them. 0 for a NULL table;
// 1 when memory fails or the re-sampling refuses the table.
int32_t AdjustGreyAxis(RUK_ADJUST_CURVES* work, const RUK_COLOR_ADJ* adjust,
                       GREY_AXIS_TABLE* greyAxis, RUK_MEM_POOL* pool,
                       GammaRule rule = kGammaPercent);

// The whole adjustment of a job's tables: nothing (0) unless the grid record
// has three inputs; 1 when CheckColourAdjust refuses (mode 1: the table may
// not change colour), the pool is exhausted, or a table cannot be re-sampled.
int32_t ApplyColourAdjust(LUT_GRID_RECORD* grid, GREY_AXIS_TABLE* greyAxis,
                          const RUK_COLOR_ADJ* adjust, int32_t mode, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif
