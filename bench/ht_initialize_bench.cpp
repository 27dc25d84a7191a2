// HTIF_Initialize and HTIF_Terminate through the shipped halftone module,
// loaded with dlopen as the core loads it: the dual front whose only engine
// is the second generation's (as the stacked stage opens its image engines;
// its job start builds the SLUT image) beside the first generation's single
// front, on the same page records and resource file. Case 0: RGB into 4
// inks from a 17^3 clut; case 1: CMYK into 8 inks from a 9^4 clut. The two
// generations read the clut's outputs in different orders where an ink
// set's planes are not in ink order (the first by the ink list, the second
// by the plane list), so for case 1 each front reads a copy of the file
// whose clut is in its order.
// Counters: the median milliseconds per front of each and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixtures/ht_module.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/ruk_resources.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn::fixtures;

vorn::fixtures::HtModule& Ht() {
  static HtModule module(std::string(VORN_LIB_DIR) + "/libvornht.so");
  return module;
}

struct FrontCase {
  int32_t input_type;  // 3 RGB, 4 CMYK
  int32_t ink_set;
  uint8_t inputs;
  int32_t grid;
  std::vector<uint8_t> inks;
  // The ink set's plane order.
  std::vector<uint8_t> planes;
};

const FrontCase kCases[] = {
    {3, 1, 3, 17, {1, 2, 3, 0}, {1, 2, 3, 0}},
    {4, 9, 4, 9, {1, 2, 3, 0, 4, 5, 7, 11}, {1, 4, 2, 5, 3, 0, 7, 11}},
};

// The minimal set with the case's clut (outputs in the order given), SMB
// table and screens.
HtResourceBuilder ResourcesOf(const FrontCase& c, const std::vector<uint8_t>& clut_order) {
  HtResourceBuilder b;
  for (const auto& [id, bytes] : MinimalInkSetResources(c.inks, clut_order, c.inputs, c.grid)) {
    b.Resource(id, bytes);
  }
  return b;
}

struct Setup {
  TempDir dir;
  ParamTable params;
  HtPage page;

  Setup(const FrontCase& c, bool dvn) : dvn(dvn) {
    AddHalftoneParams(&params);
    std::vector<int32_t> codes;
    for (size_t i = 0; i < c.inks.size(); ++i) codes.push_back(201 + static_cast<int32_t>(i));
    params.SetInts(786, codes);
    params.SetInts(518, codes);
    params.SetInts(1555, std::vector<int32_t>(c.inks.size(), 1024));
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    params.SetInts(1569, {c.ink_set});
    SetHalftoneResource(&params, dir / "halftone.plx", dir.path());
    ResourcesOf(c, dvn ? c.planes : c.inks).Save(dir / "halftone.plx");
    page.images[0].size_x = 64;
    page.images[0].size_y = 64;
    if (c.input_type == 4) {
      page.images[0].data_type = 2;
      page.images[0].channels = {0, 1, 2, 3};
      page.images[0].bytes_for_next_pixel = 4;
    }
    page.conversions[0].ink_codes = codes;
  }

  // 0 after a front was initialised and terminated, else the failing code.
  uint32_t Front() {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    if (dvn) {
      init.front_kind = 1;
      init.dvn_enable = 1;
      init.ruk_enable = 0;
      init.ht_mode = 0x10000001;
    }
    HTIF_HANDLE h = nullptr;
    const uint32_t rc = Ht().Initialize(&h, &init);
    if (rc != 0) return rc;
    return Ht().Terminate(h, 0);
  }

  bool dvn;
};

template <class Job>
double MedianMs(Job job, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    job();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void BM_HtInitialize(benchmark::State& state) {
  if (!Ht().ok()) {
    state.SkipWithError(Ht().error().c_str());
    return;
  }
  const FrontCase& c = kCases[state.range(0)];
  Setup ruk(c, false);
  Setup dvn(c, true);
  if (ruk.Front() != 0) {
    state.SkipWithError("the first generation's single front did not initialise");
    return;
  }
  if (dvn.Front() != 0) {
    state.SkipWithError("the second generation's dual front did not initialise");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(dvn.Front());
  const double dvn_ms = MedianMs([&] { dvn.Front(); }, 7);
  const double ruk_ms = MedianMs([&] { ruk.Front(); }, 7);
  state.counters["dvn_ms"] = dvn_ms;
  state.counters["ruk_ms"] = ruk_ms;
  state.counters["ratio"] = dvn_ms / ruk_ms;
}

// The reference alone: the first generation's single front.
void BM_HtInitializeSingle(benchmark::State& state) {
  Setup s(kCases[state.range(0)], false);
  if (s.Front() != 0) {
    state.SkipWithError("the first generation's single front did not initialise");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.Front());
}

BENCHMARK(BM_HtInitialize)->DenseRange(0, 1)->ArgName("case")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtInitializeSingle)->DenseRange(0, 1)->ArgName("case")->Unit(benchmark::kMillisecond);

}  // namespace
