// The sample printer's halftone resources through the engine's own readers:
// every print mode of both models finds one catalogue entry, and the tables
// it loads hold the tool's colour model and level split; a resource cut
// short is refused, never read past its end.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/ruk/colour_table.h"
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
    halftone_ = {model.engine_ink_set, 0, 0, 0, 3, mode.dpi, mode.dpi, mode.bits, 0, 1, 1};
  }
  void Release() {
    ReleaseTableSet(job_.tableSet);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
};

TEST_F(SamplePrinterEngine, EveryModeLoadsItsTables) {
  for (const Model& model : Models()) {
    Serve(PrinterMap(model));
    for (const PrintMode& mode : PrintModes()) {
      SCOPED_TRACE(::testing::Message() << model.name << " mode " << mode.id);
      Mode(model, mode);
      ASSERT_EQ(LoadTables(), 0u);
      const RUK_TABLE_SET* set = job_.tableSet;
      ASSERT_EQ(TableSetEntryCount(set), 1);
      const RUK_TABLE_ENTRY* e = TableSetEntry(set, 0);
      EXPECT_EQ(e->cmmId, static_cast<int32_t>(kColourTableId));
      EXPECT_EQ(e->smbId, static_cast<int32_t>(mode.bits == 2 ? kSmb2BitId : kSmb1BitId));
      EXPECT_EQ(InkSetGetOutputCount(job_.inkSet), model.inks);

      // Nodes (grid indices; node i is input 16 i, 255 at the last): white,
      // black, grey 128 and cyan, as the colour model gives them.
      const RUK_COLOUR_TABLE* clut = TableSetColourTable(set, 0);
      const struct {
        int i0, i1, i2;
        uint8_t r, g, b;
      } nodes[] = {{16, 16, 16, 255, 255, 255}, {0, 0, 0, 0, 0, 0}, {8, 8, 8, 128, 128, 128}, {0, 16, 16, 0, 255, 255}};
      for (const auto& n : nodes) {
        uint8_t node[6] = {};
        ASSERT_EQ(LookupClut3(clut, n.i0, n.i1, n.i2, kClutAll, 0, node), 0);
        const auto want = Separate(model.inks, n.r, n.g, n.b);
        EXPECT_EQ(std::vector<uint8_t>(node, node + model.inks),
                  std::vector<uint8_t>(want.begin(), want.begin() + model.inks))
            << int{n.r} << " " << int{n.g} << " " << int{n.b};
      }
      // The level split of every ink code, row 200: 2 bits {0, 2794, 406}.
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
        case kScreenId: accepted = LoadScreenResource(r, pool) != nullptr; break;
        case kScreenIdTableId: accepted = LoadScreenIdTable(r, pool) != nullptr; break;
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
