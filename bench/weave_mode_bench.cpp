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

namespace {

using namespace vorn::tx;

constexpr uint32_t kLineBytes = 1489;
constexpr uint16_t kInks = 8;
constexpr int32_t kLines = 256;

struct Sink {
  std::vector<uint8_t> resource;
  uint64_t bytes = 0;
};

const uint8_t* GetResource(void* ctx, uint32_t id, uint32_t* size) {
  auto* sink = static_cast<Sink*>(ctx);
  *size = 0;
  if (id != 256) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(sink->resource.size()));
  std::memcpy(copy, sink->resource.data(), sink->resource.size());
  *size = static_cast<uint32_t>(sink->resource.size());
  return copy;
}

void ReleaseResource(void*, const uint8_t* block) { std::free(const_cast<uint8_t*>(block)); }

uint32_t Count(void* ctx, const uint8_t*, uint32_t size, uint32_t) {
  static_cast<Sink*>(ctx)->bytes += size;
  return 1;
}

// Ink after ink, each kLines lines.
const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> b(size_t{kInks} * kLines * kLineBytes, 0);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> coverage(0, 99), level(1, 3);
    const uint32_t margin = kLineBytes / 20;
    for (size_t line = 0; line < size_t{kInks} * kLines; ++line) {
      uint8_t* row = b.data() + line * kLineBytes;
      for (uint32_t x = margin; x < kLineBytes - margin; ++x) {
        uint8_t v = 0;
        for (int p = 0; p < 4; ++p) v = static_cast<uint8_t>(v << 2 | (coverage(rng) < 20 ? level(rng) : 0));
        row[x] = v;
      }
    }
    return b;
  }();
  return page;
}

enum Scheme : int64_t { kTwoPass = 2, kFourPass = 4 };

void BM_WeaveModePage(benchmark::State& state) {
  const uint8_t inks[kInks] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> codes(inks, inks + kInks);
  Sink sink;
  sink.resource = (state.range(0) == kTwoPass ? vorn::fixtures::WeaveSchemeTwoPass(codes, 2)
                                              : vorn::fixtures::WeaveSchemeFourPass(codes, 2))
                      .Plain();
  TX_SERVICE service = MakeServiceTable();
  service.getResource = &GetResource;
  service.releaseResource = &ReleaseResource;
  service.resource_context = service.resourceCtx = &sink;
  service.writeOutput = &Count;
  service.outputCtx = &sink;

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
  const int32_t ink_offset = kLines * static_cast<int32_t>(kLineBytes);
  for (auto _ : state) {
    if (TX_StartPage(engine, 0, inks) != 0) {
      state.SkipWithError("page start failed");
      break;
    }
    bool ok = true;
    for (int32_t line = 0; ok && line < kLines; line += 2) {
      const uint8_t* lines[2] = {page.data() + size_t{kLineBytes} * line, page.data() + size_t{kLineBytes} * (line + 1)};
      const TX_RASTERDATA data{lines, ink_offset, 2, line};
      ok = TX_DrawData(engine, &data) == 0;
    }
    if (!ok || TX_EndPage(engine) != 0) {
      state.SkipWithError("page failed");
      break;
    }
  }
  TX_EndJob(engine);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
  state.counters["out/in"] = static_cast<double>(sink.bytes) /
                             (static_cast<double>(page.size()) * static_cast<double>(state.iterations()));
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
