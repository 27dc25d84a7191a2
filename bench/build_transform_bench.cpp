// Building a transform from opened profiles, in transforms per second: a
// matrix RGB link (stage list), RGB to CMYK at intents 1 and 0 (one table,
// or two passes) and a CMYK link, beside the independent colour library
// creating a transform of the same pair with its default precalculation.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/transform.h"

namespace {

using namespace vorn::colour;

// Times creating and releasing a transform between two ICC profiles, once through BuildTransform
// and once through lcms2. A Chain fixes the profile pair, the intent and the pixel formats, and
// both benchmarks run on the same Chain constants so that their rows can be compared. Reading and
// opening the profiles happens before the timed loop, which leaves just creation and release
// inside it. A profile that can't be read skips the benchmark with a message.
struct Chain {
  const char* source;
  const char* destination;
  int32_t intent;
  // Read only by the lcms2 benchmark: cmsCreateTransform binds the pixel formats at creation,
  // while BuildTransform takes none.
  cmsUInt32Number inFormat, outFormat;
};
const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
const Chain kRgbLink{kSrgb, kAdobe, 1, TYPE_RGB_16, TYPE_RGB_16};
const Chain kRgbToCmyk1{kSrgb, kCmyk, 1, TYPE_RGB_16, TYPE_CMYK_16};
const Chain kRgbToCmyk0{kSrgb, kCmyk, 0, TYPE_RGB_16, TYPE_CMYK_16};
const Chain kCmykLink{kCmyk, kPsCmyk, 1, TYPE_CMYK_16, TYPE_CMYK_16};

std::vector<uint8_t> Read(const char* path) {
  // A file that can't be opened yields no characters, so failure shows up as an empty vector,
  // which the callers test.
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Keeps the bytes alive for as long as the handle: the destructor body closes the profile before
// the bytes member is destroyed. A null p means that the file was empty or unreadable, or that
// opening it failed.
struct Opened {
  std::vector<uint8_t> bytes;
  CMM_PROFILE* p = nullptr;
  explicit Opened(const char* path) : bytes(Read(path)) {
    PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
    if (!bytes.empty() && CmmOpenProfile(&loc, &p) != 0) p = nullptr;
  }
  ~Opened() {
    if (p != nullptr) CmmCloseProfile(p);
  }
};

void BM_BuildTransform(benchmark::State& state, Chain c) {
  Opened a(c.source), b(c.destination);
  if (a.p == nullptr || b.p == nullptr) {
    state.SkipWithError("profiles not installed");
    return;
  }
  const TRANSFORM_FLAGS flags{};
  for (auto _ : state) {
    CHAIN_ENTRY chain[2] = {{a.p, c.intent}, {b.p, c.intent}};
    CMM_TRANSFORM* t = nullptr;
    if (BuildTransform(chain, 2, c.intent, &flags, &t) != 0) state.SkipWithError("construction failed");
    benchmark::DoNotOptimize(t);
    // Release stays inside the timed loop, as cmsDeleteTransform does in the lcms2 benchmark, so
    // both figures include teardown.
    ReleaseTransform(t);
  }
  // One item per iteration makes the item rate transforms per second.
  state.SetItemsProcessed(state.iterations());
}

void BM_OtherLibraryTransform(benchmark::State& state, Chain c) {
  const auto x = Read(c.source), y = Read(c.destination);
  if (x.empty() || y.empty()) {
    state.SkipWithError("profiles not installed");
    return;
  }
  // Opened once for the whole run, so that the loop doesn't pay for opening, as with Opened.
  cmsHPROFILE in = cmsOpenProfileFromMem(x.data(), static_cast<cmsUInt32Number>(x.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(y.data(), static_cast<cmsUInt32Number>(y.size()));
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateTransform(in, c.inFormat, out, c.outFormat, static_cast<cmsUInt32Number>(c.intent), 0);
    benchmark::DoNotOptimize(t);
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(out);
  cmsCloseProfile(in);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_BuildTransform, sRGB_to_AdobeRGB, kRgbLink)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherLibraryTransform, sRGB_to_AdobeRGB, kRgbLink)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildTransform, sRGB_to_default_cmyk_1, kRgbToCmyk1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherLibraryTransform, sRGB_to_default_cmyk_1, kRgbToCmyk1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildTransform, sRGB_to_default_cmyk_0, kRgbToCmyk0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherLibraryTransform, sRGB_to_default_cmyk_0, kRgbToCmyk0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildTransform, default_cmyk_to_ps_cmyk_1, kCmykLink)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherLibraryTransform, default_cmyk_to_ps_cmyk_1, kCmykLink)->Unit(benchmark::kMillisecond);

}  // namespace
