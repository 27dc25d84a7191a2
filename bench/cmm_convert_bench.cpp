// Lines through the colour engine's calls (a prepared conversion of real
// profiles, 8-bit formats) beside the independent colour library's
// cmsDoTransform of the same profiles, intent and formats, and a copy of
// the same bytes, all in the same run. Counters: our megapixels per second,
// the library's and the copy's, and vs_lcms, the library's time over ours.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "halftone/colour/tables/direct_lanes.h"
#include "halftone/colour/tables/param_curves.h"
#include "tests/colour/engine_calls.h"

namespace vorn::colour {
namespace {

// Measures throughput at two levels: whole images through a prepared conversion, and single
// batches through the matrix and scale rows beneath the direct path. Each benchmark times its main
// loop with its own steady clock, then times the reference work on the same data, because the
// counters need seconds per pass from both sides. The conversion cases are generated from kPairs
// during static initialisation, so a new entry there gains its intents and image kinds without
// further code.
constexpr int32_t kPixels = 4096;  // per line
constexpr int32_t kLines = 16;
constexpr int64_t kImagePixels = int64_t{kPixels} * kLines;

struct Pair {
  const char* name;
  const char* source;
  const char* destination;
  // These codes and the lcms2 ones below must describe the same byte layout, since both sides read
  // one input buffer and write one output buffer, sized from the sample counts.
  int32_t inFormat, inSamples, outFormat, outSamples;
  cmsUInt32Number oracleIn, oracleOut;
};

const Pair kPairs[] = {
    {"sRGB_AdobeRGB", testing::kSrgbFree, testing::kAdobeFree, 0, 3, 0, 3, TYPE_RGB_8, TYPE_RGB_8},
    {"colord_sRGB_AdobeRGB", testing::kSrgbColord, testing::kAdobeColord, 0, 3, 0, 3, TYPE_RGB_8, TYPE_RGB_8},
    {"sRGB_default_cmyk", testing::kSrgbFree, testing::kCmykGs, 0, 3, 9, 4, TYPE_RGB_8, TYPE_CMYK_8},
    {"default_gray_sRGB", testing::kGreyGs, testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8},
};

// Random bytes, or a photo-like image: smooth gradients with a little
// grain, so that neighbouring pixels are close but rarely equal.
std::vector<uint8_t> MakeImage(bool photo, int32_t samples) {
  // The fixed seed gives the same image on each run, so timings stay comparable.
  std::mt19937 rng(11);
  std::vector<uint8_t> v(static_cast<size_t>(kImagePixels) * samples);
  for (int64_t p = 0; p < kImagePixels; ++p) {
    const int64_t x = p % kPixels, y = p / kPixels;
    for (int32_t c = 0; c < samples; ++c) {
      int64_t s;
      if (photo) {
        // A ramp modulo 512, folded on the next line into a triangle wave so that it has no jumps.
        // At x = 4000, y = 10, c = 1 the sum is 333 + 90 + 60 = 483, which folds to 511 - 483 =
        // 28.
        s = (x * (c + 1) / 24 + y * 9 + c * 60) % 512;
        s = (s < 256 ? s : 511 - s) + static_cast<int64_t>(rng() % 5) - 2;
        // The grain of -2 to 2 can push a folded value to -2 or 257, which would wrap when
        // narrowed to a byte.
        s = s < 0 ? 0 : (s > 255 ? 255 : s);
      } else {
        s = rng() & 0xFF;
      }
      v[static_cast<size_t>(p * samples + c)] = static_cast<uint8_t>(s);
    }
  }
  return v;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one pair, intent and image kind. Transform creation and preparation stay outside the clock
// on both sides, so only pixel work is compared.
void RunConvert(benchmark::State& state, const Pair& pair, int32_t intent, bool photo) {
  int32_t rc = 0;
  CMM_TRANSFORM* t = testing::MakeTransform({pair.source, pair.destination}, {intent, intent}, intent, TRANSFORM_FLAGS{}, &rc);
  if (t == nullptr) {
    state.SkipWithError("profiles not installed or transform refused");
    return;
  }
  const CONVERSION_FORMAT f =
      testing::PackedFormat(kPixels, kLines, pair.inFormat, pair.inSamples, pair.outFormat, pair.outSamples);
  CMM_CONVERSION* c = nullptr;
  if (CmmPrepareConversion(t, &f, 0, &c) != 0) {
    CmmDeleteTransform(t);
    state.SkipWithError("conversion refused");
    return;
  }
  const std::vector<uint8_t> in = MakeImage(photo, pair.inSamples);
  std::vector<uint8_t> out(static_cast<size_t>(kImagePixels) * pair.outSamples);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CmmConvertLines(c, kLines, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  const double own = Seconds(start) / static_cast<double>(state.iterations());
  CmmReleaseConversion(c);
  CmmDeleteTransform(t);

  // Between 3 and 100 passes: a run of 1 iteration still averages three, and a run of 5000 doesn't
  // repeat the slower references 5000 times.
  const int reps = static_cast<int>(std::max<int64_t>(3, std::min<int64_t>(state.iterations(), 100)));
  const std::vector<uint8_t> a = testing::ProfileBytes(pair.source), b = testing::ProfileBytes(pair.destination);
  cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  cmsHTRANSFORM x = cmsCreateTransform(pa, pair.oracleIn, pb, pair.oracleOut, static_cast<cmsUInt32Number>(intent), 0);
  double lcms = 0;
  if (x != nullptr) {
    start = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
      // The image can go through as one long run of pixels because MakeImage lays its lines end to
      // end without padding.
      cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(kImagePixels));
      benchmark::DoNotOptimize(out.data());
    }
    lcms = Seconds(start) / reps;
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  // The copy moves the input bytes, so for sRGB to CMYK it covers 3 bytes per pixel although the
  // conversion writes 4.
  std::vector<uint8_t> copy(in.size());
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    std::memcpy(copy.data(), in.data(), in.size());
    benchmark::DoNotOptimize(copy.data());
  }
  const double copySeconds = Seconds(start) / reps;
  const double mp = static_cast<double>(kImagePixels) / 1e6;
  state.counters["MPix/s"] = mp / own;
  // lcms stays 0 when cmsCreateTransform fails, and its two counters are then left out instead of
  // dividing by zero. A vs_lcms above 1 means the engine took less time.
  if (lcms > 0) {
    state.counters["lcms_MPix/s"] = mp / lcms;
    state.counters["vs_lcms"] = lcms / own;
  }
  state.counters["copy_MPix/s"] = mp / copySeconds;
}

// The matrix rows of the intent-3 batches (two 3 x 3 matrices and a scale
// per batch, as sRGB to AdobeRGB runs them) as dispatched, beside the plain
// rows and a copy of the batch's values in the same run.
void BM_DirectLanes(benchmark::State& state) {
  std::mt19937 rng(3);
  CMM_DIRECT_LANES in{}, a{}, b{};
  for (auto& channel : in.v) {
    // The shift leaves 28 bits, so the values are non-negative and fit an int32_t.
    for (int32_t& v : channel) v = static_cast<int32_t>(rng() >> 4);
  }
  const double m[3][3] = {{0.436, 0.385, 0.143}, {0.222, 0.717, 0.061}, {0.014, 0.097, 0.714}};
  const double* rows[3] = {m[0], m[1], m[2]};
  const double factors[3] = {0.9642 / 0.9505, 1.0, 0.8249 / 1.089};
  const double toXyz = MatrixStepScale(28, 27), toRgb = MatrixStepScale(28, 29);
  // Takes the implementations as arguments so that the dispatched and plain rows do identical
  // steps. The data goes from in to a, then b, then back to a; in is never written, so each pass
  // starts from the same values.
  auto run = [&](auto matrix, auto scale) {
    matrix(toXyz, rows, in, kDirectLanes, &a);
    scale(factors, a, kDirectLanes, &b);
    matrix(toRgb, rows, b, kDirectLanes, &a);
    benchmark::DoNotOptimize(a.v[0][0]);
  };
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) run(CmmMatrixLanes, CmmScaleLanes);
  const double own = Seconds(start) / static_cast<double>(state.iterations());
  // One batch is very short, so at least 1000 passes keep clock resolution from dominating the
  // average.
  const int64_t reps = std::max<int64_t>(1000, state.iterations());
  start = std::chrono::steady_clock::now();
  for (int64_t r = 0; r < reps; ++r) run(CmmPlainMatrixLanes, CmmPlainScaleLanes);
  const double plain = Seconds(start) / static_cast<double>(reps);
  start = std::chrono::steady_clock::now();
  for (int64_t r = 0; r < reps; ++r) {
    std::memcpy(&a, &in, sizeof in);
    benchmark::DoNotOptimize(a.v[0][0]);
  }
  const double copy = Seconds(start) / static_cast<double>(reps);
  const double mp = kDirectLanes / 1e6;
  state.counters["MPix/s"] = mp / own;
  state.counters["plain_MPix/s"] = mp / plain;
  state.counters["copy_MPix/s"] = mp / copy;
}
BENCHMARK(BM_DirectLanes)->UseRealTime();

// Registration happens as a side effect of initialising this constant, before main runs; the value
// itself carries nothing. It must stay below kPairs, as initialisation follows the order of
// definition within a file.
const bool kRegistered = [] {
  for (const Pair& pair : kPairs) {
    const bool grey = pair.inSamples == 1;
    // Grey input gets intents 0 and 1, the others 0 to 3, less intent 3 for CMYK output. With both
    // image kinds that makes 16 cases for the two RGB pairs, 6 for CMYK and 4 for grey.
    for (int32_t intent = 0; intent <= (grey ? 1 : 3); ++intent) {
      if (pair.outSamples == 4 && intent == 3) continue;
      for (bool photo : {false, true}) {
        const std::string name = std::string("BM_CmmConvertLines/") + pair.name + "/" + std::to_string(intent) + "/" +
                                 (photo ? "photo" : "random");
        benchmark::RegisterBenchmark(name.c_str(), RunConvert, pair, intent, photo)->UseRealTime();
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace vorn::colour
