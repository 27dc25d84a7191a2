// The SLUT image of a 64^3 colour LUT with 4 inks of 16-bit values (2 MiB
// of node values, one area, one level table and dither table per ink):
// the size pass and the write pass with its CRC, beside a copy of the same
// bytes. Bytes per second count the image.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/slut_image.h"

namespace {

using namespace vorn::ht;
using namespace vorn::ht::dvn;

// Builds one colour LUT object with its level and dither tables in memory, then times serializing
// it against a plain memcpy of the result. The fixture is created once and shared by both
// benchmarks, so its setup stays outside the timed loops. Serialization takes two calls with the
// same arguments: a null destination returns the byte count, and a buffer of that size then
// receives the image.
constexpr uint32_t kGrid = 64;
constexpr uint32_t kInks = 4;
constexpr size_t kNodes = size_t{kGrid} * kGrid * kGrid;

// The object and everything it points into.
struct BenchSlut {
  // The object is wired together by raw pointers into this struct's own members and vectors. A
  // vector is therefore sized before its data() is stored, and the struct must stay where it was
  // built: after a move, pointers such as &list or pairs would still refer to the old place.
  BenchSlut() {
    list.count = kInks;
    const int32_t codes[kInks] = {1, 2, 3, 0};
    for (uint32_t k = 0; k < kInks; ++k) list.codes[k] = inks.outputCodes[k] = codes[k];
    inks.inkList = &list;
    inks.planeList = &list;
    inks.outputCount = kInks;
    inks.kind = kInkSetKindTable;

    // Two 16-bit values a word.
    words.resize(kNodes * 2);
    // A fixed seed and arithmetic that wraps at 32 bits give the same node values, and so the same
    // image, on every run.
    uint32_t s = 1;
    for (uint32_t& w : words) w = s = s * 1664525u + 1013904223u;
    src->packedFlag = 1;
    src->dimension = 3;
    src->packedValues = words.data();
    src->gridInfoCount = kGrid;
    src->wordsPerNode = 2;
    src->elementSize = 2;
    pair = {src.get(), kColourObjectRgb};
    pairs[0] = &pair;
    for (uint32_t i = 0; i < 256; ++i) {
      tables[i] = i << 16;
      // Integer division truncates: entry 1 is 65280 / 63 = 1036 and entry 255 is 16646400 / 63 =
      // 264228.
      o->lut.gridPositions[0][i] = i * 255 * 256 / (kGrid - 1);
    }

    SLUT_LUT_PART& lut = o->lut;
    lut.methodKind = kDvnKindRgb;
    lut.dimension = 3;
    lut.outputCount = kInks;
    lut.lutKind = 1;
    lut.lutGrid = kGrid;
    lut.gridInformationCount = kGrid;
    lut.lutElementSize = 2;
    // Four inks of two bytes make 8 bytes a node, which agrees with the two 32-bit words a node
    // set on the source above.
    lut.lutGridOffset = kInks * 2;
    lut.inkSetId = 1;
    lut.preTables[0] = tables;
    lut.gridTables[0] = tables;
    lut.sources = pairs;
    ApplySlutSizeRules(&lut, 0);

    // The length must match rows times columns set below, 256 x 3 = 768 entries.
    amounts.resize(256 * 3);
    for (size_t i = 0; i < amounts.size(); ++i) amounts[i] = static_cast<uint32_t>(i % 4081);
    options = {0, 1, 3, 1};
    table.rows = 256;
    table.columns = 3;
    table.levelValues[0] = 1;
    table.levelValues[1] = 2;
    table.levelValues[2] = 3;
    table.amounts = amounts.data();
    table.options = &options;
    table.firstPercentage = table.secondPercentage = 100;
    o->sml.tableCount = 1;
    o->sml.tables[0] = &table;
    o->sml.smlBlockType = 3;
    o->sml.areaRecords[0] = &record;

    thresholds.resize(128 * 128);
    // The cast wraps at 65536: entry 9362 holds 65534 and entry 9363 holds 5.
    for (size_t i = 0; i < thresholds.size(); ++i) thresholds[i] = static_cast<uint16_t>(i * 7);
    dither = {128, 128, 0, 0, thresholds.data(), 128, 0};
    o->dither.ditherNum = 1;
    o->dither.tables[0] = &dither;
    o->dither.offsets = offsets;
    o->areaCount = 1;
  }

  RUK_INK_LIST list{};
  RUK_INK_SET inks{};
  std::vector<uint32_t> words;
  // Default member initializers run before the constructor body, so src and o already point at
  // objects when the body writes through them.
  std::unique_ptr<SEP_LUT> src = std::make_unique<SEP_LUT>();
  RUK_DVN_COLOUR_PAIR pair{};
  RUK_DVN_COLOUR_PAIR* pairs[1] = {};
  uint32_t tables[256] = {};
  std::vector<uint32_t> amounts;
  SML_OPTIONS options{};
  SML_TABLE table{};
  SML_EXTRA_RECORD record{};
  std::vector<uint16_t> thresholds;
  DITHER_TABLE dither{};
  uint32_t offsets[1][kDvnInkMax][2] = {};
  std::unique_ptr<SLUT_OBJECT> o = std::make_unique<SLUT_OBJECT>();
};

// The static is built in place on the first call and lives until the program exits, which keeps
// its internal pointers valid for both benchmarks.
BenchSlut& Slut() {
  static BenchSlut s;
  return s;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  state.counters["image_bytes"] = static_cast<double>(n);
}

void BM_SerializeSlut(benchmark::State& state) {
  BenchSlut& s = Slut();
  // Parentheses matter here: the returned byte count becomes the vector's length, not its single
  // element.
  std::vector<uint8_t> image(SerializeSlut(s.o.get(), nullptr, &s.inks));
  size_t n = 0;
  for (auto _ : state) {
    // The size pass is repeated in the loop so that its cost is timed with the write pass; its
    // result is overwritten at once.
    n = SerializeSlut(s.o.get(), nullptr, &s.inks);
    n = SerializeSlut(s.o.get(), image.data(), &s.inks);
    benchmark::DoNotOptimize(image.data());
  }
  if (n == 0) state.SkipWithError("image refused");
  SetBytes(state, n);
}
BENCHMARK(BM_SerializeSlut)->Unit(benchmark::kMillisecond);

// The same bytes copied.
void BM_SerializeSlutCopy(benchmark::State& state) {
  BenchSlut& s = Slut();
  std::vector<uint8_t> image(SerializeSlut(s.o.get(), nullptr, &s.inks));
  // Filled before timing starts, so the loop copies the real image bytes and nothing else.
  SerializeSlut(s.o.get(), image.data(), &s.inks);
  std::vector<uint8_t> copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
  }
  SetBytes(state, image.size());
}
BENCHMARK(BM_SerializeSlutCopy)->Unit(benchmark::kMillisecond);

}  // namespace
