// The CMYK block kernels per line pair: input pixels per second (items) for
// 4, 8, 12 and 16 inks at scales 1 and 2, over flat, smooth (a slow
// gradient, mostly flat blocks) and noisy (random components) input. Beside
// each: a copy of the bytes the kernel writes, and the plain reference
// model on the same line pair.
//   BM_CmykSepBlock       the block member of the plain family
//   BM_CmykSepBlankBlock  the block member of the blank-pixel family (4..12
//                         inks), blank ink on plane 1
//   BM_CmykSepBlockPlain  the block member's role testing each block as it
//                         comes, without the runs of vector classification
//   BM_CmykSepCopy        memcpy of the output bytes of the block member
//   BM_CmykSepModel       the reference model of the block member
//   BM_CmykSepReplicate   the replicate member (one line given twice) at
//                         scales 2, 4 and 8, beside BM_CmykSepReplicateCopy
//   BM_CmykSepHalve       the halve member (scale word 0x20001) with the
//                         pair-combine flag 0 and 1, beside
//                         BM_CmykSepHalveCopy
//   BM_CmykSepAttribute   the attribute member with 10% of the pixels
//                         marked for direct inks, beside BM_CmykSepCopy
//   BM_CmykSepThreshold*  the threshold family's block, replicate, halve
//                         and attribute members (4, 8, 12 inks), the ink-0
//                         threshold set so that about 10% of the plain
//                         twin's ink-0 samples lie at or below it (counter
//                         "flagged"), beside the copies of the same roles
//   BM_CmykSepBlankThreshold*  the blank threshold family's block,
//                         replicate and attribute members (4, 8, 12 inks)
//                         with the same thresholds and the blank ink on
//                         plane 1, beside the copies of the same roles
//   BM_DvnCmykSep*        the second generation's members of the same
//                         roles and families on the same setups (counters:
//                         "vs_first_gen", the twin's time over the member's,
//                         and "vs_copy", the copy's time over the member's)
//   BM_CmykSep16Dvn       the second generation's two-line member with
//                         16-bit output (block, or halve at 0x20001) for
//                         4, 8, 12 and 16 inks at scales 1, 2, 8 and
//                         0x20001 over 8- and 16-bit input (argument size);
//                         vs_first_gen: the first generation's 8-bit member
//                         of the same role and ink count over its time,
//                         vs_copy: a copy of the 16-bit output bytes over
//                         its time
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk_dvn/kernels/cmyk16/cmyk16_sep_kernels.h"
#include "halftone/ruk_dvn/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk_dvn/kernels/cmyk_threshold/cmyk_threshold_kernels.h"
#include "tests/ruk/cmyk_sep_model.h"

namespace {

using namespace vorn::ht;
using vorn::testing::CmykModelInput;
using vorn::testing::CmykModelLuts;
using vorn::testing::ModelCmykBlock;
using vorn::testing::RgbModelBand;

constexpr int32_t kWidth = 2048;
constexpr size_t kNodes = 32 * 32 * 32 * 32;
enum Input { kFlat = 0, kSmooth = 1, kNoisy = 2 };

struct Setup {
  int inks;
  int32_t scale;
  std::vector<uint32_t> nodes;
  std::unique_ptr<SEP_LUT> lut = std::make_unique<SEP_LUT>();
  SEP_LUT_BLOCK block{};
  std::vector<uint8_t> pixels[2];  // interleaved CMYK
  std::vector<uint8_t> attrs[2];   // 10% of the pixels with bit 2
  std::vector<uint32_t> direct;
  const uint8_t* lines[8];
  uint8_t zero = 0;
  std::vector<uint8_t> bandData;
  BAND_BUFFER band{};
  SEP_KERNEL plain[2];
  SEP_KERNEL blank[2];
  // The second generation's record over the same table, in every entry.
  std::unique_ptr<dvn::SEP_LUT> dvnLut = std::make_unique<dvn::SEP_LUT>();
  const dvn::SEP_LUT* dvnEntries[dvn::kDvnAttributeClasses];

  Setup(int n, int32_t s, int input) : inks(n), scale(s), nodes(kNodes * 4), direct(256 * 4) {
    std::mt19937 rng(42);
    for (auto& w : nodes) w = rng();
    for (auto& w : direct) w = rng();
    lut->lutData = nodes.data();
    BuildInputMap(lut->inputMap, 32, 4);
    block.lutClass0 = block.lutClass1 = lut.get();
    for (int l = 0; l < 2; ++l) {
      pixels[l].resize(static_cast<size_t>(kWidth) * 4);
      for (int32_t k = 0; k < kWidth; ++k) {
        for (int c = 0; c < 4; ++c) {
          int v = 0;
          if (input == kFlat) v = 60 + 40 * c;
          if (input == kSmooth) v = (k / 8 + 50 * c + l) % 256;
          if (input == kNoisy) v = static_cast<int>(rng() % 256);
          pixels[l][static_cast<size_t>(k) * 4 + c] = static_cast<uint8_t>(v);
        }
      }
      for (int c = 0; c < 4; ++c) lines[l * 4 + c] = pixels[l].data() + c;
      attrs[l].resize(kWidth);
      for (auto& a : attrs[l]) a = rng() % 10 == 0 ? 4 : 0;
    }
    for (uint32_t v = 0; v < 256; ++v) lut->curveA[v] = 256 * v;
    for (uint32_t k = 0; k < 257; ++k) lut->curveB[k] = 32 * k;
    const int32_t outWidth = scale == 0x20001 ? kWidth / 2 : kWidth * scale;
    const int32_t lineWidth = (outWidth + 8) / 8 * 8;
    bandData.assign(static_cast<size_t>(2 * n) * lineWidth, 0);
    band.planeCount = n;
    band.lineWidth = lineWidth;
    band.sampleSize = 1;
    band.data = bandData.data();
    band.ink10PlaneIndex = 1;
    for (int p = 0; p < n; ++p) band.lineValid[p][0] = band.lineValid[p][1] = 1;
    LookupKernelPair(RukSepCmykTable, n, 1, plain);
    LookupKernelPair(RukSepCmykBlankTable, n, 1, blank);
    SyncDvn();
    std::fill(std::begin(dvnEntries), std::end(dvnEntries), dvnLut.get());
  }
  // The second generation's record: the first's table, map, curves and
  // thresholds.
  void SyncDvn() {
    dvnLut->packedValues = lut->lutData;
    std::copy(std::begin(lut->inputMap), std::end(lut->inputMap), dvnLut->preTable);
    std::copy(std::begin(lut->curveA), std::end(lut->curveA), dvnLut->toneTable);
    std::copy(std::begin(lut->curveB), std::end(lut->curveB), dvnLut->inverseToneTable);
    dvnLut->inkThreshold[0] = lut->thresholdInputLevel[0];
    dvnLut->inkThreshold[2] = lut->thresholdInputLevel[2];
  }
  void RunDvn(dvn::SEP_KERNEL k, uint32_t seed, bool withAttributes, bool oneLine) {
    const uint8_t* copy[8];
    std::copy(lines, lines + 8, copy);
    if (oneLine) std::copy(lines, lines + 4, copy + 4);
    const uint8_t** planes = copy;
    const uint8_t* a[2] = {&zero, &zero};
    if (withAttributes) {
      a[0] = attrs[0].data();
      a[1] = attrs[oneLine ? 0 : 1].data();
    }
    k(dvnEntries, direct.data(), &band, seed, 4, 1, scale, &planes, a, withAttributes ? 1 : 0, 0,
      kWidth);
  }
  dvn::SEP_KERNEL DvnMember(const dvn::KERNEL_ROW* table, int slot) const {
    dvn::SEP_KERNEL pair[2] = {};
    LookupKernelPair(table, inks, scale, pair);
    return pair[slot];
  }
  void Run(SEP_KERNEL k, uint32_t seed, bool withAttributes = false, bool oneLine = false) {
    const uint8_t* copy[8];
    std::copy(lines, lines + 8, copy);
    if (oneLine) std::copy(lines, lines + 4, copy + 4);
    const uint8_t** planes = copy;
    const uint8_t* a[2] = {&zero, &zero};
    if (withAttributes) {
      a[0] = attrs[0].data();
      a[1] = attrs[oneLine ? 0 : 1].data();
    }
    k(&block, direct.data(), &band, seed, 4, 1, scale, &planes, a, withAttributes ? 1 : 0, 0,
      kWidth);
  }
  SEP_KERNEL Member(const KERNEL_ROW* table, int slot) const {
    SEP_KERNEL pair[2] = {};
    LookupKernelPair(table, inks, scale, pair);
    return pair[slot];
  }
  // Runs the plain twin once and sets the ink-0 threshold to the tenth
  // percentile of its non-zero ink-0 samples on line 0 (ink 2's stays 0);
  // returns the share of those samples at or below it.
  double FlagTenth(SEP_KERNEL twin, bool withAttributes, bool oneLine) {
    Run(twin, 1, withAttributes, oneLine);
    const int32_t outWidth = scale == 0x20001 ? kWidth / 2 : kWidth * scale;
    std::vector<uint8_t> ink0;
    for (int32_t x = 0; x < outWidth; ++x) {
      if (bandData[static_cast<size_t>(x)] != 0) ink0.push_back(bandData[static_cast<size_t>(x)]);
    }
    if (ink0.empty()) return 0;
    std::vector<uint8_t> sorted = ink0;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 10, sorted.end());
    const uint8_t t = sorted[sorted.size() / 10];
    lut->thresholdInputLevel[0] = t;
    lut->thresholdInputLevel[2] = 0;
    SyncDvn();
    const auto below = std::count_if(ink0.begin(), ink0.end(), [t](uint8_t v) { return v <= t; });
    return static_cast<double>(below) / static_cast<double>(ink0.size());
  }
};

void Args(benchmark::internal::Benchmark* b, bool blankFamily) {
  for (const int n : {4, 8, 12, 16}) {
    if (blankFamily && n == 16) continue;
    for (const int s : {1, 2}) {
      for (const int in : {kFlat, kSmooth, kNoisy}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
}
void PlainArgs(benchmark::internal::Benchmark* b) { Args(b, false); }
void BlankArgs(benchmark::internal::Benchmark* b) { Args(b, true); }

void Kernel(benchmark::State& state, bool blankFamily) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  const SEP_KERNEL k = blankFamily ? s.blank[0] : s.plain[0];
  uint32_t seed = 1;
  for (auto _ : state) {
    s.Run(k, seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
void BM_CmykSepBlock(benchmark::State& state) { Kernel(state, false); }
// The block member's role with every block tested as it comes (no runs).
SEP_KERNEL PlainBlockOf(int n) {
  switch (n) {
    case 4: return &sep::Block<sep::CmykFirstGen<4>, false>;
    case 8: return &sep::Block<sep::CmykFirstGen<8>, false>;
    case 12: return &sep::Block<sep::CmykFirstGen<12>, false>;
    default: return &sep::Block<sep::CmykFirstGen<16>, false>;
  }
}
void BM_CmykSepBlockPlain(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  const SEP_KERNEL k = PlainBlockOf(s.inks);
  uint32_t seed = 1;
  for (auto _ : state) {
    s.Run(k, seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_CmykSepBlockPlain)->Apply(PlainArgs);
BENCHMARK(BM_CmykSepBlock)->Apply(PlainArgs);
void BM_CmykSepBlankBlock(benchmark::State& state) { Kernel(state, true); }
BENCHMARK(BM_CmykSepBlankBlock)->Apply(BlankArgs);

// The bytes the block member writes, copied; counted as the kernel's input
// pixels so that the rates compare.
void BM_CmykSepCopy(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  std::vector<uint8_t> from(s.bandData.size(), 0x5A);
  for (auto _ : state) {
    std::memcpy(s.bandData.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_CmykSepCopy)->Apply(PlainArgs);

void BM_CmykSepModel(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  RgbModelBand band;
  band.planes = s.inks;
  band.lineWidth = s.band.lineWidth;
  band.samples.assign(s.bandData.size(), 0);
  const CmykModelLuts luts{{s.nodes.data(), s.nodes.data()}, s.lut->inputMap};
  CmykModelInput in{};
  std::copy(s.lines, s.lines + 8, in.lines);
  in.attrs[0] = in.attrs[1] = &s.zero;
  in.pixelStride = 4;
  in.sampleSize = 1;
  uint32_t seed = 1;
  for (auto _ : state) {
    ModelCmykBlock(s.inks, -1, luts, band, false, seed++, in, s.scale, 0, kWidth);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
}
BENCHMARK(BM_CmykSepModel)->Apply(PlainArgs);

// The other roles, each beside a copy of the bytes it writes: line 0 of
// every plane for the replicate member, both lines at half width for the
// halve member.
void RoleArgs(benchmark::internal::Benchmark* b, std::initializer_list<int> scales) {
  for (const int n : {4, 8, 12, 16}) {
    for (const int s : scales) {
      for (const int in : {kFlat, kSmooth, kNoisy}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
}
void ReplicateArgs(benchmark::internal::Benchmark* b) { RoleArgs(b, {2, 4, 8}); }
void HalveArgs(benchmark::internal::Benchmark* b) { RoleArgs(b, {0x20001}); }
void AttributeArgs(benchmark::internal::Benchmark* b) { RoleArgs(b, {1, 2}); }

// twin: with a threshold-family table, the plain table whose member sets
// the threshold.
void Role(benchmark::State& state, const KERNEL_ROW* table, int slot, bool withAttributes,
          bool oneLine, int32_t combine, const KERNEL_ROW* twin = nullptr) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  SetPairCombineFlag(&s.band, combine);
  SetBandLineMode(&s.band, oneLine ? 1 : 0);
  if (twin != nullptr) {
    state.counters["flagged"] = s.FlagTenth(s.Member(twin, slot), withAttributes, oneLine);
  }
  const SEP_KERNEL k = s.Member(table, slot);
  uint32_t seed = 1;
  for (auto _ : state) {
    s.Run(k, seed++, withAttributes, oneLine);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (oneLine ? 1 : 2) * kWidth);
}
void RoleCopy(benchmark::State& state, bool oneLine) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  const size_t bytes = s.bandData.size() / (oneLine ? 2 : 1);
  std::vector<uint8_t> from(bytes, 0x5A);
  for (auto _ : state) {
    std::memcpy(s.bandData.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (oneLine ? 1 : 2) * kWidth);
}

void BM_CmykSepReplicate(benchmark::State& state) {
  Role(state, RukSepCmykTable, 1, false, true, 0);
}
BENCHMARK(BM_CmykSepReplicate)->Apply(ReplicateArgs);
void BM_CmykSepReplicateCopy(benchmark::State& state) { RoleCopy(state, true); }
BENCHMARK(BM_CmykSepReplicateCopy)->Apply(ReplicateArgs);

void BM_CmykSepHalve(benchmark::State& state) { Role(state, RukSepCmykTable, 0, false, false, 0); }
BENCHMARK(BM_CmykSepHalve)->Apply(HalveArgs);
void BM_CmykSepHalveCombine(benchmark::State& state) {
  Role(state, RukSepCmykTable, 0, false, false, 1);
}
BENCHMARK(BM_CmykSepHalveCombine)->Apply(HalveArgs);
void BM_CmykSepHalveCopy(benchmark::State& state) { RoleCopy(state, false); }
BENCHMARK(BM_CmykSepHalveCopy)->Apply(HalveArgs);

void BM_CmykSepAttribute(benchmark::State& state) {
  Role(state, RukSepCmykAttributeTable, 0, true, false, 0);
}
BENCHMARK(BM_CmykSepAttribute)->Apply(AttributeArgs);

// The threshold family: 4, 8 and 12 inks.
void ThresholdArgs(benchmark::internal::Benchmark* b, std::initializer_list<int> scales) {
  for (const int n : {4, 8, 12}) {
    for (const int s : scales) {
      for (const int in : {kFlat, kSmooth, kNoisy}) b->Args({n, s, in});
    }
  }
  b->ArgNames({"inks", "scale", "input"});
}
void ThresholdBlockArgs(benchmark::internal::Benchmark* b) { ThresholdArgs(b, {1, 2}); }
void ThresholdReplicateArgs(benchmark::internal::Benchmark* b) { ThresholdArgs(b, {2, 4, 8}); }
void ThresholdHalveArgs(benchmark::internal::Benchmark* b) { ThresholdArgs(b, {0x20001}); }

void BM_CmykSepThresholdBlock(benchmark::State& state) {
  Role(state, RukSepCmykThresholdTable, 0, false, false, 0, RukSepCmykTable);
}
BENCHMARK(BM_CmykSepThresholdBlock)->Apply(ThresholdBlockArgs);
void BM_CmykSepThresholdBlockCopy(benchmark::State& state) { RoleCopy(state, false); }
BENCHMARK(BM_CmykSepThresholdBlockCopy)->Apply(ThresholdBlockArgs);
void BM_CmykSepThresholdReplicate(benchmark::State& state) {
  Role(state, RukSepCmykThresholdTable, 1, false, true, 0, RukSepCmykTable);
}
BENCHMARK(BM_CmykSepThresholdReplicate)->Apply(ThresholdReplicateArgs);
void BM_CmykSepThresholdReplicateCopy(benchmark::State& state) { RoleCopy(state, true); }
BENCHMARK(BM_CmykSepThresholdReplicateCopy)->Apply(ThresholdReplicateArgs);
void BM_CmykSepThresholdHalve(benchmark::State& state) {
  Role(state, RukSepCmykThresholdTable, 0, false, false, 0, RukSepCmykTable);
}
BENCHMARK(BM_CmykSepThresholdHalve)->Apply(ThresholdHalveArgs);
void BM_CmykSepThresholdHalveCopy(benchmark::State& state) { RoleCopy(state, false); }
BENCHMARK(BM_CmykSepThresholdHalveCopy)->Apply(ThresholdHalveArgs);
void BM_CmykSepThresholdAttribute(benchmark::State& state) {
  Role(state, RukSepCmykThresholdAttributeTable, 0, true, false, 0, RukSepCmykAttributeTable);
}
BENCHMARK(BM_CmykSepThresholdAttribute)->Apply(ThresholdBlockArgs);

// The blank threshold family: the same cells without the halve role.
void BM_CmykSepBlankThresholdBlock(benchmark::State& state) {
  Role(state, RukSepCmykBlankThresholdTable, 0, false, false, 0, RukSepCmykTable);
}
BENCHMARK(BM_CmykSepBlankThresholdBlock)->Apply(ThresholdBlockArgs);
void BM_CmykSepBlankThresholdBlockCopy(benchmark::State& state) { RoleCopy(state, false); }
BENCHMARK(BM_CmykSepBlankThresholdBlockCopy)->Apply(ThresholdBlockArgs);
void BM_CmykSepBlankThresholdReplicate(benchmark::State& state) {
  Role(state, RukSepCmykBlankThresholdTable, 1, false, true, 0, RukSepCmykTable);
}
BENCHMARK(BM_CmykSepBlankThresholdReplicate)->Apply(ThresholdReplicateArgs);
void BM_CmykSepBlankThresholdReplicateCopy(benchmark::State& state) { RoleCopy(state, true); }
BENCHMARK(BM_CmykSepBlankThresholdReplicateCopy)->Apply(ThresholdReplicateArgs);
void BM_CmykSepBlankThresholdAttribute(benchmark::State& state) {
  Role(state, RukSepCmykBlankThresholdAttributeTable, 0, true, false, 0,
       RukSepCmykAttributeTable);
}
BENCHMARK(BM_CmykSepBlankThresholdAttribute)->Apply(ThresholdBlockArgs);

// ---- The second generation ----------------------------------------------

// The first time over the second, each run once per seed 1..64 in turn.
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

// The member of the dvn table in slot `slot` beside its twin of `first`
// (thresholds set from `twin` as in Role) and the copy of its output bytes.
void DvnRole(benchmark::State& state, const dvn::KERNEL_ROW* table, const KERNEL_ROW* first,
             int slot, bool withAttributes, bool oneLine, int32_t combine,
             const KERNEL_ROW* twin = nullptr) {
  Setup s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
          static_cast<int>(state.range(2)));
  SetPairCombineFlag(&s.band, combine);
  SetBandLineMode(&s.band, oneLine ? 1 : 0);
  if (twin != nullptr) {
    state.counters["flagged"] = s.FlagTenth(s.Member(twin, slot), withAttributes, oneLine);
  }
  const dvn::SEP_KERNEL k = s.DvnMember(table, slot);
  const SEP_KERNEL t = s.Member(first, slot);
  const auto run = [&](uint32_t seed) { s.RunDvn(k, seed, withAttributes, oneLine); };
  uint32_t seed = 1;
  for (auto _ : state) {
    run(seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (oneLine ? 1 : 2) * kWidth);
  state.counters["vs_first_gen"] =
      FirstOverSecond([&](uint32_t sd) { s.Run(t, sd, withAttributes, oneLine); }, run);
  const size_t bytes = s.bandData.size() / (oneLine ? 2 : 1);
  std::vector<uint8_t> from(bytes, 0x5A);
  state.counters["vs_copy"] = FirstOverSecond(
      [&](uint32_t) {
        std::memcpy(s.bandData.data(), from.data(), bytes);
        benchmark::ClobberMemory();
      },
      run);
}

void BM_DvnCmykSepBlock(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykTable, RukSepCmykTable, 0, false, false, 0);
}
BENCHMARK(BM_DvnCmykSepBlock)->Apply(PlainArgs);
void BM_DvnCmykSepBlankBlock(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykBlankTable, RukSepCmykBlankTable, 0, false, false, 0);
}
BENCHMARK(BM_DvnCmykSepBlankBlock)->Apply(BlankArgs);
void BM_DvnCmykSepReplicate(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykTable, RukSepCmykTable, 1, false, true, 0);
}
BENCHMARK(BM_DvnCmykSepReplicate)->Apply(ReplicateArgs);
void BM_DvnCmykSepHalve(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykTable, RukSepCmykTable, 0, false, false, 0);
}
BENCHMARK(BM_DvnCmykSepHalve)->Apply(HalveArgs);
void BM_DvnCmykSepHalveCombine(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykTable, RukSepCmykTable, 0, false, false, 1);
}
BENCHMARK(BM_DvnCmykSepHalveCombine)->Apply(HalveArgs);
void BM_DvnCmykSepAttribute(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykAttributeTable, RukSepCmykAttributeTable, 0, true, false, 0);
}
BENCHMARK(BM_DvnCmykSepAttribute)->Apply(AttributeArgs);

// The threshold families, on the thresholds of their first-generation
// benchmarks.
void BM_DvnCmykSepThresholdBlock(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykThresholdTable, RukSepCmykThresholdTable, 0, false, false, 0,
          RukSepCmykTable);
}
BENCHMARK(BM_DvnCmykSepThresholdBlock)->Apply(ThresholdBlockArgs);
void BM_DvnCmykSepThresholdReplicate(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykThresholdTable, RukSepCmykThresholdTable, 1, false, true, 0,
          RukSepCmykTable);
}
BENCHMARK(BM_DvnCmykSepThresholdReplicate)->Apply(ThresholdReplicateArgs);
void BM_DvnCmykSepThresholdHalve(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykThresholdTable, RukSepCmykThresholdTable, 0, false, false, 0,
          RukSepCmykTable);
}
BENCHMARK(BM_DvnCmykSepThresholdHalve)->Apply(ThresholdHalveArgs);
void BM_DvnCmykSepThresholdAttribute(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykThresholdAttributeTable, RukSepCmykThresholdAttributeTable, 0,
          true, false, 0, RukSepCmykAttributeTable);
}
BENCHMARK(BM_DvnCmykSepThresholdAttribute)->Apply(ThresholdBlockArgs);
void BM_DvnCmykSepBlankThresholdBlock(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykBlankThresholdTable, RukSepCmykBlankThresholdTable, 0, false,
          false, 0, RukSepCmykTable);
}
BENCHMARK(BM_DvnCmykSepBlankThresholdBlock)->Apply(ThresholdBlockArgs);
void BM_DvnCmykSepBlankThresholdReplicate(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykBlankThresholdTable, RukSepCmykBlankThresholdTable, 1, false,
          true, 0, RukSepCmykTable);
}
BENCHMARK(BM_DvnCmykSepBlankThresholdReplicate)->Apply(ThresholdReplicateArgs);
void BM_DvnCmykSepBlankThresholdAttribute(benchmark::State& state) {
  DvnRole(state, dvn::RukDvnSepCmykBlankThresholdAttributeTable,
          RukSepCmykBlankThresholdAttributeTable, 0, true, false, 0, RukSepCmykAttributeTable);
}
BENCHMARK(BM_DvnCmykSepBlankThresholdAttribute)->Apply(ThresholdBlockArgs);


// The 16-bit output members beside the first generation's 8-bit one: the
// same input levels as 8-bit samples or as 16-bit samples whose low byte
// is noise, random 16-bit nodes and a 16.16 input map.
struct Setup16 {
  Setup first;
  int32_t sampleSize;
  std::vector<uint32_t> nodes = std::vector<uint32_t>(kNodes * 8);
  std::unique_ptr<dvn::SEP_LUT> lut = std::make_unique<dvn::SEP_LUT>();
  const dvn::SEP_LUT* entries[dvn::kDvnAttributeClasses];
  std::vector<uint8_t> pixels[2];
  const uint8_t* lines[8];
  uint16_t zero = 0;
  std::vector<uint8_t> bandData;
  BAND_BUFFER band{};
  dvn::SEP_KERNEL pair[2] = {};
  SEP_KERNEL firstGen = nullptr;

  Setup16(int n, int32_t s, int input, int32_t size) : first(n, s, input), sampleSize(size) {
    std::mt19937 rng(17);
    for (auto& w : nodes) w = rng();
    lut->packedValues = nodes.data();
    BuildInputMap(lut->preTable, 32, 4, 16);
    std::fill(std::begin(entries), std::end(entries), lut.get());
    for (int l = 0; l < 2; ++l) {
      pixels[l].assign(static_cast<size_t>(kWidth) * 4 * size, 0);
      for (size_t k = 0; k < static_cast<size_t>(kWidth) * 4; ++k) {
        const uint8_t v = first.pixels[l][k];
        if (size == 1) {
          pixels[l][k] = v;
        } else {
          pixels[l][2 * k] = static_cast<uint8_t>(rng());
          pixels[l][2 * k + 1] = v;
        }
      }
      for (int c = 0; c < 4; ++c) lines[l * 4 + c] = pixels[l].data() + c * size;
    }
    const int32_t outWidth = s == 0x20001 ? kWidth / 2 : kWidth * s;
    const int32_t lineWidth = (outWidth + 4) / 4 * 4;
    bandData.assign(static_cast<size_t>(2 * n) * lineWidth * 2, 0);
    band.planeCount = n;
    band.lineWidth = lineWidth;
    band.sampleSize = 2;
    band.data = bandData.data();
    band.ink10PlaneIndex = -1;
    for (int p = 0; p < n; ++p) band.lineValid[p][0] = band.lineValid[p][1] = 1;
    LookupKernelPair(dvn::RukDvnSepCmyk16Table, n, s, pair);
    firstGen = first.Member(RukSepCmykTable, 0);
  }
  void Run(uint32_t seed) {
    const uint8_t* copy[8];
    std::copy(lines, lines + 8, copy);
    const uint8_t** planes = copy;
    const uint8_t* a[2] = {reinterpret_cast<const uint8_t*>(&zero),
                           reinterpret_cast<const uint8_t*>(&zero)};
    pair[0](entries, nullptr, &band, seed, 4, sampleSize, first.scale, &planes, a, 0, 0, kWidth);
  }
};

void BM_CmykSep16Dvn(benchmark::State& state) {
  Setup16 s(static_cast<int>(state.range(0)), static_cast<int32_t>(state.range(1)),
            static_cast<int>(state.range(2)), static_cast<int32_t>(state.range(3)));
  uint32_t seed = 1;
  for (auto _ : state) {
    s.Run(seed++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWidth);
  const auto run = [&](uint32_t k) { s.Run(k); };
  state.counters["vs_first_gen"] = FirstOverSecond([&](uint32_t k) { s.first.Run(s.firstGen, k); }, run);
  std::vector<uint8_t> from(s.bandData.size(), 0x5A);
  state.counters["vs_copy"] = FirstOverSecond(
      [&](uint32_t) {
        std::memcpy(s.bandData.data(), from.data(), from.size());
        benchmark::ClobberMemory();
      },
      run);
}
BENCHMARK(BM_CmykSep16Dvn)->Apply([](benchmark::internal::Benchmark* b) {
  for (const int n : {4, 8, 12, 16}) {
    for (const int scale : {1, 2, 8, 0x20001}) {
      for (const int input : {kFlat, kSmooth, kNoisy}) {
        for (const int size : {1, 2}) b->Args({n, scale, input, size});
      }
    }
  }
  b->ArgNames({"inks", "scale", "input", "size"});
});

}  // namespace
