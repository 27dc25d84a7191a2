/*
 * Turns the settings of a mono adjustment into changes of a grey tone table. ApplyAbwpAdjust
 * drives the run: it starts an identity curve in a pooled RUK_TONE_WORK, sends it through the tone
 * steps one after another and re-samples the table's rows through the result. Toning and the ink
 * limit then work on the re-sampled amounts. The work area carries the state between steps: the
 * curve, the toning offsets, which must be set before BuildMonoCurve reads them, and a scratch
 * copy in which a table step prepares new values before they replace the old ones.
 */
#include "halftone/ruk/job/mono_tone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

#include "halftone/engine/ruk_helpers.h"

namespace vorn::ht {

namespace {

constexpr double kShadowSpan = 60.0 / 255.0;
// Start and span add up to 255/255, so the highlight range ends exactly at 1.
constexpr double kHighlightStart = 192.0 / 255.0;
constexpr double kHighlightSpan = 63.0 / 255.0;
constexpr double kHighlightPointScale = 0.9608;
constexpr double kGammaFloor = 0.000001;
constexpr int32_t kCircleRadius = 75;

double Clamp01(double v) {
  if (!(v > 0.0)) return 0.0;  // also NaN
  return v < 1.0 ? v : 1.0;
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Truncation of a non-negative amount to 32 bits; out-of-range amounts
// saturate rather than wrap.
uint32_t TruncAmount(double v) {
  // The negated test also sends NaN to 0, which keeps the cast below defined. Fractions are
  // dropped: 101.9 becomes 101.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// The table's shape fits the work area and its columns lie inside a row.
bool TableFits(const RUK_GREY_TONE_TABLE& t) {
  // The ranges are tested before the product below, which therefore is at most 256 x 16 = 4096 and
  // cannot overflow.
  if (t.rows < 0 || t.rows > kToneLevels || t.width < 0 || t.width > kToneTableWidthMax) {
    return false;
  }
  if (t.values == nullptr && t.rows * t.width > 0) return false;
  return std::all_of(t.columns, t.columns + kToneColumns,
                     [&t](int32_t c) { return c == -1 || (c >= 0 && c < t.width); });
}

size_t ValueCount(const RUK_GREY_TONE_TABLE& t) {
  return static_cast<size_t>(t.rows) * static_cast<size_t>(t.width);
}

// c0, c2 and c4 present, c1 and c3 both present or both absent.
bool ToningColumnsUsable(const int32_t* c) {
  return c[0] >= 0 && c[2] >= 0 && c[4] >= 0 && (c[1] >= 0) == (c[3] >= 0);
}

// Returns 1 so that a curve step can hand the result straight on as its "changed" answer.
template <typename F>
int32_t MapCurve(double* curve, F f) {
  for (int i = 0; i < kToneLevels; ++i) curve[i] = f(curve[i]);
  return 1;
}

// factor c = the channel's control value at its toning offset, on the
// segment of the sorted keys that holds the offset.
void ComputeToningFactors(const RUK_GREY_TONE_TABLE& t, const double* offsets, double* factors) {
  for (int c = 0; c < kToningChannels; ++c) {
    // Sorting works on copies, so the table keeps its control points in the order its builder gave
    // them.
    int32_t keys[kToningPoints];
    int32_t values[kToningPoints];
    std::copy(t.toningKeys[c], t.toningKeys[c] + kToningPoints, keys);
    std::copy(t.toningValues[c], t.toningValues[c] + kToningPoints, values);
    SortControlPoints(keys, values);
    const int32_t i = FindSegment(keys, offsets[c]);
    factors[c] = LerpPoint(keys[i], values[i], keys[i + 1], values[i + 1], offsets[c]);
  }
}

// Mode 1: percent, mode 2: per mille; each factor becomes 1 + the scaled
// value and must not be negative.
int32_t ScaleToningFactors(double* factors, int32_t mode) {
  double scale;
  if (mode == 1) {
    scale = 0.01;
  } else if (mode == 2) {
    scale = 0.001;
  } else {
    return 1;
  }
  for (int c = 0; c < kToningChannels; ++c) {
    // A value of -20 gives 0.8 in mode 1 and 0.98 in mode 2. In mode 1, -100 gives 0 and still
    // passes; anything lower is refused.
    factors[c] = factors[c] * scale + 1.0;
    if (factors[c] < 0.0) return 1;
  }
  return 0;
}

}  // namespace

int32_t CheckAbwpAdjust(const RUK_ABWP_ADJ* adjust) {
  if (adjust == nullptr) return 1;
  const RUK_ABWP_ADJ& a = *adjust;
  // Formed before the ranges are tested, hence 64 bits: a 32-bit square overflows from 46341 on.
  // The point (60, 45) gives exactly 5625 and is accepted, (60, 46) is not.
  const int64_t radius2 = int64_t{a.circle_x} * a.circle_x + int64_t{a.circle_y} * a.circle_y;
  const bool valid = InRange(a.circle_x, -kCircleRadius, kCircleRadius) &&
                     InRange(a.circle_y, -kCircleRadius, kCircleRadius) &&
                     radius2 <= int64_t{kCircleRadius} * kCircleRadius &&
                     InRange(a.highlight_point, 0, 1) && InRange(a.highlight_tonality, -25, 25) &&
                     InRange(a.max_od, -50, 0) && InRange(a.mono_brightness, -25, 25) &&
                     InRange(a.mono_contrast, -25, 25) && a.mono_gamma >= 0 &&
                     InRange(a.shadow_tonality, -25, 25);
  return valid ? 0 : 1;
}

// p is the tone at full strength, and adj / 25 blends x towards it. For x = 0.5, p is about 0.85,
// so adj 25 gives 0.85 and adj 10 gives 0.64. At x = 1 the polynomial reaches 1.0001, which the
// clamp cuts off.
double BrightnessTonePositive(double x, double adj) {
  const double p = x <= 0.502 ? ((0.3422 - 1.5101 * x) * x + 1.9059) * x
                              : ((1.3267 * x - 3.7487) * x + 3.6008) * x - 0.1787;
  return Clamp01(x + (p - x) * adj / 25.0);
}

// The polynomials are those of BrightnessTonePositive mirrored about the identity (the two p add
// up to 2x), so 0.5 falls to about 0.15 at -25. Change both functions together to keep the
// symmetry. Dividing by -25 makes the weight positive.
double BrightnessToneNegative(double x, double adj) {
  const double p = x <= 0.502 ? ((1.5101 * x - 0.3422) * x + 0.0941) * x
                              : ((3.7487 - 1.3267 * x) * x - 1.6008) * x + 0.1787;
  return Clamp01(x + (p - x) * adj / -25.0);
}

double ContrastTonePositive(double x, double adj) {
  double p;
  if (x <= 0.5) {
    p = ((2.9941 * x + 0.3343) * x + 0.0833) * x;
  } else {
    const double u = 1.0 - x;
    // The lower branch turned about the point (0.5, 0.5): it equals 1 minus the lower polynomial
    // at u. So 0.25 goes to about 0.089 and 0.75 to about 0.911.
    p = u * ((-2.9941 * u - 0.3343) * u) + 0.0833 * x + 0.9167;
  }
  return Clamp01(x + (p - x) * adj / 25.0);
}

double ContrastToneNegative(double x, double adj) {
  double t;
  if (x < 0.000001) {
    t = 0.0;
  } else if (x > 0.999999) {
    t = 1.0;
  } else {
    // Flattens the middle to half its slope. On its own this would lift 0 to about 0.25, so the
    // ends are pinned here and eased in below.
    t = 0.5 * x + 0.251;
  }
  const double y = x + (t - x) * adj / -25.0;
  double r = y;
  // Near the ends the flattened tone is pulled back to 0 or 1. At x = 0.1, u is 1/3 and r is 8/9
  // of y; at 0.2, u is 0 and r meets y without a step. The upper end does the same towards 1.
  if (x > 0.000001 && x < 0.2) {
    const double u = 2.0 * std::asin(1.0 - 5.0 * x) / std::numbers::pi;
    r = y * (1.0 - u * u);
  } else if (x > 0.8 && x < 0.999999) {
    const double u = 2.0 * std::asin(5.0 * x - 4.0) / std::numbers::pi;
    r = u * u + (1.0 - u * u) * y;
  }
  return Clamp01(r);
}

// x is the position inside the highlight span, not the tone itself. At +25, 0.5 rises to about
// 0.70; the clamp also catches the 1.0005 that the polynomial gives at 1.
double HighlightTonePositive(double x, double adj) {
  const double p = x <= 0.6349 ? ((0.9372 - 1.0175 * x) * x + 1.1909) * x
                               : ((4.3528 * x - 11.956) * x + 11.02) * x - 2.4163;
  return Clamp01(x + (p - x) * adj / 25.0);
}

double HighlightToneNegative(double x, double adj) {
  const double p = x <= 0.6349 ? ((0.9806 * x - 0.8906) * x + 0.8059) * x
                               : ((16.601 - 6.2314 * x) * x - 12.807) * x + 3.4372;
  return Clamp01(x + (p - x) * adj / -25.0);
}

int32_t AdjustToneTable(double* curve, int32_t adj) {
  if (curve == nullptr || adj == 0) return 0;
  const double a = adj;
  if (adj > 0) return MapCurve(curve, [a](double x) { return BrightnessTonePositive(x, a); });
  return MapCurve(curve, [a](double x) { return BrightnessToneNegative(x, a); });
}

int32_t AdjustMonoContrast(double* curve, int32_t adj) {
  if (curve == nullptr || adj == 0) return 0;
  const double a = adj;
  if (adj > 0) return MapCurve(curve, [a](double x) { return ContrastTonePositive(x, a); });
  return MapCurve(curve, [a](double x) { return ContrastToneNegative(x, a); });
}

int32_t AdjustShadowTonality(double* curve, int32_t adj) {
  if (curve == nullptr || adj == 0) return 0;
  // The range is found by the current values, not by index, so earlier steps shift it. On an
  // identity curve it is entries 0 to 59.
  int n = 0;
  while (n < kToneLevels && !(curve[n] >= kShadowSpan)) ++n;
  const double t = adj;
  for (int i = 0; i < n; ++i) {
    // Stretches the shadow span to 0..1 for the polynomial. Entry 30 of an identity curve gives x
    // = 0.5, which +25 raises to about 0.604, or level 36.2.
    double x = curve[i] / kShadowSpan;
    if (adj < 0) {
      x += (((1.8544 - 0.9551 * x) * x + 0.1006) * x - x) * t / -25.0;
    } else {
      x += (((0.9631 * x - 1.8606) * x + 1.8977) * x - x) * t / 25.0;
    }
    curve[i] = Clamp01(x) * 60.0 / 255.0;
  }
  return 1;
}

int32_t AdjustHighlightTonality(double* curve, int32_t adj) {
  if (curve == nullptr || adj == 0) return 0;
  int n = 0;
  while (n < kToneLevels - 1 && !(curve[n] > kHighlightStart)) ++n;
  // None of entries 0 to 254 is above the start, so the loop below is made empty and entry 255
  // stays as it is too.
  if (n == kToneLevels - 1) n = kToneLevels;
  const double t = adj;
  for (int i = n; i < kToneLevels; ++i) {
    double x = (curve[i] - kHighlightStart) / kHighlightSpan;
    x = adj > 0 ? HighlightTonePositive(x, t) : HighlightToneNegative(x, t);
    curve[i] = x * 63.0 / 255.0 + kHighlightStart;
  }
  return 1;
}

int32_t AdjustMaxDensity(double* curve, int32_t adj) {
  if (curve == nullptr || adj >= 0) return 0;
  const double a = adj;
  return MapCurve(curve, [a](double v) {
    // At -50 an entry of 0 rises to 0.7232, at -25 to 0.3616, while 1 stays at 1 through the
    // clamp.
    return Clamp01(v + ((((0.3291 - 0.0824 * v) * v + 0.0303) * v + 0.7232) - v) * a / -50.0);
  });
}

int32_t ApplyMonoGamma(double* curve, int32_t a, int32_t b) {
  if (curve == nullptr || a == b || b < 1) return 0;
  const double ratio = static_cast<double>(a) / b;
  return MapCurve(curve, [ratio](double v) {
    // The floor keeps the logarithm away from 0. With a = 220 and b = 180 an entry of 0.5 becomes
    // about 0.429.
    return v > kGammaFloor ? std::min(std::exp(std::log(v) * ratio), 1.0) : v;
  });
}

int32_t FindSegment(const int32_t* points, double x) {
  // Stops at 4 so that points[n + 1] is still the sixth key. Needs ascending keys: with -75, -45,
  // -15, 15, 45, 75 and x = 0 the answer is 2, the segment from -15 to 15.
  int32_t n = 0;
  while (n < kToningPoints - 2 && points[n + 1] < x) ++n;
  return n;
}

void SortControlPoints(int32_t* keys, int32_t* values) {
  for (int pass = 0; pass < kToningPoints - 1; ++pass) {
    for (int j = kToningPoints - 1; j > pass; --j) {
      // The strict comparison leaves equal keys in their given order, and each value travels with
      // its key.
      if (keys[j - 1] > keys[j]) {
        std::swap(keys[j - 1], keys[j]);
        std::swap(values[j - 1], values[j]);
      }
    }
  }
}

int32_t RemapTableRows(RUK_GREY_TONE_TABLE* table, RUK_TONE_WORK* work) {
  if (table == nullptr || work == nullptr || !TableFits(*table)) return 1;
  const RUK_GREY_TONE_TABLE& t = *table;
  if (ValueCount(t) == 0) return 0;
  const int32_t lastRow = t.rows - 1;
  for (int32_t i = 0; i < t.rows; ++i) {
    // The clamp keeps both row numbers within 0..255. An entry of 0.5 gives p = 127.5 and so rows
    // 127 and 128.
    const double p = 255.0 * Clamp01(work->curve[i]);
    const int32_t lo = static_cast<int32_t>(p);
    const int32_t hi = std::min(lo + 1, 255);
    const uint32_t* rowLo = t.values + static_cast<size_t>(std::min(lo, lastRow)) * t.width;
    const uint32_t* rowHi = t.values + static_cast<size_t>(std::min(hi, lastRow)) * t.width;
    // Written to scratch because later rows may still need the old contents of this one.
    uint32_t* out = work->scratch + static_cast<size_t>(i) * t.width;
    for (int32_t v = 0; v < t.width; ++v) {
      // At p = 255 both row numbers are 255, and the row is copied instead of interpolated over a
      // segment of no length.
      out[v] = lo == hi ? rowLo[v] : TruncAmount(LerpPoint(lo, rowLo[v], hi, rowHi[v], p));
    }
  }
  std::copy(work->scratch, work->scratch + ValueCount(t), t.values);
  return 0;
}

// The centre (0, 0) gives 0 for all three offsets. The point (0, 75) gives -37.5, -37.5 and 75,
// and (0, -75) the same with the signs turned.
void ToningCircleToOffsets(int32_t circleX, int32_t circleY, double* offsets) {
  if (offsets == nullptr) return;
  const double s = std::sqrt(3.0) * circleX;
  const double y = circleY;
  offsets[0] = std::fabs(y + s - 150.0) / 2.0 - 75.0;
  offsets[1] = std::fabs(150.0 + s - y) / 2.0 - 75.0;
  offsets[2] = std::fabs(y + 75.0) - 75.0;
  for (int c = 0; c < kToningChannels; ++c) offsets[c] = std::clamp(offsets[c], -75.0, 75.0);
}

int32_t BuildMonoCurve(RUK_TONE_WORK* work, RUK_GREY_TONE_TABLE* table) {
  if (work == nullptr || table == nullptr || !TableFits(*table)) return 1;
  RUK_GREY_TONE_TABLE& t = *table;
  double factors[kToningChannels];
  ComputeToningFactors(t, work->offsets, factors);
  if (ScaleToningFactors(factors, t.toningMode) != 0 || !ToningColumnsUsable(t.columns)) return 1;
  // Codes 1 and 4 take factor 0, codes 2 and 5 factor 1, code 3 factor 2.
  constexpr int kFactorOfColumn[kToneColumns] = {0, 0, 1, 1, 2};
  // Copying everything first carries over the columns that are not toning inks, since the loop
  // writes only the designated ones.
  std::copy(t.values, t.values + ValueCount(t), work->scratch);
  for (int32_t r = 0; r < t.rows; ++r) {
    const uint32_t* row = t.values + static_cast<size_t>(r) * t.width;
    uint32_t* out = work->scratch + static_cast<size_t>(r) * t.width;
    for (int k = 0; k < kToneColumns; ++k) {
      const int32_t c = t.columns[k];
      if (c >= 0) out[c] = TruncAmount(row[c] * factors[kFactorOfColumn[k]]);
    }
  }
  std::copy(work->scratch, work->scratch + ValueCount(t), t.values);
  return 0;
}

int32_t LimitMonoInkTotal(RUK_GREY_TONE_TABLE* table, RUK_TONE_WORK* work, int64_t limit) {
  if (table == nullptr || work == nullptr || !TableFits(*table) ||
      !ToningColumnsUsable(table->columns)) {
    return 1;
  }
  RUK_GREY_TONE_TABLE& t = *table;
  const size_t count = ValueCount(t);
  if (count == 0) return 0;
  const int32_t* c = t.columns;
  const bool pair = c[1] >= 0;
  std::copy(t.values, t.values + count, work->scratch);
  // Every pass lowers each toning ink of the fullest row by its share of the
  // excess (3/7, 3/7 and 1/7 split over codes 1/4, 2/5 and 3) and every row
  // by the same factors; values never grow, so the passes end.
  for (;;) {
    size_t fullest = 0;
    // Starts below any possible sum so that row 0 is taken even when it is empty; on a tie the
    // first row stays.
    int64_t most = -1;
    for (int32_t r = 0; r < t.rows; ++r) {
      const uint32_t* row = t.values + static_cast<size_t>(r) * t.width;
      int64_t sum = 0;
      for (int32_t v = 0; v < t.width; ++v) sum += row[v];
      if (sum > most) {
        most = sum;
        fullest = static_cast<size_t>(r);
      }
    }
    if (most > limit) {
      const double e = static_cast<double>(most - limit);
      const uint32_t* row = t.values + fullest * t.width;
      auto factor = [](double share, uint32_t value) {
        // A zero amount must not be divided by, and a share larger than the amount would turn the
        // factor negative, so both give 0.
        return value == 0 ? 0.0 : std::max(1.0 - share / value, 0.0);
      };
      // With an excess of 70 the shares are 30, 30 and 10. Without a pair, amounts of 300, 300 and
      // 100 all get factor 0.9 and fall to 270, 270 and 90, exactly 70 less.
      const double g[kToneColumns] = {
          factor(e * 3.0 / 7.0, row[pair ? c[1] : c[0]]),
          pair ? factor(e * 3.0 / 7.0, row[c[1]]) : 0.0,
          factor(e * 3.0 / 7.0, row[pair ? c[3] : c[2]]),
          pair ? factor(e * 3.0 / 7.0, row[c[3]]) : 0.0,
          factor(e * 1.0 / 7.0, row[c[4]]),
      };
      for (int32_t r = 0; r < t.rows; ++r) {
        const uint32_t* in = t.values + static_cast<size_t>(r) * t.width;
        uint32_t* out = work->scratch + static_cast<size_t>(r) * t.width;
        for (int k = 0; k < kToneColumns; ++k) {
          if (c[k] >= 0) out[c[k]] = TruncAmount(in[c[k]] * g[k]);
        }
      }
    }
    // A pass without a change ends the loop: no row is over the limit, or the toning inks are
    // already at 0 and the remaining excess lies in other columns.
    if (std::equal(work->scratch, work->scratch + count, t.values)) return 0;
    std::copy(work->scratch, work->scratch + count, t.values);
  }
}

int32_t ApplyAbwpAdjust(RUK_GREY_TONE_TABLE* table, const RUK_ABWP_ADJ* adjust,
                        RUK_MEM_POOL* pool) {
  // All refusals come before the allocation, so these returns have nothing to release.
  if (table == nullptr || CheckAbwpAdjust(adjust) != 0 || !TableFits(*table) ||
      table->referenceGamma < 1) {
    return 1;
  }
  auto* work = static_cast<RUK_TONE_WORK*>(PoolAlloc(pool, sizeof(RUK_TONE_WORK)));
  if (work == nullptr) return 1;
  double* curve = work->curve;
  for (int i = 0; i < kToneLevels; ++i) curve[i] = i / 255.0;
  const RUK_ABWP_ADJ& a = *adjust;
  // The order matters, as each step reads the curve the previous one left. The calls are joined
  // with |= and not ||, which would skip a step once changed is set.
  int32_t changed = AdjustToneTable(curve, a.mono_brightness);
  changed |= AdjustMonoContrast(curve, a.mono_contrast);
  changed |= AdjustShadowTonality(curve, a.shadow_tonality);
  changed |= AdjustHighlightTonality(curve, a.highlight_tonality);
  changed |= AdjustMaxDensity(curve, a.max_od);
  if (a.highlight_point != 0) {
    // Entry 255 falls from 1 to 0.9608, which is about level 245, before gamma is applied.
    for (int i = 0; i < kToneLevels; ++i) curve[i] *= kHighlightPointScale;
    changed = 1;
  }
  changed |= ApplyMonoGamma(curve, a.mono_gamma, table->referenceGamma);
  // An untouched curve skips the re-sampling, so the amounts stay exactly as they were. Later
  // failures do not undo a remap that has already been written.
  int32_t rc = changed != 0 ? RemapTableRows(table, work) : 0;
  if (rc == 0 && (a.circle_x != 0 || a.circle_y != 0)) {
    ToningCircleToOffsets(a.circle_x, a.circle_y, work->offsets);
    rc = BuildMonoCurve(work, table);
  }
  if (rc == 0) {
    // Computed in double, so the product cannot overflow 32 bits: inkLimit 51 with limitFactor
    // 1000 gives 200. The limit runs even with neutral settings, so the toning columns are needed
    // then too.
    const double limit = table->inkLimit / 255.0 * table->limitFactor;
    rc = LimitMonoInkTotal(table, work, static_cast<int64_t>(std::trunc(limit)));
  }
  // Reached on success and failure alike, so the work area goes back to the pool on both paths.
  if (PoolFree(pool, work) != 0) rc = 1;
  return rc;
}

}  // namespace vorn::ht
