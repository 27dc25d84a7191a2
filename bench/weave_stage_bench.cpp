// A page of small bands through the weave output stage with 16 parallel
// weave instances on 1, 2, 4, 8 and 16 threads (the weave stand-in as the
// module, spool type 0 into a host that takes every block), beside a plain
// copy of the same bytes. A band of 16 lines is two chunks of the feed unit
// 8, so the figure shows what each band and chunk costs besides its bytes. Items per second are
// page pixels (256 two-bit dots a line): read them as megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/pipeline/weave_env.h"

namespace {

constexpr int32_t kInstances = 16;
constexpr int32_t kInks = 2;
constexpr int32_t kLineBytes = 64;
constexpr int32_t kPixels = kLineBytes * 4;
constexpr int32_t kLines = 1024;
constexpr int32_t kBand = 16;
const uint32_t kHtInks[kInks] = {1, 2};

uint32_t Accept(void*, const uint8_t*, uint32_t) { return 1; }

int64_t PageBytes() { return int64_t{kInstances} * kInks * kLineBytes * kLines; }

void BM_WeaveStageParallelPage(benchmark::State& state) {
  vorn_test::WeaveEnv env;
  env.SetInt(vorn_test::kPLayers, kInstances);
  env.SetInt(vorn_test::kPThreads, static_cast<int32_t>(state.range(0)));
  env.tx.SetOption("feed_unit", 8);
  env.tx.SetOption("quiet", 1);  // the call log would serialise the instances
  vorn::core::COutputStageTravex stage;
  stage.SetParamManager(&env.manager);
  stage.SetLogger(&env.trace);
  stage.SetPrtInfoSet(env.Page());
  if (stage.Initialize(0, &Accept, nullptr) != VORN_OK || env.StartJob(stage) != VORN_OK ||
      env.StartPage(stage) != VORN_OK || stage.instanceCount() != kInstances) {
    state.SkipWithError("no page");
    return;
  }
  std::vector<std::unique_ptr<vorn_test::HandBand>> bands;
  for (int32_t top = 0; top < kLines; top += kBand) {
    bands.push_back(std::make_unique<vorn_test::HandBand>(kInstances, 1, kInks, kLineBytes, top, kBand));
  }
  for (auto _ : state) {
    for (auto& band : bands) {
      if (stage.BandOut(&band->set, kInks, kHtInks, 0) != VORN_OK) {
        state.SkipWithError("band refused");
        break;
      }
    }
  }
  env.EndPage(stage);
  stage.EndJob();
  stage.Terminate();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPixels * kLines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PageBytes());
}

void BM_CopyPageBytes(benchmark::State& state) {
  const std::vector<uint8_t> in(static_cast<size_t>(PageBytes()), 0x5A);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPixels * kLines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PageBytes());
}

BENCHMARK(BM_WeaveStageParallelPage)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPageBytes)->Unit(benchmark::kMillisecond);

}  // namespace
