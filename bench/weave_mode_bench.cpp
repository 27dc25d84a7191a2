// Lines per second of the weave engine's weave mode on an A4-wide page at
// 720 dpi (5953 pixels of 2 bits: 1489 bytes an ink line) of 8 inks, through
// TX_DrawData two lines a call, with the two-pass scheme (3 nozzles at pitch
// 2) and the four-pass scheme (4 nozzles at pitch 4), rows packed with
// PackBits variant A (minimum run 2) when that is smaller, against a plain
// copy of the same page bytes. The page is 256 lines with about a fifth of
// the pixels set at random levels and blank margins; the printer data go to
// a callback that only counts them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tools/fixtures/weave_resource.h"
#include "weave/engine/tx_engine.h"
#include "weave/tx_services.h"
#include "bench/tx_engine_bench.h"

namespace {

using namespace vorn::tx;

constexpr uint32_t kLineBytes = 1489;
constexpr uint16_t kInks = 8;
constexpr int32_t kLines = 256;


// Ink after ink, each kLines lines.
const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> b(size_t{kInks} * kLines * kLineBytes, 0);
    std::mt19937 rng(1);
    const uint32_t margin = kLineBytes / 20;
    for (size_t line = 0; line < size_t{kInks} * kLines; ++line) {
      uint8_t* row = b.data() + line * kLineBytes;
      for (uint32_t x = margin; x < kLineBytes - margin; ++x) row[x] = vorn::bench::RandomPixels(rng, 20);
    }
    return b;
  }();
  return page;
}

enum Scheme : int64_t { kTwoPass = 2, kFourPass = 4 };

void BM_WeaveModePage(benchmark::State& state) {
  const uint8_t inks[kInks] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> codes(inks, inks + kInks);
  vorn::bench::TxSink sink;
  sink.resource_id = 256;
  sink.resource = (state.range(0) == kTwoPass ? vorn::fixtures::WeaveSchemeTwoPass(codes, 2)
                                              : vorn::fixtures::WeaveSchemeFourPass(codes, 2))
                      .Plain();
  TX_SERVICE service = vorn::bench::TxSinkServices(sink);

  uint8_t shift[36] = {};
  const TX_IDENTIFIER identifier{0, 0, 1, 5, 0};
  const TX_PRINTDATA_INFO printdata{kLineBytes, kLines, kInks};
  const TX_OPTION option{0, shift, 0};
  TX_JOB_VALUE value{0, 0};
  TX_ENGINE* engine = nullptr;
  if (TX_StartJob(&engine, &identifier, &printdata, &option, &value, &service) != 0) {
    state.SkipWithError("job start failed");
    return;
  }
  const std::vector<uint8_t>& page = Page();
  vorn::bench::DrawPagesAndEnd(state, engine, inks, page, kLines, kLineBytes, sink);
}

void BM_CopyPage(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  std::vector<uint8_t> out(page.size());
  for (auto _ : state) {
    std::memcpy(out.data(), page.data(), page.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

BENCHMARK(BM_WeaveModePage)->ArgName("passes")->Arg(kTwoPass)->Arg(kFourPass);
BENCHMARK(BM_CopyPage);

}  // namespace
