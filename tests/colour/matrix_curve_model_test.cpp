// Every matrix and curve member against the plain model, byte for byte and
// in the noise state, on random tables, matrices, flags, pixel kinds,
// strides and widths, and converted in place.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/matrix_kernel.h"
#include "halftone/colour/tables/table_memory.h"
#include "tests/colour/matrix_kernel_model.h"
#include "tests/support/sweep_share.h"
#include "tools/fixtures/matrix_stage.h"

namespace vorn::colour {
namespace {

// Runs the matrix and curve converters through DispatchKernel and through a plain row model on the
// same random input, and requires equal bytes. AllCurveMembers lists the shapes, MakeSubject
// builds a random stage for one of them, and RandomRow makes source samples to suit its format.
// Where noise may be on, the model gets a copy of the converter taken before the dispatch, because
// a run moves the noise state. The later tests call MatrixPrepareRows first, which may hang a
// block of prepared tables on the converter that has to be released.
struct CurveMember {
  uint32_t kind;
  uint32_t mode;  // matrix input-curve mode
  int32_t inBits, outBits, inputs, outputs;
};

// Two extended-range matrices (mode 3, equal sample widths only) and five shapes for each of the
// four width pairs make 22 members.
std::vector<CurveMember> AllCurveMembers() {
  std::vector<CurveMember> all = {{kConverterMatrix, 3, 8, 8, 3, 3}, {kConverterMatrix, 3, 16, 16, 3, 3}};
  for (int32_t inBits : {8, 16}) {
    for (int32_t outBits : {8, 16}) {
      all.push_back({kConverterMatrix, 1, inBits, outBits, 3, 3});
      all.push_back({kConverterMatrix, 2, inBits, outBits, 3, 1});
      all.push_back({kConverterMatrix, 1, inBits, outBits, 1, 3});
      // The mode stays 0 for curves; MakeSubject passes it on to matrix stages only.
      all.push_back({kConverterCurves, 0, inBits, outBits, 3, 3});
      all.push_back({kConverterCurves, 0, inBits, outBits, 1, 1});
    }
  }
  return all;
}

// Both ends are inclusive, and lo must not exceed hi. The 64-bit type lets one call span all of
// int32_t or uint32_t. It is handed on by reference, since a copy would repeat the same draws.
struct Random {
  std::mt19937 rng;
  int64_t operator()(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
};

// Exactly one of the two pointers is set, and conv() takes the curve when there is no matrix, so
// it must not be called on an empty Subject. The reference it returns lives as long as the stage.
struct Subject {
  std::unique_ptr<fixtures::MatrixStage> matrix;
  std::unique_ptr<fixtures::CurveStage> curve;
  PIXEL_CONVERTER& conv() { return matrix ? matrix->conv : curve->conv; }
};

// The width is left for the caller to set. MatrixPrepareRows is not called here, so these stages
// run without prepared tables.
Subject MakeSubject(Random& pick, const CurveMember& m) {
  Subject s;
  if (m.kind == kConverterMatrix) {
    const auto bits = static_cast<uint32_t>(pick(1, 16));
    s.matrix = fixtures::MakeMatrixStage(m.mode, m.inBits, m.outBits, m.inputs, m.outputs, bits);
    fixtures::MatrixStage& t = *s.matrix;
    for (int c = 0; c < 3; ++c) {
      for (auto* table : {&t.in[c], &t.neg[c], &t.out[c]}) {
        for (auto& v : *table) v = static_cast<uint16_t>(pick(0, 65535));
      }
      // Up to 2.5 on every input, so the sums pass 32 bits.
      const int64_t one = int64_t{1} << bits;
      // With 14 bits the range is -16384 to 40960, that is -1 to 2.5. Three inputs of 65535 at
      // 40960 add up to about 8.05e9, beyond an unsigned 32-bit sum.
      for (int k = 0; k < 3; ++k) t.rows[c][k] = static_cast<int32_t>(pick(-one, 5 * one / 2));
    }
    s.matrix->conv.flags = static_cast<uint32_t>(pick(0, 1)) * kConvDithered |
                           static_cast<uint32_t>(pick(0, 1)) * kConvOutputPcs |
                           static_cast<uint32_t>(pick(0, 1)) * kConvInputPcs |
                           static_cast<uint32_t>(pick(0, 1)) * kConvPcsLab;
  } else {
    const bool noise = pick(0, 1) != 0;
    // An 8-bit output accepts valueBits 8 to 32, or 9 to 32 with noise; anything else makes
    // DispatchKernel return an error and fails the test. A 16-bit output has no such limit, so it
    // is also tried with values such as 0 and 40.
    const auto valueBits = static_cast<uint32_t>(m.outBits == 16 ? pick(0, 40) : pick(noise ? 9 : 8, 32));
    s.curve = fixtures::MakeCurveStage(m.inBits, m.outBits, m.inputs, valueBits, [&](int, uint32_t) {
      // Three-channel entries cover the whole signed range, so the clamping at both ends is
      // reached; single-channel entries stay within 16 bits.
      return m.inputs == 1 ? pick(0, 65535) : pick(INT32_MIN, INT32_MAX);
    });
    s.curve->conv.flags = noise ? kConvDithered : 0;
  }
  PIXEL_CONVERTER& c = s.conv();
  c.profileVersion = pick(0, 1) ? 4 : 2;
  c.noiseState = static_cast<uint32_t>(pick(0, UINT32_MAX));
  c.lineCounter = static_cast<uint32_t>(pick(0, 100));
  static const int32_t kKinds3[] = {0, 1, 2, 3, 6};
  STEP_FORMAT& f = c.format;
  // Mode 3 at 8 bits is run in two forms: signed 32-bit samples, marked by format 8 together with
  // kConvYcbcrInput, or plain bytes. RandomRow checks both marks to size the row, so they must be
  // set together.
  const bool wide = m.mode == 3 && m.inBits == 8 && pick(0, 1);
  f.inFormat = wide ? 8 : (m.inputs == 1 ? kPixelGrey : kKinds3[pick(0, 4)]);
  if (wide) c.flags |= kConvYcbcrInput;
  f.outFormat = m.outputs == 1 && m.inputs == 3 ? kPixelGrey : kKinds3[pick(0, 4)];
  // A single-channel curve may also write into a colour pixel; about half of these subjects go
  // grey to grey instead.
  if (m.kind == kConverterCurves && m.inputs == 1 && pick(0, 1)) f.outFormat = kPixelGrey;
  auto samples = [](int32_t kind) { return kind == kPixelGrey ? 1 : (kind == 2 || kind == 3 ? 4 : 3); };
  // Strides count samples, not bytes, and may include one padding sample: kind 2 gets 4 or 5, grey
  // 1 or 2.
  f.inPixelStride = samples(f.inFormat) + static_cast<int32_t>(pick(0, 1));
  f.outPixelStride = samples(f.outFormat) + static_cast<int32_t>(pick(0, 1));
  return s;
}

// Random samples; signed extended-range samples reach past both ends.
std::vector<uint8_t> RandomRow(Random& pick, const STEP_FORMAT& f, uint32_t flags, size_t samples) {
  const bool wide = f.inBits == 8 && f.inFormat == 8 && (flags & kConvYcbcrInput) != 0;
  // The count is in samples, so callers multiply pixels by the stride first. Three samples take 3
  // bytes at 8 bits, 6 at 16 bits and 12 when expanded.
  const int32_t bytes = wide ? 4 : f.inBits / 8;
  std::vector<uint8_t> row(samples * bytes);
  for (size_t n = 0; n < samples; ++n) {
    if (wide) {
      // Nine draws in ten stay near the 0 to 255 range and its negative mirror; the tenth may be
      // anything, up to the ends of int32_t.
      const auto v = static_cast<int32_t>(pick(0, 9) == 0 ? pick(INT32_MIN, INT32_MAX) : pick(-300, 300));
      std::memcpy(&row[4 * n], &v, 4);
    } else if (bytes == 2) {
      // A quarter of the samples are drawn from 0 to 4, because extended range treats 0
      // differently from the samples above it and an even draw would hit 0 only once in 65536.
      const auto v = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 4) : pick(0, 65535));
      std::memcpy(&row[2 * n], &v, 2);
    } else {
      row[n] = static_cast<uint8_t>(pick(0, 255));
    }
  }
  return row;
}

// The model moves the noise state of the converter it is given, so callers that compare states
// pass a copy.
void Model(PIXEL_CONVERTER* c, const void* source, void* destination) {
  if (c->kind == kConverterMatrix) {
    testing::ModelMatrixRow(c, source, destination);
  } else {
    testing::ModelCurveRow(c, source, destination);
  }
}

TEST(MatrixCurveModelTest, EveryMemberEqualsTheModel) {
  // The fixed seed repeats the same cases on each run with the same number of rounds. Another
  // standard library may draw other numbers, since the distribution's algorithm is not prescribed.
  Random pick{std::mt19937(69)};
  for (const CurveMember& m : AllCurveMembers()) {
    for (int32_t width : {0, 1, 2, 37, 1001}) {
      for (int round = 0; round < SweepRounds(6); ++round) {
        Subject s = MakeSubject(pick, m);
        PIXEL_CONVERTER& c = s.conv();
        c.format.width = width;
        // Width 0 still gets room for one pixel, so a converter that touches it stays inside the
        // buffers and the comparison shows whether the model agrees.
        const size_t pixels = static_cast<size_t>(std::max(width, 1));
        std::vector<uint8_t> src = RandomRow(pick, c.format, c.flags, pixels * c.format.inPixelStride);
        std::vector<uint8_t> got(pixels * c.format.outPixelStride * (m.outBits / 8));
        for (auto& b : got) b = static_cast<uint8_t>(pick(0, 255));
        // Both destinations start from the same random bytes, so padding samples that only one
        // side overwrites show up as a difference.
        std::vector<uint8_t> want = got;
        // Copied before the dispatch, so that the model starts from the same noise state.
        PIXEL_CONVERTER model = c;
        ASSERT_EQ(DispatchKernel(&c, src.data(), got.data()), 0);
        Model(&model, src.data(), want.data());
        ASSERT_EQ(got, want) << "kind " << m.kind << " mode " << m.mode << " " << m.inBits << "->" << m.outBits << " "
                             << m.inputs << "->" << m.outputs << " width " << width << " flags " << c.flags
                             << " kinds " << c.format.inFormat << "->" << c.format.outFormat;
        // Equal bytes alone would miss a converter that draws one noise value too many at the end
        // of the row, which would only upset the next row.
        ASSERT_EQ(c.noiseState, model.noiseState);
      }
    }
  }
}

// Rows converted in place: the matrix members walk backward into wider
// output pixels; both families give the model's row.
TEST(MatrixCurveModelTest, InPlace) {
  Random pick{std::mt19937(7)};
  for (const CurveMember& m : AllCurveMembers()) {
    // The buffer below is sized by the input samples, so 8-bit input with 16-bit output could run
    // past its end.
    if (m.inBits != m.outBits) continue;
    for (int round = 0; round < 4; ++round) {
      Subject s = MakeSubject(pick, m);
      PIXEL_CONVERTER& c = s.conv();
      if (c.format.inFormat == 8) continue;  // the expanded rows live in their own buffer
      // The curve members walk forward only: in place they keep the pixel
      // layout.
      if (m.kind == kConverterCurves) {
        c.format.outFormat = c.format.inFormat;
        c.format.outPixelStride = c.format.inPixelStride;
      }
      c.format.width = 301;
      // The larger pixel sets the buffer size. With 3 samples in and 4 out, output pixel 0 covers
      // samples 0 to 3 and sample 3 belongs to input pixel 1, which is why such a row has to be
      // walked from its end.
      const int32_t stride = std::max(c.format.inPixelStride, c.format.outPixelStride);
      std::vector<uint8_t> buffer = RandomRow(pick, c.format, c.flags, 301 * static_cast<size_t>(stride));
      std::vector<uint8_t> want = buffer;
      PIXEL_CONVERTER model = c;
      ASSERT_EQ(DispatchKernel(&c, buffer.data(), buffer.data()), 0);
      Model(&model, want.data(), want.data());
      ASSERT_EQ(buffer, want) << m.kind << " " << m.inBits << " " << m.inputs << "->" << m.outputs;
    }
  }
}

// The 8-bit three-to-three member's prepared tables (see MatrixPrepareRows)
// against the model: every pixel value, rows of random widths and pixel
// kinds, in place, and coefficients so large that the member keeps the
// per-row products.
struct PreparedSubject {
  std::unique_ptr<fixtures::MatrixStage> stage;
  PreparedSubject() = default;
  // Declaring the move constructor rules out copies, so two objects cannot release the same block;
  // a moved-from object has a null stage and releases nothing.
  PreparedSubject(PreparedSubject&&) = default;
  ~PreparedSubject() {
    // This runs before the stage member is destroyed, while the converter that holds the block
    // pointer still exists.
    if (stage) ReleaseTableBlock(stage->conv.kernelBlock);
  }
};

// largest counts quarters of 1.0: 10 with 14 bits gives coefficients up to 10 * 16384 / 4 = 40960,
// that is 2.5.
PreparedSubject MakePrepared(Random& pick, int64_t largest) {
  PreparedSubject s;
  const auto bits = static_cast<uint32_t>(pick(1, 16));
  s.stage = fixtures::MakeMatrixStage(1, 8, 8, 3, 3, bits);
  fixtures::MatrixStage& t = *s.stage;
  for (int c = 0; c < 3; ++c) {
    for (auto& v : t.in[c]) v = static_cast<uint16_t>(pick(0, 65535));
    for (auto& v : t.out[c]) v = static_cast<uint16_t>(pick(0, 65535));
    for (int k = 0; k < 3; ++k) t.rows[c][k] = static_cast<int32_t>(pick(-largest, largest) * (int64_t{1} << bits) / 4);
  }
  // A smooth input table on channel 0, as profiles have.
  for (int v = 0; v < 256; ++v) t.in[0][v] = static_cast<uint16_t>(v * 257);
  // Called last, once the tables and rows it works from are filled. A result of 0 does not mean
  // that a block was built: it is also expected for coefficients too large to fuse.
  EXPECT_EQ(MatrixPrepareRows(&t.conv), 0);
  return s;
}

TEST(MatrixCurveModelTest, PreparedByteMemberEqualsTheModelOnEveryPixel) {
  Random pick{std::mt19937(64)};
  for (int round = 0; round < 3; ++round) {
    PreparedSubject s = MakePrepared(pick, 10);  // up to 2.5 on every input
    PIXEL_CONVERTER& c = s.stage->conv;
    // Without a block the rows could still match the model, but the prepared tables would go
    // untested.
    ASSERT_NE(c.kernelBlock, nullptr);
    // Row r holds every (g, b) after red r.
    c.format.width = 65536;
    std::vector<uint8_t> src(65536 * 3), got(65536 * 3), want(65536 * 3);
    for (int r = 0; r < 256; ++r) {
      if (!SweepVisits(r, 255)) continue;
      for (int n = 0; n < 65536; ++n) {
        // n carries green in its high byte and blue in its low one: 4660 (0x1234) gives green 18
        // and blue 52. All 256 reds together would make 16777216 pixels.
        src[3 * n] = static_cast<uint8_t>(r), src[3 * n + 1] = static_cast<uint8_t>(n >> 8);
        src[3 * n + 2] = static_cast<uint8_t>(n);
      }
      ASSERT_EQ(DispatchKernel(&c, src.data(), got.data()), 0);
      // The model can share the converter here: a block is not built for noisy rows, so the first
      // run leaves no noise state to restore.
      testing::ModelMatrixRow(&c, src.data(), want.data());
      ASSERT_EQ(got, want) << "red " << r << " round " << round;
    }
  }
}

TEST(MatrixCurveModelTest, PreparedByteMemberOnRowsAndInPlace) {
  Random pick{std::mt19937(65)};
  static const int32_t kKinds[] = {0, 1, 2, 3, 6};
  auto samples = [](int32_t kind) { return kind == 2 || kind == 3 ? 4 : 3; };
  // Up to 2.5 per input (tables built), then up to 2^19 per input (too wide
  // to fuse: the per-row products).
  for (int64_t largest : {int64_t{10}, int64_t{1} << 21}) {
    for (int32_t width : {0, 1, 2, 37, 1000}) {
      for (int round = 0; round < 8; ++round) {
        PreparedSubject s = MakePrepared(pick, largest);
        PIXEL_CONVERTER& c = s.stage->conv;
        // Pins down which path the rows below take, since the bytes should match the model on
        // either one.
        EXPECT_EQ(c.kernelBlock != nullptr, largest == 10);
        STEP_FORMAT& f = c.format;
        f.width = width;
        f.inFormat = kKinds[pick(0, 4)];
        f.outFormat = kKinds[pick(0, 4)];
        f.inPixelStride = samples(f.inFormat) + static_cast<int32_t>(pick(0, 1));
        f.outPixelStride = samples(f.outFormat) + static_cast<int32_t>(pick(0, 1));
        const size_t pixels = static_cast<size_t>(std::max(width, 1));
        const size_t stride = static_cast<size_t>(std::max(f.inPixelStride, f.outPixelStride));
        // The source is sized for the wider stride too, because the in-place pass below uses a
        // copy of it as its whole buffer.
        std::vector<uint8_t> src(pixels * stride), got(pixels * stride);
        for (auto& b : src) b = static_cast<uint8_t>(pick(0, 255));
        for (auto& b : got) b = static_cast<uint8_t>(pick(0, 255));
        std::vector<uint8_t> want = got;
        ASSERT_EQ(DispatchKernel(&c, src.data(), got.data()), 0);
        testing::ModelMatrixRow(&c, src.data(), want.data());
        ASSERT_EQ(got, want) << "width " << width << " kinds " << f.inFormat << "->" << f.outFormat;
        // In place: the row walks backward into wider pixels.
        std::vector<uint8_t> buffer = src, model = src;
        ASSERT_EQ(DispatchKernel(&c, buffer.data(), buffer.data()), 0);
        testing::ModelMatrixRow(&c, model.data(), model.data());
        ASSERT_EQ(buffer, model) << "in place, width " << width;
      }
    }
  }
}

// Noise, connection-space pixels and the other widths keep the plain
// member: nothing is prepared for them.
TEST(MatrixCurveModelTest, NothingPreparedOutsideThePlainByteRows) {
  // The rows depart from the plain stage at the end of the test by noise, connection-space pixels,
  // a 16-bit side, extended range, or a grey side.
  const struct {
    int32_t inBits, outBits, inputs, outputs;
    uint32_t mode, flags;
  } cases[] = {{8, 8, 3, 3, 1, kConvDithered},
               {8, 8, 3, 3, 1, kConvOutputPcs | kConvPcsLab},
               {8, 8, 3, 3, 1, kConvInputPcs | kConvPcsLab},
               {8, 16, 3, 3, 1, 0},
               {16, 8, 3, 3, 1, 0},
               {8, 8, 3, 3, 3, 0},
               {8, 8, 3, 1, 2, 0},
               {8, 8, 1, 3, 1, 0}};
  for (const auto& k : cases) {
    auto m = fixtures::MakeMatrixStage(k.mode, k.inBits, k.outBits, k.inputs, k.outputs);
    m->conv.flags = k.flags;
    // Having nothing to prepare is not an error: the call returns 0 and leaves the block null, so
    // this loop has nothing to release.
    EXPECT_EQ(MatrixPrepareRows(&m->conv), 0);
    EXPECT_EQ(m->conv.kernelBlock, nullptr) << k.inBits << "->" << k.outBits << " flags " << k.flags;
  }
  // The counterpart to the loop: if no block were ever built, the cases above would pass without
  // proving anything.
  auto plain = fixtures::MakeMatrixStage(1, 8, 8, 3, 3);
  EXPECT_EQ(MatrixPrepareRows(&plain->conv), 0);
  EXPECT_NE(plain->conv.kernelBlock, nullptr);
  // This stage is not held by a PreparedSubject, so its block is released by hand.
  ReleaseTableBlock(plain->conv.kernelBlock);
}

}  // namespace
}  // namespace vorn::colour
