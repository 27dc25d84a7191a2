/*
 * Applies the colour settings and the duty factor to a colour table source in place.
 * AdjustColourTable picks the path by the form of the source, curve set or grid, and by the
 * element size. For 2-byte elements BuildWideAdjustTables fills a base table with brightness and
 * contrast and derives three channel tables from it; a grid is resampled through the channel
 * tables, a curve set only through the base table. The results go into a new pool block that
 * replaces the old one once the step has succeeded. ScaleColourTable is a separate step that only
 * scales values.
 */
#include "halftone/ruk_dvn/colour_adjust_dvn.h"

#include <algorithm>
#include <cstddef>

#include "halftone/engine/duty_factor.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_setup.h"

namespace vorn::ht::dvn {

namespace {

// 4081 = 255 x 16 + 1 entries; 16654561 = 4081^2.
constexpr int64_t kSteps = kWideToneEntries;
constexpr int64_t kSteps2 = kSteps * kSteps;
constexpr int64_t kMax = kWideToneMax;
constexpr int64_t kHalf = 2040;

int32_t ClampStep(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kMax)); }

// ((t^2 / 4081) x t / 4081) x k / 1000, the cubic of both ends.
int64_t Cubic(int64_t t, int64_t k) { return ((t * t / kSteps) * t / kSteps) * k / 1000; }

// v x 4081^2 / (3 m^2 / 10); 0 when the divisor is (only outside the
// checked range).
int64_t CubicFactor(int64_t v, int64_t m) {
  // The product needs 64 bits: v = 200 already gives 200 x 16654561 = 3330912200. The divisor
  // becomes 0 for m of -1, 0 or 1.
  const int64_t d = 3 * m * m / 10;
  return d == 0 ? 0 : v * kSteps2 / d;
}

// Joins a straight line of slope v / 100 to a cubic that bends into the end of the scale. For b =
// -50, v is 200, m 3060 and k 1185: entry 2040 becomes 603 by the cubic, entry 3060 becomes 2039
// by the line. Positive b puts the line at the dark end: for b = 50 entry 1019 becomes 2038. The
// limits at -100 and 100 keep the divisors from reaching 0.
void AdjustBrightnessWide(int32_t* t, int32_t b) {
  if (b == 0 || b <= -100 || b >= 100) return;
  if (b < 0) {
    const int64_t v = 10000 / (b + 100);
    const int64_t m = (v - 100) * 12243 / (2 * v);
    const int64_t k = CubicFactor(v, m);
    for (int64_t i = 0; i < kSteps; ++i) {
      const int64_t x = t[i];
      t[i] = ClampStep(i < m ? Cubic(x, k) : ((x - kSteps) * v + 408100) / 100);
    }
  } else {
    const int64_t v = 10000 / (100 - b);
    const int64_t m = (300 - v) * kSteps / (2 * v);
    const int64_t k = CubicFactor(v, m - kSteps);
    for (int64_t i = 0; i < kSteps; ++i) {
      const int64_t x = t[i];
      t[i] = ClampStep(i < m ? x * v / 100 : Cubic(x - kSteps, k) + kSteps);
    }
  }
}

// Negative c pulls values towards the middle, 2040: at c = -50, 0 becomes 1020 and 4080 becomes
// 3060. Positive c steepens the middle and rounds both ends with cubics: c = 50 gives v = 200, m1
// = 1530 and m2 = 2550, so 1530 maps to 1020 while 2040 stays.
void AdjustContrastWide(int32_t* t, int32_t c) {
  if (c == 0 || c <= -100 || c >= 100) return;
  if (c < 0) {
    for (int64_t i = 0; i < kSteps; ++i) {
      t[i] = ClampStep((t[i] * int64_t{c + 100} + (100 - (c + 100)) * kHalf) / 100);
    }
    return;
  }
  const int64_t v = 10000 / (100 - c);
  const int64_t m1 = (v - 100) * 6120 / (2 * v);
  const int64_t m2 = (v + 300) * kHalf / (2 * v);
  const int64_t k1 = CubicFactor(v, m1);
  const int64_t k2 = CubicFactor(v, m2 - kSteps);
  for (int64_t i = 0; i < kSteps; ++i) {
    const int64_t x = t[i];
    int64_t y;
    if (i < m1) {
      y = Cubic(x, k1);
    } else if (i >= m2) {
      y = Cubic(x - kSteps, k2) + kSteps;
    } else {
      y = ((x - kHalf) * v + 204000) / 100;
    }
    t[i] = ClampStep(y);
  }
}

// The 8-bit gamma map, smoothed once, expanded to 16 sub-steps per step and
// added to the channel tables as a change of each entry; entry 4080 takes
// the last step's value.
void ApplyGammaWide(COLOUR_ADJUST_TABLES* tables, int32_t gamma, int32_t reference) {
  if (gamma == reference || reference < 1) return;
  const int32_t scale = GammaScale(gamma, reference, kGammaPerMille);
  int32_t g[256];
  for (int32_t i = 0; i < 256; ++i) g[i] = GammaMap(i, scale);
  SmoothCurveTable(g);
  for (int64_t j = 0; j < 255; ++j) {
    for (int64_t s = 0; s < 16; ++s) {
      // For non-negative g this is a linear step between two neighbours: with g[j] = 10, g[j + 1]
      // = 12 and s = 8 it gives 96 - 80 + 160 = 176, halfway from 160 to 192.
      const int64_t value = (s * 16 * g[j + 1] * 10 + 5) / 160 - (s * 16 * g[j] * 10 + 5) / 160 + 16 * g[j];
      // Only the distance from the identity is added, so brightness and contrast already in the
      // channel survive. The sum may leave the scale until BuildWideAdjustTables clamps it.
      const int64_t change = value - (16 * j + s);
      for (auto& c : tables->channel) c[16 * j + s] = static_cast<int32_t>(c[16 * j + s] + change);
    }
  }
  for (auto& c : tables->channel) c[kMax] = 16 * g[255];
}

// Three taps for i = 1..4079, entries at the top of the scale kept.
void SmoothWide(int32_t* t) {
  // Works in place and upwards, so t[i - 1] is already smoothed while t[i + 1] is not; another
  // order would give other values.
  for (int32_t i = 1; i < kWideToneMax; ++i) {
    if (t[i] != kWideToneMax) t[i] = (t[i - 1] + t[i] + t[i + 1]) / 3;
  }
}

// The colour settings of the area: with INK flag A 0 only the gamma.
RUK_COLOR_ADJ AreaAdjust(const RUK_COLOR_ADJ& adjust, const COLOUR_WORK_RECORD& work) {
  RUK_COLOR_ADJ a = adjust;
  if (work.inkFlagA == 0) a = RUK_COLOR_ADJ{adjust.gamma, 0, 0, 0, 0, 0, 0};
  return a;
}

// Step 9 of the 16-bit path on a curve set: each entry between the first
// and the last moves through the base table and takes the set's values
// there, the two ends keep their own.
int32_t AdjustCurveSetWide(CURVE_SET* curves, const COLOUR_ADJUST_TABLES& tables,
                           RUK_MEM_POOL* pool) {
  const int32_t points = curves->entryCount;
  const size_t n = static_cast<size_t>(curves->inkCount);
  if (points < 2 || points > kCurveSetPointsMax || n < 1 || n > kRukInkMax ||
      !std::all_of(curves->positions, curves->positions + points,
                   [](int32_t p) { return p >= 0 && p <= kWideValueMax; })) {
    return 1;
  }
  auto* data = static_cast<uint32_t*>(
      PoolAlloc(pool, static_cast<size_t>(points) * n * sizeof(uint32_t)));
  if (data == nullptr) return 1;
  for (int32_t i = 0; i < points; ++i) {
    const int32_t p = curves->positions[i];
    // The positions stay as they are; each row takes the values found at its moved position. These
    // are read from the old curve, which is why the rows go into a separate block and the old
    // values are freed only after the loop.
    const int32_t x = i == 0 || i == points - 1 ? p : WideChannelLookup(tables.base, p);
    if (!CurveSetValuesAt(*curves, x, data + static_cast<size_t>(i) * n)) {
      PoolFree(pool, data);
      return 1;
    }
  }
  PoolFree(pool, curves->values);
  curves->values = data;
  return 0;
}

// The duty factor on a curve set's values: min((v x f + 512) >> 10, 255
// or 65280); -1 fails, 1024 changes nothing.
int32_t ScaleCurveSet(CURVE_SET* curves, int32_t factor, int32_t elementSize) {
  if (factor == kDutyFactorUnit) return 0;
  if (factor < kDutyFactorMin || factor > kDutyFactorMax) return 1;
  ScaleGreyAxisValues(curves, factor, elementSize == 1 ? kDutyByteFull : kDutyWideFull);
  return 0;
}

int32_t AdjustWide(LUT_GRID_RECORD16* grid, COLOUR_ADJUST_TABLES* tables,
                   const RUK_COLOR_ADJ& adjust, RUK_MEM_POOL* pool) {
  if (grid->nodes == nullptr || grid->gridSize < 2 || grid->gridSize > kClutGridMax ||
      grid->inkCount < 1 || grid->inkCount > kRukInkMax) {
    return 1;
  }
  // Must run before the resampling, which reads the channel tables. Saturation is not part of them
  // and is passed on separately.
  BuildWideAdjustTables(tables, adjust, grid->referenceGamma);
  const size_t g = static_cast<size_t>(grid->gridSize);
  const size_t values = g * g * g * static_cast<size_t>(grid->inkCount);
  auto* data = static_cast<uint16_t*>(PoolAlloc(pool, values * sizeof(uint16_t)));
  if (data == nullptr) return 1;
  if (ResampleColourTableWide(data, grid->nodes, adjust.saturation, tables->channel,
                              grid->positions, grid->gridSize, grid->inkCount) != 0) {
    PoolFree(pool, data);
    return 1;
  }
  PoolFree(pool, grid->nodes);
  grid->nodes = data;
  return 0;
}

}  // namespace

int32_t CheckColorAdjust(const RUK_COLOR_ADJ* adjust, bool mono) {
  static constexpr uint32_t kCodes[3] = {kColourAdjustRange, kColourAdjustGamma, kColourAdjustMono};
  static constexpr const char* kTexts[3] = {
      "colour adjustment: a value outside -50..50",
      "colour adjustment: gamma neither -1 nor 50..300",
      "colour adjustment: a colour change on a mono job"};
  const int32_t fault = ColourAdjustFault(adjust, mono);
  // Faults 1 to 3 select code and text, so both arrays must keep the same order; a negative fault
  // returns 1 without an error entry.
  if (fault > 0) SetEngineError(kCodes[fault - 1], kTexts[fault - 1]);
  return fault == 0 ? 0 : 1;
}

void BuildWideAdjustTables(COLOUR_ADJUST_TABLES* tables, const RUK_COLOR_ADJ& adjust,
                           int32_t reference) {
  if (tables == nullptr) return;
  for (int32_t i = 0; i < kWideToneEntries; ++i) tables->base[i] = i;
  AdjustBrightnessWide(tables->base, adjust.brightness);
  AdjustContrastWide(tables->base, adjust.contrast);
  for (auto& c : tables->channel) std::copy(tables->base, tables->base + kWideToneEntries, c);
  ApplyGammaWide(tables, adjust.gamma == -1 ? reference : adjust.gamma, reference);
  const int32_t strengths[3] = {adjust.r_strength, adjust.g_strength, adjust.b_strength};
  for (int c = 0; c < 3; ++c) {
    // One unit of strength is 16 sub-steps: strength 10 adds 160, so 4000 is clamped to 4080, and
    // SmoothWide then leaves that entry alone.
    for (int32_t& v : tables->channel[c]) v = ClampStep(int64_t{v} + 16 * int64_t{strengths[c]});
    SmoothWide(tables->channel[c]);
  }
}

int32_t AdjustColourTable(SEP_LUT_SOURCE* source, COLOUR_ADJUST_TABLES* tables,
                          const RUK_DVN_HALFTONE* halftone, const RUK_DVN_OPTION* option,
                          int32_t elementSize, const COLOUR_WORK_RECORD* work, RUK_MEM_POOL* pool) {
  if (source == nullptr || tables == nullptr || halftone == nullptr || option == nullptr ||
      work == nullptr) {
    return 1;
  }
  if (CheckColorAdjust(&option->color_adj, halftone->output_type == 0) != 0) return 1;
  const RUK_COLOR_ADJ adjust = AreaAdjust(option->color_adj, *work);
  if (elementSize != 1 && elementSize != 2) return 1;
  // A source without three dimensions counts as done and stays unchanged, but its settings have
  // been checked by then and can still fail the call.
  if (SourceDimension(source) != 3) return 0;
  if (IsCurveSet(source)) {
    // The table's 1-D part: as the first generation adjusts its grey axis,
    // with this generation's gamma scale (8-bit), or through the base table
    // (16-bit).
    if (elementSize == 1) {
      return AdjustGreyAxis(&tables->narrow, &adjust, &source->curves, pool, kGammaPerMille);
    }
    BuildWideAdjustTables(tables, adjust, source->curves.referenceGamma);
    return AdjustCurveSetWide(&source->curves, *tables, pool);
  }
  if (elementSize == 1) {
    return BuildAdjustCurves(&tables->narrow, &source->narrow, &adjust, pool, kGammaPerMille);
  }
  return AdjustWide(&source->wide, tables, adjust, pool);
}

int32_t ScaleColourTable(SEP_LUT_SOURCE* source, const int32_t* dutyRecord, int32_t elementSize,
                         const RUK_DVN_INK_SET* inkSet) {
  if (source == nullptr || dutyRecord == nullptr) return 1;
  const int32_t factor = GetDutyFactor(dutyRecord);
  if (IsCurveSet(source)) {
    // ScaleCurveSet treats every size other than 1 as 2 bytes, so other sizes have to be refused
    // here.
    if (elementSize != 1 && elementSize != 2) return 1;
    return ScaleCurveSet(&source->curves, factor, elementSize);
  }
  if (elementSize == 1) return ApplyDutyFactorValue(&source->narrow, nullptr, factor, inkSet);
  if (elementSize == 2) return ApplyDutyFactorValue(&source->wide, factor, inkSet);
  return 1;
}

}  // namespace vorn::ht::dvn
