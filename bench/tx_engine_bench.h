// What the weave engine benchmarks share: a service table whose resource
// callback hands out one stored resource and whose output callback only
// counts bytes, random 2-bit pixels, and a page drawn two lines a call.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "weave/engine/tx_engine.h"
#include "weave/tx_services.h"

namespace vorn::bench {

struct TxSink {
  uint32_t resource_id = 0;
  std::vector<uint8_t> resource;
  uint64_t bytes = 0;
};

inline const uint8_t* TxSinkResource(void* ctx, uint32_t id, uint32_t* size) {
  auto* sink = static_cast<TxSink*>(ctx);
  *size = 0;
  if (id != sink->resource_id) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(sink->resource.size()));
  std::memcpy(copy, sink->resource.data(), sink->resource.size());
  *size = static_cast<uint32_t>(sink->resource.size());
  return copy;
}

inline void TxSinkRelease(void*, const uint8_t* block) { std::free(const_cast<uint8_t*>(block)); }

inline uint32_t TxSinkCount(void* ctx, const uint8_t*, uint32_t size, uint32_t) {
  static_cast<TxSink*>(ctx)->bytes += size;
  return 1;
}

inline tx::TX_SERVICE TxSinkServices(TxSink& sink) {
  tx::TX_SERVICE service = tx::MakeServiceTable();
  service.getResource = &TxSinkResource;
  service.releaseResource = &TxSinkRelease;
  service.resource_context = service.resourceCtx = &sink;
  service.writeOutput = &TxSinkCount;
  service.outputCtx = &sink;
  return service;
}

// Four pixels of 2 bits, each set with the given percentage at a random level.
inline uint8_t RandomPixels(std::mt19937& rng, int percent) {
  std::uniform_int_distribution<int> coverage(0, 99), level(1, 3);
  uint8_t v = 0;
  for (int p = 0; p < 4; ++p) v = static_cast<uint8_t>(v << 2 | (coverage(rng) < percent ? level(rng) : 0));
  return v;
}

// Draws `page` (ink after ink, `lines` lines of `line_bytes` each) once per
// iteration, two lines a call, then ends the job and reports lines and bytes.
inline void DrawPagesAndEnd(benchmark::State& state, tx::TX_ENGINE* engine, const uint8_t* inks,
                            const std::vector<uint8_t>& page, int32_t lines, uint32_t line_bytes,
                            const TxSink& sink) {
  const int32_t ink_offset = lines * static_cast<int32_t>(line_bytes);
  for (auto _ : state) {
    if (tx::TX_StartPage(engine, 0, inks) != 0) {
      state.SkipWithError("page start failed");
      break;
    }
    bool ok = true;
    for (int32_t line = 0; ok && line < lines; line += 2) {
      const uint8_t* rows[2] = {page.data() + size_t{line_bytes} * line, page.data() + size_t{line_bytes} * (line + 1)};
      const tx::TX_RASTERDATA data{rows, ink_offset, 2, line};
      ok = tx::TX_DrawData(engine, &data) == 0;
    }
    if (!ok || tx::TX_EndPage(engine) != 0) {
      state.SkipWithError("page failed");
      break;
    }
  }
  tx::TX_EndJob(engine);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
  state.counters["out/in"] = static_cast<double>(sink.bytes) /
                             (static_cast<double>(page.size()) * static_cast<double>(state.iterations()));
}

}  // namespace vorn::bench
