// The sample printer's halftone resources through the engine's own readers:
// every print mode of both models finds one catalogue entry, and the tables
// it loads hold the tool's colour model and level split; a resource cut
// short is refused, never read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "tests/ruk/resource_job.h"
#include "tools/sample_printer/sample_printer.h"

namespace vorn::testing {
namespace {

using namespace vorn::sample_printer;
using namespace vorn::ht;

ResourceMap PrinterMap(const Model& model) {
  ResourceMap m;
  for (auto& [id, bytes] : HalftoneResources(model)) m[id] = bytes;
  return m;
}

class SamplePrinterEngine : public ResourceJobTest {
 protected:
  void Mode(const Model& model, const PrintMode& mode) {
    halftone_ = {model.engine_ink_set, 0, 0, mode.subtype, 3, mode.dpi, mode.dpi, mode.bits, 0, 1, 1};
  }
  void Release() {
    ReleaseTableSet(job_.tableSet);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
};

// The six-ink model's stacked page commands (layer 0's subtype) find the
// colour table whose codes follow the ink set's plane list, with the same
// nodes.
TEST_F(SamplePrinterEngine, EveryModeLoadsItsTables) {
  for (const Model& model : Models()) {
    Serve(PrinterMap(model));
    std::vector<PrintMode> modes = PrintModes();
    if (model.own_page_command_tables) {
      PrintMode page_commands = modes[4];
      page_commands.subtype = StackedPageCommandSubtype(model);
      modes.push_back(page_commands);
    }
    for (const PrintMode& mode : modes) {
      SCOPED_TRACE(::testing::Message() << model.name << " mode " << mode.id << " subtype " << mode.subtype);
      const bool plane_codes = mode.subtype == kStackedPageCommandSubtypeBase;
      Mode(model, mode);
      ASSERT_EQ(LoadTables(), 0u);
      const RUK_TABLE_SET* set = job_.tableSet;
      ASSERT_EQ(TableSetEntryCount(set), 1);
      const RUK_TABLE_ENTRY* e = TableSetEntry(set, 0);
      EXPECT_EQ(e->cmmId, static_cast<int32_t>(plane_codes ? kColourTablePlanesId : kColourTableId));
      EXPECT_EQ(e->smbId, static_cast<int32_t>(mode.bits == 2 ? kSmb2BitId : kSmb1BitId));
      EXPECT_EQ(InkSetGetOutputCount(job_.inkSet), model.inks);

      // Nodes (grid indices; node i is input 16 i, 255 at the last): white,
      // black, grey 128 and cyan, as the colour model gives them, byte j
      // holding the ink of the ink set's plane j (C, Lc, M, Lm, Y, K with six
      // inks) while the code list keeps the ink list's order.
      const RUK_COLOUR_TABLE* clut = TableSetColourTable(set, 0);
      const struct {
        int i0, i1, i2;
        uint8_t r, g, b;
      } nodes[] = {{16, 16, 16, 255, 255, 255}, {0, 0, 0, 0, 0, 0}, {8, 8, 8, 128, 128, 128}, {0, 16, 16, 0, 255, 255}};
      for (const auto& n : nodes) {
        uint8_t node[6] = {};
        ASSERT_EQ(LookupClut3(clut, n.i0, n.i1, n.i2, kClutAll, 0, node), 0);
        const auto amounts = Separate(model.inks, n.r, n.g, n.b);
        std::vector<uint8_t> want;
        for (int j = 0; j < model.inks; ++j) {
          const int32_t code = InkSetGetPlaneCode(job_.inkSet, j);
          const auto it = std::find(kEngineInkCodes.begin(), kEngineInkCodes.end(), code);
          ASSERT_NE(it, kEngineInkCodes.end()) << code;
          want.push_back(amounts[static_cast<size_t>(it - kEngineInkCodes.begin())]);
        }
        EXPECT_EQ(std::vector<uint8_t>(node, node + model.inks), want)
            << int{n.r} << " " << int{n.g} << " " << int{n.b};
      }
      for (int j = 0; j < model.inks; ++j) {
        EXPECT_EQ(GetClutOutputCode(clut, j),
                  plane_codes ? InkSetGetPlaneCode(job_.inkSet, j) : InkSetGetCode(job_.inkSet, j))
            << "code " << j;
      }
      if (model.inks == 6) {
        // Full cyan: C 255 and Lc min(255, 510) = 255 on planes 0 and 1.
        uint8_t node[6] = {};
        ASSERT_EQ(LookupClut3(clut, 0, 16, 16, kClutAll, 0, node), 0);
        EXPECT_EQ(std::vector<uint8_t>(node, node + 6), (std::vector<uint8_t>{255, 255, 0, 0, 0, 0}));
      }
      // The level split of every ink code, row 200: 2 bits {0, 2933, 1147}.
      const RUK_SMB_TABLE* smb = TableSetSmbTable(set, 0, 0);
      for (int i = 0; i < model.inks; ++i) {
        const int32_t code = kEngineInkCodes[static_cast<size_t>(i)];
        ASSERT_EQ(GetSmbColumnCount(smb, code), mode.bits == 2 ? 3 : 1);
        const auto split = SplitLevels(mode.bits, 200);
        for (int j = 0; j < GetSmbColumnCount(smb, code); ++j) {
          EXPECT_EQ(GetSmbEntry(smb, code, 200, j), split[static_cast<size_t>(j)]) << code << " column " << j;
        }
      }
      Release();
    }
  }
}

// The whole job start of the engine accepts every mode of both models.
TEST_F(SamplePrinterEngine, EveryModeStartsAJob) {
  for (const Model& model : Models()) {
    Serve(PrinterMap(model));
    for (const PrintMode& mode : PrintModes()) {
      SCOPED_TRACE(::testing::Message() << model.name << " mode " << mode.id);
      Mode(model, mode);
      EXPECT_EQ(StartJob(), 0u);
      uint8_t codes[32] = {};
      EXPECT_EQ(RUK_GetOutputColorOrder(in_, codes), model.inks);
      EXPECT_EQ(std::vector<uint8_t>(codes, codes + model.inks),
                std::vector<uint8_t>(kEngineInkCodes.begin(), kEngineInkCodes.begin() + model.inks));
      RUK_EndJob(in_);
      RUK_DeleteInstance(in_);
      in_ = nullptr;
    }
  }
}

// The engine halftones flat colours on the sample printer's tables: a job
// of one model and mode on lines of kTile pixels.
class SamplePrinterHalftone : public SamplePrinterEngine {
 protected:
  static constexpr int kTile = kScreenSize;  // one whole screen tile

  void Start(const Model& model, const PrintMode& mode) {
    image_.h_size_max = kTile;
    Serve(PrinterMap(model));
    Mode(model, mode);
    ASSERT_EQ(StartJob(), 0u);
    const int32_t none[1] = {0};
    ASSERT_EQ(RUK_StartPage(in_, reinterpret_cast<const HT_SWITCH*>(none)), 0u);
    uint32_t sizes[16] = {};
    ASSERT_EQ(RUK_GetOutputBufferSize(in_, sizes), 0u);
    line_bytes_ = static_cast<int>(sizes[0]);
    inks_ = RUK_GetOutputColorOrder(in_, order_);
    bits_ = mode.bits;
    // The ink of each output buffer, in output order.
    for (int k = 0; k < inks_; ++k) {
      const int32_t code = order_[k];
      const auto it = std::find(kEngineInkCodes.begin(), kEngineInkCodes.end(), code);
      ASSERT_NE(it, kEngineInkCodes.end()) << code;
      plane_ink_[k] = static_cast<Ink>(it - kEngineInkCodes.begin());
    }
  }

  // Dots (level > 0) of each output ink over kTile lines of one colour.
  std::vector<int64_t> Dots(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> row;
    for (int x = 0; x < kTile; ++x) row.insert(row.end(), {r, g, b});
    std::vector<int64_t> dots(static_cast<size_t>(inks_), 0);
    std::vector<std::vector<uint8_t>> out(2 * static_cast<size_t>(inks_), std::vector<uint8_t>(line_bytes_));
    for (int y = 0; y < kTile; y += 2) {
      const uint8_t* in[6];
      uint8_t* o[32];
      for (int l = 0; l < 2; ++l) {
        for (int c = 0; c < 3; ++c) in[3 * l + c] = row.data() + c;
        for (int k = 0; k < inks_; ++k) o[l * inks_ + k] = out[static_cast<size_t>(l * inks_ + k)].data();
      }
      EXPECT_EQ(RUK_Halftone(in_, o, nullptr, in, nullptr, kTile, 0, 2, y), 0u) << "line " << y;
      for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < inks_; ++k) {
          const std::vector<uint8_t>& line = out[static_cast<size_t>(l * inks_ + k)];
          for (int x = 0; x < kTile; ++x) {
            const int shift = 8 - bits_ - (x * bits_) % 8;
            dots[static_cast<size_t>(k)] += ((line[static_cast<size_t>(x * bits_ / 8)] >> shift) & ((1 << bits_) - 1)) != 0;
          }
        }
      }
    }
    return dots;
  }

  int line_bytes_ = 0, inks_ = 0, bits_ = 0;
  uint8_t order_[16] = {};
  Ink plane_ink_[16] = {};
};

// White prints nothing, black black ink alone, each primary its own ink
// alone, at full coverage; in both bit depths. With six inks a full cyan
// gives light cyan min(255, 2 x 255) = 255 and dark cyan 255, so both cover
// the tile (magenta likewise). The engine hands node byte j of the colour
// table to the ink of plane j, whose order puts each light ink after its
// partner; the tool writes the node bytes in that order.
TEST_F(SamplePrinterHalftone, FlatColoursPrintTheirInksOnly) {
  constexpr int64_t kAll = int64_t{kTile} * kTile;
  for (const Model& model : Models()) {
    for (const PrintMode& mode : {PrintModes()[2], PrintModes()[3]}) {
      SCOPED_TRACE(::testing::Message() << model.name << " mode " << mode.id);
      Start(model, mode);
      ASSERT_EQ(inks_, model.inks);
      const struct {
        uint8_t r, g, b;
        std::vector<Ink> inks;
      } cases[] = {{255, 255, 255, {}},
                   {0, 0, 0, {kBlack}},
                   {0, 255, 255, {kCyan, kLightCyan}},
                   {255, 0, 255, {kMagenta, kLightMagenta}},
                   {255, 255, 0, {kYellow}}};
      for (const auto& c : cases) {
        const std::vector<int64_t> dots = Dots(c.r, c.g, c.b);
        for (int k = 0; k < inks_; ++k) {
          const bool wanted = std::find(c.inks.begin(), c.inks.end(), plane_ink_[k]) != c.inks.end();
          EXPECT_EQ(dots[static_cast<size_t>(k)], wanted ? kAll : 0)
              << int{c.r} << " " << int{c.g} << " " << int{c.b} << ", ink " << plane_ink_[k];
        }
      }
      RUK_EndPage(in_);
      RUK_EndJob(in_);
      RUK_DeleteInstance(in_);
      in_ = nullptr;
    }
  }
}

// The grey patches of the chart cover what the tool's tone curves and level
// tables give for their grey, within 3 %, over a whole screen tile.
TEST_F(SamplePrinterHalftone, GreyPatchesCoverWhatTheColourModelGives) {
  for (const PrintMode& mode : {PrintModes()[2], PrintModes()[3]}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode.id);
    Start(Models()[0], mode);
    for (int i = 0; i < kGreyPatches; ++i) {
      const uint8_t v = GreyPatchLevel(i);
      const auto amounts = Separate(4, v, v, v);
      const std::vector<int64_t> dots = Dots(v, v, v);
      for (int k = 0; k < 4; ++k) {
        const double got = static_cast<double>(dots[static_cast<size_t>(k)]) / (kTile * kTile);
        EXPECT_NEAR(got, Coverage(mode.bits, amounts[static_cast<size_t>(plane_ink_[k])]), 0.03)
            << "grey " << int{v} << ", ink " << plane_ink_[k];
      }
    }
    RUK_EndPage(in_);
    RUK_EndJob(in_);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// The stacked mode's layer engines (subtypes base and base + 1) read the
// model's ink planes and print a flat amount with the same number of dots
// in different cells: layer 1's screen is layer 0's transposed.
TEST_F(SamplePrinterHalftone, StackedLayersPrintTheSameShareInDifferentCells) {
  const PrintMode& stacked = PrintModes()[4];
  ASSERT_EQ(stacked.layers, 2);
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    // Dot maps of each layer, ink after ink, each kTile x kTile.
    std::vector<std::vector<uint8_t>> maps;
    for (int32_t s = 0; s < stacked.layers; ++s) {
      PrintMode layer = stacked;
      layer.subtype = stacked.subtype + s;
      image_ = {100 + model.inks, 1, 1, 0, kTile};
      Start(model, layer);
      ASSERT_EQ(inks_, model.inks);
      std::vector<uint8_t> plane(kTile, 100);
      std::vector<std::vector<uint8_t>> out(2 * static_cast<size_t>(inks_), std::vector<uint8_t>(line_bytes_));
      std::vector<uint8_t>& map = maps.emplace_back(static_cast<size_t>(inks_) * kTile * kTile, 0);
      for (int y = 0; y < kTile; y += 2) {
        const uint8_t* in[32];
        uint8_t* o[32];
        for (int l = 0; l < 2; ++l) {
          for (int k = 0; k < inks_; ++k) {
            in[l * inks_ + k] = plane.data();
            o[l * inks_ + k] = out[static_cast<size_t>(l * inks_ + k)].data();
          }
        }
        ASSERT_EQ(RUK_Halftone(in_, o, nullptr, in, nullptr, kTile, 0, 2, y), 0u) << "line " << y;
        for (int l = 0; l < 2; ++l) {
          for (int k = 0; k < inks_; ++k) {
            const std::vector<uint8_t>& line = out[static_cast<size_t>(l * inks_ + k)];
            for (int x = 0; x < kTile; ++x) {
              const int shift = 8 - bits_ - (x * bits_) % 8;
              map[(static_cast<size_t>(k) * kTile + y + l) * kTile + x] =
                  static_cast<uint8_t>((line[static_cast<size_t>(x * bits_ / 8)] >> shift) & ((1 << bits_) - 1));
            }
          }
        }
      }
      RUK_EndPage(in_);
      RUK_EndJob(in_);
      RUK_DeleteInstance(in_);
      in_ = nullptr;
    }
    for (int k = 0; k < model.inks; ++k) {
      const auto first = maps[0].begin() + static_cast<long>(k) * kTile * kTile;
      const auto second = maps[1].begin() + static_cast<long>(k) * kTile * kTile;
      const auto dots = [](auto from) { return std::count_if(from, from + kTile * kTile, [](uint8_t v) { return v != 0; }); };
      EXPECT_GT(dots(first), 0) << "ink " << k;
      EXPECT_EQ(dots(first), dots(second)) << "ink " << k;
      EXPECT_FALSE(std::equal(first, first + kTile * kTile, second)) << "ink " << k;
    }
  }
}

// A mode the catalogue does not list (240 dpi) finds no entry.
TEST_F(SamplePrinterEngine, UnlistedResolutionFindsNoEntry) {
  Serve(PrinterMap(Models()[0]));
  Mode(Models()[0], {9, 240, 2});
  EXPECT_NE(LoadTables(), 0u);
}

// Each resource cut to a few lengths (heap copies of exactly that size, so
// that ASan catches a read past them) is refused by its reader.
TEST_F(SamplePrinterEngine, CutResourcesAreRefused) {
  RUK_MEM_POOL* pool = NewPool(host_);
  ASSERT_NE(pool, nullptr);
  RUK_INK_SET* inks = BuildInkSet(3, 2, 0, pool);
  for (const auto& [id, bytes] : PrinterMap(Models()[1])) {
    for (size_t n : {size_t{0}, size_t{7}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
      const RUK_RESOURCE r{cut.empty() ? nullptr : cut.data(), n};
      bool accepted = false;
      switch (id) {
        case kInfoId: accepted = ParseInfoTable(r, pool) != nullptr; break;
        case kColourTableId: accepted = ParseColourTable(r, pool) != nullptr; break;
        case kSmb1BitId:
        case kSmb2BitId: accepted = ParseSmbTable(r, pool) != nullptr; break;
        case kScreenId:
        case kScreenTransposedId: accepted = LoadScreenResource(r, pool) != nullptr; break;
        case kScreenIdTableId:
        case kScreenIdTableTransposedId: accepted = LoadScreenIdTable(r, pool) != nullptr; break;
        case kScreenInfoId: accepted = LoadScreenInfo(r, inks, pool) != nullptr; break;
        default: break;
      }
      EXPECT_FALSE(accepted) << "resource " << id << " cut to " << n << " bytes";
    }
  }
  EXPECT_EQ(PoolDestroy(pool), 0u);
}

}  // namespace
}  // namespace vorn::testing
