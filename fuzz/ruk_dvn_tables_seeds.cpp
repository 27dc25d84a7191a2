// Writes the seeds of the second-generation table set's fuzz target that
// reach its colour-table and direct-ink readers into a folder, one file
// each: the minimal job with a colour table of four inputs, with curve sets
// of 8 and 16 bits (one on a repeated first point), and with direct-ink
// blocks of either element size and ones the direct-ink table refuses (too
// short for its entries, no entries, another ink count). Each seed is run
// through the target's exercise first; a seed whose readers accept other
// than written beside it is an error.
//
//   ruk_dvn_tables_seeds <folder>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/ruk_dvn_tables_exercise.h"
#include "fuzz/scratch_folder.h"
#include "tools/fixtures/ruk_resources.h"

using namespace vorn;
using namespace vorn::fuzzing;
using fixtures::Bytes;

namespace {

using Resources = std::vector<std::pair<uint32_t, Bytes>>;

Bytes Input(const Resources& resources) {
  Bytes in;
  auto u32 = [&in](size_t v) {
    for (int s = 0; s < 32; s += 8) in.push_back(static_cast<uint8_t>(v >> s));
  };
  for (const auto& [id, bytes] : resources) {
    u32(id);
    u32(bytes.size());
    in.insert(in.end(), bytes.begin(), bytes.end());
  }
  return in;
}

// The minimal set with its colour table replaced.
Resources WithColourTable(const fixtures::ColourTable& table) {
  Resources r = fixtures::MinimalRgbResources();
  for (auto& [id, bytes] : r) {
    if (id == fixtures::kMinimalColourId) bytes = fixtures::ColourTableBytes(table);
  }
  return r;
}

// Rows of the curve set's three points for inks 1, 2, 3, 0.
constexpr uint8_t kCurveRows[3][4] = {{0, 10, 255, 0}, {100, 20, 200, 64}, {255, 30, 0, 128}};

// The minimal colour table beside an "mlut" of the curve set at the points.
fixtures::ColourTable NarrowCurveSetTable(const std::vector<uint8_t>& points = {0, 64, 255}) {
  fixtures::MlutChunk m{1, 4, 0, points, {}};
  for (const auto& row : kCurveRows) m.data.insert(m.data.end(), row, row + 4);
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  t.chunks.push_back({"mlut", fixtures::MlutChunkBytes(m)});
  return t;
}

// A 16-bit table: the minimal clut's values x 256 as a "wlut", beside a
// "wmlt" of the curve set's values x 256 and the gamma.
fixtures::ColourTable WideCurveSetTable() {
  const fixtures::WlutChunk w = fixtures::WideClut(fixtures::MinimalClutChunk());
  fixtures::WmltChunk m{1, 4, 0, 3, {0, 64 << 8, 0xFF00}, {}};
  for (const auto& row : kCurveRows) {
    for (uint8_t v : row) m.data.push_back(static_cast<uint16_t>(v << 8));
  }
  fixtures::ColourTable t;
  t.chunks = {{"wlut", fixtures::WlutChunkBytes(w)},
              {"wmlt", fixtures::WmltChunkBytes(m)},
              {"gama", fixtures::GamaChunkBytes(100)}};
  return t;
}

// A user_spec_color block {ink count, element size, u16 entry count,
// entries x inks values}, short by `missing` bytes.
Bytes DirectInkBlock(uint8_t elementSize, uint16_t entries, size_t missing = 0, uint8_t inks = 4) {
  const size_t values = size_t{inks} * entries * (elementSize == 2 ? 2 : 1);
  Bytes b{inks, elementSize, static_cast<uint8_t>(entries), static_cast<uint8_t>(entries >> 8)};
  for (size_t i = 0; i + missing < values; ++i) b.push_back(static_cast<uint8_t>(i * 7 + 1));
  return b;
}

Resources WithBlock(Resources r, const Bytes& block) {
  r.emplace_back(kDirectInkBlockId, block);
  return r;
}

struct Seed {
  const char* name;
  Resources resources;
  bool (*reached)(const DvnTablesOutcome&);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const Resources narrow = WithColourTable(NarrowCurveSetTable());
  const Resources wide = WithColourTable(WideCurveSetTable());
  const std::vector<Seed> seeds = {
      {"cmyk_clut", fixtures::MinimalInkSetResources({1, 2, 3, 0}, {1, 2, 3, 0}, 4, 2),
       [](const DvnTablesOutcome& o) {
         return o.lutChunks[1] > 0 && o.lutChunks[0] == 0 && o.colourSources > 0 &&
                o.curveSets == 0;
       }},
      {"curve_set", narrow,
       [](const DvnTablesOutcome& o) {
         return o.lutChunks[0] > 0 && o.curveSets > 0 && o.resampledCurveSets == o.curveSets &&
                o.curveSetValues > 0 && o.qorvThresholds > 0;
       }},
      {"curve_set_wide", wide,
       [](const DvnTablesOutcome& o) {
         return o.lutChunks[0] > 0 && o.curveSets > 0 && o.resampledCurveSets == o.curveSets;
       }},
      {"direct_ink_bytes", WithBlock(narrow, DirectInkBlock(1, 16)),
       [](const DvnTablesOutcome& o) { return o.directInkTables > 0 && o.attachedDirectInk > 0; }},
      {"direct_ink_halves", WithBlock(wide, DirectInkBlock(2, 16)),
       [](const DvnTablesOutcome& o) { return o.directInkTables > 0 && o.attachedDirectInk > 0; }},
      {"curve_set_repeated_first_point", WithColourTable(NarrowCurveSetTable({0, 0, 255})),
       [](const DvnTablesOutcome& o) {
         return o.curveSets > 0 && o.resampledCurveSets == o.curveSets;
       }},
      {"direct_ink_short", WithBlock(fixtures::MinimalRgbResources(), DirectInkBlock(1, 16, 1)),
       [](const DvnTablesOutcome& o) { return o.directInkTables == 0 && o.attachedDirectInk > 0; }},
      {"direct_ink_no_entries", WithBlock(fixtures::MinimalRgbResources(), DirectInkBlock(1, 0)),
       [](const DvnTablesOutcome& o) { return o.directInkTables == 0; }},
      {"direct_ink_three_inks",
       WithBlock(fixtures::MinimalRgbResources(), DirectInkBlock(1, 16, 0, 3)),
       [](const DvnTablesOutcome& o) { return o.directInkTables == 0; }},
  };
  int failed = 0;
  for (const Seed& seed : seeds) {
    const Bytes bytes = Input(seed.resources);
    const DvnTablesOutcome o = ExerciseDvnTables(bytes.data(), bytes.size());
    if (o.tableSets == 0 || !seed.reached(o)) {
      std::fprintf(stderr,
                   "%s: %d table sets, %d colour sources, chunks %d / %d, curve sets %d (%d "
                   "resampled, %d levels), %d qorv thresholds, %d direct-ink tables, %d "
                   "attached\n",
                   seed.name, o.tableSets, o.colourSources, o.lutChunks[0], o.lutChunks[1],
                   o.curveSets, o.resampledCurveSets, o.curveSetValues, o.qorvThresholds,
                   o.directInkTables, o.attachedDirectInk);
      ++failed;
      continue;
    }
    if (!vorn::fuzz::WriteSeed(argv[1], std::string(seed.name) + ".bin", bytes)) return 1;
  }
  return failed == 0 ? 0 : 1;
}
