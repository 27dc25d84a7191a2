// Lines per second of the weave engine's simple-transform mode on an A4-wide
// band at 720 dpi (5953 pixels of 2 bits: 1489 bytes an ink line) of 8 inks,
// packed with PackBits (min_run 2: variant A, minimum run 2; min_run -4:
// variant B, minimum run 4) and raw (min_run 0), and of the command writer
// alone packing the same band, against a plain copy of the same band bytes.
// The band is 128 lines, drawn two lines a call as the interface layer does,
// in blocks of 32 rows; the printer data go to a callback that only counts
// them. Three kinds of rows:
//   dots      about a fifth of the pixels set at random levels, blank margins
//   halftone  a halftoned page: stretches of blank paper (long zero runs)
//             between dense mid-tone stretches (half the pixels set)
//   random    random bytes: hardly any runs, literals all the way
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tools/fixtures/weave_resource.h"
#include "weave/engine/simple_mode.h"
#include "weave/engine/tx_cmd_writer.h"
#include "weave/tx_services.h"
#include "bench/tx_engine_bench.h"

namespace {

using namespace vorn::tx;

constexpr uint32_t kLineBytes = 1489;
constexpr uint16_t kInks = 8;
constexpr int32_t kLines = 128;
constexpr uint32_t kRowsPerBlock = 32;


enum RowKind : int64_t { kDots = 0, kHalftone = 1, kRandom = 2 };


std::vector<uint8_t> MakeBand(RowKind kind) {
  std::vector<uint8_t> b(size_t{kInks} * kLines * kLineBytes, 0);
  std::mt19937 rng(1);
  const uint32_t margin = kLineBytes / 20;
  for (size_t line = 0; line < size_t{kInks} * kLines; ++line) {
    uint8_t* row = b.data() + line * kLineBytes;
    switch (kind) {
      case kDots:
        for (uint32_t x = margin; x < kLineBytes - margin; ++x) row[x] = vorn::bench::RandomPixels(rng, 20);
        break;
      case kHalftone:
        // Stretches of 64 to 600 bytes, three in five of them blank.
        for (uint32_t x = margin; x < kLineBytes - margin;) {
          const uint32_t end = std::min(kLineBytes - margin, x + std::uniform_int_distribution<uint32_t>(64, 600)(rng));
          const bool blank = std::uniform_int_distribution<int>(0, 4)(rng) < 3;
          for (; x < end; ++x) row[x] = blank ? 0 : vorn::bench::RandomPixels(rng, 50);
        }
        break;
      case kRandom:
        for (uint32_t x = 0; x < kLineBytes; ++x) row[x] = static_cast<uint8_t>(rng());
        break;
    }
  }
  return b;
}

const std::vector<uint8_t>& Band(int64_t kind) {
  static const std::vector<uint8_t> bands[3] = {MakeBand(kDots), MakeBand(kHalftone), MakeBand(kRandom)};
  return bands[kind];
}

void BM_SimpleModeBand(benchmark::State& state) {
  vorn::bench::TxSink sink;
  sink.resource_id = 768;
  vorn::fixtures::SimpleResource r;
  r.rows_per_block = kRowsPerBlock;
  r.min_run = static_cast<int8_t>(state.range(1));
  sink.resource = r.Bytes();
  TX_SERVICE service = vorn::bench::TxSinkServices(sink);

  uint8_t shift[36] = {};
  const TX_IDENTIFIER identifier{0, 0, 1, 5, 0};
  const TX_PRINTDATA_INFO printdata{kLineBytes, 100000, kInks};
  const TX_OPTION option{0, shift, kTxInstructionSimple};
  TX_JOB_VALUE value{0, 0};
  TX_ENGINE* engine = nullptr;
  int32_t bits = 2;
  if (TX_StartJob(&engine, &identifier, &printdata, &option, &value, &service) != 0 ||
      TX_SetValue(engine, TX_KIND_BITLEN, &bits) != 0) {
    state.SkipWithError("job start failed");
    return;
  }
  const uint8_t inks[kInks] = {0x01, 0x02, 0x03, 0x04, 0x81, 0x82, 0x83, 0x84};
  const std::vector<uint8_t>& band = Band(state.range(0));
  vorn::bench::DrawPagesAndEnd(state, engine, inks, band, kLines, kLineBytes, sink);
}

// The command writer alone: every ink line of the band packed into the
// writer's block buffer, a block of 32 rows at a time.
void BM_PackBand(benchmark::State& state) {
  TX_SERVICE service = MakeServiceTable();
  TX_CMD_WRITER* writer = nullptr;
  if (TX_CreateSimpleCmdWriter(&writer, &service, static_cast<int8_t>(state.range(1))) != 0 ||
      TX_AllocBlockBuffer(writer, kLineBytes, kRowsPerBlock) != 0) {
    state.SkipWithError("writer failed");
    return;
  }
  const std::vector<uint8_t>& band = Band(state.range(0));
  uint64_t packed = 0;
  for (auto _ : state) {
    for (size_t line = 0; line < size_t{kInks} * kLines; ++line) {
      if (line % kRowsPerBlock == 0) writer->blockFill = 0;
      packed += static_cast<uint64_t>(TX_AppendPackedRow(writer, band.data() + line * kLineBytes, kLineBytes));
    }
    benchmark::DoNotOptimize(writer->blockBuffer);
    benchmark::ClobberMemory();
  }
  TX_DeleteSimpleCmdWriter(writer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(band.size()));
  state.counters["out/in"] =
      static_cast<double>(packed) / (static_cast<double>(band.size()) * static_cast<double>(state.iterations()));
}

void BM_CopyBand(benchmark::State& state) {
  const std::vector<uint8_t>& band = Band(state.range(0));
  std::vector<uint8_t> out(band.size());
  for (auto _ : state) {
    std::memcpy(out.data(), band.data(), band.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(band.size()));
}

BENCHMARK(BM_SimpleModeBand)->ArgNames({"rows", "min_run"})->ArgsProduct({{kDots, kHalftone, kRandom}, {2, -4, 0}});
BENCHMARK(BM_PackBand)->ArgNames({"rows", "min_run"})->ArgsProduct({{kDots, kHalftone, kRandom}, {2, -4}});
BENCHMARK(BM_CopyBand)->ArgName("rows")->DenseRange(kDots, kRandom);

}  // namespace
