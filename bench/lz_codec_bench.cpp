// Compress and decompress speed of the packed-blob codec on a colour table
// of 33 x 33 x 33 nodes and 4 inks (143,748 bytes of node data), against a
// plain copy of the same bytes. Bytes per second count the unpacked size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/codec/blob_envelope.h"
#include "common/codec/lz_codec.h"

namespace {

using vorn::codec::CByteBuffer;

// Smooth ink ramps over the grid with a little noise in the low bits, the
// way measured tables look.
std::vector<uint8_t> ColourTable() {
  constexpr int g = 33, inks = 4;
  std::vector<uint8_t> t;
  t.reserve(g * g * g * inks);
  uint32_t s = 12345;
  for (int r = 0; r < g; ++r)
    for (int gr = 0; gr < g; ++gr)
      for (int b = 0; b < g; ++b) {
        const int c = 255 - r * 255 / (g - 1), m = 255 - gr * 255 / (g - 1), y = 255 - b * 255 / (g - 1);
        const int k = std::min(c, std::min(m, y));
        for (int v : {c - k, m - k, y - k, k}) {
          s = s * 1664525u + 1013904223u;
          t.push_back(static_cast<uint8_t>(std::min(255, v + static_cast<int>(s >> 30))));
        }
      }
  return t;
}

// The table as a "KQ" document in table form, so that packing reorders it.
std::vector<uint8_t> ColourDocument(const std::vector<uint8_t>& nodes) {
  std::vector<uint8_t> d(76, 0);
  d[0] = 'K';
  d[1] = 'Q';
  d[14] = ' ';
  d[15] = '1';
  d[72] = d[73] = d[74] = 33;
  d[75] = 4;
  for (int i = 0; i < 3 * 33; ++i) d.push_back(static_cast<uint8_t>((i % 33) * 255 / 32));
  d.insert(d.end(), nodes.begin(), nodes.end());
  return d;
}

const std::vector<uint8_t>& Table() {
  static const std::vector<uint8_t> t = ColourTable();
  return t;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_LzCompress(benchmark::State& state) {
  const auto& in = Table();
  std::vector<uint8_t> out(in.size());
  uint32_t n = 0;
  for (auto _ : state) {
    n = vorn::codec::LzCompress(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                static_cast<uint32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(in.size());
  SetBytes(state, in.size());
}

void BM_LzDecode(benchmark::State& state) {
  const auto& in = Table();
  std::vector<uint8_t> stream(in.size());
  stream.resize(vorn::codec::LzCompress(in.data(), static_cast<uint32_t>(in.size()), stream.data(),
                                        static_cast<uint32_t>(stream.size())));
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorn::codec::LzDecode(stream.data(), stream.size(), out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  if (out != in) state.SkipWithError("round trip differs");
  SetBytes(state, in.size());
}

void BM_PackBlob(benchmark::State& state) {
  const auto doc = ColourDocument(Table());
  for (auto _ : state) {
    CByteBuffer out;
    benchmark::DoNotOptimize(vorn::codec::PackBlob(doc.data(), static_cast<uint32_t>(doc.size()), &out));
  }
  SetBytes(state, doc.size());
}

void BM_UnpackBlob(benchmark::State& state) {
  const auto doc = ColourDocument(Table());
  CByteBuffer packed;
  vorn::codec::PackBlob(doc.data(), static_cast<uint32_t>(doc.size()), &packed);
  for (auto _ : state) {
    CByteBuffer out;
    benchmark::DoNotOptimize(vorn::codec::UnpackBlob(packed.GetData(), packed.GetSize(), &out));
  }
  SetBytes(state, doc.size());
}

void BM_Memcpy(benchmark::State& state) {
  const auto& in = Table();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state, in.size());
}

BENCHMARK(BM_LzCompress);
BENCHMARK(BM_LzDecode);
BENCHMARK(BM_PackBlob);
BENCHMARK(BM_UnpackBlob);
BENCHMARK(BM_Memcpy);

}  // namespace
