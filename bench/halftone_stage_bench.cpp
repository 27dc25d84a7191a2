// A page through the plain halftone stage on 1, 2, 4 and 8 worker threads,
// with the halftone stand-in as the module (2 ink planes, 2-bit dots) and no
// output stage (spool type 7), beside a plain copy of the page's input bytes.
// Items per second are pixels: read them as megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/standin_control.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/print_mode_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace {

constexpr int32_t kWidth = 2048;
constexpr int32_t kHeight = 2048;
constexpr int32_t kBand = 256;
constexpr int32_t kChannels = 2;

uint32_t Accept(void*, const uint8_t*, uint32_t) { return 1; }

// The input planes of the whole page.
std::vector<std::vector<uint8_t>> Planes() {
  std::vector<std::vector<uint8_t>> planes(kChannels, std::vector<uint8_t>(size_t{kWidth} * kHeight));
  for (int32_t c = 0; c < kChannels; ++c) {
    for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = static_cast<uint8_t>(i * 13 + c * 71);
  }
  return planes;
}

struct Job {
  vorn::fixtures::TempDir dir;
  VORN_HANDLE handle = 0;

  explicit Job(int32_t threads) {
    setenv("VORN_DIAG_ROOT", dir.path().c_str(), 1);  // no log folders: no diagnostics
    using namespace vorn::fixtures;
    PrintModeBuilder doc = PagePrintModeResource();
    doc.Param(IntListParam(303, {0, 7}));
    doc.Param(IntParam(1584, 0));
    doc.mode(0)->Ints(833, {0, 7});
    doc.Save(dir / "pm.plx");
    PrintModeBuilder("QAR").Save(dir / "ht.plx");
    IniBuilder()
        .Key("PM", "./pm.plx")
        .Key("HT", vorn::standin::StandinPath(vorn::standin::kHt))
        .Key("HR", "./ht.plx")
        .Key("HT_ThreadNum", static_cast<long long>(threads))
        .Write(dir / "job.ini");
    const std::string ini = dir / "job.ini";
    if (VORN_CreateInstance2(&handle, ini.c_str(), 7, &Accept, nullptr) != VORN_OK) handle = 0;
  }
  ~Job() {
    if (handle != 0) VORN_DeleteInstance(handle);
  }
};

void BM_HalftoneStagePage(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  vorn::standin::StandinControl ht(vorn::standin::StandinPath(vorn::standin::kHt));
  ht.Reset();
  ht.SetOption("inks", 2);
  ht.SetOption("bits", 2);
  ht.SetOption("width", kWidth);
  ht.SetOption("dither", 16);
  ht.SetOption("quiet", 1);  // the call log would serialise the threads
  ht.SetData("ink_codes", std::vector<int32_t>{201, 202});
  Job job(threads);
  if (job.handle == 0 || VORN_StartJob(job.handle) != VORN_OK) {
    state.SkipWithError("no job");
    return;
  }
  std::vector<std::vector<uint8_t>> planes = Planes();
  int32_t codes[kChannels] = {201, 202};
  IMAGE_INFO image{720, 720, kWidth, kHeight, 3, kChannels, codes, 1};
  int32_t inks[kChannels] = {201, 202};
  CONV_INFO conv{0, kChannels, inks, 0, 0, nullptr};
  BASE_INFO base{0, 1000, 1000, 0, nullptr, 0, nullptr};
  for (auto _ : state) {
    if (VORN_StartPage(job.handle, &base, 1, &image, 1, &conv) != VORN_OK) {
      state.SkipWithError("page refused");
      break;
    }
    for (int32_t top = 0; top < kHeight; top += kBand) {
      AREA_INFO area{{0, top, kWidth, top + kBand}, {-1, -1, -1, -1}};
      void* pointers[kChannels];
      for (int32_t c = 0; c < kChannels; ++c) pointers[c] = planes[c].data() + size_t{kWidth} * top;
      BANDBMP_INFO bmp{pointers, kWidth, 0};
      if (VORN_BandOut2(job.handle, 1, &area, 1, &bmp, 0) != VORN_OK) state.SkipWithError("band refused");
    }
    VORN_EndPage(job.handle, 0);
  }
  VORN_EndJob(job.handle);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * kChannels);
}

void BM_CopyPage(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> planes = Planes();
  std::vector<std::vector<uint8_t>> out = planes;
  for (auto _ : state) {
    for (int32_t c = 0; c < kChannels; ++c) std::memcpy(out[c].data(), planes[c].data(), planes[c].size());
    benchmark::DoNotOptimize(out[0].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * kChannels);
}

BENCHMARK(BM_HalftoneStagePage)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPage)->Unit(benchmark::kMillisecond);

}  // namespace
