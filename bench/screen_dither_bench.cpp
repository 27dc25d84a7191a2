// The screen dither kernels on one ink line of 4800 pixels: output pixels
// per second (items) for 1- and 2-bit output over blank (all zero), mid-tone
// (noisy grey) and full (255) input, against a 64 x 64 screen stored as the
// halftoner stores it. Beside each: a copy of the line's input bytes.
//   BM_ScreenDither/<bits>/<input>      the 8-bit kernel of DitherKernelTable
//   BM_ScreenDitherCopy/<bits>/<input>  memcpy of the same input bytes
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
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;

  Setup(int bits, int input) {
    std::mt19937 rng(11);
    screen = StoredScreen(rng, kScreen, cells);
    table.resize(bits == 2 ? 768 : 256);
    for (uint32_t v = 0; v < 256; ++v) {
      if (bits == 2) {
        table[3 * v] = 16 * v;
        table[3 * v + 1] = 8 * v;
        table[3 * v + 2] = 4 * v;
      } else {
        table[v] = 16 * v;
      }
    }
    in.resize(kWidth + 8);
    for (uint8_t& s : in) {
      s = input == kBlank ? 0 : input == kFull ? 255 : static_cast<uint8_t>(96 + rng() % 64);
    }
    out.assign(static_cast<size_t>(kWidth * bits / 8 + 2), 0);
  }
};

void Dither(benchmark::State& state, DITHER_KERNEL k, int bits, int input) {
  Setup s(bits, input);
  const uint32_t* levels[2] = {s.table.data(), s.table.data()};
  int32_t y = 0;
  for (auto _ : state) {
    k(s.out.data(), 0, s.in.data(), nullptr, levels, &s.screen, &s.phase, 0, kWidth, y++ & 1023);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void Copy(benchmark::State& state, int bits, int input) {
  Setup s(bits, input);
  TimeLineCopy(state, s.in, kWidth);
}

const bool kRegistered = [] {
  const char* inputs[] = {"blank", "mid", "full"};
  for (const int bits : {1, 2}) {
    const DITHER_KERNEL k = bits == 2 ? ScreenKernel2Bit : ScreenKernel1Bit;
    for (const int input : {kBlank, kMid, kFull}) {
      const std::string tail = std::to_string(bits) + "bit/" + inputs[input];
      benchmark::RegisterBenchmark(("BM_ScreenDither/" + tail).c_str(), Dither, k, bits, input);
      benchmark::RegisterBenchmark(("BM_ScreenDitherCopy/" + tail).c_str(), Copy, bits, input);
    }
  }
  return true;
}();

}  // namespace
