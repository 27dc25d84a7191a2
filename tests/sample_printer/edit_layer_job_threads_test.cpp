// The editing layer's CMYK job as a whole job through the core's exports
// with the real modules: the sample printer's four-ink model printing a
// CMYK page, its colour table the stored 9^4 table, its print mode giving
// the layer's values (table id 1616, the headed calibration block 1612 with
// a CMYK device link, made for the media profile 1622, the match 1623,
// calibration index 1628 = 200, and 1626/1627 for the module to write). On
// 1 and 4 halftone threads, the planes of spool type 3 equal those of the
// same job whose table resource stores the expected edited table and whose
// print mode asks for no editing. The identity link leaves the duty limit
// alone to show; a link that swaps two outputs shows that the link is used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/halftone/cmyk_grid_table.h"
#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/calib_builder.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::fixtures::Bytes;
using vorn::fixtures::BytesParam;
using vorn::fixtures::IntListParam;
using vorn::fixtures::IntParam;
using vorn::sample_host::RunJob;
using vorn::testgrid::kNodes;

constexpr int32_t kModeTwoBit = 2;  // 360 dpi, 2 bits
constexpr int32_t kDpi = 360;
constexpr int32_t kSide = 81;        // kSide x kSide pixels: every node colour once
constexpr int32_t kRandomLines = 16;  // then lines of random colours

// A plane's depth, size and dot levels.
using Levels = std::tuple<int, int32_t, int32_t, std::vector<uint8_t>>;

class EditLayerWholeJob : public ::testing::Test {
 protected:
  EditLayerWholeJob() {
    MakeLogFolders(dir_.path());
  }

  // The four-ink model on `threads` halftone threads with CMYK input (the
  // channels 516 and the engine's CMYK input type 1573), `table` as its
  // colour table; a link adds the layer's values to the print mode.
  PrinterFiles Printer(const std::string& name, int32_t threads, const Bytes& table, const Bytes& link = {}) {
    const Model& model = Models()[0];
    const PrinterFiles f =
        WritePrinter(dir_ / (name + "_t" + std::to_string(threads)), model, BuildTreeModules(VORN_LIB_DIR), threads);
    vorn::fixtures::HtResourceBuilder halftone;
    for (const auto& [id, bytes] : HalftoneResources(model)) halftone.Resource(id, id == kColourTableId ? table : bytes);
    halftone.Save(f.halftone);
    vorn::fixtures::PrintModeBuilder pm = PrintModeFor(model);
    pm.Param(IntListParam(516, {4, 5, 6, 7}));
    pm.Param(IntParam(1573, 4));
    pm.Param(BytesParam(1626, {}));
    pm.Param(BytesParam(1627, {}));
    if (!link.empty()) {
      using namespace vorn::fixtures;
      const Bytes profile =
          IccProfileBuilder().DeviceClass("prtr").ColourSpace("CMYK").Tag("desc", IccDesc("Glossy Photo")).Build();
      HeadedCalibLayout calib = CalibLayoutWithPayload(link);
      const HeadedCalibLayout made_for = CalibLayoutForProfile(profile, "Glossy Photo");
      calib.profile_header = made_for.profile_header;
      calib.profile_name = made_for.profile_name;
      pm.Param(BytesParam(1612, BuildHeadedCalibBlock(calib)));
      pm.Param(BytesParam(1622, profile));
      pm.Param(IntParam(1623, 1));
      pm.Param(IntParam(1616, static_cast<int32_t>(kColourTableId)));
      pm.Param(IntParam(1628, 200));
    }
    pm.Save(f.print_mode);
    return f;
  }

  // The planes of spool type 3 in bands of 32 lines, by core ink code.
  static std::map<int32_t, Levels> Planes(const PrinterFiles& files, const HostImage& image) {
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = 3;
    o.band_lines = 32;
    o.resolution = kDpi;
    o.print_mode = kModeTwoBit;
    const HostResult r = RunJob(o, image);
    EXPECT_TRUE(r.ok) << r.message;
    std::map<int32_t, Levels> out;
    for (auto& [code, p] : CallbackPlanes(r.output)) out[code] = {p.bits, p.width, p.height, std::move(p.levels)};
    return out;
  }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

// The CMYK page: pixel n of the first kSide lines the inputs of node n,
// then lines of random colours.
HostImage NodePage() {
  HostImage image;
  image.width = kSide;
  image.height = kSide + kRandomLines;
  image.channels = 4;
  for (int32_t n = 0; n < kNodes; ++n) {
    for (uint32_t v : vorn::testgrid::NodeInputs(n)) image.pixels.push_back(static_cast<uint8_t>(v));
  }
  std::mt19937 random(79);
  image.pixels.resize(size_t{4} * kSide * image.height);
  for (size_t i = size_t{4} * kNodes; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(random());
  return image;
}

TEST_F(EditLayerWholeJob, PlanesEqualThoseOfTheJobStoringTheExpectedTable) {
  static_assert(kSide * kSide == kNodes);
  using namespace vorn::testgrid;
  struct Case {
    const char* name;
    vorn::fixtures::IccLut link;
    std::vector<uint32_t> (*node)(int32_t);
  };
  const Case cases[] = {{"identity", vorn::fixtures::IccIdentityCmykLut(), LimitedNode},
                        {"swapped", SwappedIdentityCmykLut(), SwappedLimitedNode}};
  const Bytes stored = TableWith(NodeInputs);
  const HostImage page = NodePage();
  for (const Case& c : cases) {
    const Bytes link = vorn::fixtures::IccCmykLinkBytes(c.link);
    const Bytes expected = TableWith(c.node);
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << c.name << " link, " << threads << " halftone threads");
      const std::string name = std::string(c.name) + "_";
      const std::map<int32_t, Levels> edited = Planes(Printer(name + "edited", threads, stored, link), page);
      ASSERT_EQ(edited.size(), 4u);
      for (const auto& [code, levels] : edited) {
        // Lines of whole bytes of 2-bit dots: 21 bytes, 84 pixels.
        EXPECT_EQ(std::get<1>(levels), (kSide * 2 + 7) / 8 * 4) << "ink " << code;
        EXPECT_EQ(std::get<2>(levels), kSide + kRandomLines) << "ink " << code;
      }
      EXPECT_EQ(edited, Planes(Printer(name + "expected", threads, expected), page));
      // The stored table unedited prints other planes: the layer did edit.
      EXPECT_NE(edited, Planes(Printer(name + "stored", threads, stored), page));
    }
  }
}

}  // namespace
}  // namespace vorn_test
