/*
 * Works a job's colour adjustment into its colour tables, so that the adjusted tables are looked
 * up like the original ones. A 256-entry ramp passes through brightness, contrast, channel
 * strengths with gamma, and smoothing. Each node of the colour grid is then moved by saturation
 * and these curves, and the old table is interpolated at the moved place to fill the new one. The
 * grey axis gets the same treatment in one dimension, without saturation or strengths.
 * ApplyColourAdjust checks the record and runs both; the wide variants take tone tables from their
 * caller and share the grid re-sampling.
 */
#include "halftone/ruk/job/colour_adjust.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_ink_set.h"

namespace vorn::ht {

namespace {

// round(5000 x ln p) for the 97 primes p from 2 to 509, in order.
constexpr int32_t kLogPrimes[97] = {
    3466,  5493,  8047,  9730,  11989, 12825, 14166, 14722, 15677, 16836, 17170, 18055, 18568,
    18806, 19251, 19851, 20388, 20554, 21023, 21313, 21452, 21847, 22094, 22443, 22874, 23076,
    23174, 23364, 23457, 23637, 24221, 24376, 24600, 24672, 25020, 25086, 25281, 25469, 25590,
    25766, 25937, 25992, 26261, 26313, 26416, 26467, 26759, 27036, 27125, 27169, 27255, 27382,
    27424, 27627, 27745, 27861, 27974, 28011, 28120, 28192, 28227, 28401, 28634, 28699, 28731,
    28795, 29011, 29100, 29247, 29275, 29332, 29417, 29527, 29608, 29688, 29740, 29818, 29920,
    29970, 30069, 30189, 30213, 30331, 30354, 30422, 30468, 30535, 30623, 30667, 30689, 30732,
    30859, 30941, 30982, 31063, 31103, 31162};
// Entry i pairs with entry i of kLogPrimes, so Log5000 can use one index for both tables.
constexpr int32_t kSmallPrimes[9] = {2, 3, 5, 7, 11, 13, 17, 19, 23};
constexpr int32_t kLargestPrime = 509;

constexpr int32_t kAdjustLimit = 50;
constexpr int32_t kGammaMin = 50;
constexpr int32_t kGammaMax = 300;

int32_t ClampByte(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }

bool InAdjustRange(int32_t v) { return v >= -kAdjustLimit && v <= kAdjustLimit; }

bool PositionsInByteRange(const int32_t* positions, int32_t count) {
  return std::all_of(positions, positions + count, [](int32_t p) { return p >= 0 && p <= 255; });
}

// The cell of x along an axis: the first a >= 1 with x <= positions[a]. False
// when there is none, when x lies below the cell's lower node, or when the
// cell has no width.
bool FindCell(const int32_t* positions, int32_t count, int64_t x, int32_t* cell) {
  // A value equal to a node belongs to the cell that ends there: with nodes 0, 128, 255, x = 128
  // gives cell 1 and x = 129 cell 2.
  int32_t a = 1;
  while (a < count && x > positions[a]) ++a;
  if (a == count || x < positions[a - 1] || positions[a] == positions[a - 1]) return false;
  *cell = a;
  return true;
}

// Steps 1 to 3 of the curve construction: the common curve of brightness and
// contrast, the channel curves with the strengths and the gamma change, then
// each channel smoothed in place.
void BuildCurves(RUK_ADJUST_CURVES* work, const RUK_COLOR_ADJ& adjust, int32_t reference,
                 bool withStrengths, GammaRule rule) {
  for (int32_t i = 0; i < 256; ++i) work->common[i] = i;
  AdjustBrightness(work->common, adjust.brightness);
  AdjustContrast(work->common, adjust.contrast);
  for (auto& c : work->channel) std::copy(work->common, work->common + 256, c);
  // A gamma of -1 stands for the table's own reference, which ApplyChannelOffsets then sees as no
  // change.
  const int32_t gamma = adjust.gamma == -1 ? reference : adjust.gamma;
  if (withStrengths) {
    ApplyChannelOffsets(work->channel, adjust.r_strength, adjust.g_strength, adjust.b_strength,
                        gamma, reference, rule);
  } else {
    ApplyChannelOffsets(work->channel, 0, 0, 0, gamma, reference, rule);
  }
  // Smoothing comes last so that it also evens out the steps left by clamping and by the integer
  // gamma map.
  for (auto& c : work->channel) SmoothCurveTable(c);
}

}  // namespace

// The first fault found decides the answer: -1 for a NULL record, 1 for a value out of range, 2
// for gamma, 3 for a colour setting in a mono job.
int32_t ColourAdjustFault(const RUK_COLOR_ADJ* adjust, bool mono) {
  if (adjust == nullptr) return -1;
  const RUK_COLOR_ADJ& a = *adjust;
  for (int32_t v :
       {a.brightness, a.contrast, a.saturation, a.r_strength, a.g_strength, a.b_strength}) {
    if (!InAdjustRange(v)) return 1;
  }
  if (a.gamma != -1 && (a.gamma < kGammaMin || a.gamma > kGammaMax)) return 2;
  if (mono && (a.saturation != 0 || a.r_strength != 0 || a.g_strength != 0 || a.b_strength != 0)) {
    return 3;
  }
  return 0;
}

int32_t CheckColourAdjust(const RUK_COLOR_ADJ* adjust, int32_t mode) {
  static constexpr uint32_t kCodes[3] = {kRukErrAdjustRange, kRukErrAdjustGamma, kRukErrAdjustMono};
  const int32_t fault = ColourAdjustFault(adjust, mode == 1);
  // Only positive faults have a code; a NULL record is refused without recording one.
  if (fault > 0) SetErrorCode(kCodes[fault - 1]);
  return fault == 0 ? 0 : 1;
}

int32_t Log5000(int32_t n) {
  // Besides giving 1 its logarithm of 0, this keeps 0 out of the division loop, which would never
  // end for it.
  if (n < 2) return 0;
  int32_t sum = 0;
  for (int i = 0; i < 9; ++i) {
    const int32_t p = kSmallPrimes[i];
    // The logarithm of a product is the sum over its prime factors: 12 = 2 x 2 x 3 gives 3466 +
    // 3466 + 5493 = 12425.
    while (n % p == 0) {
      sum += kLogPrimes[i];
      n /= p;
    }
    if (n == 1) return sum;
  }
  // The odd numbers from 29 on that no small prime divides are the primes
  // from 29 to 509 in table order.
  int index = 9;
  // What is left of n has no factor below 29, so if it is under 29 x 29 = 841 it is itself prime
  // and one match completes the sum. GammaMap stays within that bound, asking for 509 at most. A
  // remainder that matches no table prime adds nothing.
  for (int32_t q = 29; q <= kLargestPrime; q += 2) {
    if (std::any_of(kSmallPrimes + 1, kSmallPrimes + 9, [q](int32_t p) { return q % p == 0; })) {
      continue;
    }
    if (q == n) return sum + kLogPrimes[index];
    ++index;
  }
  return sum;
}

// The result is a fixed-point ratio in which 2048 means 1: 150 in percent and 1500 per mille both
// give 3072.
int32_t GammaScaleOfRatio(int32_t g, GammaRule rule) {
  if (rule == kGammaPerMille) return static_cast<int32_t>((int64_t{g} << 11) / 1000);
  return static_cast<int32_t>(int64_t{g} * 2048 / 100);
}

// The ratio is truncated to percent or per mille before scaling, so the rules differ slightly.
// Gamma 220 against reference 180 gives 122 and then 2498 in percent, but 1222 and then 2502 per
// mille. A reference below 1 yields the neutral 2048.
int32_t GammaScale(int32_t gamma, int32_t reference, GammaRule rule) {
  if (reference < 1) return GammaScaleOfRatio(rule == kGammaPerMille ? 1000 : 100, rule);
  const int64_t unit = rule == kGammaPerMille ? 1000 : 100;
  return GammaScaleOfRatio(static_cast<int32_t>(int64_t{gamma} * unit / reference), rule);
}

void SmoothCurveTable(int32_t* table) {
  if (table == nullptr) return;
  // Entry i - 1 has already been smoothed when it is read, so working from a copy would give
  // another curve. Entries 0 and 255 stay fixed, and a plain ramp is unchanged.
  for (int32_t i = 1; i < 255; ++i) table[i] = (table[i - 1] + table[i] + table[i + 1]) / 3;
}

// Approximates 255 x (v / 255) ^ (scale / 2048) with integer logarithms, by searching for the
// first odd m, about twice the result, whose logarithm passes the target. At scale 2048, v = 10
// falls short with m = 19 and succeeds with m = 21, giving 21 / 2 = 10. The ends 0 and 255 are
// fixed beforehand.
int32_t GammaMap(int32_t v, int32_t scale) {
  if (v == 0) return 0;
  if (v == 255) return 255;
  const int64_t k = scale;
  const int64_t target = static_cast<int64_t>(Log5000(v)) * k;
  // 27706 is Log5000(255), so the power is taken relative to full scale.
  const int64_t c = static_cast<int32_t>(static_cast<uint32_t>(k) * 27706u - 63855256u);
  // This is the case m = 1, whose logarithm and half are both 0; the loop can therefore start at
  // 3.
  if (target < c) return 0;
  // Any m from 511 on gives m / 2 >= 255, so the search ends there.
  for (int32_t m = 3; m < 511; m += 2) {
    if (static_cast<int64_t>(Log5000(m)) * 2048 + c > target) return std::min(m / 2, 255);
  }
  return 255;
}

void AdjustBrightness(int32_t* curve, int32_t brightness) {
  if (curve == nullptr || brightness == 0 || !InAdjustRange(brightness)) return;
  int64_t t[256];
  std::copy(curve, curve + 256, t);
  if (brightness > 0) {
    // Brightening is a straight line of slope d / 100 up to the knee k, then a cubic that meets it
    // with about the same slope and ends at 256. Brightness 50 gives d = 200, k = 64 and c = 118:
    // entry 63 becomes 126 and entry 64 becomes 129.
    const int64_t d = 10000 / (100 - brightness);
    const int64_t k = (300 - d) * 256 / (2 * d);
    const int64_t c = 65536 * d / ((k - 256) * (k - 256) * 3);
    for (int64_t i = 0; i < 256; ++i) {
      const int64_t u = t[i] - 256;
      t[i] = i < k ? t[i] * d / 100 : u * u * u * c / 6553600 + 256;
    }
  } else {
    // Darkening mirrors this, with the cubic below the knee and the line above. Brightness -50
    // gives d = 200 and k = 192, and entry 192 becomes 128.
    const int64_t d = 10000 / (brightness + 100);
    const int64_t k = (d - 100) * 768 / (2 * d);
    const int64_t c = 65536 * d / (k * k * 3);
    for (int64_t i = 0; i < 256; ++i) {
      t[i] = i < k ? t[i] * t[i] * t[i] * c / 6553600 : ((t[i] - 256) * d + 25600) / 100;
    }
  }
  // The clamp is needed even at the top of a plain ramp: brightening takes entry 255 to 256.
  for (int i = 0; i < 256; ++i) curve[i] = ClampByte(t[i]);
}

void AdjustContrast(int32_t* curve, int32_t contrast) {
  if (curve == nullptr || contrast == 0 || !InAdjustRange(contrast)) return;
  int64_t t[256];
  std::copy(curve, curve + 256, t);
  if (contrast < 0) {
    // Lower contrast pulls values linearly towards 128: at -50, 0 becomes 64 and 255 becomes 191.
    for (int64_t& v : t) v = ((v - 128) * (contrast + 100) + 12800) / 100;
  } else {
    // Higher contrast is a line of slope d / 100 through 128, with a cubic at each end in place of
    // hard clipping. Contrast 50 gives d = 200, lo = 96 and hi = 160, and entry 96 of a plain ramp
    // becomes 64.
    const int64_t d = 10000 / (100 - contrast);
    const int64_t lo = (d - 100) * 384 / (2 * d);
    const int64_t c1 = 65536 * d / (lo * lo * 3);
    const int64_t hi = (d + 300) * 128 / (2 * d);
    const int64_t c2 = 65536 * d / ((hi - 256) * (hi - 256) * 3);
    for (int64_t i = 0; i < 256; ++i) {
      const int64_t u = t[i] - 256;
      if (i < lo) {
        t[i] = t[i] * t[i] * t[i] * c1 / 6553600;
      } else if (i < hi) {
        t[i] = ((t[i] - 128) * d + 12800) / 100;
      } else {
        t[i] = u * u * u * c2 / 6553600 + 256;
      }
    }
  }
  for (int i = 0; i < 256; ++i) curve[i] = ClampByte(t[i]);
}

void ApplyChannelOffsets(int32_t (*curves)[256], int32_t offsetR, int32_t offsetG, int32_t offsetB,
                         int32_t gamma, int32_t reference, GammaRule rule) {
  if (curves == nullptr) return;
  const bool gammaChange = gamma != reference && reference >= 1;
  const int32_t g = gammaChange ? GammaScale(gamma, reference, rule) : 0;
  const int32_t offsets[3] = {offsetR, offsetG, offsetB};
  for (int32_t i = 0; i < 256; ++i) {
    // Gamma enters as the shift it gives the plain ramp at i, added to the curve together with the
    // strength, rather than by mapping the curve's own value.
    const int64_t d = gammaChange ? GammaMap(i, g) - i : 0;
    for (int c = 0; c < 3; ++c) curves[c][i] = ClampByte(int64_t{curves[c][i]} + offsets[c] + d);
  }
}

namespace {

// The saturation move of MixColour before the lookup: the two components
// above the smallest move away from it, capped at full.
void MixComponents(int32_t saturation, int64_t (&v)[3], int64_t full) {
  // Greys have no direction to move in, so they keep their balance at any saturation.
  if (saturation == 0 || (v[0] == v[1] && v[1] == v[2])) return;
  int smallest;
  if (v[0] <= v[1]) {
    smallest = v[0] <= v[2] ? 0 : 2;
  } else {
    smallest = v[1] <= v[2] ? 1 : 2;
  }
  // When blue is strictly the smallest, only 80 percent of the saturation counts: 50 gives a
  // factor of 140 instead of 150. On a tie red or green is picked first and the full factor holds.
  const int64_t f = smallest == 2 ? 100 + int64_t{saturation} * 80 / 100 : 100 + saturation;
  const int64_t low = v[smallest];
  for (int c = 0; c < 3; ++c) {
    // With saturation 50, 100, 150, 200 becomes 100, 175, 250. Saturations from -50 to 50 keep the
    // factor positive, so no component drops below the smallest and only the upper end needs a
    // cap.
    if (c != smallest) v[c] = std::min<int64_t>(low + (v[c] - low) * f / 100, full);
  }
}

// The re-sampling of both value widths: mix(x, x) moves a node's three
// coordinates in place; positions lie in 0..full.
template <class Value, class Mix>
int32_t ResampleGrid(Value* newData, const Value* oldData, Mix mix, const int32_t* positions,
                     int32_t gridSize, int32_t inkCount, int32_t full) {
  // The positions are tested for range only; a moved value that finds no usable cell is refused
  // later by FindCell, with newData partly written. newData must not overlap oldData, whose nodes
  // are read until the end.
  if (newData == nullptr || oldData == nullptr || positions == nullptr || gridSize < 2 ||
      gridSize > kClutGridMax || inkCount < 1 || inkCount > kRukInkMax ||
      !std::all_of(positions, positions + gridSize,
                   [full](int32_t p) { return p >= 0 && p <= full; })) {
    return 1;
  }
  const int64_t g = gridSize;
  const int64_t n = inkCount;
  const int32_t last = gridSize - 1;
  Value* out = newData;
  for (int32_t i = 0; i < gridSize; ++i) {
    for (int32_t j = 0; j < gridSize; ++j) {
      for (int32_t k = 0; k < gridSize; ++k) {
        int32_t x[3] = {positions[i], positions[j], positions[k]};
        const bool black = i == 0 && j == 0 && k == 0;
        const bool white = i == last && j == last && k == last;
        // The black and white corners are looked up at their own positions, so strengths or
        // brightness cannot tint the paper white or change full black.
        if (!black && !white) mix(x);
        int32_t cell[3];
        for (int a = 0; a < 3; ++a) {
          if (!FindCell(positions, gridSize, x[a], &cell[a])) return 1;
        }
        // Fractions in units of the red cell's width.
        const int64_t width = positions[cell[0]] - positions[cell[0] - 1];
        int64_t f[3];
        for (int a = 0; a < 3; ++a) {
          const int64_t lower = positions[cell[a] - 1];
          // The three fractions need one common unit although cells may differ in width: 4 steps
          // into a green cell 16 wide count as 8 when the red cell is 32 wide.
          f[a] = (x[a] - lower) * width / (positions[cell[a]] - lower);
        }
        const TETRA_WEIGHTS t = TetrahedronWeights(
            static_cast<uint32_t>(f[0]), static_cast<uint32_t>(f[1]), static_cast<uint32_t>(f[2]),
            n * g * g, n * g, n, static_cast<uint32_t>(width));
        // This is the cell's lower corner, with red varying slowest and the inks fastest, the
        // order in which out is filled. For 3 nodes and 4 inks, cells 1, 2, 1 start at value 12.
        const Value* base = oldData + (((cell[0] - 1) * g + (cell[1] - 1)) * g + cell[2] - 1) * n;
        for (int64_t ink = 0; ink < n; ++ink) {
          const uint64_t sum = uint64_t{t.weight[0]} * base[ink] +
                               uint64_t{t.weight[1]} * base[t.offset[0] + ink] +
                               uint64_t{t.weight[2]} * base[t.offset[1] + ink] +
                               uint64_t{t.weight[3]} * base[t.offset[2] + ink];
          *out++ = static_cast<Value>(sum / static_cast<uint64_t>(width));
        }
      }
    }
  }
  return 0;
}

}  // namespace

void MixColour(int32_t saturation, int32_t r0, int32_t g0, int32_t b0, const int32_t (*curves)[256],
               int32_t* out) {
  int64_t v[3] = {r0, g0, b0};
  // Saturation comes before the curves, and its cap keeps the components within 0..255 as curve
  // indices. The inputs are taken by value, so out may be the array they came from, as in
  // ResampleColourTable.
  MixComponents(saturation, v, 255);
  for (int c = 0; c < 3; ++c) out[c] = curves[c][v[c]];
}

int32_t ResampleColourTable(uint8_t* newData, const uint8_t* oldData, int32_t saturation,
                            const int32_t (*curves)[256], const int32_t* positions,
                            int32_t gridSize, int32_t inkCount) {
  if (curves == nullptr) return 1;
  const auto mix = [saturation, curves](int32_t(&x)[3]) {
    MixColour(saturation, x[0], x[1], x[2], curves, x);
  };
  return ResampleGrid(newData, oldData, mix, positions, gridSize, inkCount, 255);
}

int32_t WideChannelLookup(const int32_t* table, int32_t v) {
  const int32_t i = (v >> 4) & 0xFFF;
  // The top tone has no upper neighbour, so it answers full scale and table[i + 1] is read only
  // below it.
  if (i >= kWideToneMax) return kWideValueMax;
  const int64_t f = v - 16 * i;
  const int64_t lo = table[i];
  const int64_t hi = table[i + 1];
  // This equals 16 x lo + f x (hi - lo), as the added 5 vanishes in each division. With lo = 6 and
  // hi = 7, v = 100 has i = 6 and f = 4 and gives 28 - 24 + 96 = 100.
  return static_cast<int32_t>((16 * f * hi * 10 + 5) / 160 - (f * 16 * lo * 10 + 5) / 160 + 16 * lo);
}

void MixColourWide(int32_t saturation, int32_t r0, int32_t g0, int32_t b0,
                   const int32_t (*tables)[kWideToneEntries], int32_t* out) {
  int64_t v[3] = {r0, g0, b0};
  MixComponents(saturation, v, kWideValueMax);
  for (int c = 0; c < 3; ++c) out[c] = WideChannelLookup(tables[c], static_cast<int32_t>(v[c]));
}

int32_t ResampleColourTableWide(uint16_t* newData, const uint16_t* oldData, int32_t saturation,
                                const int32_t (*tables)[kWideToneEntries], const int32_t* positions,
                                int32_t gridSize, int32_t inkCount) {
  if (tables == nullptr) return 1;
  const auto mix = [saturation, tables](int32_t(&x)[3]) {
    MixColourWide(saturation, x[0], x[1], x[2], tables, x);
  };
  return ResampleGrid(newData, oldData, mix, positions, gridSize, inkCount, kWideValueMax);
}

// Interpolates linearly between the two nodes around x, for each ink: with nodes 0 and 64 holding
// 100 and 200, x = 16 gives (100 x 48 + 200 x 16) / 64 = 125. An x outside the nodes is refused
// and out is left untouched.
bool GreyAxisValuesAt(const uint32_t* values, const int32_t* positions, int32_t count,
                      int32_t inkCount, int64_t x, uint32_t* out) {
  int32_t j;
  if (values == nullptr || positions == nullptr || out == nullptr || count < 2 || inkCount < 1 ||
      !FindCell(positions, count, x, &j)) {
    return false;
  }
  const size_t n = static_cast<size_t>(inkCount);
  const int64_t p0 = positions[j - 1];
  const int64_t p1 = positions[j];
  const uint32_t* lo = values + static_cast<size_t>(j - 1) * n;
  const uint32_t* hi = lo + n;
  for (size_t v = 0; v < n; ++v) {
    out[v] = static_cast<uint32_t>((int64_t{lo[v]} * (p1 - x) + int64_t{hi[v]} * (x - p0)) /
                                   (p1 - p0));
  }
  return true;
}

int32_t ResampleGreyAxis(uint32_t* newData, const uint32_t* oldData, const int32_t (*curves)[256],
                         const int32_t* positions, int32_t count, int32_t inkCount) {
  if (newData == nullptr || oldData == nullptr || curves == nullptr || positions == nullptr ||
      count < 2 || count > kGreyAxisEntriesMax || inkCount < 1 || inkCount > kRukInkMax ||
      !PositionsInByteRange(positions + 1, count - 2)) {
    return 1;
  }
  const size_t n = static_cast<size_t>(inkCount);
  for (int32_t i = 0; i < count; ++i) {
    // The end nodes keep their own positions, as the grid's corners do. Only inner positions index
    // the curve, which is why the check above skips the first and last. One curve serves, because
    // BuildCurves without strengths makes all three channels alike.
    const int64_t x = i == 0 || i == count - 1 ? positions[i] : curves[0][positions[i]];
    if (!GreyAxisValuesAt(oldData, positions, count, inkCount, x, newData + i * n)) return 1;
  }
  return 0;
}

// The adjust ranges are not checked here, so a direct caller must run CheckColourAdjust first. The
// grid's nodes must be pool memory, since they are freed and replaced.
int32_t BuildAdjustCurves(RUK_ADJUST_CURVES* work, LUT_GRID_RECORD* grid,
                          const RUK_COLOR_ADJ* adjust, RUK_MEM_POOL* pool, GammaRule rule) {
  if (work == nullptr || grid == nullptr || adjust == nullptr || grid->nodes == nullptr ||
      grid->gridSize < 2 || grid->gridSize > kClutGridMax || grid->inkCount < 1 ||
      grid->inkCount > kRukInkMax) {
    return 1;
  }
  BuildCurves(work, *adjust, grid->referenceGamma, true, rule);
  const size_t g = static_cast<size_t>(grid->gridSize);
  uint8_t* data =
      static_cast<uint8_t*>(PoolAlloc(pool, g * g * g * static_cast<size_t>(grid->inkCount)));
  if (data == nullptr) return 1;
  if (ResampleColourTable(data, grid->nodes, adjust->saturation, work->channel, grid->positions,
                          grid->gridSize, grid->inkCount) != 0) {
    PoolFree(pool, data);
    return 1;
  }
  // The old nodes are released only now, after the re-sampling has read them; on the failure paths
  // above the grid keeps them.
  PoolFree(pool, grid->nodes);
  grid->nodes = data;
  return 0;
}

int32_t AdjustGreyAxis(RUK_ADJUST_CURVES* work, const RUK_COLOR_ADJ* adjust,
                       GREY_AXIS_TABLE* greyAxis, RUK_MEM_POOL* pool, GammaRule rule) {
  // A job without a grey axis has nothing to adjust, which counts as success.
  if (greyAxis == nullptr) return 0;
  if (work == nullptr || adjust == nullptr || greyAxis->values == nullptr ||
      greyAxis->entryCount < 2 || greyAxis->entryCount > kGreyAxisEntriesMax ||
      greyAxis->inkCount < 1 || greyAxis->inkCount > kRukInkMax) {
    return 1;
  }
  // The curves in work are rebuilt from the start, because the grey axis has its own reference
  // gamma and leaves the channel strengths out.
  BuildCurves(work, *adjust, greyAxis->referenceGamma, false, rule);
  const size_t values =
      static_cast<size_t>(greyAxis->entryCount) * static_cast<size_t>(greyAxis->inkCount);
  uint32_t* data = static_cast<uint32_t*>(PoolAlloc(pool, values * sizeof(uint32_t)));
  if (data == nullptr) return 1;
  if (ResampleGreyAxis(data, greyAxis->values, work->channel, greyAxis->positions,
                       greyAxis->entryCount, greyAxis->inkCount) != 0) {
    PoolFree(pool, data);
    return 1;
  }
  PoolFree(pool, greyAxis->values);
  greyAxis->values = data;
  return 0;
}

int32_t ApplyColourAdjust(LUT_GRID_RECORD* grid, GREY_AXIS_TABLE* greyAxis,
                          const RUK_COLOR_ADJ* adjust, int32_t mode, RUK_MEM_POOL* pool) {
  if (grid == nullptr || adjust == nullptr) return 1;
  // A grid without three inputs is left as it is and reported as success, before the record is
  // even checked.
  if (grid->inputCount != 3) return 0;
  if (CheckColourAdjust(adjust, mode) != 0) return 1;
  auto* work = static_cast<RUK_ADJUST_CURVES*>(PoolAlloc(pool, sizeof(RUK_ADJUST_CURVES)));
  if (work == nullptr) return 1;
  int32_t rc = BuildAdjustCurves(work, grid, adjust, pool);
  // The grid is already replaced at this point, so a failure on the grey axis returns 1 with the
  // grid adjusted.
  if (rc == 0) rc = AdjustGreyAxis(work, adjust, greyAxis, pool);
  PoolFree(pool, work);
  return rc;
}

}  // namespace vorn::ht
