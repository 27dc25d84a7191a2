// The 2-bit, level-set-0 diffusion kernels of the five filter banks on one
// ink line of 4800 pixels: output pixels per second (items) over light
// input (tones near the minority classes, wide filters) and mid-tone input,
// against a 64 x 64 screen stored as the halftoner stores it. Beside each, in
// the same run: its plain form (the decision by branches, the reference of
// the tests) and a copy of the line's input bytes.
//   BM_Diffusion/<bank>/<input>       the kernel
//   BM_DiffusionPlain/<bank>/<input>  its plain form
//   BM_DiffusionCopy/<bank>/<input>   memcpy of the same input bytes
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/line_screen_bench.h"
#include "halftone/ruk/band/diffusion_state.h"
#include "halftone/ruk/kernels/diffusion_kernels.h"

namespace {

using namespace vorn::ht;
using vorn::bench::StoredScreen;
using vorn::bench::TimeLineCopy;

constexpr int32_t kWidth = 4800;
constexpr int32_t kScreen = 64;
enum Input { kLight = 0, kMid = 1 };

struct Setup {
  std::vector<uint32_t> cells;  // 16-bit entries two a word
  SCREEN screen{};
  SCREEN_PHASE phase{5, 3};
  std::vector<uint32_t> table;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  std::vector<int32_t> errors;
  DIFFUSION_STATE state{};

  explicit Setup(int input) {
    std::mt19937 rng(11);
    screen = StoredScreen(rng, kScreen, cells);
    // Cumulated thresholds of three dot sizes.
    table.resize(768);
    for (uint32_t v = 0; v < 256; ++v) {
      table[3 * v] = 16 * v;
      table[3 * v + 1] = 8 * v;
      table[3 * v + 2] = 4 * v;
    }
    in.resize(kWidth + 8);
    for (uint8_t& s : in) {
      s = input == kLight ? static_cast<uint8_t>(1 + rng() % 8)
                          : static_cast<uint8_t>(96 + rng() % 64);
    }
    out.assign(static_cast<size_t>(kWidth / 4 + 2), 0);
    errors.assign(static_cast<size_t>(kWidth + 60), 0);
    BuildDitherIndexTables(&state);
  }
};

void Diffuse(benchmark::State& st, DIFFUSION_KERNEL k, int input) {
  Setup s(input);
  const uint32_t* levels[2] = {s.table.data(), s.table.data()};
  int32_t y = 0;
  for (auto _ : st) {
    k(s.out.data(), 0, s.in.data(), nullptr, s.errors.data() + 30, levels, &s.screen, &s.phase,
      s.state.tables, 0, kWidth, y++ & 1023);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kWidth);
}

void Copy(benchmark::State& st, int input) {
  Setup s(input);
  TimeLineCopy(st, s.in, kWidth);
}

const bool kRegistered = [] {
  using dither::DiffusionKernel;
  using dither::FirstGenScreen;
  struct Bank {
    const char* name;
    DIFFUSION_KERNEL kernel;
    DIFFUSION_KERNEL plain;
  };
  const Bank banks[] = {
      {"A", DiffusionKernel2BitS0R1Type6,
       &DiffusionKernel<FirstGenScreen, 2, 0, dither::DiffusionBankA, true>},
      {"B", DiffusionKernel2BitS0R1, &DiffusionKernel<FirstGenScreen, 2, 0, dither::DiffusionBankB, true>},
      {"C", DiffusionKernel2BitS0R2, &DiffusionKernel<FirstGenScreen, 2, 0, dither::DiffusionBankC, true>},
      {"D", DiffusionKernel2BitS0R3, &DiffusionKernel<FirstGenScreen, 2, 0, dither::DiffusionBankD, true>},
      {"E", DiffusionKernel2BitS0R4, &DiffusionKernel<FirstGenScreen, 2, 0, dither::DiffusionBankE, true>}};
  const char* inputs[] = {"light", "mid"};
  for (const Bank& b : banks) {
    for (const int input : {kLight, kMid}) {
      const std::string tail = std::string(b.name) + "/" + inputs[input];
      benchmark::RegisterBenchmark(("BM_Diffusion/" + tail).c_str(), Diffuse, b.kernel, input);
      benchmark::RegisterBenchmark(("BM_DiffusionPlain/" + tail).c_str(), Diffuse, b.plain, input);
      benchmark::RegisterBenchmark(("BM_DiffusionCopy/" + tail).c_str(), Copy, input);
    }
  }
  return true;
}();

}  // namespace
