// The RGB separation kernels per line pair: input pixels per second (items)
// for 4, 6, 8, 12 and 16 inks at scales 1, 2, 4 and 8 and the halve scale
// word 0x20001, over flat, noisy photographic and ramp input. Beside each:
// a copy of the bytes the kernel writes, and the plain reference model on
// the same line pair.
//   BM_RgbSep          the two-line kernel (block, or halve at 0x20001)
//   BM_RgbSepPlain     the block kernel's role testing each block as it
//                      comes, without the runs of vector classification
//                      and their steps as data; vs_kernel is its time over
//                      the block kernel's, runs interleaved
//   BM_RgbSepOneLine   the one-line kernel (replicate) of even scales
//   BM_RgbSepAttribute the attribute kernel, one pixel in eight direct ink
//   BM_RgbSepCopy      memcpy of the output bytes of the two-line kernel
//   BM_RgbSepModel     the reference model of the two-line kernel
//   BM_RgbSepAttributeModel  the reference model of the attribute kernel
//   BM_RgbSepThreshold the threshold two-line kernel, thresholds 128 (most
//                      steps flag ink 0 or 2)
//   BM_RgbSepExtraInk  the extra-ink two-line kernel, every ink written,
//                      amounts derived and scaled (flags 3)
//   BM_DvnRgbSep, BM_DvnRgbSepOneLine, BM_DvnRgbSepAttribute
//                      the second generation's members of the same roles on
//                      the same colour table; the counter vs_first_gen is
//                      the first-generation member's time over theirs
//   BM_RgbSep16Dvn     the second generation's two-line member with 16-bit
//                      output (block, or halve at 0x20001) for 4, 8, 12
//                      and 16 inks over 8- and 16-bit input (argument size);
//                      vs_first_gen: the first generation's 8-bit member of
//                      the same role and ink count over its time, vs_copy:
//                      a copy of the 16-bit output bytes over its time
//   BM_DvnRgbSepThreshold, BM_DvnRgbSepExtraInk
//                      the second generation's threshold and extra-ink
//                      two-line members on the setups of BM_RgbSepThreshold
//                      and BM_RgbSepExtraInk (the extra-ink record mapped
//                      field by field); vs_first_gen as above, vs_copy the
//                      time of copying the member's output bytes over its
//                      own
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/sep_bench.h"
#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk_dvn/kernels/rgb16_sep_kernels.h"
#include "halftone/ruk_dvn/kernels/rgb_sep_kernels.h"
#include "tests/ruk/rgb_sep_model.h"

namespace {

using namespace vorn::ht;
using namespace vorn::bench;
using vorn::testing::ModelRgbAttribute;
using vorn::testing::ModelRgbBlock;
using vorn::testing::ModelRgbHalve;
using vorn::testing::RgbModelBand;
using vorn::testing::RgbModelInput;
using vorn::testing::RgbModelLuts;

constexpr int32_t kWidth = kSepWidth;
constexpr int kNodes = 64 * 64 * 64;
constexpr int32_t kHalve = 0x20001;
enum Input { kFlat = 0, kPhoto = 1, kRamp = 2 };

int32_t OutputWidth(int32_t scale) { return scale == kHalve ? kWidth / 2 : kWidth * scale; }

struct Setup {
  int inks;
  int32_t scale;
  std::vector<uint32_t> nodes;
  std::unique_ptr<SEP_LUT> lut = std::make_unique<SEP_LUT>();
  SEP_LUT_BLOCK block{};
  std::vector<uint8_t> pixels[2];  // interleaved RGB
  const uint8_t *lines[6];
  uint8_t zero = 0;
  const uint8_t *attrs[2] = {&zero, &zero};
  // Attribute lines: class 0, every eighth pixel a direct ink.
  std::vector<uint8_t> attributes;
  std::vector<uint32_t> direct;
  // Band storage without a pool: the same record the engine makes.
  std::vector<uint8_t> bandData;
  BAND_BUFFER band{};
  SEP_KERNEL pair[2];
  SEP_KERNEL attributePair[2];
  SEP_KERNEL thresholdPair[2];
  SEP_KERNEL extraInkPair[2];
  EXTRA_INK_PARAMS extraInk{};
  std::vector<uint32_t> reduction = std::vector<uint32_t>(256, 3000);
  // The second generation's record over the same table, in every entry.
  std::unique_ptr<dvn::SEP_LUT> dvnLut = std::make_unique<dvn::SEP_LUT>();
  const dvn::SEP_LUT *dvnEntries[dvn::kDvnAttributeClasses];
  dvn::SEP_KERNEL dvnPair[2];
  dvn::SEP_KERNEL dvnAttributePair[2];
  dvn::SEP_KERNEL dvnThresholdPair[2];
  dvn::SEP_KERNEL dvnExtraInkPair[2];
  dvn::EXTRA_INK_PARAMS dvnExtraInk{};

  Setup(int n, int32_t s, int input)
      : inks(n),
        scale(s),
        nodes(static_cast<size_t>(kNodes) * 4),
        attributes(static_cast<size_t>(kWidth)),
        direct(256 * 4) {
    std::mt19937 rng(42);
    FillSepLut(rng, nodes, *lut, block, 64, 3);
    FillSepLines(pixels, lines, 3, [&](int32_t k, int c, int) {
      int v = 0;
      if (input == kFlat) v = 90 + 40 * c;
      if (input == kRamp) v = (k * 255 / kWidth + 60 * c) % 256;
      if (input == kPhoto) {
        // A slow gradient with grain of +-12: some blocks flat, some not.
        v = std::clamp((k / 8 + 70 * c) % 256 + static_cast<int>(rng() % 25) - 12, 0, 255);
      }
      return v;
    });
    for (int32_t k = 0; k < kWidth; k += 8) attributes[static_cast<size_t>(k)] = 4;
    for (auto &w : direct) w = rng();
    SetUpSepBand(band, bandData, n, OutputWidth(scale), -1);
    LookupKernelPair(RukSepRgbTable, n, scale, pair);
    LookupKernelPair(RukSepRgbAttributeTable, n, scale, attributePair);
    LookupKernelPair(RukSepRgbThresholdTable, n, scale, thresholdPair);
    LookupKernelPair(RukSepRgbExtraInkTable, n, scale, extraInkPair);
    lut->thresholdInputLevel[0] = lut->thresholdInputLevel[2] = 128;
    for (int i = 0; i < 256; ++i) {
      lut->curveA[i] = static_cast<uint32_t>(i) * 0xFF;
      lut->curveB[i] = static_cast<uint32_t>(i) * 32;
    }
    lut->curveB[256] = 255 * 32;
    extraInk.output = 2;
    extraInk.flags = 3;
    extraInk.extraInkIndex = n - 1;
    for (int i = 0; i < n - 1; ++i) {
      extraInk.reduction_rate[i] = 4096;
      extraInk.reduction_w_min[i] = 0xFF00 << 12;
    }
    extraInk.w_max = extraInk.maxExtra = 0xFF00 << 12;
    extraInk.w_min = extraInk.minExtra = 0;
    extraInk.rate = 1;
    extraInk.rangeMax = 200;
    extraInk.colorReductionTable = extraInk.whiteReductionTable = reduction.data();
    dvnLut->packedValues = lut->lutData;
    std::copy(std::begin(lut->inputMap), std::end(lut->inputMap), dvnLut->preTable);
    std::copy(std::begin(lut->curveA), std::end(lut->curveA), dvnLut->toneTable);
    std::copy(std::begin(lut->curveB), std::end(lut->curveB), dvnLut->inverseToneTable);
    std::fill(std::begin(dvnEntries), std::end(dvnEntries), dvnLut.get());
    LookupKernelPair(dvn::RukDvnSepRgbTable, n, scale, dvnPair);
    LookupKernelPair(dvn::RukDvnSepRgbAttributeTable, n, scale, dvnAttributePair);
    dvnLut->inkThreshold[0] = dvnLut->inkThreshold[2] = 128;
    dvnExtraInk.outputMode = extraInk.output;
    dvnExtraInk.extraFlags = extraInk.flags;
    dvnExtraInk.extraInkIndex = extraInk.extraInkIndex;
    for (int i = 0; i < kExtraInkSlots; ++i) {
      dvnExtraInk.inkWeight[i] = static_cast<uint32_t>(extraInk.reduction_rate[i]);
      dvnExtraInk.inkCap[i] = static_cast<uint32_t>(extraInk.reduction_w_min[i]);
    }
    dvnExtraInk.totalLimit = static_cast<uint32_t>(extraInk.w_max);
    dvnExtraInk.remainderFloor = static_cast<uint32_t>(extraInk.w_min);
    dvnExtraInk.upperClamp = static_cast<uint32_t>(extraInk.maxExtra);
    dvnExtraInk.lowerClamp = static_cast<uint32_t>(extraInk.minExtra);
    dvnExtraInk.extraFactor = static_cast<uint32_t>(extraInk.rate);
    dvnExtraInk.brightThreshold = extraInk.rangeMax;
    dvnExtraInk.scaleTable = extraInk.colorReductionTable;
    dvnExtraInk.extraScaleTable = extraInk.whiteReductionTable;
    LookupKernelPair(dvn::RukDvnSepRgbThresholdTable, n, scale, dvnThresholdPair);
    LookupKernelPair(dvn::RukDvnSepRgbExtraInkTable, n, scale, dvnExtraInkPair);
  }
  void Run(SEP_KERNEL k, uint32_t seed, const void *aux = nullptr) {
    RunSepKernel(k, block, aux, band, seed, lines, 3, scale, attrs[0], attrs[1], 0);
  }
  void RunAttribute(uint32_t seed) {
    RunSepKernel(attributePair[0], block, direct.data(), band, seed, lines, 3, scale,
                 attributes.data(), attributes.data(), 1);
  }
  void RunDvn(dvn::SEP_KERNEL k, uint32_t seed, bool attributed, const void *aux = nullptr) {
    const uint8_t *copy[6];
    std::copy(std::begin(lines), std::end(lines), copy);
    const uint8_t **planes = copy;
    const uint8_t *a[2] = {attrs[0], attrs[1]};
    if (attributed) a[0] = a[1] = attributes.data();
    k(dvnEntries, attributed ? direct.data() : aux, &band, seed, 3, 1, scale, &planes, a,
      attributed ? 1 : 0, 0, kWidth);
  }
  int64_t OutputBytes(int lineCount) const {
    return static_cast<int64_t>(inks) * lineCount * OutputWidth(scale);
  }
};

// Inputs 0, 1, 2 of SepArgs are kFlat, kPhoto, kRamp.
void Args(benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12, 16}, {1, 2, 4, 8, kHalve});
}
void AttributeArgs(benchmark::internal::Benchmark *b) { SepArgs(b, {4, 6, 8, 12, 16}, {1, 2}); }

void BM_RgbSep(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) { s.Run(s.pair[0], seed); });
}
BENCHMARK(BM_RgbSep)->Apply(Args);

// The block member's role with every block tested as it comes (no runs).
SEP_KERNEL PlainBlockOf(int n) {
  switch (n) {
    case 4: return &sep::Block<sep::RgbFirstGen<4>, false>;
    case 6: return &sep::Block<sep::RgbFirstGen<6>, false>;
    case 8: return &sep::Block<sep::RgbFirstGen<8>, false>;
    case 12: return &sep::Block<sep::RgbFirstGen<12>, false>;
    default: return &sep::Block<sep::RgbFirstGen<16>, false>;
  }
}
template <typename First, typename Second>
double FirstOverSecond(First first, Second second);

void BM_RgbSepPlain(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  const SEP_KERNEL k = PlainBlockOf(s.inks);
  const auto plain = [&](uint32_t seed) { s.Run(k, seed); };
  TimeSep(state, 2 * kWidth, plain);
  state.counters["vs_kernel"] =
      FirstOverSecond(plain, [&](uint32_t seed) { s.Run(s.pair[0], seed); });
}
BENCHMARK(BM_RgbSepPlain)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12, 16}, {1, 2, 4, 8});
});

void BM_RgbSepOneLine(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeSep(state, kWidth, [&](uint32_t seed) { s.Run(s.pair[1], seed); });
}
BENCHMARK(BM_RgbSepOneLine)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12, 16}, {2, 4, 8});
});

void BM_RgbSepAttribute(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) { s.RunAttribute(seed); });
}
BENCHMARK(BM_RgbSepAttribute)->Apply(AttributeArgs);

void BM_RgbSepThreshold(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) { s.Run(s.thresholdPair[0], seed); });
}
BENCHMARK(BM_RgbSepThreshold)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12}, {1, 2, 4, 8, kHalve});
});

void BM_RgbSepExtraInk(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) { s.Run(s.extraInkPair[0], seed, &s.extraInk); });
}
BENCHMARK(BM_RgbSepExtraInk)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12}, {1, 2});
});

// The first generation's time over the second's for one role, measured
// after the timed loop on the same setup, runs interleaved.
template <typename First, typename Second>
double FirstOverSecond(First first, Second second) {
  using Clock = std::chrono::steady_clock;
  Clock::duration a{}, b{};
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    const auto t0 = Clock::now();
    first(seed);
    const auto t1 = Clock::now();
    second(seed);
    const auto t2 = Clock::now();
    a += t1 - t0;
    b += t2 - t1;
  }
  return b.count() > 0 ? static_cast<double>(a.count()) / static_cast<double>(b.count()) : 0;
}

void BM_DvnRgbSep(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  const auto dvnRun = [&](uint32_t seed) { s.RunDvn(s.dvnPair[0], seed, false); };
  TimeSep(state, 2 * kWidth, dvnRun);
  state.counters["vs_first_gen"] =
      FirstOverSecond([&](uint32_t seed) { s.Run(s.pair[0], seed); }, dvnRun);
}
BENCHMARK(BM_DvnRgbSep)->Apply(Args);

void BM_DvnRgbSepOneLine(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  const auto dvnRun = [&](uint32_t seed) { s.RunDvn(s.dvnPair[1], seed, false); };
  TimeSep(state, kWidth, dvnRun);
  state.counters["vs_first_gen"] =
      FirstOverSecond([&](uint32_t seed) { s.Run(s.pair[1], seed); }, dvnRun);
}
BENCHMARK(BM_DvnRgbSepOneLine)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12, 16}, {2, 4, 8});
});

void BM_DvnRgbSepAttribute(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  const auto dvnRun = [&](uint32_t seed) { s.RunDvn(s.dvnAttributePair[0], seed, true); };
  TimeSep(state, 2 * kWidth, dvnRun);
  state.counters["vs_first_gen"] =
      FirstOverSecond([&](uint32_t seed) { s.RunAttribute(seed); }, dvnRun);
}
BENCHMARK(BM_DvnRgbSepAttribute)->Apply(AttributeArgs);

// The 16-bit output members beside the first generation's 8-bit one: the
// same colour table's words as 16-bit nodes (twice the words a node), a
// 16.16 input map, and the input's levels as 8-bit samples or as 16-bit
// samples whose low byte is noise.
struct Setup16 {
  Setup first;
  int32_t sampleSize;
  std::vector<uint32_t> nodes = std::vector<uint32_t>(static_cast<size_t>(kNodes) * 8);
  std::unique_ptr<dvn::SEP_LUT> lut = std::make_unique<dvn::SEP_LUT>();
  const dvn::SEP_LUT *entries[dvn::kDvnAttributeClasses];
  std::vector<uint8_t> pixels[2];
  const uint8_t *lines[6];
  uint16_t zero = 0;
  std::vector<uint8_t> bandData;
  BAND_BUFFER band{};
  dvn::SEP_KERNEL pair[2];

  Setup16(int n, int32_t s, int input, int32_t size) : first(n, s, input), sampleSize(size) {
    std::mt19937 rng(16);
    for (auto &w : nodes) w = rng();
    lut->packedValues = nodes.data();
    BuildInputMap(lut->preTable, 64, 3, 16);
    std::fill(std::begin(entries), std::end(entries), lut.get());
    for (int l = 0; l < 2; ++l) {
      pixels[l].assign(static_cast<size_t>(kWidth) * 3 * size, 0);
      for (size_t k = 0; k < static_cast<size_t>(kWidth) * 3; ++k) {
        const uint8_t v = first.pixels[l][k];
        if (size == 1) {
          pixels[l][k] = v;
        } else {
          pixels[l][2 * k] = static_cast<uint8_t>(rng());
          pixels[l][2 * k + 1] = v;
        }
      }
      for (int c = 0; c < 3; ++c) lines[l * 3 + c] = pixels[l].data() + c * size;
    }
    const int32_t width = OutputWidth(s);
    const int32_t lineWidth = (width + 4) / 4 * 4;
    bandData.assign(static_cast<size_t>(2 * n) * lineWidth * 2, 0);
    band.planeCount = n;
    band.lineWidth = lineWidth;
    band.sampleSize = 2;
    band.data = bandData.data();
    band.ink10PlaneIndex = -1;
    for (int p = 0; p < n; ++p) band.lineValid[p][0] = band.lineValid[p][1] = 1;
    LookupKernelPair(dvn::RukDvnSepRgb16Table, n, s, pair);
  }
  void Run(uint32_t seed) {
    const uint8_t *copy[6];
    std::copy(std::begin(lines), std::end(lines), copy);
    const uint8_t **planes = copy;
    const uint8_t *a[2] = {reinterpret_cast<const uint8_t *>(&zero),
                           reinterpret_cast<const uint8_t *>(&zero)};
    pair[0](entries, nullptr, &band, seed, 3, sampleSize, first.scale, &planes, a, 0, 0, kWidth);
  }
};

void BM_RgbSep16Dvn(benchmark::State &state) {
  Setup16 s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
            static_cast<int>(state.range(2)), static_cast<int32_t>(state.range(3)));
  const auto run = [&](uint32_t seed) { s.Run(seed); };
  TimeSep(state, 2 * kWidth, run);
  state.counters["vs_first_gen"] =
      FirstOverSecond([&](uint32_t seed) { s.first.Run(s.first.pair[0], seed); }, run);
  const size_t bytes = static_cast<size_t>(2 * s.first.inks) * OutputWidth(s.first.scale) * 2;
  std::vector<uint8_t> from(bytes, 0x5A);
  state.counters["vs_copy"] = FirstOverSecond(
      [&](uint32_t) {
        std::memcpy(s.bandData.data(), from.data(), bytes);
        benchmark::ClobberMemory();
      },
      run);
}
BENCHMARK(BM_RgbSep16Dvn)->Apply([](benchmark::internal::Benchmark *b) {
  for (const int n : {4, 8, 12, 16}) {
    for (const int scale : {1, 2, 8, kHalve}) {
      for (const int input : {kFlat, kPhoto, kRamp}) {
        for (const int size : {1, 2}) b->Args({n, scale, input, size});
      }
    }
  }
  b->ArgNames({"inks", "scale", "input", "size"});
});

// A second-generation two-line member beside its first-generation twin and
// the copy of its output bytes, all on one setup.
template <typename First, typename Second>
void TimeAgainstTwin(benchmark::State &state, Setup &s, First first, Second second) {
  TimeSep(state, 2 * kWidth, second);
  std::vector<uint8_t> from(static_cast<size_t>(s.OutputBytes(2)), 0x5A);
  state.counters["vs_first_gen"] = FirstOverSecond(first, second);
  state.counters["vs_copy"] = FirstOverSecond(
      [&](uint32_t) { std::memcpy(s.bandData.data(), from.data(), from.size()); }, second);
}

void BM_DvnRgbSepThreshold(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeAgainstTwin(
      state, s, [&](uint32_t seed) { s.Run(s.thresholdPair[0], seed); },
      [&](uint32_t seed) { s.RunDvn(s.dvnThresholdPair[0], seed, false); });
}
BENCHMARK(BM_DvnRgbSepThreshold)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12}, {1, 2, 4, 8, kHalve});
});

void BM_DvnRgbSepExtraInk(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  TimeAgainstTwin(
      state, s, [&](uint32_t seed) { s.Run(s.extraInkPair[0], seed, &s.extraInk); },
      [&](uint32_t seed) { s.RunDvn(s.dvnExtraInkPair[0], seed, false, &s.dvnExtraInk); });
}
BENCHMARK(BM_DvnRgbSepExtraInk)->Apply([](benchmark::internal::Benchmark *b) {
  SepArgs(b, {4, 6, 8, 12}, {1, 2});
});

// The bytes the two-line kernel writes, copied; counted as the kernel's
// input pixels so that the rates compare.
void BM_RgbSepCopy(benchmark::State &state) {
  auto s = SepSetup<Setup>(state);
  std::vector<uint8_t> from(static_cast<size_t>(s.OutputBytes(2)), 0x5A);
  TimeSep(state, 2 * kWidth,
          [&](uint32_t) { std::memcpy(s.bandData.data(), from.data(), from.size()); });
}
BENCHMARK(BM_RgbSepCopy)->Apply(Args);

// The model of the two-line kernel (attributes: of the attribute kernel).
void RunModel(benchmark::State &state, bool attributes) {
  auto s = SepSetup<Setup>(state);
  RgbModelBand band = SepModelBand(s.band, s.bandData.size());
  RgbModelLuts luts{{s.nodes.data(), s.nodes.data()}, s.lut->inputMap};
  luts.curveA[0] = luts.curveA[1] = s.lut->curveA;
  luts.curveB[0] = luts.curveB[1] = s.lut->curveB;
  luts.direct = s.direct.data();
  RgbModelInput in{};
  std::copy(s.lines, s.lines + 6, in.lines);
  in.attrs[0] = in.attrs[1] = attributes ? s.attributes.data() : &s.zero;
  in.attributeStride = attributes ? 1 : 0;
  in.pixelStride = 3;
  in.sampleSize = 1;
  TimeSep(state, 2 * kWidth, [&](uint32_t seed) {
    if (attributes) {
      ModelRgbAttribute(s.inks, luts, band, seed, in, s.scale, 0, kWidth);
    } else if (s.scale == kHalve) {
      ModelRgbHalve(s.inks, luts, band, seed, in, 0, kWidth, 0);
    } else {
      ModelRgbBlock(s.inks, luts, band, seed, in, s.scale, 0, kWidth);
    }
  });
}
void BM_RgbSepModel(benchmark::State &state) { RunModel(state, false); }
BENCHMARK(BM_RgbSepModel)->Apply(Args);
void BM_RgbSepAttributeModel(benchmark::State &state) { RunModel(state, true); }
BENCHMARK(BM_RgbSepAttributeModel)->Apply(AttributeArgs);

}  // namespace
