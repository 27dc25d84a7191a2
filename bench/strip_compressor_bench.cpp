// Strip compression of a 64-line chunk of 4-component pixels (flat,
// photo-like and random pictures) on 1, 2, 4 and 8 threads, beside a copy
// of the same bytes (items are pixels); the line coder beside its
// bit-by-bit reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/pipeline/strip_compressor.h"
#include "tests/pipeline/strip_test_support.h"

namespace {

// Times strip compression of a whole chunk at several thread counts, and separately the coding of
// single component lines. The chunk benchmarks share one body and differ only in the picture they
// pass; the line benchmarks share a template and differ only in the coder. Pictures are made
// before the timed loops.
constexpr int32_t kWidth = 2048;
constexpr int32_t kLines = 64;

void Compress(benchmark::State& state, vorn::test::Picture picture) {
  const std::vector<uint8_t> pixels = vorn::test::MakePicture(picture, kWidth * 4, kLines);
  vorn::core::CRasterPlane chunk;
  // The chunk is set up over the vector's memory, so pixels is declared first and outlives it.
  chunk.Init(pixels.data(), static_cast<int32_t>(pixels.size()), kWidth, kLines, kWidth * 4, 0);
  vorn::platform::WorkerPool pool;
  vorn::core::StripSlots slots;
  // The benchmark argument sets the thread count before the first call; pool and slots are then
  // reused by every iteration, so their construction is not timed.
  slots.threadCount = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    int32_t lines = 0;
    if (vorn::core::CompressBand(pool, slots, chunk, &lines) != 0) state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(slots.sizes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kLines);
}

void BM_StripFlat(benchmark::State& state) { Compress(state, vorn::test::Picture::kFlat); }
void BM_StripPhoto(benchmark::State& state) { Compress(state, vorn::test::Picture::kPhoto); }
void BM_StripRandom(benchmark::State& state) { Compress(state, vorn::test::Picture::kRandom); }

void BM_CopyChunk(benchmark::State& state) {
  const std::vector<uint8_t> pixels = vorn::test::MakePicture(vorn::test::Picture::kPhoto, kWidth * 4, kLines);
  std::vector<uint8_t> out(pixels.size());
  for (auto _ : state) {
    std::memcpy(out.data(), pixels.data(), pixels.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kLines);
}

// The component lines of the photo-like chunk through the line coder and
// through the bit-by-bit reference coder, megapixels being component bytes.
template <size_t (*Coder)(const uint8_t*, int32_t, uint8_t*)>
void CodePhotoLines(benchmark::State& state) {
  const std::vector<uint8_t> pixels = vorn::test::MakePicture(vorn::test::Picture::kPhoto, kWidth * 4, kLines);
  std::vector<uint8_t> lines(pixels.size());
  // Splits the interleaved pixels into four component planes of 131072 bytes. Byte 5, for example,
  // is component 1 of pixel 1 and lands at 131072 + 1. A plane is 64 lines of 2048 bytes, so each
  // kWidth step in the loop below covers one line of a single component.
  for (size_t i = 0; i < pixels.size(); ++i) lines[(i % 4) * (pixels.size() / 4) + i / 4] = pixels[i];
  std::vector<uint8_t> out(kWidth + 1);
  for (auto _ : state) {
    size_t bytes = 0;
    // Each line overwrites the same output buffer; only the coded sizes are added up, and using
    // the sum keeps the calls from being optimized away.
    for (size_t at = 0; at < lines.size(); at += kWidth) bytes += Coder(lines.data() + at, kWidth, out.data());
    benchmark::DoNotOptimize(bytes);
  }
  // An iteration counts 524288 items here but 131072 in the chunk benchmarks, so divide these
  // rates by four before comparing them.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(lines.size()));
}
// The coder is a template argument, so each benchmark has its own instance of the loop with the
// call target fixed at compile time.
void BM_LinePhoto(benchmark::State& state) { CodePhotoLines<vorn::core::EncodeLine>(state); }
void BM_LinePhotoPlain(benchmark::State& state) { CodePhotoLines<vorn::core::EncodeLinePlain>(state); }

BENCHMARK(BM_LinePhoto);
BENCHMARK(BM_LinePhotoPlain);
// Wall-clock time is used because the main thread's CPU time would leave out work done on pool
// threads.
BENCHMARK(BM_StripFlat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_StripPhoto)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_StripRandom)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_CopyChunk);

}  // namespace
