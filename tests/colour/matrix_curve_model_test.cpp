// Every matrix and curve member against the plain model, byte for byte and
// in the noise state, on random tables, matrices, flags, pixel kinds,
// strides and widths, and converted in place.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tests/colour/matrix_kernel_model.h"
#include "tools/fixtures/matrix_stage.h"

namespace vorn::colour {
namespace {

struct Member {
  uint32_t kind;
  uint32_t mode;  // matrix input-curve mode
  int32_t inBits, outBits, inputs, outputs;
};

std::vector<Member> AllMembers() {
  std::vector<Member> all = {{kConverterMatrix, 3, 8, 8, 3, 3}, {kConverterMatrix, 3, 16, 16, 3, 3}};
  for (int32_t inBits : {8, 16}) {
    for (int32_t outBits : {8, 16}) {
      all.push_back({kConverterMatrix, 1, inBits, outBits, 3, 3});
      all.push_back({kConverterMatrix, 2, inBits, outBits, 3, 1});
      all.push_back({kConverterMatrix, 1, inBits, outBits, 1, 3});
      all.push_back({kConverterCurves, 0, inBits, outBits, 3, 3});
      all.push_back({kConverterCurves, 0, inBits, outBits, 1, 1});
    }
  }
  return all;
}

struct Random {
  std::mt19937 rng;
  int64_t operator()(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
};

struct Subject {
  std::unique_ptr<fixtures::MatrixStage> matrix;
  std::unique_ptr<fixtures::CurveStage> curve;
  PIXEL_CONVERTER& conv() { return matrix ? matrix->conv : curve->conv; }
};

Subject MakeSubject(Random& pick, const Member& m) {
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
      for (int k = 0; k < 3; ++k) t.rows[c][k] = static_cast<int32_t>(pick(-one, 5 * one / 2));
    }
    s.matrix->conv.flags = static_cast<uint32_t>(pick(0, 1)) * kConvDithered |
                           static_cast<uint32_t>(pick(0, 1)) * kConvOutputPcs |
                           static_cast<uint32_t>(pick(0, 1)) * kConvInputPcs |
                           static_cast<uint32_t>(pick(0, 1)) * kConvPcsLab;
  } else {
    const bool noise = pick(0, 1) != 0;
    const auto valueBits = static_cast<uint32_t>(m.outBits == 16 ? pick(0, 40) : pick(noise ? 9 : 8, 32));
    s.curve = fixtures::MakeCurveStage(m.inBits, m.outBits, m.inputs, valueBits, [&](int, uint32_t) {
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
  const bool wide = m.mode == 3 && m.inBits == 8 && pick(0, 1);
  f.inFormat = wide ? 8 : (m.inputs == 1 ? kPixelGrey : kKinds3[pick(0, 4)]);
  f.outFormat = m.outputs == 1 && m.inputs == 3 ? kPixelGrey : kKinds3[pick(0, 4)];
  if (m.kind == kConverterCurves && m.inputs == 1 && pick(0, 1)) f.outFormat = kPixelGrey;
  auto samples = [](int32_t kind) { return kind == kPixelGrey ? 1 : (kind == 2 || kind == 3 ? 4 : 3); };
  f.inPixelStride = samples(f.inFormat) + static_cast<int32_t>(pick(0, 1));
  f.outPixelStride = samples(f.outFormat) + static_cast<int32_t>(pick(0, 1));
  return s;
}

// Random samples; signed extended-range samples reach past both ends.
std::vector<uint8_t> RandomRow(Random& pick, const STEP_FORMAT& f, size_t samples) {
  const bool wide = f.inBits == 8 && f.inFormat == 8;
  const int32_t bytes = wide ? 4 : f.inBits / 8;
  std::vector<uint8_t> row(samples * bytes);
  for (size_t n = 0; n < samples; ++n) {
    if (wide) {
      const auto v = static_cast<int32_t>(pick(0, 9) == 0 ? pick(INT32_MIN, INT32_MAX) : pick(-300, 300));
      std::memcpy(&row[4 * n], &v, 4);
    } else if (bytes == 2) {
      const auto v = static_cast<uint16_t>(pick(0, 3) == 0 ? pick(0, 4) : pick(0, 65535));
      std::memcpy(&row[2 * n], &v, 2);
    } else {
      row[n] = static_cast<uint8_t>(pick(0, 255));
    }
  }
  return row;
}

void Model(PIXEL_CONVERTER* c, const void* source, void* destination) {
  if (c->kind == kConverterMatrix) {
    testing::ModelMatrixRow(c, source, destination);
  } else {
    testing::ModelCurveRow(c, source, destination);
  }
}

TEST(MatrixCurveModelTest, EveryMemberEqualsTheModel) {
  Random pick{std::mt19937(69)};
  for (const Member& m : AllMembers()) {
    for (int32_t width : {0, 1, 2, 37, 1001}) {
      for (int round = 0; round < 6; ++round) {
        Subject s = MakeSubject(pick, m);
        PIXEL_CONVERTER& c = s.conv();
        c.format.width = width;
        const size_t pixels = static_cast<size_t>(std::max(width, 1));
        std::vector<uint8_t> src = RandomRow(pick, c.format, pixels * c.format.inPixelStride);
        std::vector<uint8_t> got(pixels * c.format.outPixelStride * (m.outBits / 8));
        for (auto& b : got) b = static_cast<uint8_t>(pick(0, 255));
        std::vector<uint8_t> want = got;
        PIXEL_CONVERTER model = c;
        ASSERT_EQ(DispatchKernel(&c, src.data(), got.data()), 0);
        Model(&model, src.data(), want.data());
        ASSERT_EQ(got, want) << "kind " << m.kind << " mode " << m.mode << " " << m.inBits << "->" << m.outBits << " "
                             << m.inputs << "->" << m.outputs << " width " << width << " flags " << c.flags
                             << " kinds " << c.format.inFormat << "->" << c.format.outFormat;
        ASSERT_EQ(c.noiseState, model.noiseState);
      }
    }
  }
}

// Rows converted in place: the matrix members walk backward into wider
// output pixels; both families give the model's row.
TEST(MatrixCurveModelTest, InPlace) {
  Random pick{std::mt19937(7)};
  for (const Member& m : AllMembers()) {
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
      const int32_t stride = std::max(c.format.inPixelStride, c.format.outPixelStride);
      std::vector<uint8_t> buffer = RandomRow(pick, c.format, 301 * static_cast<size_t>(stride));
      std::vector<uint8_t> want = buffer;
      PIXEL_CONVERTER model = c;
      ASSERT_EQ(DispatchKernel(&c, buffer.data(), buffer.data()), 0);
      Model(&model, want.data(), want.data());
      ASSERT_EQ(buffer, want) << m.kind << " " << m.inBits << " " << m.inputs << "->" << m.outputs;
    }
  }
}

}  // namespace
}  // namespace vorn::colour
