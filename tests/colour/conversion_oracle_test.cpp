// The engine's seven calls on real profiles against the independent colour
// library (Little CMS 2) with the same profiles, intent and 8-bit formats:
// the profiles are closed and their bytes overwritten before any line is
// converted.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/colour/engine_calls.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::colour {
namespace {

using testing::MakeTransform;
using testing::PackedFormat;

struct Pair {
  const char* source;
  const char* destination;
  int32_t inFormat, inSamples, outFormat, outSamples;
  cmsUInt32Number oracleIn, oracleOut;
};

const Pair kRgbFree{testing::kSrgbFree, testing::kAdobeFree, 0, 3, 0, 3, TYPE_RGB_8, TYPE_RGB_8};
const Pair kRgbColord{testing::kSrgbColord, testing::kAdobeColord, 0, 3, 0, 3, TYPE_RGB_8, TYPE_RGB_8};
const Pair kRgbCmyk{testing::kSrgbFree, testing::kCmykGs, 0, 3, 9, 4, TYPE_RGB_8, TYPE_CMYK_8};
const Pair kGreyRgb{testing::kGreyGs, testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8};
const Pair kLabGreyRgb{testing::kLabGreyFree, testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8};
const Pair kRgbLabGrey{testing::kSrgbFree, testing::kLabGreyFree, 0, 3, 15, 1, TYPE_RGB_8, TYPE_GRAY_8};

// Both sides of a run: ours through the seven calls, the library's.
struct Outputs {
  std::vector<uint8_t> ours, oracle;
  bool ok = false;
};

// Our side alone; empty when a profile is missing or a call fails.
std::vector<uint8_t> RunOurs(const Pair& pair, int32_t intent, const std::vector<uint8_t>& pixels, int32_t perLine) {
  int32_t rc = 0;
  TRANSFORM_FLAGS flags{};
  CMM_TRANSFORM* t = MakeTransform({pair.source, pair.destination}, {intent, intent}, intent, flags, &rc);
  if (t == nullptr) return {};
  EXPECT_EQ(rc, 0);
  const int32_t lines = static_cast<int32_t>(pixels.size() / pair.inSamples / perLine);
  const CONVERSION_FORMAT f = PackedFormat(perLine, lines, pair.inFormat, pair.inSamples, pair.outFormat,
                                           pair.outSamples);
  CMM_CONVERSION* c = nullptr;
  EXPECT_EQ(CmmPrepareConversion(t, &f, 0, &c), 0);
  std::vector<uint8_t> ours(static_cast<size_t>(lines) * perLine * pair.outSamples, 0);
  if (c == nullptr || CmmConvertLines(c, lines, pixels.data(), ours.data()) != 0) ours.clear();
  EXPECT_EQ(CmmReleaseConversion(c), 0);
  EXPECT_EQ(CmmDeleteTransform(t), 0);
  return ours;
}

Outputs RunBoth(const Pair& pair, int32_t intent, cmsUInt32Number oracleFlags, const std::vector<uint8_t>& pixels,
            int32_t perLine) {
  Outputs o;
  const std::vector<uint8_t> a = testing::ProfileBytes(pair.source), b = testing::ProfileBytes(pair.destination);
  if (a.empty() || b.empty()) return o;
  o.ours = RunOurs(pair, intent, pixels, perLine);
  if (o.ours.empty()) return o;
  cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  cmsHTRANSFORM x = cmsCreateTransform(pa, pair.oracleIn, pb, pair.oracleOut, static_cast<cmsUInt32Number>(intent),
                                       oracleFlags);
  o.oracle.assign(o.ours.size(), 0);
  if (x != nullptr) {
    cmsDoTransform(x, pixels.data(), o.oracle.data(), static_cast<cmsUInt32Number>(o.ours.size() / pair.outSamples));
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  o.ok = x != nullptr;
  return o;
}

struct Stats {
  int32_t max = 0;
  double withinOne = 0, withinTwo = 0, mean = 0;
};

Stats Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Stats s;
  double sum = 0;
  size_t one = 0, two = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    const int32_t d = std::abs(int32_t{a[k]} - int32_t{b[k]});
    s.max = std::max(s.max, d);
    sum += d;
    one += d <= 1;
    two += d <= 2;
  }
  s.mean = sum / static_cast<double>(a.size());
  s.withinOne = static_cast<double>(one) / static_cast<double>(a.size());
  s.withinTwo = static_cast<double>(two) / static_cast<double>(a.size());
  return s;
}

// The 65^3 cube of the codes 0, 4, ..., 252, 255.
std::vector<uint8_t> Cube() {
  std::vector<uint8_t> v;
  v.reserve(65 * 65 * 65 * 3);
  auto code = [](int32_t i) { return static_cast<uint8_t>(i == 64 ? 255 : 4 * i); };
  for (int32_t r = 0; r < 65; ++r) {
    for (int32_t g = 0; g < 65; ++g) {
      for (int32_t b = 0; b < 65; ++b) {
        v.push_back(code(r));
        v.push_back(code(g));
        v.push_back(code(b));
      }
    }
  }
  return v;
}

struct Row {
  const char* name;
  const Pair* pair;
  int32_t intent;
  cmsUInt32Number oracleFlags;
  int32_t max;
  double within;  // share of samples within `withinOf`
  int32_t withinOf;
  double mean;
};

TEST(ConversionOracleTest, CubesAndGreys) {
  const Row rows[] = {
      {"free sRGB to Adobe RGB", &kRgbFree, 0, 0, 3, 0.995, 1, 0.6},
      {"free sRGB to Adobe RGB", &kRgbFree, 1, 0, 3, 0.995, 1, 0.6},
      {"free sRGB to Adobe RGB", &kRgbFree, 2, 0, 3, 0.995, 1, 0.6},
      // Absolute colorimetric: about 0.1 % of the samples, all where the
      // library clips a channel to 0, come out at 4 here. Adobe RGB's
      // gamma of 2.2 is so steep at its foot that code 4 is a linear value
      // of 1e-4 (7 in 16 bits), below the precision of either PCS path.
      {"free sRGB to Adobe RGB", &kRgbFree, 3, 0, 4, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 0, 0, 3, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 1, 0, 3, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 2, 0, 3, 0.995, 1, 0.6},
      {"colord sRGB to Adobe RGB", &kRgbColord, 3, 0, 3, 0.995, 1, 0.6},
      {"sRGB to CMYK", &kRgbCmyk, 1, cmsFLAGS_GRIDPOINTS(17), 4, 0.999, 2, 0.8},
      {"sRGB to CMYK", &kRgbCmyk, 2, cmsFLAGS_GRIDPOINTS(33), 8, 0.995, 2, 0.8},
      {"grey to sRGB", &kGreyRgb, 0, 0, 2, 0, 2, 0.6},
      {"grey to sRGB", &kGreyRgb, 1, 0, 2, 0, 2, 0.6},
  };
  const std::vector<uint8_t> cube = Cube();
  std::vector<uint8_t> greys(256);
  for (int32_t k = 0; k < 256; ++k) greys[k] = static_cast<uint8_t>(k);
  for (const Row& row : rows) {
    const bool grey = row.pair == &kGreyRgb;
    const Outputs o = RunBoth(*row.pair, row.intent, row.oracleFlags, grey ? greys : cube, grey ? 256 : 65 * 65);
    if (!o.ok) {
      ADD_FAILURE() << row.name << " intent " << row.intent << ": not converted (profiles installed?)";
      continue;
    }
    const Stats s = Compare(o.ours, o.oracle);
    SCOPED_TRACE(::testing::Message() << row.name << " intent " << row.intent << ": max " << s.max << ", within 1 "
                                      << s.withinOne << ", within 2 " << s.withinTwo << ", mean " << s.mean);
    EXPECT_LE(s.max, row.max);
    EXPECT_GE(row.withinOf == 1 ? s.withinOne : s.withinTwo, row.within);
    EXPECT_LE(s.mean, row.mean);
  }
}

// Flat 4096-pixel patches of 9^3 colours.
constexpr int32_t kPatch = 4096;

std::vector<uint8_t> Patches() {
  std::vector<uint8_t> pixels;
  pixels.reserve(729 * kPatch * 3);
  for (int32_t r = 0; r < 9; ++r) {
    for (int32_t g = 0; g < 9; ++g) {
      for (int32_t b = 0; b < 9; ++b) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(std::min(255, 32 * r)), static_cast<uint8_t>(std::min(255, 32 * g)),
                                static_cast<uint8_t>(std::min(255, 32 * b))};
        for (int32_t k = 0; k < kPatch; ++k) pixels.insert(pixels.end(), rgb, rgb + 3);
      }
    }
  }
  return pixels;
}

// The mean and the worst of the patches' mean differences, every channel.
std::pair<double, double> PatchDifferences(const Outputs& o, int32_t channels) {
  double sum = 0, worst = 0;
  for (int32_t p = 0; p < 729; ++p) {
    for (int32_t c = 0; c < channels; ++c) {
      double a = 0, b = 0;
      for (int32_t k = 0; k < kPatch; ++k) {
        a += o.ours[(static_cast<size_t>(p) * kPatch + k) * channels + c];
        b += o.oracle[(static_cast<size_t>(p) * kPatch + k) * channels + c];
      }
      const double d = std::fabs(a - b) / kPatch;
      worst = std::max(worst, d);
      sum += d;
    }
  }
  return {sum / (729 * channels), worst};
}

// Perceptual sRGB to CMYK, read through the dithered nearest node: the
// patches' means.
TEST(ConversionOracleTest, PerceptualCmykPatches) {
  const Outputs o = RunBoth(kRgbCmyk, 0, cmsFLAGS_GRIDPOINTS(17), Patches(), kPatch);
  ASSERT_TRUE(o.ok) << "profiles installed?";
  const auto [mean, worst] = PatchDifferences(o, 4);
  EXPECT_LE(worst, 6.0);
  EXPECT_LE(mean, 1.3) << "worst " << worst;
}

// Perceptual tables are sampled in two passes (17 nodes per input for RGB
// input, 9 for CMYK, then 33) and read through the dithered nearest node.
// One noise byte picks the node on every input of a pixel, so the mean of
// a flat patch is the simplex interpolation of the 33-node table: from the
// cell's low corner one step along each input, largest fraction first.
// The library walks the same tables: its own transform (16-bit,
// unoptimised) sampled on the engine's first-pass nodes, that table
// resampled on 33 nodes, each patch colour placed where the engine's index
// tables place it and the 33-node table interpolated over the simplex.
// Every stage interpolates as the engine's does there: colour tables of
// profiles and the first-pass table multilinearly for four inputs, and for
// three inputs as the library itself does (tetrahedral from RGB, trilinear
// from Lab, as the engine's grid steps). The library's own four-input
// interpolation (tetrahedral over three inputs, linear in the fourth) is
// replaced through interpolation plug-ins in contexts of this test alone.
namespace walk {

// The cell of a 16-bit colour table of four inputs around a colour: its
// low corner's offset, and the fraction and node stride of every input.
struct Cell {
  int64_t base = 0;
  double f[4] = {};
  int64_t stride[4] = {};
};

Cell CellOf(const cmsUInt16Number in[], const cmsInterpParams* p) {
  Cell c;
  for (int d = 0; d < 4; ++d) {
    const double x = in[d] / 65535.0 * p->Domain[d];
    const int32_t k = std::min(static_cast<int32_t>(x), static_cast<int32_t>(p->Domain[d]) - 1);
    c.f[d] = x - k;
    c.stride[d] = p->opta[3 - d];
    c.base += k * c.stride[d];
  }
  return c;
}

cmsUInt16Number To16(double v) { return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 65535.0))); }

void Multilinear4(const cmsUInt16Number in[], cmsUInt16Number out[], const cmsInterpParams* p) {
  const auto* t = static_cast<const cmsUInt16Number*>(p->Table);
  const Cell c = CellOf(in, p);
  for (cmsUInt32Number o = 0; o < p->nOutputs; ++o) {
    double v = 0;
    for (int corner = 0; corner < 16; ++corner) {
      double w = 1;
      int64_t at = c.base;
      for (int d = 0; d < 4; ++d) {
        const bool up = (corner >> d & 1) != 0;
        w *= up ? c.f[d] : 1 - c.f[d];
        if (up) at += c.stride[d];
      }
      v += w * t[at + o];
    }
    out[o] = To16(v);
  }
}

// From the base node one step along each input, largest fraction first.
void Simplex4(const cmsUInt16Number in[], cmsUInt16Number out[], const cmsInterpParams* p) {
  const auto* t = static_cast<const cmsUInt16Number*>(p->Table);
  const Cell c = CellOf(in, p);
  int order[4] = {0, 1, 2, 3};
  std::stable_sort(order, order + 4, [&](int a, int b) { return c.f[a] > c.f[b]; });
  for (cmsUInt32Number o = 0; o < p->nOutputs; ++o) {
    int64_t at = c.base;
    double above = 1, v = 0;
    for (int d : order) {
      v += (above - c.f[d]) * t[at + o];
      above = c.f[d];
      at += c.stride[d];
    }
    out[o] = To16(v + above * t[at + o]);
  }
}

cmsInterpFunction MultilinearFactory(cmsUInt32Number inputs, cmsUInt32Number, cmsUInt32Number flags) {
  cmsInterpFunction f{};
  if (inputs == 4 && (flags & CMS_LERP_FLAGS_FLOAT) == 0) f.Lerp16 = Multilinear4;
  return f;
}

cmsInterpFunction SimplexFactory(cmsUInt32Number inputs, cmsUInt32Number, cmsUInt32Number flags) {
  cmsInterpFunction f{};
  if (inputs == 4 && (flags & CMS_LERP_FLAGS_FLOAT) == 0) f.Lerp16 = Simplex4;
  return f;
}

cmsPluginInterpolation gMultilinear{{cmsPluginMagicNumber, 2000, cmsPluginInterpolationSig, nullptr},
                                    MultilinearFactory};
cmsPluginInterpolation gSimplex{{cmsPluginMagicNumber, 2000, cmsPluginInterpolationSig, nullptr}, SimplexFactory};

// The 16-bit input at which the engine samples node k of g: k x 65536 /
// (g - 1), the last at 65535.
cmsUInt16Number EngineNode(int32_t k, int32_t g) {
  return static_cast<cmsUInt16Number>(std::min<int64_t>(65535, int64_t{k} * 65536 / (g - 1)));
}

// The table of g nodes per input through f (inputs on the table's own
// 0..65535 scale at `node`), the last input fastest; with `wanted`, only
// the nodes it marks (the others stay 0).
template <typename F>
std::vector<cmsUInt16Number> Sample(int32_t inputs, int32_t outputs, int32_t g,
                                    cmsUInt16Number (*node)(int32_t, int32_t), const std::vector<bool>* wanted, F f) {
  int64_t nodes = 1;
  for (int32_t d = 0; d < inputs; ++d) nodes *= g;
  std::vector<cmsUInt16Number> table(static_cast<size_t>(nodes * outputs));
  for (int64_t n = 0; n < nodes; ++n) {
    if (wanted != nullptr && !(*wanted)[static_cast<size_t>(n)]) continue;
    cmsUInt16Number in[4] = {};
    int64_t rest = n;
    for (int32_t d = inputs - 1; d >= 0; --d, rest /= g) in[d] = node(static_cast<int32_t>(rest % g), g);
    f(in, &table[static_cast<size_t>(n * outputs)]);
  }
  return table;
}

// Node k of g on the 0..65535 scale of a colour table.
cmsUInt16Number TableNode(int32_t k, int32_t g) {
  return static_cast<cmsUInt16Number>((int64_t{k} * 65535 + (g - 1) / 2) / (g - 1));
}

// Where the index tables place an 8-bit sample on 33 nodes, on the
// table's 0..65535 scale: node j at sample 8 j, the last at 255.
cmsUInt16Number PatchPosition(int32_t v) {
  const int32_t j = std::min(v / 8, 31);
  const int32_t next = j == 31 ? 255 : 8 * j + 8;
  const double place = j + static_cast<double>(v - 8 * j) / (next - 8 * j);
  return static_cast<cmsUInt16Number>(std::lround(place / 32 * 65535));
}

struct Pipeline {
  cmsPipeline* p = nullptr;
  ~Pipeline() { cmsPipelineFree(p); }
};

Pipeline TablePipeline(cmsContext context, const std::vector<cmsUInt16Number>& table, int32_t g, int32_t inputs,
                       int32_t outputs) {
  Pipeline r;
  r.p = cmsPipelineAlloc(context, static_cast<cmsUInt32Number>(inputs), static_cast<cmsUInt32Number>(outputs));
  cmsPipelineInsertStage(r.p, cmsAT_END,
                         cmsStageAllocCLut16bit(context, static_cast<cmsUInt32Number>(g),
                                                static_cast<cmsUInt32Number>(inputs),
                                                static_cast<cmsUInt32Number>(outputs), table.data()));
  return r;
}

// The library's 8-bit outputs of each patch colour through the same walk;
// empty when a profile is missing.
std::vector<uint8_t> Reference(const Pair& pair, cmsUInt32Number in16, cmsUInt32Number out16,
                               const std::vector<uint8_t>& colours) {
  const std::vector<uint8_t> a = testing::ProfileBytes(pair.source), b = testing::ProfileBytes(pair.destination);
  if (a.empty() || b.empty()) return {};
  const int32_t inputs = pair.inSamples, outputs = pair.outSamples, first = inputs == 4 ? 9 : 17;
  cmsContext multilinear = cmsCreateContext(&gMultilinear, nullptr);
  cmsContext simplex = cmsCreateContext(&gSimplex, nullptr);
  cmsHPROFILE pa = cmsOpenProfileFromMemTHR(multilinear, a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMemTHR(multilinear, b.data(), static_cast<cmsUInt32Number>(b.size()));
  cmsHTRANSFORM x = cmsCreateTransformTHR(multilinear, pa, in16, pb, out16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  std::vector<uint8_t> result;
  if (x != nullptr) {
    const auto firstPass =
        Sample(inputs, outputs, first, EngineNode, nullptr,
               [&](const cmsUInt16Number* in, cmsUInt16Number* out) { cmsDoTransform(x, in, out, 1); });
    cmsDeleteTransform(x);
    const Pipeline firstTable = TablePipeline(multilinear, firstPass, first, inputs, outputs);
    // The 33-node table is read only around the patch colours: only their
    // cells and a node beyond them on each side are sampled.
    std::vector<cmsUInt16Number> places(colours.size());
    for (size_t k = 0; k < colours.size(); ++k) places[k] = PatchPosition(colours[k]);
    std::vector<bool> wanted(static_cast<size_t>(std::pow(33, inputs)));
    for (size_t k = 0; k < colours.size(); k += static_cast<size_t>(inputs)) {
      for (int32_t corner = 0; corner < (inputs == 4 ? 81 : 27); ++corner) {
        int64_t at = 0;
        for (int32_t d = 0, rest = corner; d < inputs; ++d, rest /= 3) {
          at = at * 33 + std::clamp(places[k + d] * 32 / 65535 + rest % 3 - 1, 0, 32);
        }
        wanted[static_cast<size_t>(at)] = true;
      }
    }
    const auto secondPass = Sample(inputs, outputs, 33, TableNode, &wanted,
                                   [&](const cmsUInt16Number* in, cmsUInt16Number* out) {
                                     cmsPipelineEval16(in, out, firstTable.p);
                                   });
    const Pipeline pixels = TablePipeline(simplex, secondPass, 33, inputs, outputs);
    for (size_t k = 0; k < colours.size(); k += static_cast<size_t>(inputs)) {
      cmsUInt16Number in[4] = {}, out[4] = {};
      for (int32_t d = 0; d < inputs; ++d) in[d] = places[k + d];
      cmsPipelineEval16(in, out, pixels.p);
      // 8 bits as the kernels round a node value.
      for (int32_t o = 0; o < outputs; ++o) result.push_back(static_cast<uint8_t>(std::min(255, (out[o] + 128) >> 8)));
    }
  }
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  cmsDeleteContext(simplex);
  cmsDeleteContext(multilinear);
  return result;
}

// Patch colours: every combination of a few levels on and between the
// nodes, then seeded random colours.
std::vector<uint8_t> PatchColours(int32_t inputs) {
  const std::vector<uint8_t> levels = inputs == 4 ? std::vector<uint8_t>{0, 50, 128, 205, 255}
                                                  : std::vector<uint8_t>{0, 50, 100, 128, 150, 205, 255};
  std::vector<uint8_t> colours;
  int64_t count = 1;
  for (int32_t d = 0; d < inputs; ++d) count *= static_cast<int64_t>(levels.size());
  for (int64_t n = 0; n < count; ++n) {
    int64_t rest = n;
    std::vector<uint8_t> colour(inputs);
    for (int32_t d = inputs - 1; d >= 0; --d, rest /= static_cast<int64_t>(levels.size())) {
      colour[d] = levels[static_cast<size_t>(rest % static_cast<int64_t>(levels.size()))];
    }
    colours.insert(colours.end(), colour.begin(), colour.end());
  }
  std::mt19937 rng(static_cast<uint32_t>(inputs));
  for (int32_t k = 0; k < 300 * inputs; ++k) colours.push_back(static_cast<uint8_t>(rng()));
  return colours;
}

}  // namespace walk

// 2048-pixel patches of each colour: the patch means within 2 codes of
// the library's walk for 99 % of the patches and none further. With a
// node step of 255 in the index tables (the noise carried a value past
// node j one node down for j of the 256 noise bytes) ps_cmyk to ROMM RGB
// came out light by up to 2.6 codes at heavy ink, 10 patches beyond 2.
TEST(ConversionOracleTest, PerceptualPatchesAgainstTheSameTableWalk) {
  const struct {
    const char* name;
    Pair pair;
    cmsUInt32Number in16, out16;
  } rows[] = {
      {"sRGB to CMYK", kRgbCmyk, TYPE_RGB_16, TYPE_CMYK_16},
      {"ps_cmyk to ROMM RGB", {testing::kPsCmykGs, testing::kRommGs, 9, 4, 0, 3, TYPE_CMYK_8, TYPE_RGB_8}, TYPE_CMYK_16,
       TYPE_RGB_16},
  };
  constexpr int32_t kPixels = 2048;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t inputs = row.pair.inSamples, outputs = row.pair.outSamples;
    const std::vector<uint8_t> colours = walk::PatchColours(inputs);
    const int32_t patches = static_cast<int32_t>(colours.size()) / inputs;
    const std::vector<uint8_t> want = walk::Reference(row.pair, row.in16, row.out16, colours);
    ASSERT_EQ(want.size(), static_cast<size_t>(patches * outputs)) << "profiles installed?";
    std::vector<uint8_t> pixels(colours.size() * kPixels);
    for (size_t s = 0; s < pixels.size(); ++s) {
      pixels[s] = colours[s / (static_cast<size_t>(inputs) * kPixels) * inputs + s % inputs];
    }
    const std::vector<uint8_t> ours = RunOurs(row.pair, 0, pixels, kPixels);
    ASSERT_EQ(ours.size(), static_cast<size_t>(patches) * kPixels * outputs);
    int32_t near = 0;
    double worst = 0;
    for (int32_t p = 0; p < patches; ++p) {
      bool within = true;
      for (int32_t c = 0; c < outputs; ++c) {
        double sum = 0;
        for (int32_t k = 0; k < kPixels; ++k) sum += ours[(static_cast<size_t>(p) * kPixels + k) * outputs + c];
        const double d = std::fabs(sum / kPixels - want[static_cast<size_t>(p) * outputs + c]);
        worst = std::max(worst, d);
        within = within && d <= 2;
      }
      near += within;
    }
    EXPECT_GE(near * 100, patches * 99) << near << " of " << patches << " patches within 2 codes, worst " << worst;
    EXPECT_LE(worst, 2.0) << near << " of " << patches << " patches within 2 codes";
  }
}

// Grey profiles whose connection space is Lab: the grey curve gives L*
// (1.0 is L* 100), in a version-2 profile and in a version-4 one made
// here with a curve of its own, to and from sRGB: 99 % of the samples
// within 2 codes of the library's, none further than 2, and perceptual to
// grey (dithered) in the patches' means. The library runs unoptimised: its
// optimised 8-bit path resamples the made curve and lands 4 codes low in
// its steep foot. Absolute colorimetric from grey is left out: the library
// takes the white of a version-2 display profile (sRGB's D65) as D50, so
// its D50-white grey comes out neutral there and warm here.
TEST(ConversionOracleTest, LabGreyProfiles) {
  fixtures::TempDir dir;
  const std::string made = dir / "lab_grey_v4.icc";
  std::vector<uint16_t> curve(256);
  for (int32_t k = 0; k < 256; ++k) curve[k] = static_cast<uint16_t>(std::lround(65535 * std::pow(k / 255.0, 0.8)));
  fixtures::IccProfileBuilder()
      .Version(0x04, 0x30)
      .ColourSpace("GRAY")
      .ConnectionSpace("Lab ")
      .Tag("wtpt", fixtures::IccXyz({{0.9642, 1.0, 0.82491}}))
      .Tag("kTRC", fixtures::IccCurv(curve))
      .WriteTo(made);
  const Pair madeToRgb{made.c_str(), testing::kSrgbFree, 15, 1, 0, 3, TYPE_GRAY_8, TYPE_RGB_8};
  const Pair rgbToMade{testing::kSrgbFree, made.c_str(), 0, 3, 15, 1, TYPE_RGB_8, TYPE_GRAY_8};
  std::vector<uint8_t> greys(256);
  for (int32_t k = 0; k < 256; ++k) greys[k] = static_cast<uint8_t>(k);
  const std::vector<uint8_t> cube = Cube();
  for (const Pair* pair : {&kLabGreyRgb, &kRgbLabGrey, &madeToRgb, &rgbToMade}) {
    const bool fromGrey = pair->inSamples == 1;
    for (int32_t intent = fromGrey ? 0 : 1; intent <= (fromGrey ? 2 : 3); ++intent) {
      const Outputs o = RunBoth(*pair, intent, cmsFLAGS_NOOPTIMIZE, fromGrey ? greys : cube, fromGrey ? 256 : 65 * 65);
      SCOPED_TRACE(::testing::Message() << pair->source << " to " << pair->destination << " intent " << intent);
      ASSERT_TRUE(o.ok) << "profiles installed?";
      const Stats s = Compare(o.ours, o.oracle);
      EXPECT_GE(s.withinTwo, 0.99) << "max " << s.max << ", mean " << s.mean;
      EXPECT_LE(s.max, 2) << "mean " << s.mean;
    }
    if (!fromGrey) {
      const Outputs o = RunBoth(*pair, 0, 0, Patches(), kPatch);
      ASSERT_TRUE(o.ok);
      const auto [mean, worst] = PatchDifferences(o, 1);
      EXPECT_LE(worst, 2.0) << pair->destination << " perceptual, mean " << mean;
      EXPECT_LE(mean, 1.0) << pair->destination << " perceptual, worst " << worst;
    }
  }
}

}  // namespace
}  // namespace vorn::colour
