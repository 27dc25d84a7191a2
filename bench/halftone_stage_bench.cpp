// A page through the plain halftone stage on 1, 2, 4 and 8 worker threads
// (2 ink planes, 2-bit dots, no output stage: spool type 7), beside a plain
// copy of the page's input bytes. Items per second are pixels: read them as
// megapixels per second.
//
// Two modules: the halftone stand-in (HalftoneStagePage/standin), whose
// sampling dominates, and its cheap build (HalftoneStagePage/cheap), whose
// dots cost little and share nothing between threads, so that the stage's
// own work shows; the cheap build's page runs at about the speed of a copy,
// so the memory of the machine bounds its speed-up. HalftoneStagePage/busy
// gives the cheap build a fixed amount of work per pixel (kBusyWork rounds
// per byte, nothing shared), so that the speed-up on n threads is the
// stage's. ModuleAlonePage runs the cheap build's engine calls for the same
// page without the stage, on as many threads: the stage's own cost per page
// is HalftoneStagePage/<kind>/n less ModuleAlonePage/<kind>/n.
// StackedStagePage runs the page through the stacked (layered) stage with
// 1 to 3 layers on the cheap build, beside the plain stage's page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform/worker_pool.h"
#include "htif.h"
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

  // layers above 0: the stacked stage with that many layers.
  Job(const char* module, int32_t threads, int32_t layers = 0) {
    setenv("VORN_DIAG_ROOT", dir.path().c_str(), 1);  // no log folders: no diagnostics
    using namespace vorn::fixtures;
    PrintModeBuilder doc = PagePrintModeResource();
    doc.Param(IntListParam(303, {0, 7}));
    doc.Param(IntParam(1584, 0));
    doc.mode(0)->Ints(833, {0, 7});
    if (layers > 0) doc.Param(IntParam(1610, layers));
    doc.Save(dir / "pm.plx");
    PrintModeBuilder("QAR").Save(dir / "ht.plx");
    IniBuilder()
        .Key("PM", "./pm.plx")
        .Key("HT", vorn::standin::StandinPath(module))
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

// Rounds per input byte of the busy cheap build: dots that cost a known,
// fixed amount of work per pixel, well above the page's memory traffic.
constexpr int32_t kBusyWork = 4;

// The stand-in's settings for the page.
void Configure(const vorn::standin::StandinControl& ht, int32_t work) {
  ht.Reset();
  ht.SetOption("work", work);
  ht.SetOption("inks", 2);
  ht.SetOption("bits", 2);
  ht.SetOption("width", kWidth);
  ht.SetOption("dither", 16);
  ht.SetOption("quiet", 1);  // the call log would serialise the threads
  ht.SetData("ink_codes", std::vector<int32_t>{201, 202});
}

// One page of the planes through the job; false when a call is refused.
bool RunPage(const Job& job, std::vector<std::vector<uint8_t>>& planes) {
  int32_t codes[kChannels] = {201, 202};
  IMAGE_INFO image{720, 720, kWidth, kHeight, 3, kChannels, codes, 1};
  int32_t inks[kChannels] = {201, 202};
  CONV_INFO conv{0, kChannels, inks, 0, 0, nullptr};
  BASE_INFO base{0, 1000, 1000, 0, nullptr, 0, nullptr};
  if (VORN_StartPage(job.handle, &base, 1, &image, 1, &conv) != VORN_OK) return false;
  bool ok = true;
  for (int32_t top = 0; top < kHeight; top += kBand) {
    AREA_INFO area{{0, top, kWidth, top + kBand}, {-1, -1, -1, -1}};
    void* pointers[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) pointers[c] = planes[c].data() + size_t{kWidth} * top;
    BANDBMP_INFO bmp{pointers, kWidth, 0};
    ok = VORN_BandOut2(job.handle, 1, &area, 1, &bmp, 0) == VORN_OK && ok;
  }
  return VORN_EndPage(job.handle, 0) == VORN_OK && ok;
}

void BM_HalftoneStagePage(benchmark::State& state, const char* module, int32_t work) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  vorn::standin::StandinControl ht(vorn::standin::StandinPath(module));
  Configure(ht, work);
  Job job(module, threads);
  if (job.handle == 0 || VORN_StartJob(job.handle) != VORN_OK) {
    state.SkipWithError("no job");
    return;
  }
  std::vector<std::vector<uint8_t>> planes = Planes();
  for (auto _ : state) {
    if (!RunPage(job, planes)) {
      state.SkipWithError("page refused");
      break;
    }
  }
  VORN_EndJob(job.handle);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * kChannels);
}

// The cheap module's engine calls for the page as the stage makes them,
// without the stage, on 1 to 8 threads: thread t has an engine of its own
// and takes the t-th of as many equal slices of the page's rows, into a
// page-sized buffer; one run of a worker pool a page. What the module
// itself scales to on this machine: the stage's own cost per page at n
// threads is HalftoneStagePage/cheap/n less ModuleAlonePage/n.
void BM_ModuleAlonePage(benchmark::State& state, int32_t work) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  vorn::standin::StandinControl ht(vorn::standin::StandinPath(vorn::standin::kHtCheap));
  Configure(ht, work);
  const auto init = ht.Export<PFN_HTIF_Initialize>("HTIF_Initialize");
  const auto halftone = ht.Export<PFN_HTIF_DoHalftone>("HTIF_DoHalftone");
  const auto lines = ht.Export<PFN_HTIF_GetProcessLine>("HTIF_GetProcessLine");
  const auto setPos = ht.Export<PFN_HTIF_SetVPosition>("HTIF_SetVPosition");
  const auto terminate = ht.Export<PFN_HTIF_Terminate>("HTIF_Terminate");
  const std::vector<std::vector<uint8_t>> planes = Planes();
  const int64_t lineBytes = kWidth * 2 / 8;
  std::vector<uint8_t> out(static_cast<size_t>(lineBytes * kHeight * kChannels));
  struct Slice {
    HTIF_HANDLE engine = nullptr;
    HT_DO_PARAM item{};
    int32_t top = 0;
    int32_t bottom = 0;
  };
  std::vector<Slice> slices(static_cast<size_t>(threads));
  int32_t g = 0;
  for (int32_t t = 0; t < threads; ++t) {
    Slice& s = slices[static_cast<size_t>(t)];
    HT_INIT_PARAM initParam{};
    if (init(&s.engine, &initParam) != VORN_OK || lines(s.engine, &g) != VORN_OK || g < 1) {
      state.SkipWithError("no engine");
      return;
    }
    s.top = kHeight / threads * t / g * g;
    s.bottom = t == threads - 1 ? kHeight : kHeight / threads * (t + 1) / g * g;
    for (int32_t c = 0; c < kChannels; ++c) s.item.inputData[c] = planes[c].data() + size_t{kWidth} * s.top;
    s.item.inputChNum = kChannels;
    s.item.bpl = kWidth;
    s.item.h_data_size = kWidth;
    s.item.width = kWidth;
    s.item.height = s.bottom - s.top;
    s.item.yOffset = s.top;
    s.item.yExpand = 100;
    s.item.clipRect[1] = s.top;
    s.item.clipRect[2] = kWidth;
    s.item.clipRect[3] = s.bottom;
  }
  vorn::platform::WorkerPool pool;
  for (auto _ : state) {
    const uint32_t r = pool.Run(threads, threads, [&](vorn::platform::WorkerPool::ThreadState*, int32_t t) {
      Slice& s = slices[static_cast<size_t>(t)];
      setPos(s.engine, 0);
      for (int32_t top = s.top; top < s.bottom; top += g) {
        HT_DO_OUTPUT rec{};
        rec.outputData = out.data() + top * lineBytes;
        rec.bufferHeight = kHeight;
        if (const uint32_t e = halftone(s.engine, &s.item, &rec); e != VORN_OK) return e;
      }
      return uint32_t{VORN_OK};
    }, vorn::platform::WorkerPool::OnFailure::kStop, vorn::platform::WorkerPool::Caller::kJoins);
    if (r != VORN_OK) state.SkipWithError("engine call failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  for (Slice& s : slices) terminate(s.engine, 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * kChannels);
}

// The same page through the stacked stage with L layers (range 1) on the
// cheap build: each band converted once and halftoned L times. Counter
// "vs_plain": the stacked page's speed over the plain stage's on the same
// page and thread count, the plain pages timed in the same run, one plain
// page beside each stacked one.
void BM_StackedStagePage(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const int32_t layers = static_cast<int32_t>(state.range(1));
  vorn::standin::StandinControl ht(vorn::standin::StandinPath(vorn::standin::kHtCheap));
  Configure(ht, 0);
  Job stacked(vorn::standin::kHtCheap, threads, layers);
  Job plain(vorn::standin::kHtCheap, threads);
  if (stacked.handle == 0 || plain.handle == 0 || VORN_StartJob(stacked.handle) != VORN_OK ||
      VORN_StartJob(plain.handle) != VORN_OK) {
    state.SkipWithError("no job");
    return;
  }
  std::vector<std::vector<uint8_t>> planes = Planes();
  double stackedSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto p0 = std::chrono::steady_clock::now();
    const bool plainOk = RunPage(plain, planes);
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
    state.ResumeTiming();
    const auto s0 = std::chrono::steady_clock::now();
    const bool ok = RunPage(stacked, planes);
    stackedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
    if (!ok || !plainOk) {
      state.SkipWithError("page refused");
      break;
    }
  }
  VORN_EndJob(stacked.handle);
  VORN_EndJob(plain.handle);
  state.counters["vs_plain"] = stackedSeconds > 0 ? plainSeconds / stackedSeconds : 0;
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

BENCHMARK_CAPTURE(BM_HalftoneStagePage, standin, vorn::standin::kHt, 0)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HalftoneStagePage, cheap, vorn::standin::kHtCheap, 0)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HalftoneStagePage, busy, vorn::standin::kHtCheap, kBusyWork)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModuleAlonePage, cheap, 0)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModuleAlonePage, busy, kBusyWork)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedStagePage)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 2, 3}})
    ->ArgNames({"threads", "layers"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPage)->Unit(benchmark::kMillisecond);

}  // namespace
