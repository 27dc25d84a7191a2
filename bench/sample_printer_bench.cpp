// The test chart as a 720 dpi strip of A4 width (5952 x 1024 RGB pixels)
// printed on the sample printer (model cmyk4, print mode 0: 720 dpi, 2-bit
// dots on the plain stage; and the stacked mode 4, the same dots in two
// layers, second argument 4) through the exports with the four real
// libraries, spool type 0 into
// a spool function that counts the bytes (and hashes the first page), with HT_ThreadNum 1, 2, 4
// and 8; beside a copy of the strip's input bytes. Items per second are
// input pixels: read them as megapixels per second.
//
// page_stream_hash is a hash of the stream of a job of one page. A second
// job is timed: its pages follow its first page, whose page start (the
// halftone engines made, their tables taken from the job before) is
// first_page_start_ms. The
// other counters split the timed pages' wall time: page_start and page_end
// are the host's page calls, band_intake, halftone and after_halftone the
// parts of its band calls (the band's checks and split, the halftone items
// on the workers and the caller, with the output stage's pieces of the band
// when it takes them beside the items, and what the caller does alone once
// the items are done: the output stage, or what is left of it after the
// pieces, of_which_dot_count its dot counting when that runs alone, 0 when
// it runs beside the weave or on the halftone threads item by item),
// each as a share of the page;
// share_busy is the time the halftone shares took, summed over the threads,
// over the halftone phase times the thread count (1: no thread waited);
// cpu_ms_per_page is the CPU time of all threads per timed page; mp_per_s
// the timed pages' input megapixels per second of wall time, and for the
// stacked mode ratio_to_plain that over the plain mode's at the same thread
// count in the same run (0 when the plain mode has not run).
//
// Beside it the sample host prints the same strip from a PNG file (the
// chart's form) with the same thread counts: BM_SampleHostStrip times the
// host's whole job of one page (instance, job, page, bands, end, deletion),
// its picture read row by row into the bands it hands over; page_ms is the
// host's page (page start to page end, as the page above) and
// of_which_picture_ms the reading and converting of the picture's rows in
// it. BM_SampleHostPicture is that picture handling alone (the PNG's rows
// read and converted to four bytes a pixel, band by band).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/pipeline/stage_clock.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/sample_host/host_job.h"
#include "tools/sample_host/image_reader.h"
#include "tools/sample_printer/sample_printer.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace {

using namespace vorn::sample_printer;

constexpr int32_t kWidth = 5952;
constexpr int32_t kHeight = 1024;
constexpr int32_t kBand = 128;
constexpr int32_t kPlainMode = 0;
constexpr int32_t kStackedMode = 4;
// The plain mode's megapixels per second by thread count, for the stacked
// mode's ratio.
double g_plain_rate[17] = {};
constexpr uint32_t kPublicPrintMode = 102;

// What the spool function saw: the bytes of every page, and a 32-bit
// FNV-1a hash of the stream while `hashing` is set.
struct Stream {
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> hashing{false};
  uint32_t hash = 2166136261u;
};

uint32_t Count(void* user, const uint8_t* data, uint32_t size) {
  auto* s = static_cast<Stream*>(user);
  s->bytes.fetch_add(size, std::memory_order_relaxed);
  if (s->hashing.load(std::memory_order_acquire)) {
    for (uint32_t i = 0; i < size; ++i) s->hash = (s->hash ^ data[i]) * 16777619u;
  }
  return 1;
}

// CPU time of every thread of the process so far, in milliseconds.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

const Chart& Strip() {
  static const Chart chart = MakeChart(kWidth, kHeight);
  return chart;
}

// The strip as the page's RGB image of four bytes a pixel (R, G, B and the
// attribute byte), holding the samples this page has always been printed
// from, so that page_stream_hash stays comparable: the chart's R in R and
// G, its G in B and its B in the attribute byte, as the core read the
// chart's three bytes a pixel before it refused that step.
const std::vector<uint8_t>& StripPixels() {
  static const std::vector<uint8_t> pixels = [] {
    const std::vector<uint8_t>& rgb = Strip().rgb;
    std::vector<uint8_t> out;
    out.reserve(rgb.size() / 3 * 4);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i], rgb[i + 1], rgb[i + 2]});
    return out;
  }();
  return pixels;
}

void BM_SamplePrinterStrip(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const int32_t mode = static_cast<int32_t>(state.range(1));
  vorn::fixtures::TempDir dir;
  setenv("VORN_DIAG_ROOT", dir.path().c_str(), 1);  // no log folders: no diagnostics
  const PrinterFiles files = WritePrinter(dir / "cmyk4", Models()[0], BuildTreeModules(VORN_LIB_DIR), threads);
  Stream stream;
  VORN_HANDLE h = 0;
  const std::string& ini = mode == kStackedMode ? files.stacked_ini : files.ini;
  if (VORN_CreateInstance2(&h, ini.c_str(), 0, &Count, &stream) != VORN_OK) {
    state.SkipWithError("no instance");
    return;
  }
  if (VORN_SetValue(h, kPublicPrintMode, &mode, 1) != VORN_OK) {
    VORN_DeleteInstance(h);
    state.SkipWithError("no print mode");
    return;
  }
  const std::vector<uint8_t>& strip = StripPixels();
  int32_t rgb = 50, all = 100;
  IMAGE_INFO image{720, 720, kWidth, kHeight, 1, 1, &rgb, 4};
  CONV_INFO conv{0, 1, &all, 0, 0, nullptr};
  BASE_INFO base{0, kWidth / 2, kHeight / 2, 0, nullptr, 0, nullptr};
  const int32_t line = kWidth * 4;
  using Clock = std::chrono::steady_clock;
  using Nanos = std::chrono::duration<double, std::nano>;
  Clock::duration start{}, end{}, whole{};
  // One page: false when a call is refused.
  const auto page = [&]() {
    const Clock::time_point t0 = Clock::now();
    if (VORN_StartPage(h, &base, 1, &image, 1, &conv) != VORN_OK) return false;
    const Clock::time_point t1 = Clock::now();
    bool ok = true;
    for (int32_t top = 0; top < kHeight && ok; top += kBand) {
      AREA_INFO area{{0, top, kWidth, top + kBand}, {-1, -1, -1, -1}};
      BANDBMP_INFO bmp{const_cast<uint8_t*>(strip.data()) + static_cast<size_t>(top) * line, line, 0};
      ok = VORN_BandOut(h, 1, &area, 1, &bmp) == VORN_OK;
    }
    const Clock::time_point t2 = Clock::now();
    if (!ok || VORN_EndPage(h, 0) != VORN_OK) return false;
    const Clock::time_point t3 = Clock::now();
    start += t1 - t0;
    end += t3 - t2;
    whole += t3 - t0;
    return true;
  };
  // A job of one page whose whole stream is hashed: the same bytes however
  // many threads made them.
  stream.hashing.store(true, std::memory_order_release);
  const bool hashed = VORN_StartJob(h) == VORN_OK && page() && VORN_EndJob(h) == VORN_OK;
  stream.hashing.store(false, std::memory_order_release);
  // The timed job's first page makes the halftone engines (one per thread,
  // each building its tables); the pages after it reuse them. It runs before
  // the timed pages and its page start is reported on its own.
  start = Clock::duration{};
  if (!hashed || VORN_StartJob(h) != VORN_OK || !page()) {
    VORN_EndJob(h);
    VORN_DeleteInstance(h);
    state.SkipWithError("first pages refused");
    return;
  }
  state.counters["first_page_start_ms"] = benchmark::Counter(Nanos(start).count() / 1e6);
  state.counters["page_stream_hash"] = benchmark::Counter(static_cast<double>(stream.hash));
  start = end = whole = Clock::duration{};
  stream.bytes.store(0);
  using vorn::core::StageClock;
  StageClock::Reset();
  StageClock::Enable(true);
  const double cpu = ProcessCpuMs();
  for (auto _ : state) {
    if (!page()) {
      state.SkipWithError("page, band or page end refused");
      break;
    }
  }
  StageClock::Enable(false);
  const double pages = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["cpu_ms_per_page"] = benchmark::Counter((ProcessCpuMs() - cpu) / pages);
  VORN_EndJob(h);
  VORN_DeleteInstance(h);
  const double timed = std::max<double>(Nanos(whole).count(), 1.0);
  const auto share = [timed](double ns) { return benchmark::Counter(ns / timed); };
  state.counters["page_start"] = share(Nanos(start).count());
  state.counters["page_end"] = share(Nanos(end).count());
  state.counters["band_intake"] = share(static_cast<double>(StageClock::Total(StageClock::kBandIntake)));
  state.counters["halftone"] = share(static_cast<double>(StageClock::Total(StageClock::kHalftone)));
  state.counters["after_halftone"] = share(static_cast<double>(StageClock::Total(StageClock::kAfterHalftone)));
  state.counters["of_which_dot_count"] = share(static_cast<double>(StageClock::Total(StageClock::kDotCount)));
  // How much of the halftone phase the threads spent on their shares.
  state.counters["share_busy"] = benchmark::Counter(
      static_cast<double>(StageClock::Total(StageClock::kShareWork)) /
      std::max(static_cast<double>(StageClock::Total(StageClock::kHalftone)) * threads, 1.0));
  const double rate = pages * kWidth * kHeight / (timed / 1e3);  // per microsecond: MP/s
  state.counters["mp_per_s"] = benchmark::Counter(rate);
  if (mode == kPlainMode && threads <= 16) g_plain_rate[threads] = rate;
  if (mode == kStackedMode && threads <= 16) {
    state.counters["ratio_to_plain"] = benchmark::Counter(g_plain_rate[threads] > 0 ? rate / g_plain_rate[threads] : 0);
  }
  state.counters["stream_bytes_per_page"] =
      benchmark::Counter(static_cast<double>(stream.bytes.load()) / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// The strip as a PNG file, written once.
const std::string& StripPng() {
  static vorn::fixtures::TempDir dir;
  static const std::string path = [] {
    std::string error;
    const std::string p = dir / "strip.png";
    Chart chart = Strip();
    chart.dpi = 720;
    return WriteChartPng(chart, p, &error) ? p : std::string();
  }();
  return path;
}

void BM_SampleHostStrip(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  vorn::fixtures::TempDir dir;
  setenv("VORN_DIAG_ROOT", dir.path().c_str(), 1);
  const PrinterFiles files = WritePrinter(dir / "cmyk4", Models()[0], BuildTreeModules(VORN_LIB_DIR), threads);
  vorn::sample_host::HostOptions options;
  options.ini = files.ini;
  options.image = StripPng();
  options.band_lines = kBand;
  options.print_mode = kPlainMode;
  uint64_t bytes = 0;
  double page_ms = 0, picture_ms = 0;
  for (auto _ : state) {
    std::string error;
    const std::unique_ptr<vorn::sample_host::ImageRows> rows = vorn::sample_host::OpenImageFile(options.image, &error);
    if (rows == nullptr) {
      state.SkipWithError(error.c_str());
      break;
    }
    const vorn::sample_host::HostResult r = vorn::sample_host::RunJob(options, *rows);
    if (!r.ok) {
      state.SkipWithError(r.message.c_str());
      break;
    }
    bytes = r.bytes;
    page_ms += r.page_ms;
    picture_ms += r.picture_ms;
  }
  const double jobs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["page_ms"] = benchmark::Counter(page_ms / jobs);
  state.counters["of_which_picture_ms"] = benchmark::Counter(picture_ms / jobs);
  state.counters["stream_bytes_per_page"] = benchmark::Counter(static_cast<double>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_SampleHostPicture(benchmark::State& state) {
  std::vector<uint8_t> band(static_cast<size_t>(kWidth) * 4 * kBand);
  for (auto _ : state) {
    std::string error;
    const std::unique_ptr<vorn::sample_host::ImageRows> rows = vorn::sample_host::OpenImageFile(StripPng(), &error);
    bool ok = rows != nullptr;
    for (int32_t top = 0; ok && top < kHeight; top += kBand) {
      ok = rows->Read(band.data(), static_cast<size_t>(kWidth) * 4, std::min(kBand, kHeight - top), 4, &error);
      benchmark::DoNotOptimize(band.data());
    }
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_CopyStrip(benchmark::State& state) {
  const std::vector<uint8_t>& strip = StripPixels();
  std::vector<uint8_t> out(strip.size());
  for (auto _ : state) {
    std::memcpy(out.data(), strip.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(BM_SamplePrinterStrip)
    ->ArgNames({"threads", "mode"})
    ->Args({1, kPlainMode})
    ->Args({1, kStackedMode})
    ->Args({2, kPlainMode})
    ->Args({2, kStackedMode})
    ->Args({4, kPlainMode})
    ->Args({4, kStackedMode})
    ->Args({8, kPlainMode})
    ->Args({8, kStackedMode})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleHostStrip)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleHostPicture)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStrip)->Unit(benchmark::kMillisecond);

}  // namespace
