/*
 * Corrects sampled colour tables in place. The CMYK link entries check their pair of tables, bring
 * the model table to Lab and only then rework the link, here or through the regeneration code. The
 * ink limit takes the five words that the maximum-ink search writes: four outputs, then their
 * total. K is the fastest input, so the first nodes of a CMYK table form the column without C, M
 * or Y. The grey-axis balance stands apart and works on the diagonal cells of an RGB table.
 */
#include "halftone/colour/tables/table_adjust.h"

#include <algorithm>
#include <cmath>

#include "halftone/colour/lab_functions.h"
#include "halftone/colour/tables/clut_interp.h"
#include "halftone/colour/tables/cmyk_regeneration.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

void WriteStoredValue(uint32_t dataType, void* data, int64_t at, int32_t v) {
  switch (dataType) {
    case kCmmData8: static_cast<uint8_t*>(data)[at] = static_cast<uint8_t>(v); break;
    case kCmmData16: static_cast<uint16_t*>(data)[at] = static_cast<uint16_t>(v); break;
    default: static_cast<int32_t*>(data)[at] = v; break;
  }
}

int64_t NodeCount(const int32_t* sizes, int32_t n) {
  int64_t count = 1;
  for (int32_t i = 0; i < n; ++i) count *= sizes[i];
  return count;
}

bool IsCmykTable(const CMM_LUT* t, int32_t outputs) {
  return t->inputChannels == 4 && t->outputChannels >= outputs && t->gridSizes != nullptr && t->clutData != nullptr;
}

// Steps 1 to 3 shared by both link entries.
int32_t CheckLinkPair(CMM_LUT* lab, CMM_LUT* cmyk, int32_t labMode) {
  if (lab == nullptr || cmyk == nullptr) return kCmmErrArgument;
  if (lab->inSpace != kSpaceCmyk || cmyk->inSpace != kSpaceCmyk || cmyk->outSpace != kSpaceCmyk)
    return kCmmErrArgument;
  if (!IsCmykTable(lab, 3) || !IsCmykTable(cmyk, 4)) return kCmmErrArgument;
  // Conversion waits until both tables have passed the shape checks, so a pair refused there is
  // left untouched; a table already in Lab goes through as it is.
  if (lab->outSpace == kSpaceXyz) ConvertLutXyzToLab(lab, labMode);
  return lab->outSpace == kSpaceLab ? kCmmOk : kCmmErrArgument;
}

bool NinePointLink(const CMM_LUT* cmyk) {
  for (int i = 0; i < 4; ++i)
    if (cmyk->gridSizes[i] != kLinkGridPoints) return false;
  return cmyk->dataType == kCmmData32 && cmyk->outputChannels == 4;
}

// L (as a fraction of full scale) of the Lab table at a CMYK point on 0..1.
double LightnessAt(const CMM_LUT* lab, const double* cmyk) {
  // One grid size stands for all four axes, so lab needs the same number of points on each.
  const CMM_CLUT_DESC desc{lab->dataType, lab->gridSizes[0], 16, lab->clutData};
  double out[3] = {0, 0, 0};
  ClutInterpolate(kClutShape4to3, &desc, cmyk, out);
  return out[0];
}

}  // namespace

int32_t AdjustCmykLinkLut(int32_t mode, CMM_LUT* lab, CMM_LUT* cmyk, const int32_t* maxInk, int32_t labMode) {
  // The pair comes first, so lab may already be converted to Lab when the mode or maxInk is
  // refused.
  const int32_t rc = CheckLinkPair(lab, cmyk, labMode);
  if (rc != kCmmOk) return rc;
  if (mode != kLinkLimitInk && mode != kLinkKeepBlack && mode != kLinkBlackOnly) return kCmmErrArgument;
  if (maxInk == nullptr) return kCmmErrArgument;
  if (mode == kLinkLimitInk) return LimitCmykTableInk(lab, cmyk, maxInk);
  if (!NinePointLink(cmyk)) return kCmmErrArgument;
  return CmmAdjustCmykTable(lab, cmyk, maxInk);
}

int32_t AdjustCmykLinkAxes(uint32_t flags, CMM_LUT* lab, CMM_LUT* cmyk, int32_t labMode) {
  const int32_t rc = CheckLinkPair(lab, cmyk, labMode);
  return rc != kCmmOk ? rc : CmmCorrectPrimaries(flags, lab, cmyk);
}

int32_t FindMaxInkNode(const CMM_STEP_LIST* list, int32_t* result) {
  if (result == nullptr) return kCmmErrArgument;
  std::fill(result, result + 5, 0);
  if (list == nullptr || list->steps == nullptr) return kCmmErrArgument;
  const CMM_STEP* grid = nullptr;
  for (int32_t i = list->count - 1; i >= 0 && grid == nullptr; --i)
    if (list->steps[i].type == kStepGrid) grid = &list->steps[i];
  if (grid == nullptr) return kCmmErrArgument;
  const CMM_GRID_TABLE& g = grid->grid;
  if (g.inputChannels != 3 || g.outputChannels != 4 || g.dataType != kCmmData32 || g.gridSizes == nullptr ||
      g.clutData == nullptr)
    return kCmmErrArgument;
  const auto* v = static_cast<const int32_t*>(g.clutData);
  const int64_t nodes = NodeCount(g.gridSizes, 3);
  int64_t best = 0;
  for (int64_t node = 0; node < nodes; ++node) {
    const int32_t* p = v + node * 4;
    const int64_t t = int64_t{p[0]} + p[1] + p[2] + p[3];
    if (t > best) {
      best = t;
      for (int c = 0; c < 4; ++c) result[c] = p[c];
      result[4] = SaturateToI32(t);
    }
  }
  return kCmmOk;
}

int32_t GetMaxInkNode(const CMM_STEP_LIST* list, int32_t* result) { return FindMaxInkNode(list, result); }

// Measures the mean change of C, M and Y per unit of K, rebuilds K column by column with the other
// inks adjusted by those means, then scales down nodes over the limit. Measuring must finish
// before the first write, because the rebuild overwrites its source values.
int32_t LimitCmykTableInk(const CMM_LUT*, CMM_LUT* cmyk, const int32_t* maxInk) {
  if (cmyk == nullptr || maxInk == nullptr || !IsCmykTable(cmyk, 4)) return kCmmErrArgument;
  const uint32_t type = cmyk->dataType;
  if (type > kCmmData32) return kCmmOk;
  const int32_t vmax = type == kCmmData8 ? 255 : 65535;
  const int32_t* sizes = cmyk->gridSizes;
  const int32_t gK = sizes[3];
  if (gK < 2) return kCmmErrArgument;
  const int32_t outs = cmyk->outputChannels;
  auto* ratios = static_cast<double*>(AllocTableBlock(uint64_t(gK) * 3 * sizeof(double)));
  if (ratios == nullptr) return kCmmErrTableMemory;
  void* data = cmyk->clutData;
  const int64_t columns = NodeCount(sizes, 3);
  auto at = [&](int64_t column, int32_t k, int32_t channel) { return (column * gK + k) * outs + channel; };
  auto read = [&](int64_t column, int32_t k, int32_t channel) {
    return ReadStoredValue(type, data, at(column, k, channel));
  };

  // How much of each ink the table takes away per unit of K added.
  double R[3] = {0, 0, 0};
  for (int64_t col = 0; col < columns; ++col) {
    for (int32_t k = 1; k < gK; ++k) {
      // Differences are rounded to units of 256, and a K step that rounds to 0 gives ratio 0
      // instead of a division by zero. K rising by 2560 while C falls by 1280 gives -5 / 10 =
      // -0.5.
      const int32_t d = (read(col, k, 3) - read(col, k - 1, 3) + 128) >> 8;
      for (int j = 0; j < 3; ++j)
        ratios[j * gK + k] = d == 0 ? 0.0 : double((read(col, k, j) - read(col, k - 1, j) + 128) >> 8) / d;
    }
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      int32_t used = 0;
      // Zero ratios stay out of the mean, so flat stretches do not dilute it; a column of zeros
      // adds 0 but still counts in the division by columns.
      for (int32_t k = 1; k < gK; ++k) {
        sum += ratios[j * gK + k];
        if (ratios[j * gK + k] != 0.0) ++used;
      }
      R[j] += used == 0 ? 0.0 : sum / used;
    }
  }
  for (double& r : R) r /= static_cast<double>(columns);

  // Black regenerated along each column but the paper-white one.
  auto** blackTable = cmyk->blackTable;
  for (int64_t col = 1; col < columns; ++col) {
    // In 32-bit tables the black below k0 becomes a straight line from 0, and from k0 on it stays.
    // With K = 0, 300, 1200, 2700 the values per step are 300, 600 and 900; only the last exceeds
    // 768, so k0 = 3, the slope is 900, and 300 and 1200 turn into 900 and 1800.
    int32_t k0 = gK - 1;
    for (int32_t k = 1; k < gK; ++k)
      if (double(read(col, k, 3)) / k > 768.0) {
        k0 = k;
        break;
      }
    const double slope = double(read(col, k0, 3)) / k0;
    for (int32_t k = 0; k < gK; ++k) {
      const int32_t K = read(col, k, 3);
      int32_t Kn;
      if (type == kCmmData32) {
        Kn = k < k0 ? TruncateToI32(k * slope) : K;
        if (blackTable == nullptr && Kn > 65535) Kn = 65535;
      } else if (blackTable != nullptr && blackTable[3] != nullptr) {
        Kn = ReadStoredValue(type, blackTable[3], k);
      } else {
        const int32_t full = type == kCmmData8 ? 256 : 65536;
        Kn = std::min(static_cast<int32_t>(int64_t{k} * full / (gK - 1)), vmax);
      }
      const int64_t dK = int64_t{Kn} - K;
      int32_t X[3];
      for (int j = 0; j < 3; ++j) X[j] = read(col, k, j);
      // If the correction would take more than one of the inks holds, all three lose their common
      // part instead: 9000, 7000, 5000 become 4000, 2000, 0.
      bool fits = true;
      for (int j = 0; j < 3; ++j)
        if (TruncateToI32(R[j] * double(dK)) > X[j]) fits = false;
      const int32_t least = std::min({X[0], X[1], X[2]});
      for (int j = 0; j < 3; ++j) {
        int64_t v = fits ? int64_t{X[j]} - TruncateToI32(R[j] * double(dK) + 0.5) : int64_t{X[j]} - least;
        v = v < 0 ? 0 : (v > vmax ? vmax : v);
        WriteStoredValue(type, data, at(col, k, j), static_cast<int32_t>(v));
      }
      WriteStoredValue(type, data, at(col, k, 3), Kn);
    }
  }

  // Total ink limited to the darkest node's total.
  const int64_t limit = maxInk[4];
  const int64_t nodes = columns * gK;
  for (int64_t node = 0; node < nodes; ++node) {
    int64_t t = 0;
    for (int c = 0; c < 4; ++c) t += ReadStoredValue(type, data, node * outs + c);
    if (t <= limit) continue;
    // One factor for all four inks keeps their proportions: a limit of 200000 and a total of
    // 250000 give 0.8, and 65535 becomes 52428.
    const double factor = double(limit) / double(t);
    for (int c = 0; c < 4; ++c)
      WriteStoredValue(type, data, node * outs + c, TruncateToI32(ReadStoredValue(type, data, node * outs + c) * factor));
  }
  ReleaseTableBlock(ratios);
  return kCmmOk;
}

// Stored XYZ uses 32767 for 1.0. The Lab function is tabulated once for the values 0 to 32767, so
// most of the work per node is lookups; values outside that range are calculated directly.
int32_t ConvertLutXyzToLab(CMM_LUT* lab, int32_t labMode) {
  if (lab == nullptr || lab->inSpace != kSpaceCmyk || lab->outSpace != kSpaceXyz) return kCmmOk;
  if (!IsCmykTable(lab, 3)) return kCmmOk;
  constexpr int32_t kF = 4096;
  constexpr int32_t kT = 32768;
  auto* tables = static_cast<int32_t*>(AllocTableBlock(uint64_t(kF + kT) * sizeof(int32_t)));
  if (tables == nullptr) return kCmmErrTableMemory;
  int32_t* F = tables;
  int32_t* T = tables + kF;
  for (int32_t i = 0; i < kF; ++i) F[i] = TruncateToI32(LabForwardF(i / 4095.0) * 32767);
  for (int32_t x = 0; x < kT; ++x) T[x] = x;
  const CMM_SAMPLED_CURVE curve{kF, F};
  CurveInterpolate(&curve, kT, T, T);
  auto f = [&](int32_t v) { return v >= 0 && v < kT ? T[v] : TruncateToI32(LabForwardF(v / 32767.0) * 32767); };
  const int32_t vmax = labMode == 2 ? 0xFF00 : 0xFFFF;
  const int64_t nodes = NodeCount(lab->gridSizes, 4);
  const int32_t outs = lab->outputChannels;
  for (int64_t node = 0; node < nodes; ++node) {
    const int64_t base = node * outs;
    const int32_t fx = f(TruncateToI32(ReadStoredValue(lab->dataType, lab->clutData, base) / 0.9642));
    const int32_t fy = f(ReadStoredValue(lab->dataType, lab->clutData, base + 1));
    const int32_t fz = f(TruncateToI32(ReadStoredValue(lab->dataType, lab->clutData, base + 2) / 0.82491));
    // L is 116 f - 16, and a and b are 500 and 200 times a difference, with 32767 as their zero.
    // White has fy = 32767, giving 76030 - 10486 = 65544, which the clamp below brings back into
    // range.
    int64_t v[3] = {((int64_t{fy} * 594 + 128) >> 8) - 10486, ((int64_t{fx} - fy) * 500 >> 7) + 32767,
                    ((int64_t{fy} - fz) * 200 >> 7) + 32767};
    for (int c = 0; c < 3; ++c) {
      // 65535 * 256 / 257 = 65280, so full scale lands on 0xFF00, the upper bound for this mode.
      if (labMode == 2) v[c] = v[c] * 256 / 257;
      v[c] = v[c] < 0 ? 0 : (v[c] > vmax ? vmax : v[c]);
      WriteStoredValue(lab->dataType, lab->clutData, base + c, static_cast<int32_t>(v[c]));
    }
  }
  // The new tag makes a later call return at once, so the values are not converted twice.
  lab->outSpace = kSpaceLab;
  ReleaseTableBlock(tables);
  return kCmmOk;
}

// Each node of the column at C = M = Y = 0 gets its lightness from lab, which is then looked up on
// the lightness curve of K alone; the K found there replaces all four inks. lab must already hold
// Lab, since its first output is read as L.
int32_t BuildBlackRamps(const CMM_LUT* lab, CMM_LUT* cmyk) {
  if (lab == nullptr || cmyk == nullptr || !IsCmykTable(lab, 3) || !IsCmykTable(cmyk, 4)) return kCmmErrArgument;
  const int32_t gK = cmyk->gridSizes[3];
  if (gK < 2 || gK > 65536) return kCmmErrArgument;
  auto* store = static_cast<double*>(AllocTableBlock(uint64_t(gK) * (sizeof(double) + sizeof(int32_t))));
  if (store == nullptr) return kCmmErrTableMemory;
  double* Lk = store;
  auto* newK = reinterpret_cast<int32_t*>(store + gK);
  for (int32_t i = 0; i < gK; ++i) {
    const double p[4] = {0, 0, 0, double(i) / (gK - 1)};
    Lk[i] = LightnessAt(lab, p);
  }
  const int32_t outs = cmyk->outputChannels;
  const uint32_t type = cmyk->dataType;
  for (int32_t k = 0; k < gK; ++k) {
    double t = 0;
    if (k > 0) {
      int32_t v[4];
      for (int c = 0; c < 4; ++c) v[c] = ReadStoredValue(type, cmyk->clutData, int64_t{k} * outs + c);
      const double p[4] = {v[0] / 65535.0, v[1] / 65535.0, v[2] / 65535.0, v[3] / 65535.0};
      const double L = LightnessAt(lab, p);
      bool found = false;
      for (int32_t j = 0; j + 1 < gK && !found; ++j) {
        // Only a falling segment can match, which also keeps the divisor above zero. With nine
        // points and L halfway between entries 3 and 4, r = 0.5 and t = 3.5 / 8 = 0.4375, stored
        // as 28671.
        if (Lk[j] > Lk[j + 1] && Lk[j + 1] < L && L <= Lk[j]) {
          const double r = (L - Lk[j + 1]) / (Lk[j] - Lk[j + 1]);
          t = (r * j + (1 - r) * (j + 1)) / (gK - 1);
          found = true;
        }
      }
      if (!found) {
        if (L > Lk[0]) t = 0;
        else if (L < Lk[gK - 1]) t = 1;
        else t = (double(v[0]) + v[1] + v[2]) / (3 * 65535.0) + v[3] / 65535.0;
      }
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    newK[k] = TruncateToI32(t * 65535);
    for (int c = 0; c < 3; ++c) WriteStoredValue(type, cmyk->clutData, int64_t{k} * outs + c, 0);
    WriteStoredValue(type, cmyk->clutData, int64_t{k} * outs + 3, newK[k]);
  }
  for (int32_t i = 0; i < kCmmBlackRampSteps; ++i) {
    // Two ramp steps cover one K interval: with nine points, step 5 averages points 2 and 3 and
    // step 6 is point 3 itself. The caps repeat the last point on shorter axes.
    const int32_t a = std::min((i + 1) / 2, gK - 1);
    const int32_t b = std::min(i / 2, gK - 1);
    cmyk->blackRamps[0][i][0] = cmyk->blackRamps[0][i][1] = cmyk->blackRamps[0][i][2] = 0;
    cmyk->blackRamps[0][i][3] = static_cast<int32_t>((int64_t{newK[a]} + newK[b]) / 2);
  }
  ReleaseTableBlock(store);
  return kCmmOk;
}

int32_t ResampleLut17(CMM_LUT* cmyk) {
  if (cmyk == nullptr || !IsCmykTable(cmyk, 4) || !NinePointLink(cmyk)) return kCmmErrArgument;
  constexpr int32_t kPoints = 17;
  const int64_t values = int64_t{4} * kPoints * kPoints * kPoints * kPoints;
  auto* block = static_cast<int32_t*>(AllocTableBlock(uint64_t(4 + values) * sizeof(int32_t)));
  if (block == nullptr) return kCmmErrTableMemory;
  const CMM_CLUT_DESC desc{kCmmData32, kLinkGridPoints, 16, cmyk->clutData};
  CMM_CLUT_INDEX index;
  BuildClutIndex(kClutShape4to4, &desc, &index);
  int32_t* out = block + 4;
  for (uint32_t c = 0; c < kPoints; ++c)
    for (uint32_t m = 0; m < kPoints; ++m)
      for (uint32_t y = 0; y < kPoints; ++y)
        for (uint32_t k = 0; k < kPoints; ++k, out += 4) {
          // The inputs run from 0 to 16 * 4096 = 65536, half the spacing of a nine-point axis over
          // the same range.
          const uint32_t in[4] = {c * 4096, m * 4096, y * 4096, k * 4096};
          ClutInterp4to4Fixed(&index, in, out);
        }
  for (int i = 0; i < 4; ++i) block[i] = kPoints;
  // The interpolation reads the old values until the last node, so their block can go only after
  // the loops. The sizes and values lie inside it, which is why all three pointers move to the new
  // block together.
  ReleaseTableBlock(cmyk->dataHandle);
  cmyk->gridSizes = block;
  cmyk->clutData = block + 4;
  cmyk->dataHandle = block;
  return kCmmOk;
}

namespace {

int32_t EightBit(uint32_t type, const void* data, int64_t at) {
  const int32_t v = ReadStoredValue(type, data, at);
  return type == kCmmData8 ? v : v >> 8;
}

// Moves a value out of 0..255 into the first other corner of the triple that
// can take it.
void ClampTriple(int32_t (*V)[3], const int* triple, int j) {
  for (int x = 0; x < 3; ++x) {
    int32_t& v = V[triple[x]][j];
    if (v < 0) {
      const int32_t excess = v;
      v = 0;
      // Only a corner that can absorb the whole excess is used; if neither can, the excess is
      // dropped and the channel sum shifts by it.
      for (int o = 0; o < 3; ++o)
        if (o != x && V[triple[o]][j] > -excess) {
          V[triple[o]][j] += excess;
          break;
        }
    } else if (v > 255) {
      const int32_t excess = v - 255;
      v = 255;
      for (int o = 0; o < 3; ++o)
        if (o != x && V[triple[o]][j] + excess <= 255) {
          V[triple[o]][j] += excess;
          break;
        }
    }
  }
}

// Gives the three channels the same sum over the triple, so that its mean colour is grey. Sums of
// 300, 310 and 296 have the target 302: channel 1 is 8 too high, so each corner loses 2 and the
// remaining 2 come off one corner.
void BalanceTriple(int32_t (*V)[3], const int* triple) {
  int32_t S[3];
  for (int j = 0; j < 3; ++j) S[j] = V[triple[0]][j] + V[triple[1]][j] + V[triple[2]][j];
  const int32_t T = static_cast<int32_t>((S[0] + S[1] + S[2]) / 3.0 + 0.5);
  for (int j = 0; j < 3; ++j) {
    const int32_t q = (S[j] - T) / 3;
    const int32_t r = (S[j] - T) % 3;
    for (int x = 0; x < 3; ++x) V[triple[x]][j] -= q;
    int32_t D[3];
    // The remainder, at most 2 either way, goes to the corner with the most room, measured to
    // corner 7 if it steps along input j and to corner 0 otherwise. A negative r raises the value
    // and picks the largest D, a positive one the smallest.
    for (int x = 0; x < 3; ++x) {
      const int corner = triple[x];
      D[x] = ((corner >> j) & 1) != 0 ? V[7][j] - V[corner][j] : V[0][j] - V[corner][j];
    }
    int pick;
    if (r < 0) pick = D[1] > D[0] && D[1] >= D[2] ? 1 : (D[0] >= D[2] ? 0 : 2);
    else pick = D[0] <= D[1] && D[0] <= D[2] ? 0 : (D[1] <= D[2] ? 1 : 2);
    V[triple[pick]][j] -= r;
    ClampTriple(V, triple, j);
  }
}

}  // namespace

int32_t BalanceGreyAxis(CMM_GRID_TABLE* grid) {
  if (grid == nullptr || grid->inputChannels != 3 || grid->outputChannels != 3 || grid->gridSizes == nullptr ||
      grid->clutData == nullptr || grid->dataType > kCmmData32)
    return kCmmOk;
  const int32_t g = grid->gridSizes[0];
  if (g < 2 || grid->gridSizes[1] != g || grid->gridSizes[2] != g) return kCmmOk;
  const uint32_t type = grid->dataType;
  void* data = grid->clutData;
  const int64_t strides[3] = {int64_t{g} * g * 3, int64_t{g} * 3, 3};
  int64_t corner[8];
  for (int c = 0; c < 8; ++c)
    corner[c] = (c & 1 ? strides[0] : 0) + (c & 2 ? strides[1] : 0) + (c & 4 ? strides[2] : 0);
  const int64_t diagonal = strides[0] + strides[1] + strides[2];
  for (int32_t d = 0; d < g; ++d) {
    const int64_t at = d * diagonal;
    const int32_t r = EightBit(type, data, at);
    if (EightBit(type, data, at + 1) != r || EightBit(type, data, at + 2) != r) return kCmmOk;
  }
  // Bit b of a corner number is a step along input b, so the near corners take one step from
  // corner 0 and the far ones two. The grey corners 0 and 7 are in neither triple, so balancing
  // does not move them.
  static constexpr int kNear[3] = {1, 2, 4};
  static constexpr int kFar[3] = {3, 5, 6};
  for (int32_t d = 0; d + 1 < g; ++d) {
    const int64_t base = d * diagonal;
    int32_t V[8][3];
    for (int c = 0; c < 8; ++c)
      for (int j = 0; j < 3; ++j) V[c][j] = EightBit(type, data, base + corner[c] + j);
    BalanceTriple(V, kNear);
    BalanceTriple(V, kFar);
    for (int c = 0; c < 8; ++c)
      for (int j = 0; j < 3; ++j) {
        const int32_t v = V[c][j];
        // Wider types get the 8-bit value in the high byte with the low byte cleared, but 255
        // becomes 0xFFFF to keep white at full scale.
        WriteStoredValue(type, data, base + corner[c] + j, type == kCmmData8 ? v : (v == 255 ? 0xFFFF : v << 8));
      }
  }
  return kCmmOk;
}

}  // namespace vorn::colour
