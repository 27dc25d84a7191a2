// Matrix and curve pixel kernels in megapixels per second, 8 to 8 and 16 to
// 16 bits, over a noisy image: matrix three to three, three to grey and
// grey to three, curves of three channels and of grey. Beside them in the
// same run: a copy of the same bytes, the plain model of the tests, and
// Little CMS 2's transforms sRGB to AdobeRGB (8-bit RGB, its matrix-shaper
// path) and sRGB to XYZ (16-bit RGB to 16-bit XYZ).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tests/colour/lcms_kernel_oracle.h"
#include "tests/colour/matrix_kernel_model.h"
#include "tools/fixtures/matrix_stage.h"

namespace {

using namespace vorn::colour;

// Times row-by-row pixel conversion and reports it as a rate. Static initialisation registers the
// benchmarks under names built from their setups, and each run then builds its own stage or
// transform and its noise input before the timed loop starts. Kernel and model share one runner
// and one stage builder, so they differ only in the row call. Every run handles the same number of
// pixels per iteration, which the shared rate counter relies on.
constexpr int32_t kWidth = 2048;
constexpr int32_t kRows = 8;
// 2048 x 8 = 16384 pixels per iteration; the buffer sizes and the rate both depend on it.
constexpr int64_t kPixels = int64_t{kWidth} * kRows;

// The fixed seed gives every run of the same size identical bytes, so a kernel and its model
// convert the same image.
std::vector<uint8_t> NoisyBytes(size_t n) {
  std::mt19937 rng(5);
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Call after the timed loop, when iterations() holds the final count; kIsRate then divides the
// megapixels by the elapsed time.
void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPixels) / 1e6, benchmark::Counter::kIsRate);
}

struct Setup {
  bool matrix;
  int32_t bits;
  int32_t inputs;
  int32_t outputs;
};

// Exactly one pointer is set. conv() falls through to curve when matrix is null, so an empty
// Subject must not reach it.
struct Subject {
  std::unique_ptr<vorn::fixtures::MatrixStage> matrix;
  std::unique_ptr<vorn::fixtures::CurveStage> curve;
  PIXEL_CONVERTER& conv() { return matrix ? matrix->conv : curve->conv; }
};

Subject MakeSubject(const Setup& s) {
  Subject r;
  if (s.matrix) {
    r.matrix = vorn::fixtures::MakeMatrixStage(1, s.bits, s.bits, s.inputs, s.outputs);
    // A colorant-like matrix.
    const int32_t rows[3][3] = {{7141, 6313, 2343}, {3643, 11747, 993}, {228, 1591, 11696}};
    for (int k = 0; k < 3; ++k) std::copy(rows[k], rows[k] + 3, r.matrix->rows[k]);
  } else {
    // The XOR maps neighbouring values out of order (0 to 85, 1 to 84, 2 to 87), and all channels
    // get the same curve.
    r.curve = vorn::fixtures::MakeCurveStage(s.bits, s.bits, s.inputs, 16, [](int, uint32_t v) { return v ^ 0x55; });
  }
  // The row calls pass no pixel count, so the width must be set here to match the buffers.
  r.conv().format.width = kWidth;
  return r;
}

void RunMember(benchmark::State& state, Setup s, bool model) {
  Subject k = MakeSubject(s);
  PIXEL_CONVERTER& c = k.conv();
  const size_t inRow = static_cast<size_t>(kWidth) * s.inputs * (s.bits / 8);
  // Takes the stride from the stage, counted in samples, so the row spacing follows the layout the
  // stage was built with.
  const size_t outRow = static_cast<size_t>(kWidth) * c.format.outPixelStride * (s.bits / 8);
  const auto in = NoisyBytes(inRow * kRows);
  std::vector<uint8_t> out(outRow * kRows);
  for (auto _ : state) {
    for (int32_t r = 0; r < kRows; ++r) {
      if (!model) {
        DispatchKernel(&c, in.data() + r * inRow, out.data() + r * outRow);
      } else if (s.matrix) {
        testing::ModelMatrixRow(&c, in.data() + r * inRow, out.data() + r * outRow);
      } else {
        testing::ModelCurveRow(&c, in.data() + r * inRow, out.data() + r * outRow);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}

void RunCopy(benchmark::State& state, int32_t bits) {
  // Always three channels, 49152 bytes at 8 bits and 98304 at 16, so single-channel members move
  // fewer bytes per pixel than this copy.
  const auto in = NoisyBytes(static_cast<size_t>(kPixels) * 3 * (bits / 8));
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}

void RunLcms(benchmark::State& state, bool toXyz) {
  const auto srgb = testing::OracleFile(testing::kOracleRgb);
  const auto adobe = testing::OracleFile("/usr/share/color/icc/colord/AdobeRGB1998.icc");
  // Both files are required in either mode, so the XYZ run is skipped too when only the AdobeRGB
  // profile is absent.
  if (srgb.empty() || adobe.empty()) {
    state.SkipWithError("profiles not installed");
    return;
  }
  cmsHPROFILE in = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
  cmsHPROFILE out = toXyz ? cmsCreateXYZProfile()
                          : cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  cmsHTRANSFORM x = toXyz ? cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_XYZ_16, INTENT_RELATIVE_COLORIMETRIC, 0)
                          : cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  // RGB and XYZ both have three channels of equal depth here, so the output buffer can take the
  // input's size.
  const auto src = NoisyBytes(static_cast<size_t>(kPixels) * 3 * (toXyz ? 2 : 1));
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    cmsDoTransform(x, src.data(), dst.data(), static_cast<cmsUInt32Number>(kPixels));
    benchmark::DoNotOptimize(dst.data());
  }
  SetRate(state);
  cmsDeleteTransform(x);
  cmsCloseProfile(out);
  cmsCloseProfile(in);
}

// Gives for example BM_PixelKernel/matrix/16to16/3to1, while a one-input curve ends in grey, as in
// BM_PixelKernel/curve/8to8/grey.
std::string Name(const std::string& family, const Setup& s) {
  const std::string w = std::to_string(s.bits);
  std::string n = "BM_PixelKernel/" + family + "/" + w + "to" + w + "/";
  if (!s.matrix && s.inputs == 1) return n + "grey";
  return n + std::to_string(s.inputs) + "to" + std::to_string(s.outputs);
}

// Initialising this constant runs the lambda before main, so the benchmarks are registered by the
// time the library looks for them.
const bool kRegistered = [] {
  for (int32_t bits : {8, 16}) {
    const Setup setups[] = {{true, bits, 3, 3}, {true, bits, 3, 1}, {true, bits, 1, 3},
                            {false, bits, 3, 3}, {false, bits, 1, 1}};
    for (const Setup& s : setups) {
      const std::string family = s.matrix ? "matrix" : "curve";
      // The setup is passed by value because the loop's array is gone when the benchmark runs.
      benchmark::RegisterBenchmark(Name(family, s).c_str(), RunMember, s, false);
      benchmark::RegisterBenchmark(Name("model_" + family, s).c_str(), RunMember, s, true);
    }
    benchmark::RegisterBenchmark(("BM_PixelKernel/copy_rgb/" + std::to_string(bits)).c_str(), RunCopy, bits);
  }
  benchmark::RegisterBenchmark("BM_PixelKernel/lcms_srgb_to_adobe/8to8/3to3", RunLcms, false);
  benchmark::RegisterBenchmark("BM_PixelKernel/lcms_srgb_to_xyz/16to16/3to3", RunLcms, true);
  return true;
}();

}  // namespace
