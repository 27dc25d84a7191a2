/*
 * Runs colour vectors through an ordered list of matrix, grid, curve, scale and black-point steps
 * in fixed-point arithmetic. Each step has a work entry at the same index, which must be prepared
 * before a run and released afterwards. During a run a step copies the outValues of the step
 * before it, converts them if the two steps disagree on the connection space or Lab encoding, and
 * evaluates into its own outValues; optional grey adapters narrow the input or widen the result.
 * The ramp sampler and the pixel converter both drive this walk, while a chain context holds
 * prepared buffers between calls. Evaluation writes into the work entries, so one work array
 * serves one run at a time.
 */
#include "halftone/colour/tables/step_chain.h"

#include <cstring>

#include "halftone/colour/tables/colorant_matrix.h"
#include "halftone/colour/tables/grid_lookup.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr int32_t kChainBits = kChainValueBits;
constexpr int32_t kXyzBits = 27;

int32_t InChannels(const CMM_STEP& s) { return CmmSpaceChannels(s.inSpace); }
int32_t OutChannels(const CMM_STEP& s) { return CmmSpaceChannels(s.outSpace); }
int32_t Min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

// ---- Preparation ---------------------------------------------------------------

bool GridFits(const CMM_STEP& s) {
  // The channel counts are checked against the step's spaces because the value vectors are sized
  // from the spaces, not from the table. An output space without channels still admits one output.
  const CMM_GRID_TABLE& g = s.grid;
  if (g.inputChannels < 1 || g.inputChannels > kChainMaxGridInputs || g.gridSizes == nullptr ||
      g.clutData == nullptr || g.dataType > kCmmData32)
    return false;
  const int32_t outCh = OutChannels(s);
  if (g.inputChannels != InChannels(s) || g.outputChannels < 1 || g.outputChannels > (outCh > 0 ? outCh : 1))
    return false;
  // Interpolation needs two nodes along each input, so an axis with a single node is refused.
  for (int32_t i = 0; i < g.inputChannels; ++i)
    if (g.gridSizes[i] < 2) return false;
  return true;
}

bool MatrixFits(const CMM_STEP& s) {
  const CMM_MATRIX_DATA& m = s.matrix;
  // The limit of 3 also bounds the fixed 3 x 3 arrays that BalancedMatrix fills.
  if (m.entries == nullptr || m.rows < 1 || m.rows > 3 || m.columns < 1 || m.columns > 3) return false;
  if (m.invert == 1 && (m.rows != 3 || m.columns != 3)) return false;
  return static_cast<int32_t>(m.rows) <= OutChannels(s) && static_cast<int32_t>(m.columns) <= InChannels(s);
}

bool CurvesFit(const CMM_STEP& s) {
  // Table channel counts above those of the spaces are accepted here, because CurveChannels later
  // cuts them down. Steps that are neither grid nor matrix also come through this check, and scale
  // and black-point steps pass it unconditionally.
  if (s.type == kStepCurves)
    return s.curves.channels >= 1 && s.curves.pointsPerChannel != nullptr && s.curves.tables != nullptr &&
           s.curves.dataType <= kCmmData32;
  if (s.type == kStepParamCurves) return s.param.channels >= 1 && s.param.curves != nullptr;
  return true;
}

double RationalValue(const CMM_RATIONAL& r) {
  // A zero denominator yields 0, so an undefined entry drops out of the matrix sum.
  return r.denominator == 0 ? 0.0 : static_cast<double>(r.numerator) / r.denominator;
}

// The 3 x 3 matrix after inversion and D50 balancing, as rationals.
void BalancedMatrix(const CMM_STEP& s, CMM_RATIONAL (*out)[3]) {
  // a holds the current matrix and b receives the result of each operation; b is copied back only
  // on kCmmOk, so a failed call leaves the entries as they were before it.
  CMM_RATIONAL a[3][3];
  CMM_RATIONAL b[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = s.matrix.entries[r][c];
  CMM_RATIONAL* ra[3] = {a[0], a[1], a[2]};
  CMM_RATIONAL* rb[3] = {b[0], b[1], b[2]};
  // Inversion comes first, so the balancing below works on the matrix that is really applied.
  if (s.matrix.invert == 1 && InvertColorantMatrix(ra, rb) == kCmmOk) std::memcpy(a, b, sizeof a);
  // Starting from an error code makes every pair of spaces other than RGB to XYZ and XYZ to RGB
  // skip the copy, which leaves the matrix unbalanced.
  int32_t rc = kCmmErrArgument;
  if (s.inSpace == kSpaceRgb && s.outSpace == kSpaceXyz) rc = BalanceMatrixRowSums(ra, rb);
  if (s.inSpace == kSpaceXyz && s.outSpace == kSpaceRgb) rc = BalanceMatrixToD50Rows(ra, rb);
  if (rc == kCmmOk) std::memcpy(a, b, sizeof a);
  std::memcpy(out, a, sizeof a);
}

int32_t PrepareMatrix(const CMM_STEP& s, CMM_STEP_WORK& w) {
  const uint32_t rows = s.matrix.rows;
  const uint32_t cols = s.matrix.columns;
  const bool offsets = s.matrix.offsets != nullptr;
  // One block holds the row pointers, then the offsets if present, then the coefficients row by
  // row. A 3 x 3 matrix with offsets takes 24 + 24 + 72 = 120 bytes with 8-byte pointers.
  const uint64_t bytes = rows * sizeof(double*) + (offsets ? rows : 0) * sizeof(double) + rows * cols * sizeof(double);
  auto* block = static_cast<unsigned char*>(AllocTableBlock(bytes));
  if (block == nullptr) return kCmmErrTableMemory;
  // The block is recorded at once, so ReleaseWork can free it whatever happens to later steps.
  w.typeStorage = block;
  w.matrixRows = reinterpret_cast<double**>(block);
  double* values = reinterpret_cast<double*>(block + rows * sizeof(double*));
  if (offsets) {
    w.matrixOffsets = values;
    for (uint32_t r = 0; r < rows; ++r) w.matrixOffsets[r] = RationalValue(s.matrix.offsets[r]);
    values += rows;
  }
  CMM_RATIONAL square[3][3];
  // Only a 3 x 3 matrix is inverted or balanced; smaller shapes take their entries directly.
  const bool threeByThree = rows == 3 && cols == 3;
  if (threeByThree) BalancedMatrix(s, square);
  for (uint32_t r = 0; r < rows; ++r) {
    w.matrixRows[r] = values + r * cols;
    for (uint32_t c = 0; c < cols; ++c)
      w.matrixRows[r][c] = RationalValue(threeByThree ? square[r][c] : s.matrix.entries[r][c]);
  }
  return kCmmOk;
}

int32_t PrepareGrid(const CMM_STEP& s, CMM_STEP_WORK& w) {
  const CMM_GRID_TABLE& g = s.grid;
  const int32_t n = g.inputChannels;
  // A cell of an n-input grid has 2^n corners, and each of the four work arrays holds one word per
  // corner. With n = 4 that is 16 x 4 words, or 256 bytes, ahead of any index maps.
  const uint64_t corners = uint64_t{1} << n;
  // Index maps are built only for 8-bit tables that come with explicit node positions; otherwise
  // indexMaps keeps its zero from the cleared work entry.
  const bool maps = g.dataType == kCmmData8 && g.gridPositions != nullptr;
  const uint64_t bytes = corners * 4 * sizeof(int32_t) + (maps ? n * (sizeof(uint8_t*) + 256) : 0);
  auto* block = static_cast<unsigned char*>(AllocTableBlock(bytes));
  if (block == nullptr) return kCmmErrTableMemory;
  w.typeStorage = block;
  auto* words = reinterpret_cast<int32_t*>(block);
  w.grid.corners = words;
  w.grid.fractions = words + corners;
  w.grid.cells = words + 2 * corners;
  w.grid.cornerOffsets = words + 3 * corners;
  GridCornerOffsets(&g, w.grid.cornerOffsets);
  if (maps) {
    w.grid.indexMaps = reinterpret_cast<uint8_t**>(block + corners * 4 * sizeof(int32_t));
    // The 256-byte maps follow directly after the n map pointers in the same block.
    uint8_t* map = reinterpret_cast<uint8_t*>(w.grid.indexMaps + n);
    for (int32_t i = 0; i < n; ++i, map += 256) {
      w.grid.indexMaps[i] = map;
      const auto* positions = static_cast<const uint8_t*>(g.gridPositions[i]);
      // last carries over from one v to the next, so the positions must ascend. Each code maps to
      // the last node at or below it: for positions 0, 100, 255, code 99 gives 0, codes 100 to 254
      // give 1, and 255 gives 2.
      int32_t last = 0;
      for (int32_t v = 0; v < 256; ++v) {
        while (last + 1 < g.gridSizes[i] && positions[last + 1] <= v) ++last;
        map[v] = static_cast<uint8_t>(last);
      }
    }
  }
  return kCmmOk;
}

// ---- Step evaluation -------------------------------------------------------------

// The sign rule of curve outputs for an input that was negative.
int32_t ApplySign(int32_t out, bool negative, uint32_t flags) {
  // Curves are evaluated on the magnitude, and the sign comes back here. For a negative input, a
  // result of 500 becomes -500, or stays 500 under kChainKeepSign; a result of 0 or less becomes
  // 0.
  if (!negative) return out;
  if (out <= 0) return 0;
  return (flags & kChainKeepSign) != 0 ? out : -out;
}

int32_t CurveValue(const CMM_STEP& s, int32_t k, int64_t x) {
  const CMM_CURVE_TABLES& c = s.curves;
  // x must not be negative, since it determines the table index; CurveStepValue passes the
  // magnitude. A table of fewer than two entries returns x itself.
  const int64_t e = c.pointsPerChannel[k];
  const void* t = c.tables[k];
  if (e < 2) return SaturateToI32(x);
  if (e == 2) {
    // The line through both entries, v0 at 0 and v1 at full scale.
    const double v0 = static_cast<double>(ReadStoredValue(c.dataType, t, 0));
    // The weights x and 2^28 - x sum to 2^28, and dividing by 65535 turns 16-bit entries into
    // chain values. Entries 0 and 65535 therefore return x unchanged, and inputs above 2^28
    // continue along the line.
    const double v1 = static_cast<double>(ReadStoredValue(c.dataType, t, 1));
    return TruncateToI32((static_cast<double>(x) * v1 + static_cast<double>((int64_t{1} << kChainBits) - x) * v0) /
                         65535.0);
  }
  // Full spacing multiplies by e instead of e - 1, so the last entry is reached early. With 256
  // entries that happens at code 65280 (0xFF00), which is L* 100 in the version-2 Lab encoding;
  // this is why mode 0 selects it for channel 0 of such a step.
  const bool full = c.mode == 2 || (c.mode == 0 && k == 0 && s.inSpace == kSpaceLab && s.version == 2 && e >= 256);
  // x / 4096 is the 16-bit code. The quotient of p by 65535 is the segment, and half the remainder
  // is its fraction in units of 1/32768. With e = 3 and x = 2^27, the code is 32768, p is 65536, i
  // is 1 and f is 0, so the result is entry 1 times 4096.
  const int64_t p = (x / 4096) * (full ? e : e - 1);
  int64_t i = p / 65535;
  int64_t f = (p % 65535) / 2;
  // At or beyond the last entry, the last segment with a full fraction returns that entry exactly
  // and keeps i + 1 inside the table.
  if (i > e - 2) {
    i = e - 2;
    f = 0x8000;
  }
  const int64_t v0 = ReadStoredValue(c.dataType, t, i);
  const int64_t v1 = ReadStoredValue(c.dataType, t, i + 1);
  // The weights sum to 2^15, so the shift by 3 leaves the entry times 2^12, which is the 28-bit
  // chain scale; adding 4 rounds.
  return SaturateToI32(((0x8000 - f) * v0 + f * v1 + 4) >> 3);
}

// The channels a curve step writes.
int32_t CurveChannels(const CMM_STEP& s, bool pass) {
  // Taking the smallest count keeps the writes inside outValues and the reads inside the tables
  // and inValues. Passing values does not consult the tables, so only the spaces count there.
  if (pass) return InChannels(s) < OutChannels(s) ? InChannels(s) : OutChannels(s);
  const int32_t curves = s.type == kStepParamCurves ? s.param.channels : s.curves.channels;
  return Min3(curves, InChannels(s), OutChannels(s) > 0 ? OutChannels(s) : 1);
}

int32_t ParamCurveValue(const CMM_STEP& s, int32_t k, int64_t x, uint32_t flags) {
  const bool negative = x < 0;
  // x arrives in 64 bits, so negating the lowest 32-bit value cannot overflow; the magnitude is
  // saturated afterwards.
  int32_t in = SaturateToI32(negative ? -x : x);
  int32_t out = 0;
  CMM_PARAM_CURVE curve = s.param.curves[k];  // the evaluation may adjust its record
  CMM_VALUE_IO io{kChainBits, kChainBits, &in, &out};
  EvaluateParamCurve(&curve, 0, negative ? 1 : 0, &io);
  return ApplySign(out, negative, flags);
}

int32_t CurveStepValue(const CMM_STEP& s, int32_t k, int64_t x, uint32_t flags, bool pass) {
  if (s.type == kStepParamCurves) return ParamCurveValue(s, k, x, flags);
  const bool negative = x < 0;
  const int64_t magnitude = negative ? -x : x;
  // A passed value still goes through the sign rule: -7 comes out as -7, or as 7 under
  // kChainKeepSign.
  const int32_t out = pass ? SaturateToI32(magnitude) : CurveValue(s, k, magnitude);
  return ApplySign(out, negative, flags);
}

void EvalCurves(const CMM_STEP& s, CMM_STEP_WORK& w, uint32_t flags, bool pass) {
  const int32_t count = CurveChannels(s, pass);
  for (int32_t k = 0; k < count; ++k) w.outValues[k] = CurveStepValue(s, k, w.inValues[k], flags, pass);
}

void EvalMatrix(const CMM_STEP& s, CMM_STEP_WORK& w) {
  const int32_t dims[2] = {static_cast<int32_t>(s.matrix.rows), static_cast<int32_t>(s.matrix.columns)};
  CMM_VALUE_IO io{kChainBits, CmmMatrixStepOutBits(s), w.inValues, w.outValues};
  ApplyMatrixStep(dims, w.matrixRows, &io);
  if (w.matrixOffsets != nullptr)
    for (uint32_t r = 0; r < s.matrix.rows; ++r)
      w.outValues[r] = SaturateToI32(int64_t{w.outValues[r]} + TruncateToI32(w.matrixOffsets[r] * (1 << kChainBits)));
}

// The fixed-point path reads 32-bit nodes with one grid size for every input.
bool FixedCmykGrid(const CMM_STEP& s) {
  const CMM_GRID_TABLE& g = s.grid;
  if (s.inSpace != kSpaceCmyk || (s.outSpace != kSpaceLab && s.outSpace != kSpaceXyz)) return false;
  if (g.dataType != kCmmData32 || g.inputChannels != 4 || g.outputChannels != 3) return false;
  // The grid description handed to BuildClutIndex has room for one size only, so unequal axes must
  // take the general lookup.
  for (int32_t i = 1; i < 4; ++i)
    if (g.gridSizes[i] != g.gridSizes[0]) return false;
  return true;
}

void EvalGrid(const CMM_STEP& s, CMM_STEP_WORK& w) {
  if (FixedCmykGrid(s)) {
    // The index is built on the first vector and reused for later ones. It refers to this step's
    // table, so a work entry must stay with the step it was prepared for.
    if (w.clutIndexBuilt == 0) {
      const CMM_CLUT_DESC desc{kCmmData32, s.grid.gridSizes[0], 16, s.grid.clutData};
      BuildClutIndex(kClutShape4to3, &desc, &w.clutIndex);
      w.clutIndexBuilt = 1;
    }
    uint32_t in[4];
    // The fixed path works on 16-bit codes: 0x0FFFF000 >> 12 gives 0xFFFF, and negative inputs
    // become 0. Multiplying the results by 4096 restores the chain scale.
    for (int i = 0; i < 4; ++i) in[i] = w.inValues[i] < 0 ? 0u : static_cast<uint32_t>(w.inValues[i] >> 12);
    int32_t out[3];
    ClutInterp4to3Fixed(&w.clutIndex, in, out);
    for (int i = 0; i < 3; ++i) w.outValues[i] = SaturateToI32(int64_t{out[i]} * 4096);
    return;
  }
  CMM_VALUE_IO io{kChainBits, kChainBits, w.inValues, w.outValues};
  GridLookup(&s.grid, &w.grid, s.inSpace == kSpaceRgb ? kGridTetrahedral : kGridMultilinear, &io);
}

void EvalStep(const CMM_STEP& s, CMM_STEP_WORK& w, uint32_t flags, bool pass) {
  CMM_VALUE_IO io{kChainBits, kChainBits, w.inValues, w.outValues};
  switch (s.type) {
    case kStepMatrix: EvalMatrix(s, w); break;
    case kStepGrid: EvalGrid(s, w); break;
    case kStepCurves: EvalCurves(s, w, flags, pass); break;
    case kStepParamCurves: EvalCurves(s, w, flags, false); break;
    case kStepScale: ScaleChannels(s.scale, &io); break;
    case kStepBlackPoint:
      // XYZ values carry one fractional bit less than the other spaces, so the compensation must
      // be told 27 bits for them.
      io.inBits = io.outBits = s.inSpace == kSpaceXyz ? kXyzBits : kChainBits;
      CompensateBlackPoint(&s.blackPoint, s.inSpace, &io, static_cast<int32_t>(s.version));
      break;
    default: break;
  }
}

// ---- Adapters --------------------------------------------------------------------

void AdaptInput(const CMM_STEP& prev, const CMM_STEP& s, int32_t* v) {
  // Works in place on three values. The Lab encoding is that of the step on the Lab side: the
  // receiving step for XYZ to Lab, the preceding one for Lab to XYZ. Pairs of spaces not handled
  // here pass unchanged.
  if (prev.outSpace == kSpaceXyz && s.inSpace == kSpaceLab) {
    CMM_VALUE_IO io{kXyzBits, kChainBits, v, v};
    XyzToLabValues(&io, static_cast<int32_t>(s.version));
  } else if (prev.outSpace == kSpaceLab && s.inSpace == kSpaceXyz) {
    CMM_VALUE_IO io{kChainBits, kXyzBits, v, v};
    // A scale step receives unclamped XYZ, so values outside the range reach its factors; other
    // steps get clamped ones.
    LabToXyzValues(&io, static_cast<int32_t>(prev.version), s.type == kStepScale ? 0 : 1);
  } else if (prev.outSpace == kSpaceLab && s.inSpace == kSpaceLab && prev.version != s.version) {
    // Version-2 codes grow by 257/256 to become version-4 codes, and the reverse shrinks them:
    // 65280 x 257 / 256 = 65535. The product needs 64 bits.
    const int64_t num = prev.version == 2 ? 257 : 256;
    const int64_t den = prev.version == 2 ? 256 : 257;
    for (int k = 0; k < 3; ++k) v[k] = SaturateToI32(int64_t{v[k]} * num / den);
  }
}

void ReduceToGrey(const CMM_STEP& s, int32_t* v) {
  CMM_VALUE_IO io{kChainBits, kChainBits, v, v};
  // The grey value lands in v[0]. For XYZ it is twice Y, which turns the 27-bit scale into the
  // 28-bit one: Y = 2^27 gives 2^28.
  if (s.inSpace == kSpaceXyz) XyzToGreyValue(&io);
  if (s.inSpace == kSpaceLab) LabToGreyValue(&io, static_cast<int32_t>(s.version));
}

void ExpandGrey(const CMM_STEP& s, int32_t* v) {
  // One value in v[0] becomes three, so v must have room for three even though the step itself may
  // write only one.
  if (s.outSpace == kSpaceXyz) {
    CMM_VALUE_IO io{kChainBits, kXyzBits, v, v};
    GreyToXyzValues(&io);
  } else if (s.outSpace == kSpaceLab) {
    CMM_VALUE_IO io{kChainBits, kChainBits, v, v};
    GreyToLabValues(&io, static_cast<int32_t>(s.version));
  }
}

void ReleaseWork(CMM_STEP_WORK& w) {
  ReleaseTableBlock(w.typeStorage);
  ReleaseTableBlock(w.vectorStorage);
  // Clearing the entry drops the pointers to freed blocks and resets clutIndexBuilt, so a later
  // preparation builds its index anew.
  w = CMM_STEP_WORK{};
}

int32_t StepCount(const CMM_STEP_LIST* list) {
  // An absent list, absent steps and a count below 1 all read as 0, which makes loops over the
  // steps do nothing.
  return list == nullptr || list->steps == nullptr || list->count < 1 ? 0 : list->count;
}

}  // namespace

int32_t CmmMatrixStepOutBits(const CMM_STEP& step) {
  // EvalMatrix declares 28 bits for its input even when it holds 27-bit XYZ. The extra output bit
  // makes up for that: XYZ 1.0 is 2^27, which reads as 0.5 at 28 bits, and 0.5 at 29 bits is 2^28,
  // the RGB full scale.
  if (step.inSpace == kSpaceRgb && step.outSpace == kSpaceXyz) return kXyzBits;
  if (step.inSpace == kSpaceXyz && step.outSpace == kSpaceRgb) return kChainBits + 1;
  return kChainBits;
}

int32_t CmmSpaceChannels(uint32_t space) {
  switch (space) {
    case 0: return 1;
    case 1: case 2: case 3: case 7: return 3;
    case 4: case 8: return 4;
    case 6: return 2;
    // Spaces 9 to 19 have 5 to 15 channels, so no space exceeds kChainMaxGridInputs. A result of 0
    // marks a space without channels, which preparation refuses as a step's input.
    default: return space >= 9 && space <= 19 ? static_cast<int32_t>(space) - 4 : 0;
  }
}

int32_t CmmStepChannels(const CMM_STEP_LIST* list, int32_t index, int32_t* inChannels, int32_t* outChannels) {
  *inChannels = InChannels(list->steps[index]);
  *outChannels = OutChannels(list->steps[index]);
  return kCmmOk;
}

// The work entries must be zero-filled on entry: failure paths release every entry, including
// those not yet reached, and evaluation tests matrixOffsets for null.
int32_t CmmPrepareStepWork(const CMM_STEP_LIST* list, CMM_STEP_WORK* work) {
  const int32_t count = StepCount(list);
  if (count == 0 || work == nullptr) return kCmmErrArgument;
  // All steps are checked before any buffer is allocated, so an unsuitable list costs no
  // allocations.
  for (int32_t i = 0; i < count; ++i) {
    const CMM_STEP& s = list->steps[i];
    const bool fits = s.type == kStepGrid ? GridFits(s) : s.type == kStepMatrix ? MatrixFits(s) : CurvesFit(s);
    if (!fits || InChannels(s) == 0) {
      CmmReleaseStepWork(list, work);
      return kCmmErrArgument;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const CMM_STEP& s = list->steps[i];
    CMM_STEP_WORK& w = work[i];
    // Grey steps widen or narrow in place, so both vectors hold three values at least.
    const int32_t inCh = InChannels(s) < 3 ? 3 : InChannels(s);
    const int32_t outCh = OutChannels(s) < 3 ? 3 : OutChannels(s);
    // One block carries both vectors, inputs first; vectorStorage owns it, while inValues and
    // outValues only point into it.
    auto* vectors = static_cast<int32_t*>(AllocTableBlock(uint64_t(inCh + outCh) * sizeof(int32_t)));
    int32_t rc = vectors == nullptr ? kCmmErrTableMemory : kCmmOk;
    if (rc == kCmmOk) {
      w.vectorStorage = vectors;
      w.inValues = vectors;
      w.outValues = vectors + inCh;
      if (s.type == kStepMatrix) rc = PrepareMatrix(s, w);
      if (s.type == kStepGrid) rc = PrepareGrid(s, w);
    }
    if (rc != kCmmOk) {
      CmmReleaseStepWork(list, work);
      return rc;
    }
  }
  return kCmmOk;
}

int32_t CmmReleaseStepWork(const CMM_STEP_LIST* list, CMM_STEP_WORK* work) {
  if (work == nullptr) return kCmmOk;
  for (int32_t i = 0; i < StepCount(list); ++i) ReleaseWork(work[i]);
  return kCmmOk;
}

void CmmChainStepInput(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t i, const int32_t* in,
                       const CMM_CHAIN_RUN& run) {
  const CMM_STEP& s = list->steps[i];
  CMM_STEP_WORK& w = work[i];
  const int32_t inCh = InChannels(s);
  if (i == 0) {
    std::memcpy(w.inValues, in, sizeof(int32_t) * inCh);
  } else {
    const CMM_STEP& prev = list->steps[i - 1];
    const int32_t prevCh = OutChannels(prev);
    // Copying leaves the previous outValues untouched by the in-place adapters. Only the channels
    // both steps share are copied; further inputs keep what they held.
    std::memcpy(w.inValues, work[i - 1].outValues, sizeof(int32_t) * (inCh < prevCh ? inCh : prevCh));
    AdaptInput(prev, s, w.inValues);
  }
  // The reduction follows the adapter because it interprets the values in this step's own input
  // space.
  if (run.greyAdapters != 0 && s.outSpace == kSpaceGrey) ReduceToGrey(s, w.inValues);
}

void CmmChainStepEval(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t i, const CMM_CHAIN_RUN& run) {
  // In a list of one step, index 0 is both first and last, so either flag makes its curve set
  // pass.
  const bool pass = (run.passFirst != 0 && i == 0) || (run.passLast != 0 && i == list->count - 1);
  EvalStep(list->steps[i], work[i], run.flags, pass);
}

void CmmChainStepOutput(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t i, const CMM_CHAIN_RUN& run) {
  if (run.greyAdapters != 0 && list->steps[i].inSpace == kSpaceGrey) ExpandGrey(list->steps[i], work[i].outValues);
}

int32_t CmmCurveStepChannels(const CMM_STEP& step) { return CurveChannels(step, false); }

int32_t CmmCurveStepValue(const CMM_STEP& step, int32_t k, int32_t x, uint32_t flags) {
  return CurveStepValue(step, k, x, flags, false);
}

bool CmmStepMixesInputs(const CMM_STEP& step, const CMM_CHAIN_RUN& run) {
  if (step.type != kStepCurves && step.type != kStepParamCurves) return true;
  return run.greyAdapters != 0 && step.outSpace == kSpaceGrey &&
         (step.inSpace == kSpaceXyz || step.inSpace == kSpaceLab);
}

int32_t CmmRunChain(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, const int32_t* in, const CMM_CHAIN_RUN& run) {
  for (int32_t i = 0; i < list->count; ++i) {
    CmmChainStepInput(list, work, i, in, run);
    CmmChainStepEval(list, work, i, run);
    CmmChainStepOutput(list, work, i, run);
  }
  return kCmmOk;
}

int32_t CmmSampleChainRamp(const CMM_STEP_LIST* list, CMM_STEP_WORK* work, int32_t n, int32_t m, int32_t** tables) {
  if (StepCount(list) == 0 || n < 2) return kCmmErrArgument;
  const int32_t last = OutChannels(list->steps[list->count - 1]);
  if (m > last) m = last;
  // The ramp supplies three values, so the first step may take at most three channels.
  int32_t in[3];
  const CMM_CHAIN_RUN run{0, 0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    // The top sample is exactly 2^28: with n = 5 the ramp is 0, 2^26, 2^27, 3 x 2^26, 2^28. The
    // shift needs 64 bits.
    const int32_t v = static_cast<int32_t>((int64_t{i} << kChainBits) / (n - 1));
    in[0] = in[1] = in[2] = v;
    CmmRunChain(list, work, in, run);
    const int32_t* out = work[list->count - 1].outValues;
    for (int32_t c = 0; c < m; ++c) {
      // Rounds to a 16-bit code. 2^28 would give 65536, which is why the upper limit follows;
      // negative codes are stored as they are.
      const int32_t t = static_cast<int32_t>((int64_t{out[c]} + 0x800) >> 12);
      tables[c][i] = t > 65535 ? 65535 : t;
    }
  }
  return kCmmOk;
}

int32_t CmmConvertThroughChain(const CMM_STEP_LIST* list, const CMM_DIRECT_FORMAT* format, int32_t count,
                               const void* source, void* destination) {
  if (StepCount(list) == 0 || format == nullptr || source == nullptr || destination == nullptr)
    return kCmmErrArgument;
  if (format->inBits < 0 || format->inBits > 16 || format->outBits < 0 || format->outBits > 16) return kCmmErrBitDepth;
  const int32_t steps = list->count;
  auto* work = static_cast<CMM_STEP_WORK*>(AllocTableBlock(uint64_t(steps) * sizeof(CMM_STEP_WORK)));
  if (work == nullptr) return kCmmErrTableMemory;
  // Preparation releases the step buffers itself when it fails, so only the work array remains to
  // be freed here.
  int32_t rc = CmmPrepareStepWork(list, work);
  if (rc != kCmmOk) {
    ReleaseTableBlock(work);
    return rc;
  }
  const int32_t inCh = InChannels(list->steps[0]);
  const int32_t outCh = OutChannels(list->steps[steps - 1]);
  const bool inBytes = format->inBits <= 8;
  const bool outBytes = format->outBits <= 8;
  // Large enough for any first step, since CmmSpaceChannels returns at most 15.
  int32_t in[kChainMaxGridInputs];
  for (int64_t p = 0; p < count; ++p) {
    // Pixel offsets are computed in 64 bits, because pixel index times stride can exceed 32 bits
    // in a large image.
    const int64_t at = p * format->inStride;
    for (int32_t c = 0; c < inCh; ++c) {
      const uint32_t v = inBytes ? static_cast<const uint8_t*>(source)[at + c] : static_cast<const uint16_t*>(source)[at + c];
      in[c] = CmmChainInputValue(v, format->inBits);
    }
    CmmRunChain(list, work, in, kDirectChainRun);
    const int32_t* out = work[steps - 1].outValues;
    const int64_t to = p * format->outStride;
    for (int32_t c = 0; c < outCh; ++c) {
      const uint32_t v = CmmChainOutputSample(out[c], format->outBits);
      if (outBytes) static_cast<uint8_t*>(destination)[to + c] = static_cast<uint8_t>(v);
      else static_cast<uint16_t*>(destination)[to + c] = static_cast<uint16_t>(v);
    }
  }
  CmmReleaseStepWork(list, work);
  ReleaseTableBlock(work);
  return kCmmOk;
}

int32_t CmmOpenChainContext(const CMM_STEP_LIST* list, CMM_CHAIN_CONTEXT* context) {
  if (context == nullptr) return kCmmErrArgument;
  *context = CMM_CHAIN_CONTEXT{};
  const int32_t steps = StepCount(list);
  if (steps == 0) return kCmmErrArgument;
  // The context is assembled in a local copy and handed over only when complete, so after a
  // failure the caller's context is empty.
  CMM_CHAIN_CONTEXT c{};
  c.inChannelsStorage = AllocTableBlock(uint64_t(steps) * sizeof(int32_t));
  c.outChannelsStorage = AllocTableBlock(uint64_t(steps) * sizeof(int32_t));
  c.workStorage = AllocTableBlock(uint64_t(steps) * sizeof(CMM_STEP_WORK));
  c.scratchStorage = AllocTableBlock(uint64_t(InChannels(list->steps[0])) * sizeof(int32_t));
  int32_t rc = c.inChannelsStorage && c.outChannelsStorage && c.workStorage && c.scratchStorage ? kCmmOk
                                                                                                 : kCmmErrTableMemory;
  if (rc == kCmmOk) rc = CmmPrepareStepWork(list, static_cast<CMM_STEP_WORK*>(c.workStorage));
  if (rc != kCmmOk) {
    ReleaseTableBlock(c.inChannelsStorage);
    ReleaseTableBlock(c.outChannelsStorage);
    ReleaseTableBlock(c.workStorage);
    ReleaseTableBlock(c.scratchStorage);
    return rc;
  }
  c.inChannels = static_cast<int32_t*>(c.inChannelsStorage);
  c.outChannels = static_cast<int32_t*>(c.outChannelsStorage);
  c.work = static_cast<CMM_STEP_WORK*>(c.workStorage);
  c.scratch = static_cast<int32_t*>(c.scratchStorage);
  for (int32_t i = 0; i < steps; ++i) CmmStepChannels(list, i, &c.inChannels[i], &c.outChannels[i]);
  *context = c;
  return kCmmOk;
}

int32_t CmmCloseChainContext(const CMM_STEP_LIST* list, CMM_CHAIN_CONTEXT* context) {
  if (context == nullptr) return kCmmOk;
  // The step buffers go first, because they are found through the work array that is freed below.
  // The context does not store the list, so the caller must pass the one it was opened with.
  CmmReleaseStepWork(list, context->work);
  ReleaseTableBlock(context->inChannelsStorage);
  ReleaseTableBlock(context->outChannelsStorage);
  ReleaseTableBlock(context->scratchStorage);
  ReleaseTableBlock(context->workStorage);
  *context = CMM_CHAIN_CONTEXT{};
  return kCmmOk;
}

int32_t CmmResampleCurve(int32_t c, const int32_t* table, int32_t n, int32_t i, int32_t mode) {
  if (table == nullptr || n <= 1 || c <= 0) return 0;
  // Position of sample i on the table. For c = 3, n = 5, i = 1 it is 0.5, halfway between entries
  // 0 and 1; mode 1 gives 0.75. i must not be negative, as it determines the index.
  const double t = (mode == 1 ? double(c) * i : double(c - 1) * i) * (1.0 / (n - 1));
  const int64_t j = static_cast<int64_t>(t);
  const double f = t - static_cast<double>(j);
  // Holds the last entry from its position onwards, which keeps table[j + 1] in range; mode 1
  // reaches position c at the last sample.
  if (j >= c - 1) return table[c - 1] & 0xFFFF;
  return TruncateToI32((1 - f) * table[j] + f * table[j + 1]) & 0xFFFF;
}

}  // namespace vorn::colour
