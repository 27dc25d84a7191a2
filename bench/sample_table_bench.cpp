// Sampling a profile's step list into a colour table, in nodes per second:
// sRGB to Lab on 33^3 nodes and a CMYK lut16 profile to Lab on 17^4, beside
// the independent colour library creating a transform of the same pair with
// its default precalculation (items are the same node counts).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/table_entries.h"
#include "tools/fixtures/step_list_builder.h"

namespace {

using namespace vorn::colour;

// Times two ways of going from a device profile to Lab: this library's table sampler and the lcms2
// transform builder. A Pair names the profile and its input layout; both benchmarks take one by
// value, read the file into memory and skip the run when nothing was read. The profile is opened
// once, before the loop, so an iteration covers building one result and releasing it.
struct Pair {
  const char* path;
  const char* tag;
  int inputs;
  cmsUInt32Number format;
};
const Pair kSrgb{"/usr/share/color/icc/colord/sRGB.icc", "", 3, TYPE_RGB_16};
const Pair kCmyk{"/usr/share/color/icc/ghostscript/default_cmyk.icc", "A2B0", 4, TYPE_CMYK_16};

std::vector<uint8_t> Read(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// 33^3 is 35937 nodes and 17^4 is 83521. These sizes must agree with g in BM_SampleTable, or the
// reported rate no longer matches the work done.
int64_t Nodes(const Pair& p) { return p.inputs == 3 ? 33 * 33 * 33 : 17 * 17 * 17 * 17; }

void BM_SampleTable(benchmark::State& state, Pair p) {
  const auto bytes = Read(p.path);
  vorn::fixtures::StepListBuilder b;
  // AddProfile returns an empty string on success, so an unreadable file and a rejected profile
  // both end here.
  if (bytes.empty() || !b.AddProfile(bytes, p.tag).empty()) {
    state.SkipWithError("profile not installed");
    return;
  }
  const CMM_STEP_LIST list = b.List();
  const int32_t g = p.inputs == 3 ? 33 : 17;
  const int32_t sizes[4] = {g, g, g, g};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, sizes, nullptr};
  const uint32_t flags = 0x4 | kSampleLabOutput | kSampleXyzResultToLab;
  for (auto _ : state) {
    CMM_LUT t{};
    if (CmmSampleTable(&spec, &list, flags, &t, 0) != kCmmOk) state.SkipWithError("sampling failed");
    benchmark::DoNotOptimize(t.clutData);
    // Freed within the loop because each pass fills a new table; the release is therefore part of
    // the measured time.
    FreeLut(&t);
  }
  state.SetItemsProcessed(state.iterations() * Nodes(p));
}

void BM_OtherLibraryTransform(benchmark::State& state, Pair p) {
  const auto bytes = Read(p.path);
  if (bytes.empty()) {
    state.SkipWithError("profile not installed");
    return;
  }
  cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  for (auto _ : state) {
    // Only creation and deletion are timed: no pixel is sent through the transform.
    cmsHTRANSFORM x = cmsCreateTransform(in, p.format, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    benchmark::DoNotOptimize(x);
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(lab);
  cmsCloseProfile(in);
  state.SetItemsProcessed(state.iterations() * Nodes(p));
}

BENCHMARK_CAPTURE(BM_SampleTable, sRGB_to_Lab_33, kSrgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherLibraryTransform, sRGB_to_Lab_33, kSrgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SampleTable, default_cmyk_to_Lab_17, kCmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OtherLibraryTransform, default_cmyk_to_Lab_17, kCmyk)->Unit(benchmark::kMillisecond);

}  // namespace
