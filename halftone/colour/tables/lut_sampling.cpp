/*
 * Builds a colour table by running a step list at every grid node and storing the rounded results.
 * The request is checked first, which also derives the sizes and shifts that allocation and
 * sampling use. An optional pass then replaces the colours by one distance per node, and another
 * fills the black ramps. The finished block passes to the table and everything else is freed; if
 * the check or the allocation fails, the table is left untouched.
 */
#include "halftone/colour/tables/lut_sampling.h"

#include "common/codec/cmm_system.h"
#include "halftone/colour/tables/table_adjust.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr int32_t kChainBits = 28;

// Holds the state the passes share. There is no destructor, so each way out of CmmSampleTable has
// to call Release.
struct Sampler {
  const CMM_TABLE_SPEC* spec;
  const CMM_STEP_LIST* list;
  uint32_t flags;
  int32_t pcsStep;
  int32_t n = 0;             // inputs
  int32_t m = 0;             // outputs of the last step
  int32_t stride = 0;        // values per node of the colour block
  int64_t nodes = 0;
  int32_t shift = 0;         // 28 - valueBits
  int32_t limit = 0;         // 2^valueBits - 1
  int32_t sizes[kChainMaxGridInputs] = {};
  int64_t steps[kChainMaxGridInputs] = {};               // uniform node steps
  int32_t positions[kChainMaxGridInputs][kTableMaxNodePositions] = {};
  CMM_STEP_WORK* work = nullptr;
  int32_t* vector = nullptr;
  void* colour = nullptr;    // the colour block
  void* difference = nullptr;

  const CMM_STEP& First() const { return list->steps[0]; }
  const CMM_STEP& Last() const { return list->steps[list->count - 1]; }

  int32_t Round(int64_t v) const {
    // With valueBits 16 the shift is 12 and 2^27 becomes 32768, while 2^28 becomes 65536 and is
    // clamped to 65535. Shift 0 is kept apart because the rounding term would shift by -1.
    const int64_t r = shift == 0 ? v : (v + (int64_t{1} << (shift - 1))) >> shift;
    return static_cast<int32_t>(r < -limit ? -limit : (r > limit ? limit : r));
  }

  // The node's input vector, the last input fastest.
  void NodeInput(int64_t g, int32_t* in) const {
    // Reads g as a number with one digit per input: for sizes 3, 3, 3 node 5 has the digits 0, 1,
    // 2, which on a uniform grid are the values 0, 2^27 and 2^28.
    for (int32_t c = n - 1; c >= 0; --c) {
      const int64_t d = g % sizes[c];
      g /= sizes[c];
      in[c] = spec->kind == kTableUniform ? static_cast<int32_t>(steps[c] * d) : positions[c][d];
    }
  }

  void Release() {
    // The step records must be released while the array that holds them still exists.
    CmmReleaseStepWork(list, work);
    ReleaseTableBlock(work);
    ReleaseTableBlock(vector);
    ReleaseTableBlock(colour);
    ReleaseTableBlock(difference);
    work = nullptr;
    vector = nullptr;
    colour = difference = nullptr;
  }
};

int32_t CheckRequest(Sampler& s) {
  const CMM_TABLE_SPEC& spec = *s.spec;
  if (spec.kind > kTableNodeSet || spec.dataType != kCmmData32) return kCmmErrArgument;
  if (spec.valueBits < 1 || spec.valueBits > 28) return kCmmErrArgument;
  if (s.list == nullptr || s.list->steps == nullptr || s.list->count < 1) return kCmmErrArgument;
  s.n = CmmSpaceChannels(s.First().inSpace);
  s.m = CmmSpaceChannels(s.Last().outSpace);
  if (s.n < 1 || s.n > kChainMaxGridInputs || s.m < 1) return kCmmErrArgument;
  // The difference compares three-value colours, so both ends need at least three channels, and
  // pcsStep must name a step of the list.
  if ((s.flags & kSampleGamutDifference) != 0 && (s.m < 3 || s.n < 3 || s.pcsStep < 0 || s.pcsStep >= s.list->count))
    return kCmmErrArgument;
  s.shift = kChainBits - static_cast<int32_t>(spec.valueBits);
  s.limit = static_cast<int32_t>((int64_t{1} << spec.valueBits) - 1);
  // A difference table keeps all m values per node, because DifferencePass steps through the
  // colour block by m.
  s.stride = (s.flags & kSampleGamutDifference) == 0 && (s.flags & kSampleLabOutput) != 0 ? 3 : s.m;
  s.nodes = 1;
  if (spec.kind == kTableUniform) {
    if (spec.gridSizes == nullptr) return kCmmErrArgument;
    for (int32_t c = 0; c < s.n; ++c) {
      s.sizes[c] = spec.gridSizes[c];
      if (s.sizes[c] < 2) return kCmmErrArgument;
      // For 17 nodes the step is 2^24, and 16 steps reach 2^28 exactly.
      s.steps[c] = (int64_t{1} << kChainBits) / (s.sizes[c] - 1);
      s.nodes *= s.sizes[c];
      // Testing after each factor keeps the product inside 64 bits: a count below 2^32 times a
      // size below 2^31.
      if (s.nodes > UINT32_MAX) return kCmmErrTableMemory;
    }
    return kCmmOk;
  }
  const CMM_GRID_TABLE* set = spec.nodeSet;
  if (set == nullptr || set->gridSizes == nullptr || set->gridPositions == nullptr || set->inputChannels != s.n ||
      set->dataType > kCmmData32 || set->valueBits < 1 || set->valueBits > kChainBits)
    return kCmmErrArgument;
  for (int32_t c = 0; c < s.n; ++c) {
    s.sizes[c] = set->gridSizes[c];
    if (s.sizes[c] < 2 || s.sizes[c] > kTableMaxNodePositions || set->gridPositions[c] == nullptr)
      return kCmmErrArgument;
    for (int32_t d = 0; d < s.sizes[c]; ++d)
      s.positions[c][d] = ReadStoredValue(set->dataType, set->gridPositions[c], d) << (kChainBits - set->valueBits);
    s.nodes *= s.sizes[c];
  }
  return kCmmOk;
}

int32_t Allocate(Sampler& s) {
  // Each block starts with n grid sizes, followed by the node values. Three inputs, three outputs
  // and 17 nodes per input need 12 + 4913 * 12 = 58968 bytes.
  const uint64_t block = uint64_t(s.n) * 4 + uint64_t(s.m > s.stride ? s.m : s.stride) * 4 * uint64_t(s.nodes);
  s.work = static_cast<CMM_STEP_WORK*>(AllocTableBlock(uint64_t(s.list->count) * sizeof(CMM_STEP_WORK)));
  s.vector = static_cast<int32_t*>(AllocTableBlock(uint64_t(kChainMaxGridInputs) * 4));
  s.colour = AllocTableBlock(block);
  if ((s.flags & kSampleGamutDifference) != 0) s.difference = AllocTableBlock(block);
  if (s.work == nullptr || s.vector == nullptr || s.colour == nullptr ||
      ((s.flags & kSampleGamutDifference) != 0 && s.difference == nullptr))
    return kCmmErrTableMemory;
  return CmmPrepareStepWork(s.list, s.work);
}

int32_t* Values(void* block, int32_t n) { return reinterpret_cast<int32_t*>(block) + n; }

void ToLab(int32_t* v, uint32_t version) {
  // Converts in place; the XYZ side has 27 bits, one fewer than the Lab side, and ToXyz mirrors
  // this.
  CMM_VALUE_IO io{27, kChainBits, v, v};
  XyzToLabValues(&io, static_cast<int32_t>(version));
}

void ToXyz(int32_t* v, uint32_t version, int32_t clamp) {
  CMM_VALUE_IO io{kChainBits, 27, v, v};
  LabToXyzValues(&io, static_cast<int32_t>(version), clamp);
}

void SampleNodes(Sampler& s) {
  const bool gamut = (s.flags & kSampleGamutDifference) != 0;
  const CMM_STEP& first = s.First();
  const CMM_STEP& last = s.Last();
  const int32_t count = s.list->count;
  const CMM_CHAIN_RUN run{s.flags, 1, (s.flags & kSamplePassFirstCurves) != 0 ? 1 : 0,
                          (s.flags & kSamplePassLastCurves) != 0 ? 1 : 0};
  const bool labOut = (s.flags & kSampleLabOutput) != 0 &&
                      (((s.flags & kSampleXyzResultToLab) != 0 && last.outSpace == kSpaceXyz) ||
                       (last.type == kStepScale && count > 1 && s.list->steps[count - 2].outSpace == kSpaceLab));
  int32_t* colour = Values(s.colour, s.n);
  int32_t* pcs = gamut ? Values(s.difference, s.n) : nullptr;
  // Taking the smaller count avoids reading past the last step's outputs when m is below 3, and
  // writing into the next node when m is above 3.
  const int32_t stored = s.stride < s.m ? s.stride : s.m;
  for (int64_t g = 0; g < s.nodes; ++g) {
    s.NodeInput(g, s.vector);
    if (first.inSpace == kSpaceXyz) {
      if (gamut && s.pcsStep == 0) ToXyz(s.vector, first.version, 1);
      else if ((s.flags & kSampleLabGrid) != 0) ToXyz(s.vector, first.version, first.type == kStepScale ? 0 : 1);
    }
    CmmRunChain(s.list, s.work, s.vector, run);
    // out points into the step records, which the next run overwrites, so the values are converted
    // and stored before the loop moves on.
    int32_t* out = s.work[count - 1].outValues;
    if (labOut) ToLab(out, last.version);
    for (int32_t c = 0; c < stored; ++c) colour[g * s.stride + c] = s.Round(out[c]);
    // The input of pcsStep is kept now for DifferencePass, since it too is lost at the next node.
    // For pcsStep 0 it is the node itself, which can be computed again.
    if (gamut && s.pcsStep > 0)
      for (int32_t c = 0; c < 3; ++c) pcs[g * s.m + c] = s.Round(s.work[s.pcsStep].inValues[c]);
  }
}

// Reads triples from the difference block and writes one distance per node into the same block.
// This works because nodes go upwards and m is at least 3: slot g is written after the triple at g
// * m is read, and later triples lie above it.
void DifferencePass(Sampler& s) {
  const int32_t* colour = Values(s.colour, s.n);
  int32_t* diff = Values(s.difference, s.n);
  const CMM_STEP& last = s.Last();
  const CMM_STEP& pcsStep = s.list->steps[s.pcsStep];
  for (int64_t g = 0; g < s.nodes; ++g) {
    int32_t p[kChainMaxGridInputs];
    if (s.pcsStep == 0) {
      s.NodeInput(g, p);
      for (int c = 0; c < 3; ++c) p[c] >>= s.shift;
    } else {
      // The stored values return to 28 bits for the Lab conversion and then drop to valueBits
      // again, so both colours are compared on the table's own scale.
      for (int c = 0; c < 3; ++c) p[c] = SaturateToI32(int64_t{diff[g * s.m + c]} << s.shift);
      if (pcsStep.inSpace == kSpaceXyz) ToLab(p, pcsStep.version);
      for (int c = 0; c < 3; ++c) p[c] >>= s.shift;
    }
    int32_t q[3];
    for (int c = 0; c < 3; ++c) q[c] = SaturateToI32(int64_t{colour[g * s.m + c]} << s.shift);
    if (last.outSpace == kSpaceXyz) ToLab(q, last.version);
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = double(q[c] >> s.shift) - p[c];
      sum += d * d;
    }
    // Differences of 3, 4 and 12 give 13; the fraction is dropped, so 1, 1, 1 gives 1.
    diff[g] = TruncateToI32(codec::CmmSqrt(sum));
  }
}

// Leaves the table's ramps as they are unless the list has four inputs and four outputs. The two
// curve-pass settings are 0 here, whatever the flags ask of SampleNodes.
void BlackRamps(Sampler& s, CMM_LUT* table) {
  if (s.n != 4 || s.m != 4) return;
  const CMM_CHAIN_RUN run{s.flags, 1, 0, 0};
  constexpr int32_t kStep = 1 << 24;
  for (int32_t ramp = 0; ramp < kCmmBlackRamps; ++ramp) {
    for (int32_t k = 0; k < kCmmBlackRampSteps; ++k) {
      // The three bits of ramp set the first three inputs to 0 or 2^24, a sixteenth of full scale:
      // ramp 5 gives 2^24, 0, 2^24. k * kStep is 32-bit, so k has to stay below 128.
      const int32_t in[4] = {(ramp >> 2 & 1) * kStep, (ramp >> 1 & 1) * kStep, (ramp & 1) * kStep, k * kStep};
      CmmRunChain(s.list, s.work, in, run);
      const int32_t* out = s.work[s.list->count - 1].outValues;
      for (int c = 0; c < 4; ++c) table->blackRamps[ramp][k][c] = s.Round(out[c]);
    }
  }
}

}  // namespace

int32_t CmmSampleTable(const CMM_TABLE_SPEC* spec, const CMM_STEP_LIST* list, uint32_t flags, CMM_LUT* table,
                       int32_t pcsStep) {
  if (spec == nullptr || table == nullptr) return kCmmErrArgument;
  Sampler s{spec, list, flags, pcsStep};
  int32_t rc = CheckRequest(s);
  if (rc == kCmmOk) rc = Allocate(s);
  if (rc != kCmmOk) {
    s.Release();
    return rc;
  }
  SampleNodes(s);
  const bool gamut = (flags & kSampleGamutDifference) != 0;
  if (gamut) DifferencePass(s);
  if ((flags & kSampleBlackRamps) != 0) BlackRamps(s, table);
  void* kept = gamut ? s.difference : s.colour;
  // The sizes go into the space reserved at the front of the kept block, so a single handle owns
  // both the sizes and the node values.
  auto* sizes = static_cast<int32_t*>(kept);
  for (int32_t c = 0; c < s.n; ++c) sizes[c] = s.sizes[c];
  table->inSpace = s.First().inSpace;
  table->outSpace = gamut ? kSpaceGrey : (flags & kSampleLabOutput) != 0 ? kSpaceLab : s.Last().outSpace;
  table->dataType = spec->dataType;
  table->inputChannels = s.n;
  table->gridSizes = sizes;
  table->valueBits = static_cast<int32_t>(spec->valueBits);
  table->outputChannels = gamut ? 1 : s.stride;
  table->clutData = sizes + s.n;
  table->dataHandle = kept;
  // Clearing the pointer hands the block to the table; otherwise Release would free it while the
  // table still points to it.
  if (gamut) s.difference = nullptr;
  else s.colour = nullptr;
  // This comes after the fields are set because the grid is built from them. A difference table is
  // marked grey, so it never gets here.
  if ((flags & kSampleBalanceGrey) != 0 && table->inSpace == kSpaceRgb && table->outSpace == kSpaceRgb) {
    CMM_GRID_TABLE grid{table->dataType, table->inputChannels, table->gridSizes, table->valueBits,
                        table->outputChannels, table->blackTable, table->clutData};
    BalanceGreyAxis(&grid);
  }
  s.Release();
  return kCmmOk;
}

}  // namespace vorn::colour
