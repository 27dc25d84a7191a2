// The sample printer's stacked mode in-process on the real halftone module,
// against the two plain-stage jobs the stacked stage chains: job A turns the
// RGB chart into ink amounts (spool type 2), job B halftones an ink-plane
// page holding those amounts (spool type 3) with the engine subtype of one
// layer. Every run hands its band output sets to a capturing output stage,
// and the captured lines are put together into whole pages per layer and
// ink, so that band boundaries (a converter may hold a line from band to
// band) do not matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../core_diag/diag_env.h"
#include "../core_page/page_fixture.h"
#include "core/api/core_instance.h"
#include "core/pipeline/halftone_stage.h"
#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/job_ctrl_stacked.h"
#include "layered_job.h"
#include "tools/sample_printer/sample_printer.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace vorn_test {
namespace {

namespace sp = vorn::sample_printer;

// Three bands, the last one short.
constexpr int32_t kWidth = 96, kHeight = 44, kBandLines = 16;
constexpr int32_t kStackedMode = 4;
constexpr uint32_t kPublicPrintMode = 102;
constexpr uint32_t kParamSubtype = 1560;
constexpr uint32_t kParamCalibIndex = 1628;

// Lines of one plane by page line, per layer entry and ink code.
using PagePlanes = std::map<std::pair<size_t, int32_t>, std::map<int32_t, std::vector<uint8_t>>>;

PagePlanes Assemble(const std::vector<SeenLayers>& sets) {
  PagePlanes out;
  for (const SeenLayers& set : sets) {
    if (set.lineCount < 1) continue;
    for (size_t s = 0; s < set.entries.size(); ++s) {
      const SeenEntry& e = set.entries[s];
      for (size_t j = 0; j < e.groups.size(); ++j) {
        HT_DO_OUTPUT r;
        std::memcpy(&r, e.groups[j].data(), sizeof r);
        for (size_t p = 0; p < e.planes[j].size(); ++p) {
          const std::vector<uint8_t>& plane = e.planes[j][p];
          const size_t line = plane.size() / static_cast<size_t>(set.lineCount);
          auto& lines = out[{s, r.inkCode[p]}];
          for (int32_t l = 0; l < set.lineCount; ++l) {
            EXPECT_EQ(lines.count(set.firstLine + l), 0u) << "line " << set.firstLine + l << " delivered twice";
            lines[set.firstLine + l].assign(plane.begin() + static_cast<ptrdiff_t>(l * line),
                                            plane.begin() + static_cast<ptrdiff_t>((l + 1) * line));
          }
        }
      }
    }
  }
  return out;
}

class StackedDifferential : public DiagTest {
 protected:
  StackedDifferential() {
    files = sp::WritePrinter(root / "cmyk4", model, sp::BuildTreeModules(VORN_LIB_DIR), 1);
    // The reference jobs run the stacked mode's own resource on the plain
    // stage; spool type 2 is opened for job A's ink amounts.
    vorn::fixtures::PrintModeBuilder doc = sp::PrintModeFor(model, true);
    const std::vector<int32_t> spools = {0, 1, 2, 3, 7};
    doc.Param(vorn::fixtures::IntListParam(303, spools));
    doc.mode(kStackedMode)->Ints(833, spools);
    doc.Save(files.folder + "/printmode_reference.plx");
    std::ifstream in(files.stacked_ini);
    std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "./printmode_stacked.plx";
    ini.replace(ini.find(from), from.size(), "./printmode_reference.plx");
    reference_ini = files.folder + "/reference.ini";
    std::ofstream(reference_ini) << ini;
  }
  ~StackedDifferential() override {
    if (handle != 0) VORN_DeleteInstance(handle);
  }

  std::string Text() {
    char* text = nullptr;
    if (VORN_GetErrDetails(handle, nullptr, nullptr, &text) != VORN_OK || text == nullptr) return {};
    return text;
  }

  // One page through an instance on `ini`: the stacked stage or the plain
  // one, the capturing output stage, bands of kBandLines lines cut from the
  // planes (one per channel, `line` bytes a line). subtype >= 0 sets
  // parameter 1560 before the page.
  std::vector<SeenLayers> Run(const std::string& ini, bool stacked, int32_t spool, Page& page,
                              const std::vector<std::vector<uint8_t>>& planes, int32_t line, int32_t subtype = -1) {
    auto sets = std::make_shared<std::vector<SeenLayers>>();
    auto script = std::make_shared<StageScript>();
    vorn::core::CoreInstanceParts parts;
    parts.create_job_ctrl = [=](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
      vorn::core::StageMakers m;
      m.output = [=](int32_t s, int32_t, const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
        return std::make_unique<LayerCapturingOutputStage>(script, s, sets, nullptr);
      };
      if (stacked) {
        m.stacked = &vorn::core::CreateHalftoneStageStacked;
        return std::make_unique<vorn::core::CJobCtrlStacked>(m);
      }
      m.halftone = &vorn::core::CreateHalftoneStageNormal;
      return std::make_unique<vorn::core::CJobCtrlNormal>(m);
    };
    EXPECT_EQ(vorn::core::CreateInstanceWith(parts, &handle, ini.c_str(), spool, &AcceptAll, nullptr), VORN_OK);
    if (handle == 0) return {};
    const int32_t mode = kStackedMode;
    EXPECT_EQ(VORN_SetValue(handle, kPublicPrintMode, &mode, 1), VORN_OK) << Text();
    if (subtype >= 0) {
      EXPECT_EQ(VORN_PrvSetValue(handle, kParamSubtype, &subtype, 1), VORN_OK) << Text();
    }
    int32_t calib = 0;
    uint32_t n = 1;
    // Absent, or -1: no calibration index, so no duty limit in the single
    // front's halftone call (which the dual front does not apply).
    calib_set = calib_set || (VORN_PrvGetValue(handle, kParamCalibIndex, &calib, &n) == VORN_OK && n > 0 && calib != -1);
    EXPECT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
    EXPECT_EQ(VORN_StartPage(handle, &page.base, static_cast<int32_t>(page.images.size()), page.images.data(),
                             static_cast<int32_t>(page.convs.size()), page.convs.data()),
              VORN_OK)
        << Text();
    for (int32_t top = 0; top < kHeight; top += kBandLines) {
      const int32_t bottom = std::min(kHeight, top + kBandLines);
      AREA_INFO area{{0, top, kWidth, bottom}, {-1, -1, -1, -1}};
      if (planes.size() == 1) {
        // One buffer of whole pixels: the core finds the channels in it.
        BANDBMP_INFO bmp{const_cast<uint8_t*>(planes[0].data()) + int64_t{top} * line, line, 0};
        EXPECT_EQ(VORN_BandOut(handle, 1, &area, 1, &bmp), VORN_OK) << Text();
        continue;
      }
      std::vector<void*> bits;
      for (const auto& p : planes) bits.push_back(const_cast<uint8_t*>(p.data()) + int64_t{top} * line);
      BANDBMP_INFO bmp{bits.data(), line, 0};
      EXPECT_EQ(VORN_BandOut2(handle, 1, &area, 1, &bmp, 0), VORN_OK) << Text();
    }
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    EXPECT_EQ(VORN_EndJob(handle), VORN_OK) << Text();
    VORN_DeleteInstance(handle);
    handle = 0;
    return std::move(*sets);
  }

  // The chart strip as the core takes RGB: four bytes a pixel, the
  // attribute byte 0.
  static std::vector<uint8_t> ChartRgb() {
    const sp::Chart chart = sp::MakeChart(kWidth, kHeight);
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 2 < chart.rgb.size(); i += 3) {
      out.insert(out.end(), {chart.rgb[i], chart.rgb[i + 1], chart.rgb[i + 2], 0});
    }
    return out;
  }

  const sp::Model& model = sp::Models()[0];
  sp::PrinterFiles files;
  std::string reference_ini;
  VORN_HANDLE handle = 0;
  bool calib_set = false;  // parameter 1628 in any run
};

TEST_F(StackedDifferential, LayersEqualTheChainedPlainJobs) {
  // The RGB page: one image, one conversion into every ink.
  Page rgb;
  rgb.base.paper_size_x = kWidth / 2;  // in 1/360 inch: the strip's own size
  rgb.base.paper_size_y = kHeight / 2;
  rgb.AddImage(1, {50}, 720, 720, kWidth, kHeight, 4);
  rgb.AddConv(0, {100});
  const std::vector<std::vector<uint8_t>> rgbPlanes = {ChartRgb()};

  const PagePlanes stacked =
      Assemble(Run(files.stacked_ini, true, 3, rgb, rgbPlanes, kWidth * 4));

  // Job A: the ink amounts of the RGB page.
  const PagePlanes amounts = Assemble(Run(reference_ini, false, 2, rgb, rgbPlanes, kWidth * 4));
  ASSERT_FALSE(amounts.empty());
  std::vector<int32_t> codes;
  std::vector<std::vector<uint8_t>> inkPlanes;
  for (const auto& [key, lines] : amounts) {
    ASSERT_EQ(key.first, 0u);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kHeight)) << "ink " << key.second;
    codes.push_back(key.second);
    std::vector<uint8_t> plane;
    for (const auto& [y, bytes] : lines) {
      ASSERT_EQ(bytes.size(), static_cast<size_t>(kWidth));
      plane.insert(plane.end(), bytes.begin(), bytes.end());
    }
    inkPlanes.push_back(std::move(plane));
  }
  std::vector<int32_t> modelInks;
  for (int32_t k = 0; k < model.inks; ++k) modelInks.push_back(201 + k);
  EXPECT_EQ(codes, modelInks);

  // Job B per layer: the ink-plane page of job A's amounts, halftoned with
  // the layer's subtype.
  Page inks;
  inks.AddImage(3, codes, 720, 720, kWidth, kHeight, 1);
  inks.AddConv(0, {100});
  for (size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(testing::Message() << "layer " << s);
    const PagePlanes b = Assemble(
        Run(reference_ini, false, 3, inks, inkPlanes, kWidth, sp::kStackedSubtypeBase + static_cast<int32_t>(s)));
    ASSERT_EQ(b.size(), codes.size());
    for (const auto& [key, lines] : b) {
      SCOPED_TRACE(testing::Message() << "ink " << key.second);
      ASSERT_EQ(lines.size(), static_cast<size_t>(kHeight));
      int64_t dots = 0;
      for (const auto& [y, bytes] : lines) dots += std::count_if(bytes.begin(), bytes.end(), [](uint8_t v) { return v != 0; });
      EXPECT_GT(dots, 0);
      const auto it = stacked.find({s, key.second});
      ASSERT_NE(it, stacked.end());
      for (const auto& [y, bytes] : lines) {
        const auto at = it->second.find(y);
        ASSERT_NE(at, it->second.end()) << "line " << y;
        EXPECT_EQ(at->second, bytes) << "line " << y;
      }
    }
  }

  EXPECT_FALSE(calib_set) << "parameter 1628 is set";

  // The two layers print different dots.
  bool differ = false;
  for (int32_t code : codes) {
    const auto a = stacked.find({0, code}), b = stacked.find({1, code});
    ASSERT_NE(a, stacked.end());
    ASSERT_NE(b, stacked.end());
    differ = differ || a->second != b->second;
  }
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace vorn_test
