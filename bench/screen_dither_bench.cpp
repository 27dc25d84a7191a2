// The screen dither kernels on one ink line of 4800 pixels: output pixels
// per second (items) for 1- and 2-bit output from 8- and 16-bit samples
// over blank (all zero), mid-tone (noisy grey) and full (largest sample)
// input, against a 64 x 64 screen stored as the halftoner stores it, with a
// rising level table. Beside each, in the same run: the prepared-cell form
// of the kernel over the plan of that screen and table (the rows the
// machine runs, and the base machine's rows), and a copy of the line's
// input bytes. The 16-bit kernels that look every group up (the second
// generation's cells for conversion kinds 4 and 6) run beside the skipping
// ones.
//   BM_ScreenDither/<bits>bit[16]/<input>          the plain kernel of DitherKernelTable
//   BM_ScreenDither/<bits>bit16all/<input>         the 16-bit kernel that skips no group
//   BM_ScreenDitherPlanned/<bits>bit[16]/<input>   the prepared-cell kernel
//   BM_ScreenDitherPlannedBase/<bits>bit[16]/<input>  its SSE2 rows
//   BM_ScreenDitherCopy/<bits>bit[16]/<input>      memcpy of the same input bytes
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/line_screen_bench.h"
#include "halftone/ruk/band/dither_selection.h"
#include "halftone/ruk/kernels/screen_kernels.h"

namespace {

using namespace vorn::ht;
using vorn::bench::StoredScreen;
using vorn::bench::TimeLineCopy;

constexpr int32_t kWidth = 4800;
constexpr int32_t kScreen = 64;
enum Input { kBlank = 0, kMid = 1, kFull = 2 };

struct Setup {
  std::vector<uint32_t> cells;  // 16-bit entries two a word
  SCREEN screen{};
  SCREEN_PHASE phase{5, 3};
  std::vector<uint32_t> table;
  std::vector<uint8_t> in;  // the samples' bytes
  std::vector<uint8_t> out;
  std::vector<uint8_t> planStorage;
  dither::CellPlan plan{};

  Setup(int bits, bool wide, int input) {
    std::mt19937 rng(11);
    screen = StoredScreen(rng, kScreen, cells);
    // Thresholds 16v, 8v, 4v of the 8-bit sample v (the 16-bit sample's
    // top byte).
    const uint32_t levels = wide ? 65536 : 256;
    const int planes = bits == 2 ? 3 : 1;
    table.resize(static_cast<size_t>(levels) * planes);
    for (uint32_t s = 0; s < levels; ++s) {
      const uint32_t v = wide ? s >> 8 : s;
      for (int k = 0; k < planes; ++k) table[static_cast<size_t>(s) * planes + k] = (16u >> k) * v;
    }
    const size_t sample = wide ? 2 : 1;
    in.resize((kWidth + 8) * sample);
    for (size_t x = 0; x < kWidth + 8; ++x) {
      const uint32_t v = input == kBlank ? 0
                         : input == kFull ? levels - 1
                                          : (96 + rng() % 64) * (wide ? 257 : 1);
      std::memcpy(&in[x * sample], &v, sample);
    }
    out.assign(static_cast<size_t>(kWidth * bits / 8 + 2), 0);
    const PLANNED_DITHER_ROW row = PlannedDitherRow(static_cast<uint32_t>(bits), wide);
    const SCREEN_PHASE none{0, 0};
    planStorage.resize(row.bytes(screen.width, screen.height));
    if (!row.build(dither::FirstGenScreen::Geometry(&screen, &none), table.data(),
                   planStorage.data(), planStorage.size(), &plan)) {
      planStorage.clear();
    }
  }
};

void Dither(benchmark::State& state, DITHER_KERNEL k, int bits, bool wide, int input) {
  Setup s(bits, wide, input);
  const uint32_t* levels[2] = {s.table.data(), s.table.data()};
  int32_t y = 0;
  for (auto _ : state) {
    k(s.out.data(), 0, s.in.data(), nullptr, levels, &s.screen, &s.phase, 0, kWidth, y++ & 1023);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void Planned(benchmark::State& state, PLANNED_DITHER_KERNEL k, int bits, bool wide, int input) {
  Setup s(bits, wide, input);
  if (s.planStorage.empty()) {
    state.SkipWithError("no plan");
    return;
  }
  int32_t y = 0;
  for (auto _ : state) {
    k(s.out.data(), 0, s.in.data(), &s.plan, &s.screen, &s.phase, 0, kWidth, y++ & 1023);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void Copy(benchmark::State& state, int bits, bool wide, int input) {
  Setup s(bits, wide, input);
  TimeLineCopy(state, s.in, kWidth, wide ? 2 : 1);
}

const bool kRegistered = [] {
  using dither::FirstGenScreen;
  using dither::PlannedScreenKernel;
  using dither::PlanRows;
  struct Member {
    int bits;
    bool wide;
    DITHER_KERNEL plain;
    PLANNED_DITHER_KERNEL base;  // NULL: the plain kernel alone
    const char* tag;
  };
  const Member members[] = {
      {1, false, ScreenKernel1Bit,
       &PlannedScreenKernel<FirstGenScreen, 1, uint8_t, PlanRows::kBase>, ""},
      {2, false, ScreenKernel2Bit,
       &PlannedScreenKernel<FirstGenScreen, 2, uint8_t, PlanRows::kBase>, ""},
      {1, true, ScreenKernel1Bit16,
       &PlannedScreenKernel<FirstGenScreen, 1, uint16_t, PlanRows::kBase>, "16"},
      {2, true, ScreenKernel2Bit16,
       &PlannedScreenKernel<FirstGenScreen, 2, uint16_t, PlanRows::kBase>, "16"},
      {1, true, ScreenKernel1Bit16Grey, nullptr, "16all"},
      {2, true, ScreenKernel2Bit16Grey, nullptr, "16all"},
  };
  const char* inputs[] = {"blank", "mid", "full"};
  for (const Member& m : members) {
    const PLANNED_DITHER_KERNEL best = PlannedDitherRow(static_cast<uint32_t>(m.bits), m.wide).kernel;
    for (const int input : {kBlank, kMid, kFull}) {
      const std::string tail = std::to_string(m.bits) + "bit" + m.tag + "/" + inputs[input];
      benchmark::RegisterBenchmark(("BM_ScreenDither/" + tail).c_str(), Dither, m.plain, m.bits,
                                   m.wide, input);
      if (m.base == nullptr) continue;
      benchmark::RegisterBenchmark(("BM_ScreenDitherPlanned/" + tail).c_str(), Planned, best,
                                   m.bits, m.wide, input);
      benchmark::RegisterBenchmark(("BM_ScreenDitherPlannedBase/" + tail).c_str(), Planned, m.base,
                                   m.bits, m.wide, input);
      benchmark::RegisterBenchmark(("BM_ScreenDitherCopy/" + tail).c_str(), Copy, m.bits, m.wide,
                                   input);
    }
  }
  return true;
}();

}  // namespace
