// The black regeneration of a CMYK link (ps_cmyk to default_cmyk on 9
// points per input, the destination's CMYK-to-Lab model on 17), beside the
// independent colour library building a black-plane-preserving transform of
// the same pair. Counters give the CIE 1976 colour difference in
// default_cmyk between each regenerated node and the node it replaced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "halftone/colour/tables/cmyk_regeneration.h"
#include "tests/colour/cmyk_link_oracle.h"

namespace {

using namespace vorn::colour;
using vorn::colour::testing::CmykLinkFixture;
using vorn::colour::testing::OwnedLut;

const CmykLinkFixture& Fixture() {
  static const CmykLinkFixture f = vorn::colour::testing::LoadCmykLinkFixture();
  return f;
}

// The colour differences over the nodes off the pure-black column: node
// (c, m, y, k) of the link against node (2c, 2m, 2y, 2k) of the reworked one.
void ReportDifferences(benchmark::State& state, const OwnedLut& adjusted) {
  const auto& f = Fixture();
  std::vector<uint16_t> before, after;
  const auto* v = static_cast<const int32_t*>(adjusted.lut.clutData);
  for (int c = 0; c < 9; ++c)
    for (int m = 0; m < 9; ++m)
      for (int y = 0; y < 9; ++y)
        for (int k = 0; k < 9; ++k) {
          if (c + m + y == 0) continue;
          const int32_t* a = &f.link[size_t((((c * 9 + m) * 9 + y) * 9 + k) * 4)];
          const int32_t* b = v + ((((2 * c) * 17 + 2 * m) * 17 + 2 * y) * 17 + 2 * k) * 4;
          for (int o = 0; o < 4; ++o) {
            before.push_back(uint16_t(a[o]));
            after.push_back(uint16_t(std::clamp(b[o], 0, 65535)));
          }
        }
  std::vector<double> d = vorn::colour::testing::DeltaE76(before, after);
  std::sort(d.begin(), d.end());
  auto at = [&](double q) { return d[std::min(d.size() - 1, size_t(q * double(d.size())))]; };
  double mean = 0;
  for (double x : d) mean += x;
  state.counters["dE_mean"] = mean / double(d.size());
  state.counters["dE_p50"] = at(0.5);
  state.counters["dE_p90"] = at(0.9);
  state.counters["dE_p99"] = at(0.99);
  state.counters["dE_max"] = d.back();
  state.counters["dE_over_2"] = double(d.end() - std::upper_bound(d.begin(), d.end(), 2.0));
}

void BM_AdjustCmykTable(benchmark::State& state) {
  const auto& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("ps_cmyk.icc or default_cmyk.icc not installed");
    return;
  }
  OwnedLut model = f.Model();
  for (auto _ : state) {
    OwnedLut link = f.Link();
    if (CmmAdjustCmykTable(&model.lut, &link.lut, f.maxInk) != kCmmOk) state.SkipWithError("rework failed");
    benchmark::DoNotOptimize(link.lut.clutData);
    state.PauseTiming();
    if (state.iterations() == 0) ReportDifferences(state, link);
    FreeLut(&link.lut);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 9 * 9 * 9 * 9);
}

void BM_OtherLibraryBlackPreservingLink(benchmark::State& state) {
  const auto a = vorn::colour::testing::OracleFile(vorn::colour::testing::kOraclePsCmyk);
  const auto b = vorn::colour::testing::OracleFile(vorn::colour::testing::kOracleCmyk);
  if (a.empty() || b.empty()) {
    state.SkipWithError("ps_cmyk.icc or default_cmyk.icc not installed");
    return;
  }
  cmsHPROFILE in = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
  for (auto _ : state) {
    cmsHTRANSFORM x = cmsCreateTransform(in, TYPE_CMYK_16, out, TYPE_CMYK_16, INTENT_PRESERVE_K_PLANE_PERCEPTUAL, 0);
    benchmark::DoNotOptimize(x);
    cmsDeleteTransform(x);
  }
  cmsCloseProfile(out);
  cmsCloseProfile(in);
  state.SetItemsProcessed(state.iterations() * 9 * 9 * 9 * 9);
}

BENCHMARK(BM_AdjustCmykTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OtherLibraryBlackPreservingLink)->Unit(benchmark::kMillisecond);

}  // namespace
