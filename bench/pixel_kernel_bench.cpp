// Pixel kernels of colour-table stages in megapixels per second: the
// nearest-node and tetrahedral members, 8 to 8 and 16 to 16 bits, three
// inputs to three or four outputs, on 17^3 and 33^3 tables sampled from
// real profiles (a synthetic 3-output table from the same nodes), over flat,
// smooth (gradients whose neighbours still differ) and noisy images. Beside them in the same run: a copy of the same
// bytes, the plain model of the tests, the 16-bit CLUT stage of Little CMS 2
// (cmsPipelineEval16) and its transform through a device link holding the
// table (cmsDoTransform). The 8-bit RGB to CMYK members also time that
// transform on their own image and report the ratio as vs_lcms (above 1
// means faster). The multilinear members (one, three and four inputs) run
// beside the model and, for 8-bit CMYK output, the device-link transform of
// the same table on the same image (vs_lcms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "tests/colour/lcms_kernel_oracle.h"
#include "tests/colour/pixel_kernel_model.h"
#include "tools/fixtures/kernel_stage.h"

namespace {

using namespace vorn::colour;

constexpr int32_t kWidth = 2048;
constexpr int32_t kRows = 8;
constexpr int64_t kPixels = int64_t{kWidth} * kRows;

enum class Image { kFlat, kSmooth, kNoisy };
const char* const kImageNames[] = {"flat", "smooth", "noisy"};

// kPixels RGB pixels of bits bits; with channels 4 a fourth channel that
// follows the first, with channels 1 the first alone.
std::vector<uint8_t> MakeImage(Image image, int32_t bits, int32_t channels = 3) {
  std::mt19937 rng(5);
  std::vector<uint8_t> bytes(kPixels * channels * (bits / 8));
  for (int64_t p = 0; p < kPixels; ++p) {
    const int64_t x = p % kWidth;
    const int64_t y = p / kWidth;
    uint32_t v[4] = {0, 0, 0, 0};
    switch (image) {
      case Image::kFlat:
        v[0] = 180 << 8, v[1] = 120 << 8, v[2] = 60 << 8;
        break;
      case Image::kSmooth:
        v[0] = static_cast<uint32_t>(x * 65535 / (kWidth - 1));
        v[1] = static_cast<uint32_t>((y * 8 + x / 64) * 65535 / (kRows * 8 + kWidth / 64));
        // A triangle wave of 512 pixels: neighbours differ in blue, so
        // equal neighbours are rare.
        v[2] = static_cast<uint32_t>((x % 512 < 256 ? x % 256 : 255 - x % 256) * 257);
        break;
      case Image::kNoisy:
        v[0] = rng() & 0xFFFF, v[1] = rng() & 0xFFFF, v[2] = rng() & 0xFFFF;
        break;
    }
    v[3] = image == Image::kNoisy ? rng() & 0xFFFF : 65535 - v[0];
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        bytes[p * channels + c] = static_cast<uint8_t>(v[c] >> 8);
      } else {
        const auto s = static_cast<uint16_t>(v[c]);
        std::memcpy(&bytes[(p * channels + c) * 2], &s, 2);
      }
    }
  }
  return bytes;
}

struct Tables {
  std::vector<uint16_t> cmyk;  // g^3 x 4 from the profiles
  std::vector<uint16_t> rgb;   // its first three channels
};

const Tables& TablesFor(int32_t g) {
  static Tables t17, t33;
  Tables& t = g == 17 ? t17 : t33;
  if (t.cmyk.empty()) {
    t.cmyk = testing::SampleRgbToCmyk(g);
    if (t.cmyk.empty()) t.cmyk.assign(static_cast<size_t>(g) * g * g * 4, 0x8000);
    for (size_t n = 0; n < t.cmyk.size(); n += 4) t.rgb.insert(t.rgb.end(), {t.cmyk[n], t.cmyk[n + 1], t.cmyk[n + 2]});
  }
  return t;
}

struct Setup {
  int32_t bits;
  int32_t outputs;
  int32_t g;
  Image image;
};

std::unique_ptr<vorn::fixtures::KernelStage> MakeStage(uint32_t layout, const Setup& s) {
  const Tables& t = TablesFor(s.g);
  const auto& table = s.outputs == 4 ? t.cmyk : t.rgb;
  auto k = vorn::fixtures::MakeKernelStage(layout, s.bits, s.bits, {s.g, s.g, s.g}, s.outputs,
                                           std::vector<int32_t>(table.begin(), table.end()));
  k->conv.format.width = kWidth;
  return k;
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kPixels) / 1e6, benchmark::Counter::kIsRate);
}

// The device-link transform of the tables, 8-bit RGB to CMYK.
double LcmsSecondsPerImage(cmsHTRANSFORM x, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int reps) {
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}

// Converts the image row by row each iteration, through the members or the
// model; returns the seconds one image took.
double TimeRows(benchmark::State& state, PIXEL_CONVERTER* conv, const std::vector<uint8_t>& in,
                std::vector<uint8_t>& out, size_t inRow, size_t outRow, bool model) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int32_t r = 0; r < kRows; ++r) {
      if (model) {
        testing::ModelRow(conv, in.data() + r * inRow, out.data() + r * outRow);
      } else {
        DispatchKernel(conv, in.data() + r * inRow, out.data() + r * outRow);
      }
      ++conv->lineCounter;
    }
    benchmark::DoNotOptimize(out.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(state.iterations());
}

void RunKernel(benchmark::State& state, uint32_t layout, Setup s, bool model) {
  auto k = MakeStage(layout, s);
  const auto in = MakeImage(s.image, s.bits);
  std::vector<uint8_t> out(kPixels * s.outputs * (s.bits / 8));
  const double own = TimeRows(state, &k->conv, in, out, kWidth * 3 * (s.bits / 8),
                              kWidth * s.outputs * (s.bits / 8), model);
  SetRate(state);
  if (!model && s.bits == 8 && s.outputs == 4) {
    cmsHTRANSFORM x = testing::LinkTransform8(TablesFor(s.g).cmyk, s.g);
    const int reps = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(state.iterations(), 200)));
    state.counters["vs_lcms"] = LcmsSecondsPerImage(x, in, out, reps) / own;
    cmsDeleteTransform(x);
  }
}

void RunCopy(benchmark::State& state, Setup s) {
  const auto in = MakeImage(s.image, s.bits);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}

void RunEval16(benchmark::State& state, Setup s) {
  cmsPipeline* p = testing::ClutPipeline(TablesFor(s.g).cmyk, s.g);
  auto in = MakeImage(s.image, 16);
  std::vector<uint16_t> in16(kPixels * 3), out(kPixels * 4);
  std::memcpy(in16.data(), in.data(), in.size());
  for (auto _ : state) {
    for (int64_t q = 0; q < kPixels; ++q) cmsPipelineEval16(&in16[q * 3], &out[q * 4], p);
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
  cmsPipelineFree(p);
}

void RunTransform(benchmark::State& state, Setup s) {
  cmsHTRANSFORM x = testing::LinkTransform8(TablesFor(s.g).cmyk, s.g);
  const auto in = MakeImage(s.image, 8);
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
  cmsDeleteTransform(x);
}

// ---- Multilinear members ------------------------------------------------------

// The 17^4 CMYK to CMYK table of the two CMYK profiles (relative
// colorimetric), flat when a profile is missing.
const std::vector<uint16_t>& CmykTable() {
  static std::vector<uint16_t> t;
  if (t.empty()) {
    t = testing::SampleProfiles(testing::kOraclePsCmyk, TYPE_CMYK_16, 4, testing::kOracleCmyk, 17,
                                INTENT_RELATIVE_COLORIMETRIC);
    if (t.empty()) t.assign(size_t{17} * 17 * 17 * 17 * 4, 0x8000);
  }
  return t;
}

// One input: a node per sample value, the CMYK table's outputs along its
// grey diagonal, repeated; three inputs: the RGB to CMYK tables; four
// inputs: the CMYK table.
std::unique_ptr<vorn::fixtures::KernelStage> MakeMultilinearStage(int32_t inputs, const Setup& s) {
  std::vector<int32_t> clut;
  std::vector<int32_t> sizes;
  if (inputs == 1) {
    const int32_t n = 1 << s.bits;
    sizes = {n};
    const auto& t = TablesFor(17).cmyk;
    for (int32_t v = 0; v < n; ++v) {
      const size_t node = static_cast<size_t>(v % 17) * (17 * 17 + 17 + 1);
      for (int32_t j = 0; j < s.outputs; ++j) clut.push_back(t[node * 4 + static_cast<size_t>(j)]);
    }
  } else {
    const auto& t = inputs == 4 ? CmykTable() : (s.outputs == 4 ? TablesFor(s.g).cmyk : TablesFor(s.g).rgb);
    clut.assign(t.begin(), t.end());
    sizes.assign(static_cast<size_t>(inputs), inputs == 4 ? 17 : s.g);
  }
  auto k = vorn::fixtures::MakeKernelStage(kLayoutMultilinear, s.bits, s.bits, sizes, s.outputs, clut);
  if (inputs == 1) k->conv.format.inFormat = kPixelGrey;
  k->conv.format.width = kWidth;
  return k;
}

void RunMultilinear(benchmark::State& state, int32_t inputs, Setup s, bool model) {
  auto k = MakeMultilinearStage(inputs, s);
  const auto in = MakeImage(s.image, s.bits, inputs);
  std::vector<uint8_t> out(kPixels * s.outputs * (s.bits / 8));
  const double own = TimeRows(state, &k->conv, in, out, kWidth * inputs * (s.bits / 8),
                              kWidth * s.outputs * (s.bits / 8), model);
  SetRate(state);
  // The 8-bit CMYK-output members beside the device-link transform of the
  // same table on the same image.
  if (!model && s.bits == 8 && s.outputs == 4 && inputs > 1) {
    cmsHTRANSFORM x = inputs == 4 ? testing::CmykLinkTransform8(CmykTable(), 17)
                                  : testing::LinkTransform8(TablesFor(s.g).cmyk, s.g);
    const int reps = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(state.iterations(), 200)));
    state.counters["vs_lcms"] = LcmsSecondsPerImage(x, in, out, reps) / own;
    cmsDeleteTransform(x);
  }
}

void RunCmykTransform(benchmark::State& state, Image image) {
  cmsHTRANSFORM x = testing::CmykLinkTransform8(CmykTable(), 17);
  const auto in = MakeImage(image, 8, 4);
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(kPixels));
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
  cmsDeleteTransform(x);
}

std::string MultilinearName(const std::string& family, int32_t inputs, const Setup& s) {
  std::string n = "BM_PixelKernel/" + family + "/" + std::to_string(inputs) + " inputs/" + std::to_string(s.bits) +
                  "to" + std::to_string(s.bits) + "/" + std::to_string(inputs) + "to" + std::to_string(s.outputs) + "/";
  if (inputs == 3) n += std::to_string(s.g) + "^3/";
  if (inputs == 4) n += "17^4/";
  return n + kImageNames[static_cast<int>(s.image)];
}

const bool kMultilinearRegistered = [] {
  for (Image image : {Image::kFlat, Image::kSmooth, Image::kNoisy}) {
    for (int32_t bits : {8, 16}) {
      for (int32_t inputs : {1, 3, 4}) {
        for (int32_t outputs : {1, 3, 4}) {
          for (int32_t g : {17, 33}) {
            if (inputs != 3 && g == 33) continue;
            const Setup s{bits, outputs, g, image};
            benchmark::RegisterBenchmark(MultilinearName("multilinear", inputs, s).c_str(), RunMultilinear, inputs, s,
                                         false);
            if (outputs == 4 && inputs > 1) {
              benchmark::RegisterBenchmark(MultilinearName("model_multilinear", inputs, s).c_str(), RunMultilinear,
                                           inputs, s, true);
            }
          }
        }
      }
    }
    benchmark::RegisterBenchmark(MultilinearName("lcms_transform", 4, Setup{8, 4, 17, image}).c_str(),
                                 RunCmykTransform, image);
  }
  return true;
}();

std::string Name(const std::string& family, const Setup& s, bool withOutputs = true) {
  std::string n = "BM_PixelKernel/" + family + "/" + std::to_string(s.bits) + "to" + std::to_string(s.bits) + "/";
  if (withOutputs) n += "3to" + std::to_string(s.outputs) + "/";
  return n + std::to_string(s.g) + "^3/" + kImageNames[static_cast<int>(s.image)];
}

const bool kRegistered = [] {
  for (int32_t g : {17, 33}) {
    for (Image image : {Image::kFlat, Image::kSmooth, Image::kNoisy}) {
      for (int32_t bits : {8, 16}) {
        for (int32_t outputs : {3, 4}) {
          const Setup s{bits, outputs, g, image};
          benchmark::RegisterBenchmark(Name("nearest", s).c_str(), RunKernel, kLayoutNearest, s, false);
          benchmark::RegisterBenchmark(Name("tetrahedral", s).c_str(), RunKernel, kLayoutTetrahedral, s, false);
          benchmark::RegisterBenchmark(Name("model_tetrahedral", s).c_str(), RunKernel, kLayoutTetrahedral, s, true);
          benchmark::RegisterBenchmark(Name("model_nearest", s).c_str(), RunKernel, kLayoutNearest, s, true);
        }
        const Setup s{bits, 4, g, image};
        benchmark::RegisterBenchmark(Name("copy_in", s, false).c_str(), RunCopy, s);
      }
      benchmark::RegisterBenchmark(Name("lcms_eval16", Setup{16, 4, g, image}).c_str(), RunEval16,
                                   Setup{16, 4, g, image});
      benchmark::RegisterBenchmark(Name("lcms_transform", Setup{8, 4, g, image}).c_str(), RunTransform,
                                   Setup{8, 4, g, image});
    }
  }
  return true;
}();

}  // namespace
