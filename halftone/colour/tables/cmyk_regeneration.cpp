/*
 * Reworks the black of a CMYK link table by searching a four-input Lab model backwards.
 * CmmFillLabModel samples the model into slices of constant black; InvertAtBlack looks for the
 * inks that give a target Lab at one black level, going from nodes to cells to tetrahedra, with
 * InvertCoarse as a wider second attempt. CmmRegenerateBlack applies this to a 9-point sub-grid of
 * the link and to its black ramps, and CmmAdjustCmykTable runs it between building the ramps and
 * scaling to the ink limit. CmmPurifyPrimaryRamp works on the link alone, clearing foreign inks
 * from one primary's ramp.
 */
#include "halftone/colour/tables/cmyk_regeneration.h"

#include <algorithm>
#include <cmath>

#include "halftone/colour/tables/cell_geometry.h"
#include "halftone/colour/tables/table_adjust.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr int32_t kP = kLabModelPoints;
constexpr int32_t kSubGrid = 9;
// Neighbouring nodes of the Lab model are this far apart in each ink, so node 16 stands at 65536,
// the interpolator's 1.0.
constexpr int32_t kInkStep = 4096;

// The six tetrahedra of a cell around its diagonal from corner 0 to 7.
constexpr int kCubeTetrahedra[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 4, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 6, 7}};

// What one search works against: the Lab model and the model's index.
struct Model {
  const int32_t* lab;
  const CMM_CLUT_INDEX* index;
};

// A black level between two model slices.
struct BlackLevel {
  const int32_t* low;
  const int32_t* high;
  int64_t f15;
};

// Black is the slowest index of the model, so a black level is two whole slices and a fraction; f
// = 0.25 becomes f15 = 8192. The clamp on k0 keeps the upper slice inside the model. The result
// points into labModel and copies nothing.
BlackLevel LevelOf(const int32_t* labModel, double f, int32_t k0) {
  k0 = std::clamp(k0, 0, kP - 2);
  const int64_t slice = int64_t{kP} * kP * kP * 3;
  return {labModel + k0 * slice, labModel + (k0 + 1) * slice, std::clamp<int64_t>(TruncateToI32(f * 32768), 0, 32768)};
}

// Blends the same node of both slices with rounding. With f15 = 8192, a low value of 100 and a
// high value of 200 give 4112384 >> 15 = 125.
CMM_TRIPLE LabAt(const BlackLevel& b, int32_t c, int32_t m, int32_t y) {
  const int64_t at = ((int64_t{c} * kP + m) * kP + y) * 3;
  CMM_TRIPLE r;
  for (int ch = 0; ch < 3; ++ch)
    r.v[ch] = static_cast<int32_t>((b.high[at + ch] * b.f15 + 0x4000 + b.low[at + ch] * (0x8000 - b.f15)) >> 15);
  return r;
}

// Halving each difference bounds its square by 2^62, so the sum of three fits 64 bits for any
// int32 input. The results serve for comparison with each other, where the scale does not matter.
uint64_t Distance(const int32_t* target, const CMM_TRIPLE& p) {
  uint64_t d = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const int64_t half = (int64_t{target[ch]} - p.v[ch]) >> 1;
    d += static_cast<uint64_t>(half * half);
  }
  return d;
}

// A negative value has to be raised to 0 before the cast; as an unsigned word it would be huge and
// the interpolator would take it as full ink.
uint32_t ModelInput(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 65536)); }

CMM_TRIPLE ModelLab(const CMM_CLUT_INDEX& index, int32_t c, int32_t m, int32_t y, int32_t k) {
  const uint32_t in[4] = {ModelInput(c), ModelInput(m), ModelInput(y), ModelInput(k)};
  CMM_TRIPLE r{};
  ClutInterp4to3Fixed(&index, in, r.v);
  return r;
}

uint64_t ModelDistance(const Model& model, const int32_t* target, const int32_t* cmy, int32_t kt) {
  return Distance(target, ModelLab(*model.index, cmy[0], cmy[1], cmy[2], kt));
}

// A tetrahedron that did not contain the target.
struct Candidate {
  CMM_TRIPLE inks[4];
  CMM_CONTAINMENT weights;
};

// The inks of a tetrahedron's corners weighted by a point's barycentric
// weights; false when the weights are all 0.
bool WeightedInks(const CMM_CONTAINMENT& r, const CMM_TRIPLE* inks, int32_t* cmy) {
  if (r.sum == 0) return false;
  const double total = static_cast<double>(r.sum);
  for (int ch = 0; ch < 3; ++ch) {
    double s = 0;
    // The weights are volumes and so not negative, even for a target outside the tetrahedron. As
    // long as one is not 0, the blend lies between the corner inks and does not extrapolate.
    for (int i = 0; i < 4; ++i) s += static_cast<double>(r.weights[i]) / total * inks[i].v[ch];
    // Corner inks can be 65536 at the end of a 17-point grid; the clamp brings a blend of them
    // back to 65535.
    cmy[ch] = std::clamp(TruncateToI32(s), 0, 65535);
  }
  return true;
}

// Splits one cell into its tetrahedra: true with cmy set for the first that
// holds the target, else the tetrahedra are added to the candidates.
bool SearchCell(const CMM_TRIPLE* labs, const CMM_TRIPLE* inks, const int32_t* target, Candidate* candidates,
                int* count, int32_t* cmy) {
  const CMM_TRIPLE t{{target[0], target[1], target[2]}};
  for (const auto& tet : kCubeTetrahedra) {
    // The next free slot serves as working space and is kept only when count moves on, so the
    // array needs room for six more entries on each call. A hit leaves count where it was.
    Candidate& c = candidates[*count];
    if (PointInTetrahedron(t, labs[tet[0]], labs[tet[1]], labs[tet[2]], labs[tet[3]], &c.weights) == 1) {
      const CMM_TRIPLE corner[4] = {inks[tet[0]], inks[tet[1]], inks[tet[2]], inks[tet[3]]};
      WeightedInks(c.weights, corner, cmy);
      return true;
    }
    for (int i = 0; i < 4; ++i) c.inks[i] = inks[tet[i]];
    ++*count;
  }
  return false;
}

// The candidate whose inks come closest to the target in the model at kt;
// false when none has weights.
bool ClosestCandidate(const Model& model, const Candidate* candidates, int count, const int32_t* target, int32_t kt,
                      int32_t* cmy) {
  uint64_t best = UINT64_MAX;
  bool found = false;
  for (int n = 0; n < count; ++n) {
    int32_t inks[3];
    if (!WeightedInks(candidates[n].weights, candidates[n].inks, inks)) continue;
    const uint64_t d = ModelDistance(model, target, inks, kt);
    if (!found || d < best) {
      best = d;
      found = true;
      std::copy(inks, inks + 3, cmy);
    }
  }
  return found;
}

// Repeats the tetrahedron search on every fourth model node, so that cells too flat on the fine
// grid are replaced by wider ones. Returns 1 when a tetrahedron holds the target and 0 when cmy
// has at best the closest candidate. A failed allocation returns kCmmErrTableMemory before cmy is
// written.
int32_t InvertCoarse(const Model& model, double f, int32_t k0, int32_t kt, const int32_t* box, const int32_t* target,
                     int32_t* cmy) {
  constexpr int32_t kNodes = 5;
  constexpr int32_t kMaxCells = (kNodes - 1) * (kNodes - 1) * (kNodes - 1);
  // One block holds the row pointers and then the triples, so a single release frees both. The
  // pointers come first because their alignment is the stricter one.
  void* block = AllocTableBlock(sizeof(CMM_TRIPLE) * kNodes * kNodes * kNodes + sizeof(CMM_TRIPLE*) * kNodes * kNodes);
  if (block == nullptr) return kCmmErrTableMemory;
  auto* rows = static_cast<CMM_TRIPLE**>(block);
  auto* triples = reinterpret_cast<CMM_TRIPLE*>(rows + kNodes * kNodes);
  const BlackLevel level = LevelOf(model.lab, f, k0);
  for (int32_t i = 0; i < kNodes; ++i)
    for (int32_t j = 0; j < kNodes; ++j) {
      CMM_TRIPLE* row = triples + (i * kNodes + j) * kNodes;
      rows[i * kNodes + j] = row;
      for (int32_t k = 0; k < kNodes; ++k) row[k] = LabAt(level, i * 4, j * 4, k * 4);
    }
  int32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // The box is in fine nodes, and its lower end is rounded down and its upper end up so that the
    // coarse cells cover it. A box from 7 to 9 gives lo = 1 and hi = 3, the cells over nodes 4 to
    // 12.
    lo[a] = std::clamp(box[a] / 4, 0, kNodes - 1);
    hi[a] = std::clamp((box[3 + a] + 3) / 4, 0, kNodes - 1);
  }
  // Room for six tetrahedra in each of the 64 cells, the most that any box can select.
  Candidate candidates[kMaxCells * 6] = {};
  int count = 0;
  int32_t rc = 0;
  bool hit = false;
  for (int32_t i = lo[0]; i < hi[0] && !hit; ++i)
    for (int32_t j = lo[1]; j < hi[1] && !hit; ++j)
      for (int32_t k = lo[2]; k < hi[2] && !hit; ++k) {
        CMM_TRIPLE labs[kCellCorners], inks[kCellCorners];
        GatherCellCorners5(i, j, k, rows, labs);
        CellCornerInputs(kNodes, i, j, k, inks);
        hit = SearchCell(labs, inks, target, candidates, &count, cmy);
      }
  if (hit) rc = 1;
  else ClosestCandidate(model, candidates, count, target, kt, cmy);
  ReleaseTableBlock(block);
  return rc;
}

// Finds inks for target at black kt in narrowing steps: the closest allowed node, the tetrahedra
// of the cells touching it, then the best near miss. Returns 1 when a tetrahedron held the target
// and 0 when cmy is an approximation. It returns kCmmErrTableMemory when the coarse pass had no
// memory, but cmy is filled even then, so callers may use it whatever the result.
int32_t InvertAtBlack(const Model& model, double f, int32_t k0, int64_t limit, int32_t kt, const int32_t* target,
                      int32_t* cmy) {
  const BlackLevel level = LevelOf(model.lab, f, k0);
  // With kt = 20000 the node (3, 2, 1) counts as 20000 + 6 x 4096 = 44576, and a total equal to
  // limit is already refused. If no node passes, win stays at (0, 0, 0) and the search goes on
  // around the ink-free node.
  auto allowed = [&](int32_t c, int32_t m, int32_t y) { return kt + int64_t{kInkStep} * (c + m + y) < limit; };
  // Coarse search on every second node, then the nodes around its winner.
  int32_t win[3] = {0, 0, 0};
  uint64_t best = UINT64_MAX;
  for (int32_t c = 0; c < kP; c += 2)
    for (int32_t m = 0; m < kP; m += 2)
      for (int32_t y = 0; y < kP; y += 2) {
        if (!allowed(c, m, y)) continue;
        const uint64_t d = Distance(target, LabAt(level, c, m, y));
        if (d < best) {
          best = d;
          win[0] = c, win[1] = m, win[2] = y;
        }
      }
  const int32_t centre[3] = {win[0], win[1], win[2]};
  // The centre itself is visited again below, so starting over loses nothing. Clamping repeats
  // nodes at the edge of the model, which the strict comparison ignores.
  best = UINT64_MAX;
  for (int32_t dc = -1; dc <= 1; ++dc)
    for (int32_t dm = -1; dm <= 1; ++dm)
      for (int32_t dy = -1; dy <= 1; ++dy) {
        const int32_t c = std::clamp(centre[0] + dc, 0, kP - 1);
        const int32_t m = std::clamp(centre[1] + dm, 0, kP - 1);
        const int32_t y = std::clamp(centre[2] + dy, 0, kP - 1);
        if (!allowed(c, m, y)) continue;
        const uint64_t d = Distance(target, LabAt(level, c, m, y));
        if (d < best) {
          best = d;
          win[0] = c, win[1] = m, win[2] = y;
        }
      }

  // The cells around the winner, split into tetrahedra.
  int32_t lo[3], hi[3];
  // Up to two cells along each axis touch the winner, and one where it lies on the edge of the
  // model: win = 0 gives lo = 0 and hi = 1.
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::max(0, win[a] - 1);
    hi[a] = std::min(kP - 1, win[a] + 1);
  }
  // The layout keeps a step of 3 even when an axis has two nodes, because GatherCellCorners3
  // expects it. The unused elements stay unset, and the cell loops, bounded by hi - lo, do not
  // reach them.
  CMM_TRIPLE block[27];
  for (int32_t i = 0; i <= hi[0] - lo[0]; ++i)
    for (int32_t j = 0; j <= hi[1] - lo[1]; ++j)
      for (int32_t k = 0; k <= hi[2] - lo[2]; ++k)
        block[(i * 3 + j) * 3 + k] = LabAt(level, lo[0] + i, lo[1] + j, lo[2] + k);
  Candidate candidates[8 * 6] = {};
  int count = 0;
  bool degenerate = false;
  for (int32_t i = 0; i < hi[0] - lo[0]; ++i)
    for (int32_t j = 0; j < hi[1] - lo[1]; ++j)
      for (int32_t k = 0; k < hi[2] - lo[2]; ++k) {
        CMM_TRIPLE labs[kCellCorners], inks[kCellCorners];
        GatherCellCorners3(i, j, k, block, labs);
        // PointInTetrahedron refuses tetrahedra with equal vertices, so a cell with coinciding Lab
        // corners can miss a target that belongs to it. This flag calls for the coarse pass if no
        // other cell has a hit.
        if (CornersDistinct8(labs) == 0) degenerate = true;
        CellCornerInputs(kP, lo[0] + i, lo[1] + j, lo[2] + k, inks);
        if (SearchCell(labs, inks, target, candidates, &count, cmy)) return 1;
      }

  int32_t result[3];
  // The winning node is the fallback, and ClosestCandidate replaces it when it finds something.
  // The cap is needed because node 16 would be 65536.
  for (int a = 0; a < 3; ++a) result[a] = std::min(win[a] * kInkStep, 65535);
  ClosestCandidate(model, candidates, count, target, kt, result);
  int32_t rc = 0;
  if (degenerate) {
    const int32_t box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    // Starting from the fine result makes the comparison below a tie when the coarse pass finds
    // nothing, and a tie keeps the fine result.
    int32_t coarse[3] = {result[0], result[1], result[2]};
    rc = InvertCoarse(model, f, k0, kt, box, target, coarse);
    // A coarse hit counts only if the model puts it closer to the target. The return value stays 1
    // for such a hit even when the fine inks are kept.
    if (rc != kCmmErrTableMemory &&
        ModelDistance(model, target, coarse, kt) < ModelDistance(model, target, result, kt))
      std::copy(coarse, coarse + 3, result);
  }
  std::copy(result, result + 3, cmy);
  return rc;
}

// The bracket k0 and fraction f of a black value between model slices.
void Bracket(double k, int32_t* k0, double* f) {
  *k0 = std::clamp(TruncateToI32(k / kInkStep), 0, kP - 2);
  *f = (k - double(*k0) * kInkStep) / kInkStep;
}

// The tests run from the pointers to the contents, so nothing is read through a NULL. Equal grid
// sizes are required because SubGrid uses a single size for all four inputs.
bool LinkShape(const CMM_LUT* link) {
  if (link == nullptr || link->inputChannels != 4 || link->outputChannels != 4 || link->dataType != kCmmData32 ||
      link->gridSizes == nullptr || link->clutData == nullptr)
    return false;
  for (int i = 1; i < 4; ++i)
    if (link->gridSizes[i] != link->gridSizes[0]) return false;
  return link->gridSizes[0] >= 1;
}

// The total limit is the fifth entry, so maxInk must hold at least five values.
bool InkLimit(const int32_t* maxInk, int64_t* limit) {
  if (maxInk == nullptr) return false;
  *limit = maxInk[4];
  return true;
}

// The nodes of the link's 9 x 9 x 9 x 9 sub-grid.
struct SubGrid {
  int32_t* values;
  int64_t g;
  int64_t s;
  // Inputs run C, M, Y, K from slowest to fastest with four values per node. With g = 17 and s =
  // 2, one sub-grid step in K moves 8 entries and one in C moves 39304.
  int32_t* node(const int32_t* idx) const {
    return values + (((idx[0] * s * g + idx[1] * s) * g + idx[2] * s) * g + idx[3] * s) * 4;
  }
};

int64_t MarkAt(const int32_t* idx) {
  return ((int64_t{idx[0]} * kSubGrid + idx[1]) * kSubGrid + idx[2]) * kSubGrid + idx[3];
}

// Marked nodes take the mean of their linear estimates between the nearest
// unmarked nodes along each axis (K, Y, M, C).
void SmoothMarked(const SubGrid& grid, uint8_t* marks) {
  int32_t idx[4];
  for (idx[0] = 0; idx[0] < kSubGrid; ++idx[0])
    for (idx[1] = 0; idx[1] < kSubGrid; ++idx[1])
      for (idx[2] = 0; idx[2] < kSubGrid; ++idx[2])
        for (idx[3] = 0; idx[3] < kSubGrid; ++idx[3]) {
          if (marks[MarkAt(idx)] != 1) continue;
          int64_t sum[3] = {0, 0, 0};
          int32_t n = 0;
          for (int axis = 3; axis >= 0; --axis) {
            const int32_t x = idx[axis];
            // A node at either end of an axis has no neighbours to interpolate between there. For
            // the others lo < x < hi holds, so the division by hi - lo cannot be by 0.
            if (x < 1 || x > kSubGrid - 2) continue;
            int32_t at[4] = {idx[0], idx[1], idx[2], idx[3]};
            auto unmarked = [&](int32_t t) {
              at[axis] = t;
              return marks[MarkAt(at)] == 0;
            };
            // The ends of the axis stand in when a side has no unmarked node.
            int32_t lo = 0, hi = kSubGrid - 1;
            for (int32_t t = x - 1; t >= 0; --t)
              if (unmarked(t)) {
                lo = t;
                break;
              }
            for (int32_t t = x + 1; t < kSubGrid; ++t)
              if (unmarked(t)) {
                hi = t;
                break;
              }
            at[axis] = lo;
            const int32_t* vlo = grid.node(at);
            at[axis] = hi;
            const int32_t* vhi = grid.node(at);
            // For x = 3, lo = 2 and hi = 6 with values 1000 and 2000, the estimate is (2000 x 1 +
            // 1000 x 3 + 2) / 4 = 1250.
            for (int ch = 0; ch < 3; ++ch)
              sum[ch] += (int64_t{vhi[ch]} * (x - lo) + int64_t{vlo[ch]} * (hi - x) + (hi - lo) / 2) / (hi - lo);
            ++n;
          }
          if (n == 0) continue;
          int32_t* v = grid.node(idx);
          // Black is left out of the mean and keeps the value already stored for the node.
          for (int ch = 0; ch < 3; ++ch) v[ch] = static_cast<int32_t>((sum[ch] + n / 2) / n);
          // Clearing the mark at once lets later nodes use this one as a source, so the result
          // depends on the scan order.
          marks[MarkAt(idx)] = 0;
        }
}

// The colour ramps of the link moved towards the pure-black ramp's black.
void RegenerateRamps(const Model& model, CMM_LUT* link, int64_t limit) {
  // Ramp 0 is the reference for the others and is not changed. The three bits of the ramp number
  // say which of C, M and Y take part.
  for (int ramp = 1; ramp < kCmmBlackRamps; ++ramp) {
    const int cc = (ramp >> 2) & 1, mm = (ramp >> 1) & 1, yy = ramp & 1;
    // The weight of a ramp's own black is small: 0.125 with all three inks and about 0.072 with
    // one.
    const double w = std::min(1.0, std::sqrt((cc * cc + mm * mm + yy * yy) / 3.0) * 0.125);
    for (int k = 1; k < kCmmBlackRampSteps; ++k) {
      int32_t* e = link->blackRamps[ramp][k];
      if (e[3] <= 0) continue;
      // The target is the colour of the present entry, so it must be computed before the entry is
      // overwritten.
      const CMM_TRIPLE target = ModelLab(*model.index, e[0], e[1], e[2], e[3]);
      // In ramp 7, a pure black of 40000 and an own black of 48000 give 0.875 x 40000 + 0.125 x
      // 48000 = 41000.
      const double kNew = std::max(0.0, (1 - w) * link->blackRamps[0][k][3] + w * e[3]);
      int32_t k0;
      double f;
      // A black of 10240 is 2.5 steps of 4096, giving k0 = 2 and f = 0.5.
      Bracket(kNew, &k0, &f);
      const int32_t kt = TruncateToI32(kNew);
      int32_t cmy[3];
      InvertAtBlack(model, f, k0, limit, kt, target.v, cmy);
      e[0] = cmy[0], e[1] = cmy[1], e[2] = cmy[2], e[3] = kt;
    }
  }
}

}  // namespace

int32_t CmmModelIndex(const CMM_LUT* model, CMM_CLUT_INDEX* index) {
  if (model == nullptr || index == nullptr || model->inputChannels != 4 || model->outputChannels != 3 ||
      model->dataType > kCmmData32 || model->gridSizes == nullptr || model->clutData == nullptr)
    return kCmmErrArgument;
  const int32_t g = model->gridSizes[0];
  // Interpolation needs at least one cell, and so two nodes, along each input.
  if (g < 2) return kCmmErrArgument;
  for (int i = 1; i < 4; ++i)
    if (model->gridSizes[i] != g) return kCmmErrArgument;
  // The index refers to the model's own values, so the model must stay alive while the index is in
  // use.
  const CMM_CLUT_DESC desc{model->dataType, g, 16, model->clutData};
  BuildClutIndex(kClutShape4to3, &desc, index);
  return kCmmOk;
}

// Writes kLabModelValues values in the order LevelOf and LabAt read them, with black slowest and
// then C, M and Y. The interpolator wants black as its last input, so loop order and input order
// differ.
void CmmFillLabModel(const CMM_CLUT_INDEX* index, int32_t* labModel) {
  int32_t* out = labModel;
  for (uint32_t k = 0; k < kP; ++k)
    for (uint32_t c = 0; c < kP; ++c)
      for (uint32_t m = 0; m < kP; ++m)
        for (uint32_t y = 0; y < kP; ++y, out += 3) {
          const uint32_t in[4] = {c * kInkStep, m * kInkStep, y * kInkStep, k * kInkStep};
          ClutInterp4to3Fixed(index, in, out);
        }
}

int32_t CmmInvertLabAtBlack(const int32_t* labModel, double f, int32_t k0, const int32_t* maxInk, int32_t kt,
                            const CMM_LUT* model, const int32_t* target, int32_t* cmy) {
  CMM_CLUT_INDEX index;
  int64_t limit = 0;
  if (labModel == nullptr || target == nullptr || cmy == nullptr || !InkLimit(maxInk, &limit) ||
      CmmModelIndex(model, &index) != kCmmOk)
    return kCmmErrArgument;
  return InvertAtBlack({labModel, &index}, f, k0, limit, kt, target, cmy);
}

int32_t CmmInvertLabCoarse(const int32_t* labModel, double f, int32_t k0, int32_t kt, const int32_t* box,
                           const CMM_LUT* model, const int32_t* target, int32_t* cmy) {
  CMM_CLUT_INDEX index;
  if (labModel == nullptr || box == nullptr || target == nullptr || cmy == nullptr ||
      CmmModelIndex(model, &index) != kCmmOk)
    return kCmmErrArgument;
  return InvertCoarse({labModel, &index}, f, k0, kt, box, target, cmy);
}

// Replaces the black of the sub-grid nodes by a mix with the pure-black axis and searches new C, M
// and Y that keep each node's colour. The ramps are then moved in the same spirit, so
// link->blackRamps must be filled before the call.
int32_t CmmRegenerateBlack(const CMM_LUT* model, CMM_LUT* link, const int32_t* maxInk) {
  CMM_CLUT_INDEX index;
  int64_t limit = 0;
  if (!LinkShape(link) || !InkLimit(maxInk, &limit) || CmmModelIndex(model, &index) != kCmmOk) return kCmmErrArgument;
  // Nine nodes at a step of (g - 1) / 8 stay inside the grid: 17 points give s = 2. Fewer than 9
  // points give s = 0, which is refused below.
  const SubGrid grid{static_cast<int32_t*>(link->clutData), link->gridSizes[0], (link->gridSizes[0] - 1) / 8};
  if (grid.s == 0) return kCmmErrArgument;
  auto* labModel = static_cast<int32_t*>(AllocTableBlock(uint64_t(kLabModelValues) * sizeof(int32_t)));
  if (labModel == nullptr) return kCmmErrTableMemory;
  auto* marks = static_cast<uint8_t*>(AllocTableBlock(kSubGrid * kSubGrid * kSubGrid * kSubGrid));
  // Both blocks are obtained before the link is written, so running out of memory here leaves it
  // unchanged.
  if (marks == nullptr) {
    ReleaseTableBlock(labModel);
    return kCmmErrTableMemory;
  }
  CmmFillLabModel(&index, labModel);
  const Model m{labModel, &index};

  int32_t idx[4];
  for (idx[0] = 0; idx[0] < kSubGrid; ++idx[0])
    for (idx[1] = 0; idx[1] < kSubGrid; ++idx[1])
      for (idx[2] = 0; idx[2] < kSubGrid; ++idx[2])
        for (idx[3] = 0; idx[3] < kSubGrid; ++idx[3]) {
          // The pure-black axis must stay as it is, because the other nodes read it as kr. Nodes
          // read no other neighbour in this loop, so their order does not matter.
          if (idx[0] == 0 && idx[1] == 0 && idx[2] == 0) continue;
          int32_t* v = grid.node(idx);
          const int32_t original[4] = {v[0], v[1], v[2], v[3]};
          const CMM_TRIPLE target = ModelLab(index, v[0], v[1], v[2], v[3]);
          int32_t cmy[3];
          // Without a black step the node ends with no black at all; C, M and Y alone have to
          // match the colour its former four inks gave.
          if (idx[3] == 0) {
            InvertAtBlack(m, 0.0, 0, limit, 0, target.v, cmy);
            v[0] = cmy[0], v[1] = cmy[1], v[2] = cmy[2], v[3] = 0;
            continue;
          }
          const double d = std::sqrt(double(idx[0] * idx[0] + idx[1] * idx[1] + idx[2] * idx[2]));
          const int32_t pure[4] = {0, 0, 0, idx[3]};
          const double kr = grid.node(pure)[3];
          int32_t kt = original[3];
          uint8_t mark = 0;
          for (int32_t j = 0; j < 20; ++j) {
            // The weight of the node's own black rises with j and with the distance d from the
            // black axis. At d = 1 it starts near 0.047 and passes 0.98 at j = 18; at d = 8 it
            // does so at j = 0.
            double w = 1.0 / (1.0 + std::exp(4.0 - (1.0 + 0.4 * j) * d));
            if (w > 0.98) w = 1.0;
            const double kNew = std::max(0.0, w * original[3] + (1.0 - w) * kr);
            kt = TruncateToI32(kNew);
            // At full weight the node's own inks already give the target, so they are restored
            // without a search.
            if (w == 1.0) {
              std::copy(original, original + 3, cmy);
              mark = 0;
              break;
            }
            int32_t k0;
            double f;
            Bracket(kNew, &k0, &f);
            // A hit ends the loop, and so does a memory failure; cmy is filled in both cases.
            if (InvertAtBlack(m, f, k0, limit, kt, target.v, cmy) != 0) {
              mark = 0;
              break;
            }
            mark = 1;
          }
          v[0] = cmy[0], v[1] = cmy[1], v[2] = cmy[2], v[3] = kt;
          marks[MarkAt(idx)] = mark;
        }
  SmoothMarked(grid, marks);
  RegenerateRamps(m, link, limit);
  ReleaseTableBlock(marks);
  ReleaseTableBlock(labModel);
  return kCmmOk;
}

int32_t CmmAdjustCmykTable(const CMM_LUT* model, CMM_LUT* link, const int32_t* maxInk) {
  CMM_CLUT_INDEX index;
  int64_t limit = 0;
  if (!LinkShape(link) || link->gridSizes[0] != kLinkGridPoints || !InkLimit(maxInk, &limit) ||
      CmmModelIndex(model, &index) != kCmmOk)
    return kCmmErrArgument;
  // The ramps come first because CmmRegenerateBlack modifies them starting from their present
  // values.
  const int32_t rc = BuildBlackRamps(model, link);
  if (rc != kCmmOk) return rc;
  // Without memory for it the link keeps its black; the other steps still run.
  CmmRegenerateBlack(model, link, maxInk);
  const SubGrid grid{static_cast<int32_t*>(link->clutData), link->gridSizes[0], (link->gridSizes[0] - 1) / 8};
  int32_t idx[4];
  for (idx[0] = 0; idx[0] < kSubGrid; ++idx[0])
    for (idx[1] = 0; idx[1] < kSubGrid; ++idx[1])
      for (idx[2] = 0; idx[2] < kSubGrid; ++idx[2])
        for (idx[3] = 0; idx[3] < kSubGrid; ++idx[3]) {
          int32_t* v = grid.node(idx);
          const int64_t sum = int64_t{v[0]} + v[1] + v[2] + v[3];
          if (sum <= limit) continue;
          // All four inks shrink by one factor, which keeps their proportions. A limit of 180000
          // and a sum of 240000 give 0.75, so 40000 becomes 30000.
          const double factor = double(limit) / double(sum);
          for (int ch = 0; ch < 4; ++ch) v[ch] = std::min(TruncateToI32(v[ch] * factor), 65535);
        }
  // The limit is applied before this call, so it works on nodes that are already scaled.
  return ResampleLut17(link);
}

// Makes the ramp of one input carry its own ink alone, then fades the change out over the nodes
// around it so that no step appears at the ramp. The link is modified in place once the arguments
// have passed the checks.
int32_t CmmPurifyPrimaryRamp(int32_t axis, CMM_LUT* link) {
  if (link == nullptr || axis < 0 || axis > 3 || link->inputChannels != 4 || link->outputChannels != 4 ||
      link->dataType != kCmmData32 || link->gridSizes == nullptr || link->clutData == nullptr)
    return kCmmErrArgument;
  const int32_t* sizes = link->gridSizes;
  for (int i = 0; i < 4; ++i)
    if (sizes[i] < 1) return kCmmErrArgument;
  int64_t stride[4];
  stride[3] = 4;
  for (int i = 2; i >= 0; --i) stride[i] = stride[i + 1] * sizes[i + 1];
  auto* values = static_cast<int32_t*>(link->clutData);
  const int32_t n = sizes[axis];
  auto clamp16 = [](double v) { return std::clamp(TruncateToI32(v), 0, 65535); };

  const double end = values[(n - 1) * stride[axis] + axis] / 65535.0;
  // The gain lifts the end of the ramp to full ink but by no more than a tenth: an end of 0.95
  // gives about 1.053, one of 0.5 gives 1.1. An end of 0 or above 1.0 leaves the ramp unscaled.
  const double f = end == 0.0 || end > 1.0 ? 1.0 : std::min(1.0 / end, 1.1);
  const double e = std::max(f - 1.0, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t* v = values + i * stride[axis];
    // The ink is read before the node is cleared. Node 0 stays at zero in all four inks.
    const double own = std::min(1.0, std::max(0.0, f * (v[axis] / 65535.0)));
    for (int ch = 0; ch < 4; ++ch) v[ch] = 0;
    if (i > 0) v[axis] = TruncateToI32(own * 65535);
  }
  const int o[3] = {(axis + 1) % 4, (axis + 2) % 4, (axis + 3) % 4};
  for (int32_t i = 1; i < n; ++i) {
    // The radius grows from 1 to 4 along the ramp. At i = 1 no neighbour is closer than R, so
    // changes around the ramp start at i = 2.
    const int32_t R = std::min(i, 4);
    for (int32_t p = 0; p <= std::min(4, sizes[o[0]] - 1); ++p)
      for (int32_t q = 0; q <= std::min(4, sizes[o[1]] - 1); ++q)
        for (int32_t r = 0; r <= std::min(4, sizes[o[2]] - 1); ++r) {
          if (p == 0 && q == 0 && r == 0) continue;
          const double d = std::sqrt(double(p * p + q * q + r * r));
          if (d >= R) continue;
          // t runs from 0 on the ramp to 1 at distance R. With R = 4 and d = 2 it is 0.75, so
          // foreign inks keep three quarters and the ramp's own ink gets a quarter of the extra
          // gain e.
          const double t = (2.0 * R - d) * d / (double(R) * R);
          int32_t* v = values + i * stride[axis] + p * stride[o[0]] + q * stride[o[1]] + r * stride[o[2]];
          for (int ch = 0; ch < 4; ++ch) v[ch] = clamp16(ch == axis ? v[ch] * (1.0 + e * (1.0 - t)) : v[ch] * t);
        }
  }
  return kCmmOk;
}

// Handles the flagged inputs in the order 0, 1, 2 and stops at the first error; ramps finished
// before it stay changed. The model argument is not used.
int32_t CmmCorrectPrimaries(uint32_t flags, const CMM_LUT*, CMM_LUT* link) {
  static constexpr uint32_t kAxes[3] = {kPurifyCyan, kPurifyMagenta, kPurifyYellow};
  for (int32_t axis = 0; axis < 3; ++axis) {
    if ((flags & kAxes[axis]) == 0) continue;
    const int32_t rc = CmmPurifyPrimaryRamp(axis, link);
    if (rc != kCmmOk) return rc;
  }
  return kCmmOk;
}

}  // namespace vorn::colour
