// Job start of the second engine (create, StartJob with its SLUT image,
// delete) beside the first engine's job start on the same resources, for an
// RGB job of 4 inks from a 17^3 clut, a CMYK job of 8 inks from a 9^4 clut
// and an RGB job of 4 areas. The second engine draws its kernels from
// stand-in tables, as its tests do until its kernel tables are filled. The
// two engines read the same resources but for the clut's output order: the
// first engine's follows the ink list, the second's the plane list.
// Counters: the median milliseconds per job of each engine and their
// ratio, the image bytes and the pool blocks of one job.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"
#include "tools/fixtures/ruk_resources.h"

namespace {

using namespace vorn;
using Resources = std::map<uint32_t, fixtures::Bytes>;

// The host: resources from a map, every allocation counted.
struct BenchHost {
  Resources resources;
  int64_t allocations = 0;
  ht::ENGINE_CALLBACKS table{};

  static BenchHost*& Current() {
    static BenchHost* host = nullptr;
    return host;
  }
  static void* Calloc(uint32_t count, int32_t size) {
    ++Current()->allocations;
    return size < 1 ? nullptr : std::calloc(count, static_cast<size_t>(size));
  }
  static uint32_t Free(void* block) {
    if (block == nullptr) return 0;
    std::free(block);
    return 1;
  }
  static void* Get(void* context, uint32_t* size, uint32_t id, uint32_t) {
    const auto& m = static_cast<BenchHost*>(context)->resources;
    const auto it = m.find(id);
    if (it == m.end()) return nullptr;
    void* block = std::malloc(std::max<size_t>(it->second.size(), 1));
    std::memcpy(block, it->second.data(), it->second.size());
    *size = static_cast<uint32_t>(it->second.size());
    return block;
  }
  static void Release(void*, void* data) { std::free(data); }

  explicit BenchHost(Resources r) : resources(std::move(r)) {
    ht::FillCallbackTable(&table, nullptr);
    table.EngineCalloc = &Calloc;
    table.EngineFree = &Free;
    table.EngineResourceGet = &Get;
    table.EngineResourceRelease = &Release;
    table.resource_context = this;
    Current() = this;
  }
};

struct JobCase {
  int32_t inputType;
  int32_t inkSet;
  uint8_t inputs;
  int32_t grid;
  std::vector<uint8_t> inks, planes;
  int32_t areas;
  int32_t inkElement;
};

const JobCase kCases[] = {
    {3, 1, 3, 17, {1, 2, 3, 0}, {1, 2, 3, 0}, 1, 2},
    {4, 9, 4, 9, {1, 2, 3, 0, 4, 5, 7, 11}, {1, 4, 2, 5, 3, 0, 7, 11}, 1, 1},
    {3, 1, 3, 17, {1, 2, 3, 0}, {1, 2, 3, 0}, 4, 2},
};

// The minimal set with the case's clut (outputs in the order given), SMB
// table and screens.
Resources ResourcesOf(const JobCase& c, const std::vector<uint8_t>& clutCodes) {
  Resources m;
  for (auto& [id, bytes] : fixtures::MinimalInkSetResources(c.inks, clutCodes, c.inputs, c.grid)) {
    m[id] = bytes;
  }
  return m;
}

// One second-generation job: 0 with the image's size, else the failing code.
uint32_t DvnJob(const JobCase& c, BenchHost& host, uint32_t* imageBytes) {
  ht::dvn::RUK_DVN_IMAGE image{c.inputType, 1, c.inputType == 4 ? 4 : 3, 0, 100, 0};
  ht::dvn::RUK_DVN_HALFTONE halftone{c.inkSet, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
  ht::dvn::RUK_DVN_INSTANCE* in = nullptr;
  uint32_t rc = ht::dvn::RUK_DVN_CreateInstanceEx(&in, &image, &halftone, nullptr, &host.table,
                                                  ht::dvn::kDvnModeSlut, c.areas);
  if (rc != 0) return rc;
  ht::dvn::RUK_DVN_JOB_SETTING setting;
  ht::dvn::InitJobSetting(&setting);
  setting.InkElement = c.inkElement;
  rc = ht::dvn::RUK_DVN_StartJob(in, &setting);
  void* data = nullptr;
  if (rc == 0) rc = ht::dvn::RUK_DVN_GetSlut(in, &data, imageBytes);
  ht::dvn::RUK_DVN_DeleteInstance(in);
  return rc;
}

uint32_t RukJob(const JobCase& c, BenchHost& host) {
  ht::RUK_IMAGE image{c.inputType, 1, c.inputType == 4 ? 4 : 3, 0, 100};
  ht::RUK_HALFTONE halftone{c.inkSet, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
  ht::RUK_OPTION option{};
  ht::RUK_GetDefaultValue(&option);
  ht::RUK_INSTANCE* in = nullptr;
  uint32_t rc = ht::RUK_CreateInstanceEx(&in, &image, &halftone, &option, &host.table,
                                         ht::kRukModeHalftoneSetup);
  if (rc == 0) rc = ht::RUK_StartJob(in);
  ht::RUK_DeleteInstance(in);
  return rc;
}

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

void BM_DvnStartJob(benchmark::State& state) {
  const JobCase& c = kCases[state.range(0)];
  testing::StandInKernelTables kernels;
  BenchHost host(ResourcesOf(c, c.planes));
  uint32_t bytes = 0;
  BenchHost rukHost(ResourcesOf(c, c.inks));
  if (RukJob(c, rukHost) != 0) {
    state.SkipWithError("first-generation job did not start");
    return;
  }
  BenchHost::Current() = &host;
  const int64_t before = host.allocations;
  if (DvnJob(c, host, &bytes) != 0) {
    state.SkipWithError("second-generation job did not start");
    return;
  }
  const int64_t blocks = host.allocations - before;
  for (auto _ : state) {
    uint32_t n = 0;
    benchmark::DoNotOptimize(DvnJob(c, host, &n));
  }
  const double dvnMs = MedianMs([&] { DvnJob(c, host, &bytes); }, 5);
  const double rukMs = MedianMs([&] { RukJob(c, rukHost); }, 5);
  state.counters["dvn_ms"] = dvnMs;
  state.counters["ruk_ms"] = rukMs;
  state.counters["ratio"] = dvnMs / rukMs;
  state.counters["image_bytes"] = static_cast<double>(bytes);
  state.counters["pool_blocks"] = static_cast<double>(blocks);
}

// The reference alone: the first generation's job start on the same
// resources (the 4-area case runs its one-area job).
void BM_RukStartJob(benchmark::State& state) {
  const JobCase& c = kCases[state.range(0)];
  BenchHost host(ResourcesOf(c, c.inks));
  if (RukJob(c, host) != 0) {
    state.SkipWithError("first-generation job did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RukJob(c, host));
}

BENCHMARK(BM_DvnStartJob)->DenseRange(0, 2)->ArgName("case")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RukStartJob)->DenseRange(0, 2)->ArgName("case")->Unit(benchmark::kMillisecond);

}  // namespace
