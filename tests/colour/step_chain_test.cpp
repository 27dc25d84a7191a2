// The profile-step chain, its table sampler and the grid-node placement on
// small hand-built step lists whose results can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/node_placement.h"
#include "halftone/colour/tables/node_positions.h"
#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_entries.h"

namespace vorn::colour {
namespace {

// The chain's 1.0. A 16-bit sample v corresponds to v x 4096 here, so 65535 gives kOne - 4096 and
// just misses 1.0; several expected values below depend on that gap.
constexpr int32_t kOne = 1 << 28;

// One curve per channel, all with the same entries.
struct Curves {
  std::vector<std::vector<uint32_t>> tables;
  std::vector<void*> pointers;
  std::vector<int32_t> counts;
  // Each pointer refers to the buffer of one vector in tables, so a test that replaces a table
  // afterwards must take its pointer again, and counts must still match the new length.
  Curves(int channels, std::vector<uint32_t> entries) : tables(channels, entries) {
    for (auto& t : tables) {
      pointers.push_back(t.data());
      counts.push_back(static_cast<int32_t>(t.size()));
    }
  }
};

// The step borrows the arrays of c and copies nothing, so c has to outlive every list and chain
// that holds the step.
CMM_STEP CurveStep(uint32_t in, uint32_t out, Curves& c, uint32_t version = 4, int32_t mode = 1) {
  CMM_STEP s{};
  s.type = kStepCurves;
  s.inSpace = in;
  s.outSpace = out;
  s.version = version;
  s.curves = {kCmmData32, static_cast<int32_t>(c.tables.size()), c.counts.data(), 16, mode, c.pointers.data()};
  return s;
}

// Puts the same factor on the first three channels; the remaining fields stay zero from the value
// initialisation.
CMM_STEP ScaleStep(uint32_t in, uint32_t out, CMM_RATIONAL f, uint32_t version = 4) {
  CMM_STEP s{};
  s.type = kStepScale;
  s.inSpace = in;
  s.outSpace = out;
  s.version = version;
  s.scale[0] = s.scale[1] = s.scale[2] = f;
  return s;
}

// A prepared work array over a list, released with it.
struct Chain {
  // Declared before work because members are initialised in declaration order: work takes its
  // length from steps after s has been moved into it.
  std::vector<CMM_STEP> steps;
  CMM_STEP_LIST list{};
  std::vector<CMM_STEP_WORK> work;
  explicit Chain(std::vector<CMM_STEP> s) : steps(std::move(s)), work(steps.size()) {
    // The list points into the buffer of steps, so steps must not grow or be reassigned while the
    // chain lives. A copied Chain would still have its list on the original's steps.
    list = {static_cast<int32_t>(steps.size()), steps.data()};
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(CmmPrepareStepWork(&list, work.data()), kCmmOk);
  }
  ~Chain() { CmmReleaseStepWork(&list, work.data()); }
  // The returned pointer refers to the last step's work entry. It dies with the chain, and the
  // next Run overwrites what it points to; tests use this to read further channels from
  // work.back() after a call.
  const int32_t* Run(std::vector<int32_t> in, uint32_t flags = 0) {
    // Pads the input with zeros to 16 values, so a test need only give the channels it cares
    // about.
    in.resize(16, 0);
    CmmRunChain(&list, work.data(), in.data(), CMM_CHAIN_RUN{flags, 1, 0, 0});
    return work.back().outValues;
  }
};

TEST(StepChain, CurveStepCases) {
  struct Case {
    const char* what;
    std::vector<uint32_t> entries;
    int32_t in;
    uint32_t flags;
    int32_t out;
  };
  // The top value depends on the curve's length: two entries with t[1] = 65535 return kOne at 1.0,
  // while a longer table ends at its last entry x 4096, here 65535 x 4096 = kOne - 4096. The
  // scaled two-entry case is truncated: 268435456 / 65535 x 32768 = 134219776.03 gives 134219776.
  const Case cases[] = {
      // Two entries: x / 65535 x t[1], t[0] unused.
      {"two entries ignore the first", {40000, 65535}, kOne, 0, kOne},
      {"two entries scale by the second", {0, 32768}, kOne, 0, static_cast<int32_t>(kOne / 65535.0 * 32768)},
      // Three entries: 0.5 lands on t[1] exactly, (0x8000 t[1] + 4) >> 3 = t[1] x 4096.
      {"midpoint of a table", {0, 30000, 65535}, kOne / 2, 0, 30000 * 4096},
      {"negative input negated", {0, 30000, 65535}, -kOne / 2, 0, -30000 * 4096},
      {"negative input kept positive with 0x100", {0, 30000, 65535}, -kOne / 2, kChainKeepSign, 30000 * 4096},
      {"negative input with a zero result", {0, 0, 65535}, -kOne / 2, 0, 0},
      // Beyond the end: the last cell at full fraction.
      {"input above 1.0", {0, 30000, 65535}, 2 * kOne, 0, 65535 * 4096},
      // A curve of one entry passes its value.
      {"single entry passes", {1234}, 77777, 0, 77777},
  };
  for (const Case& c : cases) {
    // All three channels share the curve, but the input is non-zero on channel 0 only, and that is
    // the one compared.
    Curves curves(3, c.entries);
    Chain chain({CurveStep(kSpaceRgb, kSpaceRgb, curves)});
    EXPECT_EQ(chain.Run({c.in, 0, 0}, c.flags)[0], c.out) << c.what;
  }
}

TEST(StepChain, LabVersionsRescaleAndGreyAfterXyz) {
  const CMM_RATIONAL one{1, 1};
  {
    // Both steps scale by 1/1, so a change in the values can come only from the step from version
    // 2 to version 4 between them.
    Chain up({ScaleStep(kSpaceLab, kSpaceLab, one, 2), ScaleStep(kSpaceLab, kSpaceLab, one, 4)});
    EXPECT_EQ(up.Run({1 << 27, 256, -256})[0], 134742016);  // 2^27 x 257 / 256
    // Reads the second channel of the same run: 256 x 257 / 256 = 257. The third shows that the
    // sign survives the rescale.
    EXPECT_EQ(up.work.back().outValues[1], 257);
    EXPECT_EQ(up.work.back().outValues[2], -257);
    Chain down({ScaleStep(kSpaceLab, kSpaceLab, one, 4), ScaleStep(kSpaceLab, kSpaceLab, one, 2)});
    EXPECT_EQ(down.Run({1 << 27, 1000, 0})[0], 133695480);  // 2^27 x 256 / 257, truncated
    // 1000 x 256 / 257 = 996.1, which truncates to 996.
    EXPECT_EQ(down.work.back().outValues[1], 996);
    Chain same({ScaleStep(kSpaceLab, kSpaceLab, one, 2), ScaleStep(kSpaceLab, kSpaceLab, one, 2)});
    // Equal versions on both sides leave the value as it is, so the rescale belongs to the change
    // of version and not to Lab steps as such.
    EXPECT_EQ(same.Run({1 << 27, 0, 0})[0], 1 << 27);
  }
  // A grey-output step after XYZ sees Y x 2; a one-entry curve passes it.
  Curves pass(1, {0});
  // The curve's only entry is 0, yet the result is not 0: a one-entry curve hands on its input. X
  // = 100 and Z = 300 leave no trace in the result, 2^25 x 2 = 2^26.
  Chain grey({ScaleStep(kSpaceXyz, kSpaceXyz, one), CurveStep(kSpaceXyz, kSpaceGrey, pass)});
  EXPECT_EQ(grey.Run({100, 1 << 25, 300})[0], 1 << 26);
}

TEST(StepChain, ConvertThroughChainScalesAndClamps) {
  Curves identity(3, {0, 65535});
  std::vector<CMM_STEP> steps{CurveStep(kSpaceRgb, kSpaceRgb, identity)};
  CMM_STEP_LIST list{1, steps.data()};
  // 8-bit 255 enters as 255 x 2^20, so it leaves as 255 x 256 in 16 bits.
  const uint8_t in8[6] = {255, 128, 0, 1, 2, 3};
  uint16_t out16[6] = {};
  // Bits per input sample, then bits per output sample. Two pixels of three samples are converted,
  // so out16[3] below is the first sample of the second pixel and also checks the step from pixel
  // to pixel.
  const CMM_DIRECT_FORMAT f8to16{8, 16, 3, 3};
  ASSERT_EQ(ConvertThroughChain(&list, 0, &f8to16, 2, in8, out16), kCmmOk);
  // 255 x 2^20 / 4096 = 65280: the 8-bit value is shifted up and not stretched to 65535.
  EXPECT_EQ(out16[0], 65280);
  EXPECT_EQ(out16[1], 32768);
  EXPECT_EQ(out16[2], 0);
  EXPECT_EQ(out16[3], 256);

  const CMM_RATIONAL twice{2, 1};
  const CMM_RATIONAL negate{-1, 1};
  struct Case {
    CMM_RATIONAL factor;
    int32_t outBits;
    uint16_t in;
    uint16_t want;
  };
  // 40000 x 2 = 80000 exceeds 16 bits and is held at 65535, or at 255 for 8-bit output; a negative
  // result becomes 0. 1000 x 2 = 2000 shows that values in range are not touched.
  const Case cases[] = {{twice, 16, 40000, 65535}, {twice, 8, 40000, 255}, {negate, 16, 40000, 0},
                        {negate, 8, 40000, 0},     {twice, 16, 1000, 2000}};
  for (const Case& c : cases) {
    std::vector<CMM_STEP> s{ScaleStep(kSpaceRgb, kSpaceRgb, c.factor)};
    CMM_STEP_LIST l{1, s.data()};
    const uint16_t in[3] = {c.in, c.in, c.in};
    uint16_t out[3] = {};
    const CMM_DIRECT_FORMAT f{16, c.outBits, 3, 3};
    ASSERT_EQ(CmmConvertThroughChain(&l, &f, 1, in, out), kCmmOk);
    // 8-bit output is packed as bytes, so the first sample is the first byte. Reading out[0] would
    // join two samples into one number.
    const uint16_t got = c.outBits <= 8 ? reinterpret_cast<uint8_t*>(out)[0] : out[0];
    EXPECT_EQ(got, c.want) << c.factor.numerator << " " << c.outBits;
  }
  // One bit beyond 16 on the input side, and a negative depth on the output side: each is refused
  // by its own.
  const CMM_DIRECT_FORMAT bad{17, 16, 3, 3};
  EXPECT_EQ(CmmConvertThroughChain(&list, &bad, 1, in8, out16), kCmmErrBitDepth);
  const CMM_DIRECT_FORMAT badOut{8, -1, 3, 3};
  EXPECT_EQ(CmmConvertThroughChain(&list, &badOut, 1, in8, out16), kCmmErrBitDepth);
}

TEST(StepChain, RampEndsAtFullScaleAndKeepsNegatives) {
  const CMM_RATIONAL one{1, 1};
  const CMM_RATIONAL negate{-1, 1};
  for (const CMM_RATIONAL f : {one, negate}) {
    Chain chain({ScaleStep(kSpaceRgb, kSpaceRgb, f)});
    std::vector<int32_t> t0(17), t1(17), t2(17);
    // One table per output channel. The inner samples are checked in the second and the end sample
    // in the third, so the test needs both to be filled.
    int32_t* tables[3] = {t0.data(), t1.data(), t2.data()};
    ASSERT_EQ(CmmSampleChainRamp(&chain.list, chain.work.data(), 17, 3, tables), kCmmOk);
    // With 17 samples the inputs are 2^24 apart, and 2^24 / 4096 = 4096 per sample. The loop stops
    // before sample 16, where 65536 no longer fits the positive range.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t1[i], f.numerator * i * 4096) << i;
    // The last sample is exactly 2^28: 65536 capped, or -65536 kept.
    EXPECT_EQ(t2[16], f.numerator > 0 ? 65535 : -65536);
  }
}

TEST(StepChain, ResampleCurve) {
  const int32_t t[3] = {0, 1000, 0x12345};
  // Sample i of 5 over 3 entries sits at i x 2 / 4 in the table, so i = 1 falls halfway between 0
  // and 1000. With the last argument at 1 the position is 0.75, half a sample step further on.
  EXPECT_EQ(CmmResampleCurve(3, t, 5, 1, 0), 500);       // t = 0.5
  EXPECT_EQ(CmmResampleCurve(3, t, 5, 4, 0), 0x2345);    // the last entry's low 16 bits
  EXPECT_EQ(CmmResampleCurve(3, t, 5, 1, 1), 750);       // t = 0.75
  // A missing table gives 0, and so does a ramp of one sample, for which the spacing 2 / (samples
  // - 1) has no value.
  EXPECT_EQ(CmmResampleCurve(3, nullptr, 5, 1, 0), 0);
  EXPECT_EQ(CmmResampleCurve(3, t, 1, 0, 0), 0);
}

// ---- Grid steps -------------------------------------------------------------------

// A three-input Lab grid of unequal sizes holding an affine function.
TEST(StepChain, UnequalGridEvaluatesAffineFunction) {
  // Three different sizes, so that exchanging two inputs or using the wrong stride reads the wrong
  // nodes; a cube would hide some of these mistakes.
  const int32_t sizes[3] = {3, 5, 2};
  auto f = [](double L, double a, double b, int c) {
    // The largest results are about 50151, 37767 and 45875 and none is negative, so no clamping
    // disturbs the comparison and adding 0.5 before the cast rounds correctly.
    const double v[3] = {0.5 * L + 0.25 * a + 1000, 0.3 * a + 0.2 * b + 5000, 0.6 * b + 0.1 * L};
    return v[c];
  };
  std::vector<int32_t> nodes;
  // Node (i, j, k), channel c, lands at ((i x 5 + j) x 2 + k) x 3 + c: the first input is slowest,
  // the last is fastest, and the channels of a node lie together.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 3; ++c) nodes.push_back(static_cast<int32_t>(f(i * 65535.0 / 2, j * 65535.0 / 4, k * 65535.0, c) + 0.5));
  CMM_STEP s{};
  s.type = kStepGrid;
  s.inSpace = kSpaceLab;
  s.outSpace = kSpaceLab;
  s.version = 4;
  // No position arrays: the nodes are evenly spaced, as the loops above assume. sizes is a const
  // array, so nothing may write through this pointer.
  s.grid = {kCmmData32, 3, const_cast<int32_t*>(sizes), 16, 3, nullptr, nodes.data()};
  std::vector<CMM_STEP> steps{s};
  CMM_STEP_LIST list{1, steps.data()};
  // A fixed seed makes a failing n reproducible with the same C library.
  std::srand(7);
  for (int n = 0; n < 200; ++n) {
    const uint16_t in[3] = {static_cast<uint16_t>(std::rand() & 0xFFFF), static_cast<uint16_t>(std::rand() & 0xFFFF),
                            static_cast<uint16_t>(std::rand() & 0xFFFF)};
    uint16_t out[3];
    const CMM_DIRECT_FORMAT fmt{16, 16, 3, 3};
    ASSERT_EQ(CmmConvertThroughChain(&list, &fmt, 1, in, out), kCmmOk);
    // Linear interpolation reproduces an affine function exactly, so the tolerance only has to
    // cover the rounding of nodes, intermediate values and output.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], f(in[0], in[1], in[2], c), 3.0) << n << " " << c;
  }
}

// ---- Table sampling ---------------------------------------------------------------

struct Lut {
  CMM_LUT t{};
  ~Lut() {
    // A refused or failed call leaves dataHandle null and there is nothing to free. Being in a
    // destructor, the release also happens when an ASSERT leaves the test early.
    if (t.dataHandle != nullptr) FreeLut(&t);
  }
  // Valid only for tables sampled as kCmmData32.
  const int32_t* v() const { return static_cast<const int32_t*>(t.clutData); }
};

TEST(TableSampling, UniformNodesSitOnExactSteps) {
  const CMM_RATIONAL half{1, 2};
  std::vector<CMM_STEP> steps{ScaleStep(kSpaceRgb, kSpaceRgb, half)};
  CMM_STEP_LIST list{1, steps.data()};
  // valueBits 28 keeps the chain values: a node value is half its input.
  struct Case {
    int32_t g;
    int32_t step;
  };
  // The step is 2^28 / (g - 1) cut to a whole number: 2^28 / 16 = 2^24 exactly, and 2^28 / 65 =
  // 4129776.2 becomes 4129776. Both are even, so halving them loses nothing.
  for (const Case c : {Case{17, 1 << 24}, Case{66, 4129776}}) {
    const int32_t sizes[3] = {c.g, c.g, c.g};
    const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 28, sizes, nullptr};
    Lut lut;
    uint32_t flags = 0x4;
    ASSERT_EQ(SampleChainToLut(&spec, &list, &flags, &lut.t, 0), kCmmOk);
    EXPECT_EQ(lut.t.gridSizes[0], c.g);
    EXPECT_EQ(lut.t.outputChannels, 3);
    const int64_t g = c.g;
    for (int64_t d = 0; d < g; ++d) {
      // Node (0, 0, d) and node (d, 0, 0).
      EXPECT_EQ(lut.v()[d * 3 + 2], d * c.step / 2);
      // The first input moves by g x g nodes and the last by one. Checking both ends of the order
      // catches a table written with its inputs reversed.
      EXPECT_EQ(lut.v()[d * g * g * 3], d * c.step / 2);
    }
    if (c.g == 66) {
      // The dropped fraction adds up: the last of 66 nodes is 16 below 1.0 and is not moved onto
      // it.
      EXPECT_EQ(65 * int64_t{c.step}, kOne - 16);
    }
  }
}

TEST(TableSampling, NegativeValuesKeptAndDifferenceTable) {
  const CMM_RATIONAL minus2{-2, 1};
  std::vector<CMM_STEP> steps{ScaleStep(kSpaceRgb, kSpaceRgb, minus2)};
  CMM_STEP_LIST list{1, steps.data()};
  const int32_t sizes[3] = {5, 5, 5};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
  Lut lut;
  ASSERT_EQ(CmmSampleTable(&spec, &list, 0, &lut.t, 0), kCmmOk);
  EXPECT_EQ(lut.v()[1 * 3 + 2], -32768);      // -2 x 1/4
  EXPECT_EQ(lut.v()[4 * 3 + 2], -65535);      // -2 clamps at -65535
  // Node (0, 0, 2) has its first input at 0, so channel 0 must read 0 although channel 2 of the
  // same node is negative.
  EXPECT_EQ(lut.v()[2 * 3 + 0], 0);

  // Gamut difference of a Lab chain that scales by 1/2: ||Q - P|| per node.
  const CMM_RATIONAL half{1, 2};
  std::vector<CMM_STEP> lab{ScaleStep(kSpaceLab, kSpaceLab, half)};
  CMM_STEP_LIST labList{1, lab.data()};
  Lut diff;
  ASSERT_EQ(CmmSampleTable(&spec, &labList, kSampleGamutDifference, &diff.t, 0), kCmmOk);
  EXPECT_EQ(diff.t.outputChannels, 1);
  EXPECT_EQ(diff.t.outSpace, kSpaceGrey);
  EXPECT_EQ(diff.v()[0], 0);
  // Node (4, 0, 0): P = (65536, 0, 0) from the grid, Q = 32768 after rounding.
  EXPECT_EQ(diff.v()[4 * 25], 32768);
  // Node (4, 4, 4): sqrt(3) x 32768.
  EXPECT_EQ(diff.v()[124], static_cast<int32_t>(std::sqrt(3.0) * 32768));
}

TEST(TableSampling, BlackRampsHoldTheTransformOfFullBlack) {
  Curves curves(4, {0, 40000});
  std::vector<CMM_STEP> steps{CurveStep(kSpaceCmyk, kSpaceCmyk, curves)};
  CMM_STEP_LIST list{1, steps.data()};
  const int32_t sizes[4] = {3, 3, 3, 3};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
  Lut lut;
  ASSERT_EQ(CmmSampleTable(&spec, &list, kSampleBlackRamps, &lut.t, 0), kCmmOk);
  // 2^28 / 65535 x 40000 = 40000.6 x 4096 rounds to 40001; 2^24 to 2500.
  const int32_t black[4] = {0, 0, 0, 40001};
  // The second index is K in sixteenths, so 16 is full black. The first index selects the inks
  // added to it: none for 0, C for 4, and C, M and Y for 7, each at 2^24, one sixteenth.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(lut.t.blackRamps[0][16][c], black[c]);
  const int32_t cmy[4] = {2500, 2500, 2500, 0};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(lut.t.blackRamps[7][0][c], cmy[c]);
  EXPECT_EQ(lut.t.blackRamps[4][8][0], 2500);  // ramp 4: C only
  EXPECT_EQ(lut.t.blackRamps[4][8][1], 0);
  // Step 8 is K at one half: 2^27 / 65535 x 40000 is 20000.3 in 16-bit terms and rounds to 20000.
  EXPECT_EQ(lut.t.blackRamps[4][8][3], 20000);
}

TEST(TableSampling, RefusesBadRequests) {
  const CMM_RATIONAL one{1, 1};
  std::vector<CMM_STEP> steps{ScaleStep(kSpaceRgb, kSpaceRgb, one)};
  CMM_STEP_LIST list{1, steps.data()};
  const int32_t sizes[3] = {3, 3, 3};
  const int32_t tooFew[3] = {3, 1, 3};
  // One more than the 33 nodes per input that the placement tests below accept.
  int32_t counts[3] = {34, 34, 34};
  std::vector<uint32_t> positions(34);
  void* arrays[3] = {positions.data(), positions.data(), positions.data()};
  const CMM_GRID_TABLE set{kCmmData32, 3, counts, 16, 2, arrays, nullptr};
  struct Case {
    CMM_TABLE_SPEC spec;
  };
  const CMM_TABLE_SPEC cases[] = {
      {2, kCmmData32, 16, sizes, nullptr},
      {kTableUniform, kCmmData16, 16, sizes, nullptr},
      {kTableUniform, kCmmData32, 16, tooFew, nullptr},
      {kTableNodeSet, kCmmData32, 16, nullptr, &set},  // 34 positions per input
  };
  for (const CMM_TABLE_SPEC& spec : cases) {
    // A fresh table for each case, so a null dataHandle proves that this very refusal allocated
    // nothing that was left behind.
    Lut lut;
    EXPECT_EQ(CmmSampleTable(&spec, &list, 0, &lut.t, 0), kCmmErrArgument);
    EXPECT_EQ(lut.t.dataHandle, nullptr);
  }
  // A table beyond the system layer's sizes is refused, not cut short.
  const int32_t huge[3] = {2000, 2000, 2000};
  // 2000^3 nodes x 3 channels x 4 bytes is 96,000,000,000 bytes. Kept in 32 bits that would read
  // 1,510,719,488, a block that could be allocated but is far too small.
  const CMM_TABLE_SPEC big{kTableUniform, kCmmData32, 16, huge, nullptr};
  Lut lut;
  EXPECT_EQ(CmmSampleTable(&big, &list, 0, &lut.t, 0), kCmmErrTableMemory);
  EXPECT_EQ(lut.t.dataHandle, nullptr);
}

// ---- Node placement ---------------------------------------------------------------

struct NodeSet {
  CMM_GRID_TABLE g{};
  ~NodeSet() {
    // clutData marks whether the set holds memory, even though the tests read only the positions.
    if (g.clutData != nullptr) FreeStageGrid(&g);
  }
  uint32_t at(int c, int j) const { return static_cast<const uint32_t*>(g.gridPositions[c])[j]; }
};

TEST(NodePlacement, LinearToneGivesUniformNodes) {
  const CMM_RATIONAL one{1, 1};
  std::vector<CMM_STEP> steps{ScaleStep(kSpaceRgb, kSpaceRgb, one)};
  CMM_STEP_LIST list{1, steps.data()};
  for (int32_t n : {2, 9, 17, 33}) {
    const int32_t counts[3] = {n, n, n};
    const CMM_NODE_REQUEST req{kCmmData32, 16, 1, counts};
    NodeSet set;
    ASSERT_EQ(BuildStageGrid(&req, &list, &set.g), kCmmOk);
    EXPECT_EQ(set.g.inputChannels, 3);
    EXPECT_EQ(set.g.outputChannels, 2);
    EXPECT_EQ(set.at(0, 0), 0u);
    EXPECT_EQ(set.at(2, n - 1), 65535u);
    std::vector<int32_t> uniform(n);
    UniformNodePositions(n, uniform.data());
    // The positions are 16-bit while UniformNodePositions counts on the 0 to 255 scale, hence the
    // 256. The two ends are checked exactly above; with n = 2 there are no inner nodes and the
    // loop does not run.
    for (int j = 1; j + 1 < n; ++j) EXPECT_NEAR(set.at(1, j) / 256.0, uniform[j], 1.0) << n << " " << j;
  }
}

TEST(NodePlacement, DipGivesUniformNodes) {
  // Channel 1 falls between 0.4 and 0.6: all three channels get uniform nodes.
  std::vector<uint32_t> dip{0, 20000, 40000, 30000, 50000, 65535};
  // On channels 0 and 2 the first fifth of the input covers 60000 of 65535, far from linear.
  // Uniform nodes there show that one falling channel decides for all three.
  std::vector<uint32_t> steep{0, 60000, 62000, 63000, 64000, 65535};
  Curves curves(3, steep);
  curves.tables[1] = dip;
  // Takes the pointer again after the table was replaced, so as not to rely on the assignment
  // reusing the old buffer. Both tables have six entries, so counts still holds.
  curves.pointers[1] = curves.tables[1].data();
  std::vector<CMM_STEP> steps{CurveStep(kSpaceRgb, kSpaceRgb, curves)};
  CMM_STEP_LIST list{1, steps.data()};
  const int32_t counts[3] = {9, 9, 9};
  const CMM_NODE_REQUEST req{kCmmData32, 16, 1, counts};
  NodeSet set;
  ASSERT_EQ(CmmPlaceGridNodes(&req, &list, &set.g), kCmmOk);
  // Multiples of 65536 / 8 = 8192, except that the last node is 65535, the largest 16-bit
  // position.
  const uint32_t want[9] = {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65535};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 9; ++j) EXPECT_EQ(set.at(c, j), want[j]) << c << " " << j;
}

TEST(NodePlacement, CrowdedNodeMovesToWidestGap) {
  // The tone rises from 0 to full scale between inputs 120 and 136.
  int32_t tone[256];
  // 16 steps of 4096 would reach 65536 at input 136, so that entry is set to 65535 instead.
  for (int i = 0; i < 256; ++i) tone[i] = i <= 120 ? 0 : (i >= 136 ? 65535 : (i - 120) * 4096);
  int32_t p[5];
  ASSERT_EQ(CmmNodesFromTone(5, tone, p), kCmmOk);
  // Targets land at 125, 129 and 133; 129 is within 16 of both neighbours,
  // so it reappears halfway into the widest gap, 0..125.
  const int32_t want[5] = {0, 63, 125, 133, 255};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(p[j], want[j]) << j;
  // With two nodes only the end points remain, whatever the tone.
  int32_t two[2];
  ASSERT_EQ(CmmNodesFromTone(2, tone, two), kCmmOk);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 255);
  // A flat tone maps every target to the same input: the nodes still rise.
  int32_t flat[256] = {};
  int32_t q[9];
  ASSERT_EQ(CmmNodesFromTone(9, flat, q), kCmmOk);
  // Strictly rising, since two equal positions would make a grid cell of zero width.
  for (int j = 1; j < 9; ++j) EXPECT_GT(q[j], q[j - 1]) << j;
  EXPECT_EQ(q[8], 255);
}

TEST(NodePlacement, RefusesBadRequests) {
  const CMM_RATIONAL one{1, 1};
  std::vector<CMM_STEP> steps{ScaleStep(kSpaceRgb, kSpaceRgb, one)};
  CMM_STEP_LIST list{1, steps.data()};
  const int32_t ok[3] = {9, 9, 9};
  const int32_t many[3] = {34, 34, 34};
  // One request per rule: the third field at 2, an element type of 3, and 34 nodes per input, one
  // above the accepted 33.
  const CMM_NODE_REQUEST cases[] = {{kCmmData32, 16, 2, ok}, {3, 16, 1, ok}, {kCmmData32, 16, 1, many}};
  for (const CMM_NODE_REQUEST& req : cases) {
    NodeSet set;
    EXPECT_EQ(CmmPlaceGridNodes(&req, &list, &set.g), kCmmErrArgument);
    EXPECT_EQ(set.g.clutData, nullptr);
  }
}

// ---- Memory -----------------------------------------------------------------------

// Every allocation of a run fails in turn: each gives kCmmErrTableMemory and
// leaves nothing behind (the sanitizer build checks the leaks).
TEST(StepChainMemory, InjectedFailuresGiveTableMemory) {
  const CMM_RATIONAL one{1, 1};
  const int32_t sizes[3] = {5, 5, 5};
  // The node values do not matter here: the test looks at return codes and at what is left
  // allocated.
  std::vector<int32_t> nodes(5 * 5 * 5 * 3, 1000);
  CMM_STEP grid{};
  grid.type = kStepGrid;
  grid.inSpace = grid.outSpace = kSpaceRgb;
  grid.grid = {kCmmData32, 3, const_cast<int32_t*>(sizes), 16, 3, nullptr, nodes.data()};
  // An identity matrix, held as rows of fractions and reached through one pointer per row.
  const CMM_RATIONAL rows[3][3] = {{{1, 1}, {0, 1}, {0, 1}}, {{0, 1}, {1, 1}, {0, 1}}, {{0, 1}, {0, 1}, {1, 1}}};
  const CMM_RATIONAL* rowPointers[3] = {rows[0], rows[1], rows[2]};
  CMM_STEP matrix{};
  matrix.type = kStepMatrix;
  matrix.inSpace = matrix.outSpace = kSpaceRgb;
  matrix.matrix = {3, 3, rowPointers, nullptr, 0};
  // Steps of three different types, so that the failures also pass through whatever each type
  // allocates for itself.
  std::vector<CMM_STEP> steps{ScaleStep(kSpaceRgb, kSpaceRgb, one), grid, matrix};
  CMM_STEP_LIST list{3, steps.data()};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
  const CMM_NODE_REQUEST req{kCmmData32, 16, 1, sizes};

  // Every operation takes all three arguments, used or not, so that one loop can drive them. The
  // lambdas capture nothing, which lets them convert to plain function pointers.
  struct Op {
    const char* what;
    int32_t (*run)(const CMM_STEP_LIST*, const CMM_TABLE_SPEC*, const CMM_NODE_REQUEST*);
  };
  const Op ops[] = {
      {"sample table",
       [](const CMM_STEP_LIST* l, const CMM_TABLE_SPEC* s, const CMM_NODE_REQUEST*) {
         CMM_LUT t{};
         const int32_t rc = CmmSampleTable(s, l, kSampleGamutDifference, &t, 1);
         // The operation cleans up after its own success; otherwise the final successful round
         // would itself show up as a leak.
         if (rc == kCmmOk) {
           FreeLut(&t);
         } else {
           EXPECT_EQ(t.dataHandle, nullptr);
         }
         return rc;
       }},
      {"place nodes",
       [](const CMM_STEP_LIST* l, const CMM_TABLE_SPEC*, const CMM_NODE_REQUEST* r) {
         CMM_GRID_TABLE g{};
         const int32_t rc = CmmPlaceGridNodes(r, l, &g);
         if (rc == kCmmOk) {
           FreeStageGrid(&g);
         } else {
           EXPECT_EQ(g.clutData, nullptr);
         }
         return rc;
       }},
      {"chain context",
       [](const CMM_STEP_LIST* l, const CMM_TABLE_SPEC*, const CMM_NODE_REQUEST*) {
         CMM_CHAIN_CONTEXT c{};
         const int32_t rc = CmmOpenChainContext(l, &c);
         if (rc != kCmmOk) {
           EXPECT_EQ(c.work, nullptr);
         }
         // Called after a failed open too, so closing has to cope with a context whose work is
         // null.
         CmmCloseChainContext(l, &c);
         return rc;
       }},
      {"convert",
       [](const CMM_STEP_LIST* l, const CMM_TABLE_SPEC*, const CMM_NODE_REQUEST*) {
         const uint8_t in[3] = {1, 2, 3};
         uint8_t out[3];
         const CMM_DIRECT_FORMAT f{8, 8, 3, 3};
         return CmmConvertThroughChain(l, &f, 1, in, out);
       }},
  };
  for (const Op& op : ops) {
    int failures = 0;
    // n is the allocation that fails. An operation with five allocations fails for n = 1 to 5 and
    // succeeds at n = 6, where the injected failure is no longer reached; failures then holds 5.
    for (uint32_t n = 1;; ++n) {
      codec::CmmFailAllocation(n);
      const int32_t rc = op.run(&list, &spec, &req);
      // Switches the injection off before anything else runs, because after a successful round the
      // armed failure is still pending and would hit a later call.
      codec::CmmFailAllocation(0);
      if (rc == kCmmOk) break;
      EXPECT_EQ(rc, kCmmErrTableMemory) << op.what << " failing allocation " << n;
      ++failures;
      // Ends the loop if an operation keeps failing whatever n is.
      ASSERT_LT(n, 100u) << op.what;
    }
    // Guards against an empty pass: an operation that ignored a failed allocation and returned
    // kCmmOk would leave the loop at once with no failure counted.
    EXPECT_GE(failures, 3) << op.what;
  }
}

}  // namespace
}  // namespace vorn::colour
