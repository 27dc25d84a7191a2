// RGB bands halftoned through the shipped halftone module, loaded with
// dlopen as the core loads it: 2976-pixel lines into 4 or 8 inks of 2-bit
// dots, on 1, 2, 4 and 8 threads with a handle each (a handle is driven by
// one thread at a time), beside a copy of the same input bytes in the same
// run. Items per second are pixels: read them as megapixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/fixtures/ht_module.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/ruk_resources.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn::fixtures;

constexpr int32_t kWidth = 2976;
constexpr int32_t kBandLines = 64;  // per thread and iteration

// The minimal RGB set, its colour table and SMB table widened to the
// engine's 8-ink set (id 9) when asked.
HtResourceBuilder Resources(int inks) {
  HtResourceBuilder b;
  for (const auto& [id, bytes] : MinimalRgbResources()) {
    if (inks == 4 || (id != kMinimalColourId && id != kMinimalSmbId && id != kMinimalScreenIdTableId)) {
      b.Resource(id, bytes);
      continue;
    }
    if (id == kMinimalColourId) {
      ClutChunk clut = MinimalClutChunk();
      clut.codes = {1, 2, 3, 0, 4, 5, 7, 11};
      std::vector<uint8_t> nodes;
      for (size_t n = 0; n < clut.nodes.size(); n += 4) {
        nodes.insert(nodes.end(), clut.nodes.begin() + n, clut.nodes.begin() + n + 4);
        nodes.insert(nodes.end(), {static_cast<uint8_t>(clut.nodes[n] / 2), static_cast<uint8_t>(clut.nodes[n + 1] / 2), 0, 0});
      }
      clut.nodes = nodes;
      ColourTable table = MinimalColourTable();
      table.chunks[0].second = ClutChunkBytes(clut);
      b.Resource(id, ColourTableBytes(table));
    } else if (id == kMinimalScreenIdTableId) {
      ScreenIdTable screens = MinimalScreenIdTable();
      screens.entries = 8;
      screens.sets = {std::vector<uint16_t>(8, 30)};
      b.Resource(id, ScreenIdTableBytes(screens));
    } else {
      SmbTable smb = MinimalSmbTable();
      smb.inks = {{1, 0}, {2, 0}, {3, 0}, {0, 0}, {4, 0}, {5, 0}, {7, 0}, {11, 0}};
      b.Resource(id, SmbTableBytes(smb));
    }
  }
  return b;
}

struct Setup {
  TempDir dir;
  ParamTable params;
  HtPage page;
  HtModule& ht;
  std::vector<uint8_t> rgb;

  Setup(HtModule& module, int inks) : ht(module) {
    AddHalftoneParams(&params);
    std::vector<int32_t> codes;
    for (int i = 0; i < inks; ++i) codes.push_back(201 + i);
    params.SetInts(786, codes);
    params.SetInts(518, codes);
    params.SetInts(1555, std::vector<int32_t>(static_cast<size_t>(inks), 1024));
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    if (inks == 8) params.SetInts(1569, {9});
    SetHalftoneResource(&params, dir / "halftone.plx", dir.path());
    Resources(inks).Save(dir / "halftone.plx");
    page.images[0].size_x = kWidth;
    page.images[0].size_y = kBandLines;
    page.conversions[0].ink_codes = codes;
    rgb.resize(size_t{kWidth} * 3 * kBandLines);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 131 + i / 7);
  }
};

// One thread's handle and buffers; the dual front reads the band into the
// caller's page input buffer.
struct Worker {
  HTIF_HANDLE h = nullptr;
  std::vector<uint8_t> out;
  std::vector<uint8_t> input;
};

uint32_t RunBand(Setup& s, Worker& w) {
  HT_DO_PARAM p{};
  for (int k = 0; k < 3; ++k) p.inputData[k] = s.rgb.data() + k;
  p.inputChNum = 3;
  p.bpl = kWidth * 3;
  p.width = kWidth;
  p.yExpand = 100;
  p.clipRect[2] = kWidth;
  if (!w.input.empty()) {
    p.inputBuffer = w.input.data();
    p.inputBufferSize = static_cast<uint32_t>(w.input.size());
  }
  s.ht.SetVPosition(w.h, 0);
  for (int32_t y = 0; y < kBandLines; y += 2) {
    p.inputData[0] = s.rgb.data() + size_t{kWidth} * 3 * y;
    p.inputData[1] = p.inputData[0] + 1;
    p.inputData[2] = p.inputData[0] + 2;
    p.height = 2;
    p.yOffset = y;
    p.clipRect[1] = y;
    p.clipRect[3] = y + 2;
    HT_DO_OUTPUT out{};
    out.outputData = w.out.data();
    out.bufferHeight = 2;
    const uint32_t rc = s.ht.DoHalftone(w.h, &p, &out);
    if (rc != 0) return rc;
  }
  return 0;
}

// The page on `threads` handles of the single front, or of the dual front
// with both engines on (dual).
void RunE2E(benchmark::State& state, bool dual) {
  static HtModule module(std::string(VORN_LIB_DIR) + "/libvornht.so");
  if (!module.ok()) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  const int inks = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  Setup s(module, inks);
  std::vector<Worker> workers(static_cast<size_t>(threads));
  for (Worker& w : workers) {
    HT_INIT_PARAM init = s.page.MakeInitParam(&s.params);
    if (dual) {
      init.front_kind = 1;
      init.ruk_enable = 1;
      init.dvn_enable = 1;
    }
    uint32_t rc = module.Initialize(&w.h, &init);
    if (rc == 0) rc = module.StartPage(w.h, nullptr);
    if (rc != 0) {
      state.SkipWithError(("initialisation failed: " + std::to_string(rc)).c_str());
      for (Worker& v : workers) module.Terminate(v.h, 0);
      return;
    }
    uint32_t size = 0;
    module.GetOutputBufferSize(w.h, &size, 2, 0);
    w.out.resize(size);
    if (dual) {
      module.GetInputBufferSize(w.h, &size, 2);
      w.input.resize(size);
    }
  }
  for (auto _ : state) {
    std::vector<std::thread> pool;
    std::vector<uint32_t> results(workers.size(), 0);
    for (size_t t = 0; t < workers.size(); ++t) {
      pool.emplace_back([&, t] { results[t] = RunBand(s, workers[t]); });
    }
    for (std::thread& t : pool) t.join();
    for (uint32_t rc : results) {
      if (rc != 0) state.SkipWithError(("band failed: " + std::to_string(rc)).c_str());
    }
  }
  for (Worker& w : workers) {
    module.EndPage(w.h);
    module.Terminate(w.h, 0);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kBandLines * threads);
}

void BM_DoHalftone_E2E(benchmark::State& state) { RunE2E(state, false); }
BENCHMARK(BM_DoHalftone_E2E)
    ->ArgNames({"inks", "threads"})
    ->ArgsProduct({{4, 8}, {1, 2, 4, 8}})
    ->UseRealTime();

// The dual front of the stacked stage with both engines on, on the same
// page: the first engine prints, the second built its table image at
// initialisation. Four inks only: the 8-ink resources order the colour
// table's outputs by the ink list, which the second engine refuses.
void BM_DoHalftone_E2E_Dual(benchmark::State& state) { RunE2E(state, true); }
BENCHMARK(BM_DoHalftone_E2E_Dual)
    ->ArgNames({"inks", "threads"})
    ->ArgsProduct({{4}, {1, 2, 4, 8}})
    ->UseRealTime();

// The reference: the same input bytes copied, on the same threads.
void BM_DoHalftone_E2E_Copy(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<uint8_t> in(size_t{kWidth} * 3 * kBandLines, 7);
  std::vector<std::vector<uint8_t>> out(static_cast<size_t>(threads), std::vector<uint8_t>(in.size()));
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        std::memcpy(out[static_cast<size_t>(t)].data(), in.data(), in.size());
        benchmark::DoNotOptimize(out[static_cast<size_t>(t)].data());
      });
    }
    for (std::thread& t : pool) t.join();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kBandLines * threads);
}
BENCHMARK(BM_DoHalftone_E2E_Copy)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
