#include "halftone/colour/tables/direct_chain.h"

#include <cstring>
#include <type_traits>

#include "halftone/colour/tables/direct_lanes.h"
#include "halftone/colour/tables/param_curves.h"
#include "halftone/colour/tables/pcs_values.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr uint16_t kRangeUnknown = 0xFFFE;
constexpr uint16_t kRangeMixed = 0xFFFF;
constexpr uint16_t kRangeBranchBit = 1 << 12;
constexpr uint16_t kRangeCodeMask = kRangeBranchBit - 1;
constexpr int32_t kFirstsPerBranch = (1 << kCurveCodeMaxBits) + 2;

uint32_t EvaluateCode(const CMM_CURVE_CODES& t, int32_t x) {
  return CmmChainOutputSample(CmmCurveStepValue(*t.step, t.channel, x, t.flags), t.outBits);
}

// The first input of the second branch: where x stops being below breakX.
int32_t BranchPoint(double breakX) {
  int32_t lo = 0, hi = kCurveCodeTop + 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (ParamCurveInput(mid, kChainValueBits) < breakX) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The first inputs of the samples above cLo up to cHi, which the inputs lo
// and hi give (lo < hi), into firsts, halving the span. false when an input
// between gives a sample outside cLo..cHi: the curve does not rise there.
bool SplitSpan(const CMM_CURVE_CODES& t, int32_t lo, int32_t hi, uint32_t cLo, uint32_t cHi, int32_t* firsts) {
  if (cLo == cHi) return true;
  if (hi - lo == 1) {
    for (uint32_t c = cLo + 1; c <= cHi; ++c) firsts[c] = hi;
    return true;
  }
  const int32_t mid = lo + (hi - lo) / 2;
  const uint32_t cMid = EvaluateCode(t, mid);
  if (cMid < cLo || cMid > cHi) return false;
  return SplitSpan(t, lo, mid, cLo, cMid, firsts) && SplitSpan(t, mid, hi, cMid, cHi, firsts);
}

// Range j's entry, worked out from the curve.
uint16_t FillRange(CMM_CURVE_CODES* t, int32_t j) {
  const int32_t lo = j << kCurveCodeRangeBits;
  const int32_t last = lo + ((1 << kCurveCodeRangeBits) - 1);
  const int32_t hi = last < kCurveCodeTop ? last : kCurveCodeTop;
  uint16_t entry = kRangeMixed;
  if (lo >= t->branchAt || hi < t->branchAt) {
    const int branch = lo >= t->branchAt ? 1 : 0;
    const uint32_t cLo = EvaluateCode(*t, lo);
    const uint32_t cHi = EvaluateCode(*t, hi);
    int32_t found[kFirstsPerBranch];
    if (cLo <= cHi && (cLo == cHi || SplitSpan(*t, lo, hi, cLo, cHi, found))) {
      for (uint32_t c = cLo + 1; c <= cHi; ++c) t->firsts[branch][c] = found[c];
      entry = static_cast<uint16_t>(cLo | (branch != 0 ? kRangeBranchBit : 0));
    }
  }
  t->ranges[j] = entry;
  return entry;
}

}  // namespace

bool CmmCurveCodesFit(const CMM_STEP& step, int32_t channel, int32_t outBits) {
  if (step.type != kStepParamCurves || channel < 0 || channel >= step.param.channels || outBits < 0 ||
      outBits > kCurveCodeMaxBits) {
    return false;
  }
  double breakX;
  return ParamCurveRises(step.param.curves[channel], &breakX);
}

void CmmInitCurveCodes(CMM_CURVE_CODES* codes, const CMM_STEP* step, int32_t channel, uint32_t flags,
                       int32_t outBits) {
  codes->step = step;
  codes->channel = channel;
  codes->flags = flags;
  codes->outBits = outBits;
  double breakX;
  ParamCurveRises(step->param.curves[channel], &breakX);
  codes->branchAt = BranchPoint(breakX);
  for (uint16_t& r : codes->ranges) r = kRangeUnknown;
  for (auto& branch : codes->firsts) {
    for (int32_t& f : branch) f = INT32_MAX;
  }
}

namespace {

// The rare cases of CurveCodeOf: a negative input, a range not filled yet
// or one that holds the branch point, and the steep ranges where an input
// lies more than one first input above its range's sample.
[[gnu::noinline]] uint32_t CurveCodeSlow(CMM_CURVE_CODES* codes, int32_t x) {
  if (x < 0) return EvaluateCode(*codes, x);
  // Every input from the top up is evaluated at x = 1.
  if (x > kCurveCodeTop) x = kCurveCodeTop;
  const int32_t j = x >> kCurveCodeRangeBits;
  uint16_t entry = codes->ranges[j];
  if (entry == kRangeUnknown) entry = FillRange(codes, j);
  if (entry == kRangeMixed) return EvaluateCode(*codes, x);
  uint32_t c = entry & kRangeCodeMask;
  const int32_t* firsts = codes->firsts[(entry & kRangeBranchBit) != 0 ? 1 : 0];
  while (x >= firsts[c + 1]) ++c;
  return c;
}

// CmmCurveCode. The common case (a filled range, the input at most one
// first input above the range's sample) takes one step without a branch:
// the first inputs of the next two samples are read together, and only an
// input at or above both goes on through the loop.
inline uint32_t CurveCodeOf(CMM_CURVE_CODES* codes, int32_t x) {
  const int32_t top = x > kCurveCodeTop ? kCurveCodeTop : x;
  const uint16_t entry = codes->ranges[(top < 0 ? 0 : top) >> kCurveCodeRangeBits];
  if (x < 0 || entry >= kRangeUnknown) return CurveCodeSlow(codes, x);
  const uint32_t c = entry & kRangeCodeMask;
  const int32_t* firsts = codes->firsts[(entry & kRangeBranchBit) != 0 ? 1 : 0];
  const int32_t next = firsts[c + 1], after = firsts[c + 2];
  if (top >= next && top >= after) return CurveCodeSlow(codes, x);
  return c + (top >= next ? 1u : 0u);
}

}  // namespace

uint32_t CmmCurveCode(CMM_CURVE_CODES* codes, int32_t x) { return CurveCodeOf(codes, x); }

// ---- The prepared chain ----------------------------------------------------------

struct CMM_DIRECT_CHAIN {
  CMM_STEP_LIST list;
  CMM_DIRECT_FORMAT format;
  int32_t inChannels;
  int32_t outChannels;
  // The first step's value of each tabulated channel for each input sample
  // (channel k at k x samples), and whether it is known yet.
  int32_t firstChannels;
  int32_t samples;
  int32_t* firstValues;
  uint8_t* firstKnown;
  // The code tables of the last step's channels.
  int32_t lastChannels;
  CMM_CURVE_CODES* lastCodes;
  // Set when every step works on three RGB or XYZ channels with nothing
  // between them, the first and last steps are tabulated and the steps
  // between are 3 x 3 matrices or scales: the pixel then runs on local
  // values. The matrices' scale factors and the scales' factors per step.
  bool threeChannels;
  double stepFactors[kDirectMaxSteps][3];
  void* tableBlock;
};

namespace {

bool RgbOrXyz(uint32_t space) { return space == kSpaceRgb || space == kSpaceXyz; }

// Whether the chain can run on three local values (see threeChannels).
bool RunsOnThreeChannels(const CMM_DIRECT_CHAIN& c) {
  const int32_t steps = c.list.count;
  if (steps < 2 || steps > kDirectMaxSteps || c.firstChannels != 3 || c.lastChannels != 3) return false;
  for (int32_t i = 0; i < steps; ++i) {
    const CMM_STEP& s = c.list.steps[i];
    if (!RgbOrXyz(s.inSpace) || !RgbOrXyz(s.outSpace)) return false;
    if (i > 0 && c.list.steps[i - 1].outSpace != s.inSpace) return false;
    if (i == 0 || i == steps - 1) continue;
    const bool square = s.type == kStepMatrix && s.matrix.rows == 3 && s.matrix.columns == 3 &&
                        s.matrix.offsets == nullptr;
    if (!square && s.type != kStepScale) return false;
  }
  return true;
}

// The first step's value for sample v of channel k.
int32_t FirstValue(CMM_DIRECT_CHAIN* c, int32_t k, uint32_t v) {
  const int64_t at = int64_t{k} * c->samples + v;
  if (c->firstKnown[at] == 0) {
    c->firstValues[at] = CmmCurveStepValue(c->list.steps[0], k, CmmChainInputValue(v, c->format.inBits),
                                           kDirectChainRun.flags);
    c->firstKnown[at] = 1;
  }
  return c->firstValues[at];
}

// Steps first..last - 1 of one pixel.
void RunSteps(CMM_DIRECT_CHAIN* c, CMM_STEP_WORK* work, int32_t first, int32_t last, const int32_t* in) {
  for (int32_t i = first; i < last; ++i) {
    CmmChainStepInput(&c->list, work, i, in, kDirectChainRun);
    CmmChainStepEval(&c->list, work, i, kDirectChainRun);
    CmmChainStepOutput(&c->list, work, i, kDirectChainRun);
  }
}

// The output samples of one pixel of input samples v.
void ConvertPixel(CMM_DIRECT_CHAIN* c, CMM_STEP_WORK* work, const uint32_t* v, uint32_t* out) {
  const int32_t steps = c->list.count;
  int32_t in[kChainMaxGridInputs];
  if (c->firstChannels > 0) {
    int32_t* values = work[0].outValues;
    for (int32_t k = 0; k < c->firstChannels; ++k) values[k] = FirstValue(c, k, v[k]);
    CmmChainStepOutput(&c->list, work, 0, kDirectChainRun);
  } else {
    for (int32_t k = 0; k < c->inChannels; ++k) in[k] = CmmChainInputValue(v[k], c->format.inBits);
    RunSteps(c, work, 0, 1, in);
  }
  const int32_t last = c->lastChannels > 0 ? steps - 1 : steps;
  RunSteps(c, work, 1, last, nullptr);
  CMM_STEP_WORK& w = work[steps - 1];
  int32_t k = 0;
  if (c->lastChannels > 0) {
    CmmChainStepInput(&c->list, work, steps - 1, nullptr, kDirectChainRun);
    for (; k < c->lastChannels; ++k) out[k] = CmmCurveCode(&c->lastCodes[k], w.inValues[k]);
  }
  for (; k < c->outChannels; ++k) out[k] = CmmChainOutputSample(w.outValues[k], c->format.outBits);
}

// Pixels of a chain that runs on three local values, in batches of up to
// kDirectLanes distinct pixels: each batch holds the pixels that differ from
// the one before them, a repeated pixel takes the output of the one it
// repeats (across batches too), and the batch runs step by step with its
// pixels side by side: the same evaluations as ConvertPixel, without the
// step records between them.
template <bool InBytes, bool OutBytes>
void RunThreeChannels(CMM_DIRECT_CHAIN* c, const CMM_STEP_WORK* work, int32_t count, const void* source,
                      void* destination) {
  using InSample = std::conditional_t<InBytes, uint8_t, uint16_t>;
  using OutSample = std::conditional_t<OutBytes, uint8_t, uint16_t>;
  const CMM_DIRECT_FORMAT& f = c->format;
  const auto* in = static_cast<const InSample*>(source);
  auto* outLine = static_cast<OutSample*>(destination);
  const int32_t lastStep = c->list.count - 1;
  CMM_DIRECT_LANES lanes[2] = {};
  OutSample converted[kDirectLanes][3];
  int32_t from[kDirectLanes];  // the pixel's entry in converted, -1: the output before the batch
  uint32_t last[3] = {};
  OutSample before[3] = {};
  for (int64_t start = 0; start < count; start += kDirectLanes) {
    const int32_t n = static_cast<int32_t>(count - start < kDirectLanes ? count - start : kDirectLanes);
    int32_t u = 0;
    for (int32_t q = 0; q < n; ++q) {
      const InSample* px = in + (start + q) * f.inStride;
      const uint32_t v0 = px[0], v1 = px[1], v2 = px[2];
      const bool repeated = start + q > 0 && v0 == last[0] && v1 == last[1] && v2 == last[2];
      if (!repeated) {
        last[0] = v0;
        last[1] = v1;
        last[2] = v2;
        lanes[0].v[0][u] = FirstValue(c, 0, v0);
        lanes[0].v[1][u] = FirstValue(c, 1, v1);
        lanes[0].v[2][u] = FirstValue(c, 2, v2);
        ++u;
      }
      from[q] = u - 1;
    }
    int32_t a = 0;
    for (int32_t i = 1; i < lastStep; ++i) {
      if (c->list.steps[i].type == kStepMatrix) {
        CmmMatrixLanes(c->stepFactors[i][0], work[i].matrixRows, lanes[a], u, &lanes[1 - a]);
      } else {
        CmmScaleLanes(c->stepFactors[i], lanes[a], u, &lanes[1 - a]);
      }
      a = 1 - a;
    }
    for (int32_t k = 0; k < 3; ++k) {
      CMM_CURVE_CODES* codes = &c->lastCodes[k];
      const int32_t* values = lanes[a].v[k];
      for (int32_t q = 0; q < u; ++q) converted[q][k] = static_cast<OutSample>(CurveCodeOf(codes, values[q]));
    }
    for (int32_t q = 0; q < n; ++q) {
      const OutSample* out = from[q] < 0 ? before : converted[from[q]];
      OutSample* to = outLine + (start + q) * f.outStride;
      to[0] = out[0];
      to[1] = out[1];
      to[2] = out[2];
    }
    if (u > 0) std::memcpy(before, converted[u - 1], sizeof before);
  }
}

}  // namespace

int32_t CmmOpenDirectChain(const CMM_STEP_LIST* list, const CMM_DIRECT_FORMAT* format, CMM_DIRECT_CHAIN** chain) {
  if (chain == nullptr) return kCmmErrArgument;
  *chain = nullptr;
  if (list == nullptr || list->steps == nullptr || list->count < 1 || format == nullptr) return kCmmErrArgument;
  if (format->inBits < 0 || format->inBits > 16 || format->outBits < 0 || format->outBits > 16) return kCmmErrBitDepth;
  auto* c = static_cast<CMM_DIRECT_CHAIN*>(AllocTableBlock(sizeof(CMM_DIRECT_CHAIN)));
  if (c == nullptr) return kCmmErrTableMemory;
  const int32_t steps = list->count;
  c->list = *list;
  c->format = *format;
  int32_t unused;
  CmmStepChannels(list, 0, &c->inChannels, &unused);
  CmmStepChannels(list, steps - 1, &unused, &c->outChannels);
  const CMM_STEP& first = list->steps[0];
  const CMM_STEP& last = list->steps[steps - 1];
  if (!CmmStepMixesInputs(first, kDirectChainRun)) c->firstChannels = CmmCurveStepChannels(first);
  // The last step's samples come from code tables when it is a parametric
  // curve step with neither grey adapter and every channel fits.
  if (steps > 1 && last.type == kStepParamCurves && !CmmStepMixesInputs(last, kDirectChainRun) &&
      last.inSpace != kSpaceGrey) {
    c->lastChannels = CmmCurveStepChannels(last);
    for (int32_t k = 0; k < c->lastChannels; ++k) {
      if (!CmmCurveCodesFit(last, k, format->outBits)) c->lastChannels = 0;
    }
  }
  c->threeChannels = RunsOnThreeChannels(*c);
  if (c->threeChannels) {
    for (int32_t i = 1; i < steps - 1; ++i) {
      const CMM_STEP& s = list->steps[i];
      for (int32_t k = 0; k < 3; ++k) {
        c->stepFactors[i][k] = s.type == kStepMatrix ? MatrixStepScale(kChainValueBits, CmmMatrixStepOutBits(s))
                                                     : ScaleFactor(s.scale[k]);
      }
    }
  }
  c->samples = format->inBits <= 8 ? 256 : 65536;
  const uint64_t firsts = uint64_t(c->firstChannels) * static_cast<uint64_t>(c->samples);
  const uint64_t codesBytes = uint64_t(c->lastChannels) * sizeof(CMM_CURVE_CODES);
  auto* block = static_cast<uint8_t*>(AllocTableBlock(codesBytes + firsts * (sizeof(int32_t) + 1)));
  if (block == nullptr) {
    CmmCloseDirectChain(c);
    return kCmmErrTableMemory;
  }
  c->tableBlock = block;
  c->lastCodes = reinterpret_cast<CMM_CURVE_CODES*>(block);
  c->firstValues = reinterpret_cast<int32_t*>(block + codesBytes);
  c->firstKnown = block + codesBytes + firsts * sizeof(int32_t);
  for (int32_t k = 0; k < c->lastChannels; ++k) {
    CmmInitCurveCodes(&c->lastCodes[k], &list->steps[steps - 1], k, kDirectChainRun.flags, format->outBits);
  }
  *chain = c;
  return kCmmOk;
}

int32_t CmmRunDirectChain(CMM_DIRECT_CHAIN* chain, int32_t count, const void* source, void* destination) {
  if (chain == nullptr || source == nullptr || destination == nullptr) return kCmmErrArgument;
  // The steps' working records are taken for each run, as the chain's
  // conversion takes them.
  const int32_t steps = chain->list.count;
  auto* work = static_cast<CMM_STEP_WORK*>(AllocTableBlock(uint64_t(steps) * sizeof(CMM_STEP_WORK)));
  if (work == nullptr) return kCmmErrTableMemory;
  const int32_t rc = CmmPrepareStepWork(&chain->list, work);
  if (rc != kCmmOk) {
    ReleaseTableBlock(work);
    return rc;
  }
  if (chain->threeChannels) {
    const bool inBytes = chain->format.inBits <= 8, outBytes = chain->format.outBits <= 8;
    if (inBytes) {
      if (outBytes) RunThreeChannels<true, true>(chain, work, count, source, destination);
      else RunThreeChannels<true, false>(chain, work, count, source, destination);
    } else {
      if (outBytes) RunThreeChannels<false, true>(chain, work, count, source, destination);
      else RunThreeChannels<false, false>(chain, work, count, source, destination);
    }
    CmmReleaseStepWork(&chain->list, work);
    ReleaseTableBlock(work);
    return kCmmOk;
  }
  const CMM_DIRECT_FORMAT& f = chain->format;
  const bool inBytes = f.inBits <= 8;
  const bool outBytes = f.outBits <= 8;
  const int32_t inCh = chain->inChannels;
  const int32_t outCh = chain->outChannels;
  uint32_t v[kChainMaxGridInputs] = {};
  uint32_t last[kChainMaxGridInputs] = {};
  uint32_t out[kChainMaxGridInputs] = {};
  for (int64_t p = 0; p < count; ++p) {
    const int64_t at = p * f.inStride;
    bool repeated = p > 0;
    for (int32_t k = 0; k < inCh; ++k) {
      v[k] = inBytes ? static_cast<const uint8_t*>(source)[at + k] : static_cast<const uint16_t*>(source)[at + k];
      repeated = repeated && v[k] == last[k];
      last[k] = v[k];
    }
    // The chain is a function of the pixel alone: a pixel equal to the one
    // before it has that pixel's output, which is still in out.
    if (!repeated) ConvertPixel(chain, work, v, out);
    const int64_t to = p * f.outStride;
    for (int32_t k = 0; k < outCh; ++k) {
      if (outBytes) {
        static_cast<uint8_t*>(destination)[to + k] = static_cast<uint8_t>(out[k]);
      } else {
        static_cast<uint16_t*>(destination)[to + k] = static_cast<uint16_t>(out[k]);
      }
    }
  }
  CmmReleaseStepWork(&chain->list, work);
  ReleaseTableBlock(work);
  return kCmmOk;
}

void CmmCloseDirectChain(CMM_DIRECT_CHAIN* chain) {
  if (chain == nullptr) return;
  ReleaseTableBlock(chain->tableBlock);
  ReleaseTableBlock(chain);
}

}  // namespace vorn::colour
