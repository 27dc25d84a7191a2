// Every nearest-node and tetrahedral member against the plain model, byte
// for byte and in the noise state, on random tables (values beyond the
// 16-bit range), index tables, tone tables, flags, pixel kinds, strides and
// widths, and converted in place from three samples to four.
#include "tests/colour/pixel_kernel_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_paths.h"
#include "tools/fixtures/kernel_stage.h"
#include "tests/support/sweep_share.h"

namespace vorn::colour {
namespace {

using fixtures::KernelStage;
using fixtures::ToneTables;

// The converter inside stage holds plain pointers to the sets in pre and post, so the three must
// live together. Moving the struct is fine, as the objects themselves stay where they are on the
// heap.
struct RandomStage {
  std::unique_ptr<KernelStage> stage;
  std::unique_ptr<ToneTables> pre;
  std::unique_ptr<ToneTables> post;
};

// A converter of layout and widths with random contents.
RandomStage MakeRandomStage(std::mt19937& rng, uint32_t layout, int32_t inBits, int32_t outBits, int32_t inputs,
                            int32_t outputs, uint32_t dataType = kStageData32) {
  // Both ends are included, and 64 bits let one helper cover the full int32_t and uint32_t ranges.
  auto pick = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  std::vector<int32_t> sizes(inputs);
  int64_t nodes = 1;
  // Four inputs get smaller grids to bound the table: at most 9^4 = 6561 nodes, against 17^3 =
  // 4913 for three.
  for (auto& s : sizes) nodes *= (s = static_cast<int32_t>(pick(2, inputs == 4 ? 9 : 17)));
  // A one-input table has a node for every sample value.
  if (inputs == 1) nodes = sizes[0] = 1 << inBits;
  std::vector<int32_t> clut(nodes * outputs);
  const int kind = static_cast<int>(pick(0, 2));
  for (auto& v : clut) {
    // In range, a little beyond it, or anything at all.
    v = static_cast<int32_t>(kind == 0 ? pick(0, 65535) : kind == 1 ? pick(-3000, 70000) : pick(INT32_MIN, INT32_MAX));
  }
  RandomStage r;
  r.stage = fixtures::MakeKernelStage(layout, inBits, outBits, sizes, outputs, clut);
  if (dataType == kStageData8) fixtures::UseByteNodes(r.stage.get());
  PIXEL_CONVERTER& c = r.stage->conv;
  // Random index tables within each grid.
  const int32_t S = inBits == 8 ? 255 : 65535;
  for (int32_t d = 0; d < inputs; ++d) {
    auto& t = r.stage->curves[d];
    if (layout == kLayoutNearest) {
      for (size_t e = 0; e < 256; ++e) {
        // The top entry is the last node exactly, so added noise cannot step past the grid: with
        // 17 nodes, (4096 + 255) >> 8 is still 16.
        const auto v = static_cast<uint32_t>(pick(0, 256 * (sizes[d] - 1)));
        std::memcpy(t.data() + 4 * e, &v, 4);
      }
    } else {
      const size_t entry = inBits == 8 ? 2 : 4;
      for (size_t e = 0; e < t.size() / entry; ++e) {
        // The cell stops at size - 2 because interpolation also reads the node above it; a grid of
        // two has cell 0 alone.
        t[entry * e] = static_cast<uint8_t>(pick(0, sizes[d] - 2));
        // About one fraction in ten is forced to 0 or full scale, which makes ties between
        // channels and zero weights common even at 16 bits.
        const auto f = static_cast<uint16_t>(pick(0, 9) == 0 ? S * pick(0, 1) : pick(0, S));
        if (inBits == 8) {
          t[entry * e + 1] = static_cast<uint8_t>(f);
        } else {
          t[entry * e + 1] = static_cast<uint8_t>(pick(0, 255));  // not read
          std::memcpy(t.data() + entry * e + 2, &f, 2);
        }
      }
    }
  }
  // Flags are drawn apart from the tables below, so a flag without its table and a table without
  // its flag both occur; the model applies tones only when both are there.
  c.flags = static_cast<uint32_t>(pick(0, 1)) * kConvDithered | static_cast<uint32_t>(pick(0, 1)) * kConvInputTones |
            static_cast<uint32_t>(pick(0, 1)) * kConvOutputTones |
            static_cast<uint32_t>(pick(0, 1)) * kConvGreyThreshold;
  if (pick(0, 3) != 0) {
    // Input tone values stay within the sample range, because they go on to index the curves or,
    // for one input, the nodes.
    r.pre = fixtures::MakeToneTables(inputs, inBits, [&](uint32_t, uint32_t) { return pick(0, S); });
    c.preCurves = &r.pre->set;
  }
  if (pick(0, 3) != 0) {
    // Output tone tables have 16-bit entries at either output width; the reduction to 8 bits comes
    // after them.
    r.post = fixtures::MakeToneTables(outputs, 16, [&](uint32_t, uint32_t) { return pick(0, 65535); });
    c.postCurves = &r.post->set;
  }
  // A quarter of the converters get -1, which switches the threshold off even when its flag is
  // set.
  c.greyThreshold = static_cast<int32_t>(pick(0, 3) == 0 ? -1 : pick(0, 255));
  c.profileVersion = static_cast<uint32_t>(pick(0, 1) ? 4 : 2);
  c.noiseState = static_cast<uint32_t>(pick(0, UINT32_MAX));
  c.lineCounter = static_cast<uint32_t>(pick(0, 100));
  static const int32_t kInKinds3[] = {0, 1, 2, 3, 6};
  static const int32_t kInKinds4[] = {4, 5, 7, 11};
  // Kind 6 is listed twice and so comes up in two draws of five. It is the kind for which the
  // model drops the rounding term at profile version 4.
  static const int32_t kOutKinds3[] = {0, 1, 6, 6, 2};
  static const int32_t kOutKinds4[] = {4, 5, 7};
  STEP_FORMAT& f = c.format;
  f.inFormat = inputs == 1 ? kPixelGrey : (inputs == 3 ? kInKinds3[pick(0, 4)] : kInKinds4[pick(0, 3)]);
  f.outFormat = outputs == 1 ? kPixelGrey : (outputs == 3 ? kOutKinds3[pick(0, 4)] : kOutKinds4[pick(0, 2)]);
  // Kinds with alpha take four samples; any kind may be padded.
  f.inPixelStride = (f.inFormat >= 2 && f.inFormat <= 5 ? 4 : inputs) + static_cast<int32_t>(pick(0, 1));
  // The spare sample, when there is one, shows whether a kernel writes outside its own channels,
  // as the destination's old bytes are compared too.
  f.outPixelStride = (f.outFormat >= 2 && f.outFormat <= 5 ? 4 : outputs) + static_cast<int32_t>(pick(0, 1));
  return r;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// A row of width pixels of stride samples of bytes bytes with runs: about
// every other pixel repeats the one before it.
std::vector<uint8_t> RandomRow(std::mt19937& rng, int32_t width, int32_t stride, int32_t bytes) {
  const size_t pixel = static_cast<size_t>(stride) * bytes;
  // At least one pixel is allocated, so a row of width 0 still has a real buffer behind its
  // pointer.
  std::vector<uint8_t> row = RandomBytes(rng, std::max(width, 1) * pixel);
  for (int32_t p = 1; p < width; ++p) {
    // Copying runs from left to right, so repeats chain into longer runs. Repeated pixels matter
    // to a kernel that reuses its previous result, which the model does not do.
    if (rng() & 1) std::memcpy(&row[p * pixel], &row[(p - 1) * pixel], pixel);
  }
  return row;
}

// One combination that the dispatcher has a kernel for; dataType is the node type and stays at 32
// bits unless given.
struct Member {
  uint32_t layout;
  int32_t inBits, outBits, inputs, outputs;
  uint32_t dataType = kStageData32;
};

std::vector<Member> AllMembers() {
  std::vector<Member> all;
  for (int32_t inBits : {8, 16}) {
    for (int32_t outBits : {8, 16}) {
      for (int32_t outputs : {1, 3, 4}) {
        for (int32_t inputs : {3, 4}) all.push_back({kLayoutNearest, inBits, outBits, inputs, outputs});
        all.push_back({kLayoutTetrahedral, inBits, outBits, 3, outputs});
        for (int32_t inputs : {1, 3, 4}) all.push_back({kLayoutMultilinear, inBits, outBits, inputs, outputs});
      }
    }
    // Byte nodes exist for three inputs and three outputs at equal widths, so they add one member
    // per width, 74 in all.
    all.push_back({kLayoutMultilinear, inBits, inBits, 3, 3, kStageData8});
  }
  return all;
}

TEST(PixelKernelModelTest, EveryMemberEqualsTheModel) {
  // The fixed seed makes a failure repeat, but adding a draw or a member shifts the contents of
  // every case after it.
  std::mt19937 rng(67);
  for (const Member& m : AllMembers()) {
    // Width 0 checks that neither the destination nor the noise state changes.
    for (int32_t width : {0, 1, 2, 37, 1000}) {
      for (int round = 0; round < SweepRounds(4); ++round) {
        RandomStage r = MakeRandomStage(rng, m.layout, m.inBits, m.outBits, m.inputs, m.outputs, m.dataType);
        PIXEL_CONVERTER& c = r.stage->conv;
        c.format.width = width;
        const size_t inBytes = static_cast<size_t>(std::max(width, 1)) * c.format.inPixelStride * (m.inBits / 8);
        const size_t outBytes = static_cast<size_t>(std::max(width, 1)) * c.format.outPixelStride * (m.outBits / 8);
        std::vector<uint8_t> src = RandomRow(rng, width, c.format.inPixelStride, m.inBits / 8);
        ASSERT_EQ(src.size(), inBytes);
        std::vector<uint8_t> got = RandomBytes(rng, outBytes);
        // Both destinations start from the same random bytes, so samples that neither side writes
        // compare equal, and a stray write shows up.
        std::vector<uint8_t> want = got;
        // The copy has to be taken before the dispatch, which moves the noise state on in c. Both
        // converters still point at the same tone tables.
        PIXEL_CONVERTER model = c;
        ASSERT_EQ(DispatchKernel(&c, src.data(), got.data()), 0);
        testing::ModelRow(&model, src.data(), want.data());
        ASSERT_EQ(got, want) << "layout " << m.layout << " " << m.inBits << "->" << m.outBits << " " << m.inputs << "->"
                             << m.outputs << " data " << m.dataType << " width " << width << " flags " << c.flags << " kinds "
                             << c.format.inFormat << "->" << c.format.outFormat;
        // Equal bytes do not prove equal noise, as clamping can hide a difference; a wrong state
        // would only show in the next row.
        ASSERT_EQ(c.noiseState, model.noiseState);
      }
    }
  }
}

// The vector rows of the tetrahedral members give the baseline rows' bytes.
TEST(PixelKernelModelTest, VectorRowsEqualThePlainRows) {
  if (!WideCellKernels()) GTEST_SKIP() << "this machine runs the baseline rows only";
  std::mt19937 rng(11);
  for (const Member& m : AllMembers()) {
    if (m.layout != kLayoutTetrahedral) continue;
    // The kernel arrays are indexed by width (0 for 8 bits, 1 for 16) and by output count, with 1,
    // 3 and 4 becoming 0, 1 and 2.
    const int in = m.inBits == 16, out = m.outBits == 16, outputs = m.outputs == 1 ? 0 : m.outputs - 2;
    for (int round = 0; round < SweepRounds(12); ++round) {
      RandomStage r = MakeRandomStage(rng, m.layout, m.inBits, m.outBits, 3, m.outputs);
      PIXEL_CONVERTER& c = r.stage->conv;
      // 777 is odd, so a row handled in even-sized groups of pixels leaves a remainder to finish.
      c.format.width = 777;
      std::vector<uint8_t> src = RandomRow(rng, 777, c.format.inPixelStride, m.inBits / 8);
      std::vector<uint8_t> got = RandomBytes(rng, 777 * c.format.outPixelStride * (m.outBits / 8));
      std::vector<uint8_t> want = got;
      PIXEL_CONVERTER plain = c;
      // The arrays are called directly, so the two sets of rows are compared with each other
      // whichever one the dispatcher would choose.
      ASSERT_EQ(CellKernels[in][out][outputs](&c, src.data(), got.data()), 0);
      ASSERT_EQ(PlainCellKernels[in][out][outputs](&plain, src.data(), want.data()), 0);
      ASSERT_EQ(got, want) << m.inBits << "->" << m.outBits << " outputs " << m.outputs;
      ASSERT_EQ(c.noiseState, plain.noiseState);
    }
  }
}

// The vector rows of the multilinear members give the baseline rows' bytes,
// on random nodes and on nodes at both ends of the 32-bit range (the
// weights never pass the fraction scale, so no value passes 2^31 - 1).
TEST(PixelKernelModelTest, MultilinearVectorRowsEqualThePlainRows) {
  if (!WideInterpolationKernels()) GTEST_SKIP() << "this machine runs the baseline rows only";
  std::mt19937 rng(12);
  for (const bool ends : {false, true}) {
    for (const Member& m : AllMembers()) {
      // Byte-node members are left out; the arrays below have no index for the node type.
      if (m.layout != kLayoutMultilinear || m.dataType != kStageData32) continue;
      // Inputs are mapped like outputs, 1, 3 and 4 to 0, 1 and 2.
      const int in = m.inBits == 16, out = m.outBits == 16, inputs = m.inputs == 1 ? 0 : m.inputs - 2,
                outputs = m.outputs == 1 ? 0 : m.outputs - 2;
      for (int round = 0; round < SweepRounds(ends ? 3 : 12); ++round) {
        RandomStage r = MakeRandomStage(rng, m.layout, m.inBits, m.outBits, m.inputs, m.outputs);
        PIXEL_CONVERTER& c = r.stage->conv;
        if (ends) {
          // Nodes are overwritten in place, within 2 of either end of the range. Neighbouring
          // corners can then differ by almost 2^32, which a 32-bit difference could not hold.
          for (auto& v : r.stage->clut) {
            const auto step = static_cast<int32_t>(rng() % 3);
            v = (rng() & 1) ? INT32_MAX - step : INT32_MIN + step;
          }
        }
        c.format.width = 777;
        std::vector<uint8_t> src = RandomRow(rng, 777, c.format.inPixelStride, m.inBits / 8);
        std::vector<uint8_t> got = RandomBytes(rng, 777 * c.format.outPixelStride * (m.outBits / 8));
        std::vector<uint8_t> want = got;
        PIXEL_CONVERTER plain = c;
        ASSERT_EQ(InterpolationKernels[in][out][inputs][outputs](&c, src.data(), got.data()), 0);
        ASSERT_EQ(PlainInterpolationKernels[in][out][inputs][outputs](&plain, src.data(), want.data()), 0);
        ASSERT_EQ(got, want) << m.inBits << "->" << m.outBits << " " << m.inputs << "->" << m.outputs;
        ASSERT_EQ(c.noiseState, plain.noiseState);
      }
    }
  }
}

// Three samples to four in one buffer: the walk runs backward and the
// result is the model's, which reads the whole row first.
TEST(PixelKernelModelTest, InPlaceThreeToFourSamples) {
  std::mt19937 rng(3);
  for (const Member& m : AllMembers()) {
    // This leaves the three layouts at each width. Equal widths keep the growth of a pixel at
    // exactly one sample.
    if (m.inputs != 3 || m.outputs != 4 || m.inBits != m.outBits) continue;
    RandomStage r = MakeRandomStage(rng, m.layout, m.inBits, m.outBits, 3, 4, m.dataType);
    PIXEL_CONVERTER& c = r.stage->conv;
    // The random kinds and strides are replaced by unpadded ones, so the overlap is the same for
    // each member.
    c.format.inFormat = kPixelRgb;
    c.format.inPixelStride = 3;
    c.format.outFormat = kPixelCmyk;
    c.format.outPixelStride = 4;
    c.format.width = 513;
    // The buffer is sized for the wider output. Walking backward is what keeps it usable: writing
    // pixel 5 covers samples 20 to 23, while the unread pixels 0 to 4 end at sample 14.
    std::vector<uint8_t> buffer = RandomRow(rng, 513, 4, m.outBits / 8);
    // The input pixels are the first 513 x 3 samples; give them runs too.
    const size_t pixel = 3 * (m.inBits / 8);
    for (size_t q = 1; q < 513; ++q) {
      if (rng() & 1) std::memmove(&buffer[q * pixel], &buffer[(q - 1) * pixel], pixel);
    }
    std::vector<uint8_t> want = buffer;
    PIXEL_CONVERTER model = c;
    ASSERT_EQ(DispatchKernel(&c, buffer.data(), buffer.data()), 0);
    testing::ModelRow(&model, want.data(), want.data());
    EXPECT_EQ(buffer, want) << m.layout << " " << m.inBits;
    EXPECT_EQ(c.noiseState, model.noiseState);
  }
}

}  // namespace
}  // namespace vorn::colour

namespace vorn::colour {
namespace {

bool IsWidth(int32_t bits) { return bits == 8 || bits == 16; }
// The same three counts are also the input counts of the multilinear layout, and the test below
// uses it for both.
bool IsOutputCount(int32_t n) { return n == 1 || n == 3 || n == 4; }

// Every combination of the table members runs its member (the model's
// result); every other one gives its family's code and leaves the row as
// it was.
TEST(PixelKernelDispatchTest, CombinationsReachTheirMemberOrTheirCode) {
  // 0, 12 and 32 stand for widths without a kernel; layout 3 and node type 1 do the same in the
  // loops below.
  const int32_t widths[] = {0, 8, 12, 16, 32};
  int members = 0;
  for (uint32_t layout = 0; layout < 4; ++layout) {
    for (uint32_t dataType = 0; dataType < 3; ++dataType) {
      for (int32_t inBits : widths) {
        for (int32_t outBits : widths) {
          for (int32_t inputs = 0; inputs <= 5; ++inputs) {
            for (int32_t outputs = 0; outputs <= 5; ++outputs) {
              const bool widthsOk = IsWidth(inBits) && IsWidth(outBits) && IsOutputCount(outputs) && dataType == 2;
              // Byte nodes are tested apart, because widthsOk demands node type 2.
              const bool byteNodes = layout == 2 && dataType == 0 && IsWidth(inBits) && inBits == outBits &&
                                     inputs == 3 && outputs == 3;
              const bool member = byteNodes || (widthsOk && ((layout == 0 && (inputs == 3 || inputs == 4)) ||
                                                             (layout == 1 && inputs == 3) ||
                                                             (layout == 2 && IsOutputCount(inputs))));
              std::vector<uint8_t> src(64, 200), dst(64, 9);
              if (!member) {
                // The converter has no tables at all, so the refusal must come from the
                // description alone, before any table is read.
                PIXEL_CONVERTER c{};
                c.kind = kConverterTable;
                c.stage.layout = layout;
                c.stage.dataType = dataType;
                c.stage.inputChannels = inputs;
                c.stage.outputChannels = outputs;
                c.format.width = 4;
                c.format.inBits = inBits;
                c.format.outBits = outBits;
                ASSERT_EQ(DispatchKernel(&c, src.data(), dst.data()), kKernelErrNoTableKernel)
                    << layout << " " << dataType << " " << inBits << " " << outBits << " " << inputs << " " << outputs;
                ASSERT_EQ(dst, std::vector<uint8_t>(64, 9));
                continue;
              }
              ++members;
              // One input takes a node per sample value.
              std::vector<int32_t> sizes(inputs, inputs == 1 ? 1 << inBits : 2);
              std::vector<int32_t> clut((inputs == 1 ? sizes[0] : 1 << inputs) * outputs);
              // The factor 4099 is odd, so the values do not repeat within 65536 entries and a
              // wrong node gives a different value; entry 16 is 65584 - 65536 = 48.
              for (size_t n = 0; n < clut.size(); ++n) clut[n] = static_cast<int32_t>(n * 4099 % 65536);
              auto k = fixtures::MakeKernelStage(layout, inBits, outBits, sizes, outputs, clut);
              if (dataType == 0) fixtures::UseByteNodes(k.get());
              k->conv.format.width = 3;
              std::vector<uint8_t> want = dst;
              PIXEL_CONVERTER model = k->conv;
              ASSERT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), 0);
              testing::ModelRow(&model, src.data(), want.data());
              ASSERT_EQ(dst, want) << layout << " " << inBits << " " << outBits << " " << inputs << " " << outputs;
            }
          }
        }
      }
    }
  }
  // 24 nearest-node and 12 tetrahedral members make 36; 36 multilinear members and 2 with byte
  // nodes make 38. A new kernel family has to change this sum and the conditions above.
  EXPECT_EQ(members, 36 + 38);
}

// A one-input table without a node for every sample value is refused: the
// sample would index past its end.
TEST(PixelKernelDispatchTest, OneInputTableOfTooFewNodesIsRefused) {
  for (int32_t bits : {8, 16}) {
    // The size must match exactly: 257 nodes are refused at 8 bits although every sample would
    // fit, and 65535 at 16 bits is one node short.
    for (int32_t size : {2, 255, 257, 65535}) {
      if (size == (1 << bits)) continue;
      std::vector<int32_t> clut(size, 7);
      auto k = fixtures::MakeKernelStage(kLayoutMultilinear, bits, 8, {size}, 1, clut);
      k->conv.format.inFormat = kPixelGrey;
      // Bytes of 255 make the highest sample at both widths, the one that would reach furthest
      // past a short table.
      std::vector<uint8_t> src(8, 255), dst(8, 9);
      EXPECT_EQ(DispatchKernel(&k->conv, src.data(), dst.data()), kKernelErrNoTableKernel) << bits << " " << size;
      EXPECT_EQ(dst, std::vector<uint8_t>(8, 9));
    }
  }
}

// Matrix and curve combinations without a member, and unknown kinds.
TEST(PixelKernelDispatchTest, MatrixCurveAndUnknownKinds) {
  struct Case {
    uint32_t kind;
    uint32_t mode;  // matrix input-curve mode
    int32_t inputs, outputs, inBits, outBits;
    int32_t want;
  };
  // Each row breaks one family's set of combinations, and the last two use kinds outside the known
  // ones, whose code differs from the families' own.
  const Case cases[] = {
      {kConverterMatrix, 3, 3, 3, 8, 16, kKernelErrNoMatrixKernel},
      {kConverterMatrix, 1, 4, 4, 8, 8, kKernelErrNoMatrixKernel},
      {kConverterCurves, 0, 3, 1, 8, 8, kKernelErrNoCurveKernel},
      {kConverterCurves, 0, 3, 3, 12, 8, kKernelErrNoCurveKernel},
      {3, 0, 3, 3, 8, 8, kKernelErrKind},
      {0xFFFFFFFF, 0, 3, 3, 8, 8, kKernelErrKind},
  };
  for (const Case& c : cases) {
    PIXEL_CONVERTER conv{};
    conv.kind = c.kind;
    // Unknown kinds also take the else branch; their channel counts should not matter, as the kind
    // alone decides their code.
    if (c.kind == kConverterMatrix) {
      conv.matrixStage.inCurveMode = c.mode;
      conv.matrixStage.inputChannels = c.inputs;
      conv.matrixStage.outputChannels = c.outputs;
    } else {
      conv.curveStage.inputChannels = c.inputs;
      conv.curveStage.outputChannels = c.outputs;
    }
    conv.format.width = 4;
    conv.format.inBits = c.inBits;
    conv.format.outBits = c.outBits;
    std::vector<uint8_t> src(64, 1), dst(64, 9);
    EXPECT_EQ(DispatchKernel(&conv, src.data(), dst.data()), c.want) << c.kind;
    // A refusal must leave the destination untouched, so a caller can still fall back on another
    // way to convert the row.
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 9));
  }
}

}  // namespace
}  // namespace vorn::colour
