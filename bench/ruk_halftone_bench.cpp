// RUK_Halftone on line pairs of 4800 RGB pixels of the minimal job (inks 1
// 2 3 0, 2-bit output, one 4 x 4 screen): pixels per second (items) over
// white, noisy and black input, from conversion to packed dot codes. Beside
// it: a copy of the pair's input bytes.
//   BM_RukHalftone/<input>      separation, dithering and the line loop
//   BM_RukHalftoneCopy/<input>  memcpy of the same input bytes
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/front/host_params.h"
#include "halftone/front/resource_manager.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "tools/fixtures/ruk_resources.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn::ht;

// Times the halftoning call against a plain memcpy of equal input, so that the two item rates can
// be compared. Both benchmarks take their two lines from Line with the same seeds. The halftone
// one first builds a Job, which takes its instance through creation, job start, page start and a
// buffer size query, in that order, and sets ok only when all succeed. Setup and teardown stay
// outside the timed loop.
constexpr int32_t kWidth = 4800;
enum Input { kWhite = 0, kNoise = 1, kBlack = 2 };

std::vector<uint8_t> Line(int input, uint32_t seed) {
  std::vector<uint8_t> line(kWidth * 3, input == kWhite ? 255 : 0);
  if (input == kNoise) {
    // A fixed seed repeats the same noise on each run; seeds 1 and 2 make the pair's lines differ.
    std::mt19937 rng(seed);
    for (uint8_t& v : line) v = static_cast<uint8_t>(rng());
  }
  return line;
}

struct Job {
  vorn::fixtures::TempDir dir;
  CResourceBase manager;
  ENGINE_CALLBACKS callbacks{};
  RUK_INSTANCE* in = nullptr;
  std::vector<std::vector<uint8_t>> out;
  uint8_t* outLines[8] = {};
  bool ok = false;

  Job() {
    vorn::fixtures::MinimalRgbResourceFile().Save(dir / "halftone.plx");
    CHostParams host;
    if (manager.Open(1, (dir / "halftone.plx").c_str(), nullptr, host) != 0) return;
    FillCallbackTable(&callbacks, &manager);
    RUK_IMAGE image{3, 1, 3, 0, kWidth};
    RUK_HALFTONE halftone{1, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
    if (RUK_CreateInstanceEx(&in, &image, &halftone, nullptr, &callbacks,
                             kRukModeHalftoneSetup) != 0 ||
        RUK_StartJob(in) != 0) {
      return;
    }
    const int32_t none[1] = {0};
    uint32_t sizes[16] = {};
    if (RUK_StartPage(in, reinterpret_cast<const HT_SWITCH*>(none)) != 0 ||
        RUK_GetOutputBufferSize(in, sizes) != 0) {
      return;
    }
    // One size serves all eight buffers. outLines keeps raw pointers into them, so out must not be
    // resized afterwards.
    out.assign(8, std::vector<uint8_t>(sizes[0]));
    for (int i = 0; i < 8; ++i) outLines[i] = out[i].data();
    ok = true;
  }
  // The body runs before the members are destroyed, so the instance goes while its callback table
  // and manager still exist.
  ~Job() { RUK_DeleteInstance(in); }
};

void BM_RukHalftone(benchmark::State& state) {
  Job job;
  if (!job.ok) {
    state.SkipWithError("job did not start");
    return;
  }
  const std::vector<uint8_t> lines[2] = {Line(static_cast<int>(state.range(0)), 1),
                                         Line(static_cast<int>(state.range(0)), 2)};
  const uint8_t* in[6];
  for (int l = 0; l < 2; ++l) {
    // Samples are interleaved, so each pointer starts at its channel's byte: in[4] is lines[1] at
    // byte offset 1.
    for (int c = 0; c < 3; ++c) in[3 * l + c] = lines[l].data() + c;
  }
  int32_t y = 0;
  for (auto _ : state) {
    if (RUK_Halftone(job.in, job.outLines, nullptr, in, nullptr, kWidth, 0, 2, y) != 0) {
      state.SkipWithError("RUK_Halftone failed");
      break;
    }
    // Moves on by the two lines just done and wraps from 1022 to 0, so y stays even and bounded.
    y = (y + 2) & 1023;
    benchmark::DoNotOptimize(job.out[7].data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_RukHalftone)->Arg(kWhite)->Arg(kNoise)->Arg(kBlack);

void BM_RukHalftoneCopy(benchmark::State& state) {
  const std::vector<uint8_t> lines[2] = {Line(static_cast<int>(state.range(0)), 1),
                                         Line(static_cast<int>(state.range(0)), 2)};
  std::vector<uint8_t> copy(2 * lines[0].size());
  for (auto _ : state) {
    std::memcpy(copy.data(), lines[0].data(), lines[0].size());
    std::memcpy(copy.data() + lines[0].size(), lines[1].data(), lines[1].size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_RukHalftoneCopy)->Arg(kWhite)->Arg(kNoise)->Arg(kBlack);

}  // namespace
