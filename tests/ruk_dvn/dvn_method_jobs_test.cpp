// Conversion-method-1 and method-4 jobs on the minimal resource set: the
// job start with one and two areas, the method-4 object against the SLUT
// image of the same job, and each allocation of the method objects failed
// in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk_dvn/area_access.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/halftone_objects.h"
#include "halftone/ruk_dvn/method_four.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"
#include "tests/ruk_dvn/dvn_resource_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

uint32_t ImageWordAt(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class DvnMethodJobTest : public DvnResourceTest {
 protected:
  void SetUp() override {
    DvnResourceTest::SetUp();
    InitJobSetting(&setting_);
  }
  // The information table's job row for halftone type 5 (error diffusion)
  // in place of type 3.
  void DiffusionJob(int32_t h = 360, int32_t v = 360) {
    r_.halftone.ht_type = 5;
    r_.halftone.h_resolution = h;
    r_.halftone.v_resolution = v;
    std::vector<std::string> lines = fixtures::MinimalInfoLines();
    for (std::string& line : lines) {
      if (line == "H0 H1 H2 SCR") line = "H0 H1 H2 SCR H4 ERR";
      if (const size_t at = line.find(" SCR PLAIN "); at != std::string::npos) {
        line.replace(at, 4, " ERR");
        line.replace(line.find("360 360"), 7, std::to_string(h) + " " + std::to_string(v));
      }
    }
    map_.resources[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
  }
  uint32_t Start(int32_t mode, int32_t areas = 1) {
    r_.mode = mode;
    r_.areaNum = areas;
    Create();
    SetEngineError(0);
    return RUK_DVN_StartJob(in_, &setting_);
  }

  StandInKernelTables kernels_;
  RUK_DVN_JOB_SETTING setting_{};
};

TEST_F(DvnMethodJobTest, MethodOneStartsWithOneAndTwoAreas) {
  for (int32_t areas : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << areas << " areas");
    ASSERT_EQ(Start(kDvnModeHalftone, areas), 0u)
        << GetEngineError() << " " << GetEngineErrorText();
    ASSERT_NE(in_->halftoneObjects, nullptr);
    EXPECT_EQ(in_->halftoneObjects->directInkTable, nullptr) << "no user_spec_color";
    // The kernel record's classes all hold a colour table.
    const SEP_KERNEL_SET* k = in_->conversion->method->sepKernels;
    ASSERT_NE(k, nullptr);
    for (const SEP_LUT* lut : k->luts) EXPECT_NE(lut, nullptr);
    EXPECT_EQ(in_->slut, nullptr);
    EXPECT_EQ(in_->methodFour, nullptr);
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
    ExpectBalanced(host_);
  }
}

TEST_F(DvnMethodJobTest, MethodOneDirectInkTableAndItsRefusals) {
  // Four planes on ink set 1: a block of four inks is taken, one of three
  // refused.
  const std::vector<uint8_t> four = UserColorBlock(4, 1, 2);
  r_.option.user_spec_color = four.data();
  ASSERT_EQ(Start(kDvnModeHalftone), 0u) << GetEngineError();
  const uint32_t* t = in_->halftoneObjects->directInkTable;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], four[4] | four[5] << 16 | four[6] << 8 | static_cast<uint32_t>(four[7]) << 24);
  EXPECT_EQ(in_->conversion->method->sepKernels->directInkTable, t);
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;

  const std::vector<uint8_t> three = UserColorBlock(3, 1, 2);
  r_.option.user_spec_color = three.data();
  EXPECT_EQ(Start(kDvnModeHalftone), 60006u);
  EXPECT_EQ(GetEngineError(), kDirectInkFailed);
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;

  // The halving scale takes no direct-ink table.
  r_.option.user_spec_color = four.data();
  r_.halftone.h_expansion = kDvnHalveScale;
  EXPECT_EQ(Start(kDvnModeHalftone), 60006u);
}

// The direct-ink table takes the layout the job's attribute kernels read,
// whatever the width of its block's values: a block of bytes in a job of
// 16-bit samples gives 16-bit entries (v x 256, two a word), one of 16-bit
// values in a job of bytes their high bytes (four a word). The drawn
// attribute kernel (the built-in one) on a 2 x 2 block of direct-ink pixels
// whose direct-ink component (B of RGB, K of CMYK) is 255 writes entry 255
// to all four samples of every ink.
TEST_F(DvnMethodJobTest, MethodOneDirectInkTableInTheKernelsLayout) {
  kernels_.record().rgbAttribute = RukDvnSepRgbAttributeTable;
  kernels_.record().rgb16Attribute = RukDvnSepRgb16AttributeTable;
  kernels_.record().cmyk16Attribute = RukDvnSepCmyk16AttributeTable;
  // UserColorBlock's byte i is (7i + 1) mod 256. Entry 255 of a block of
  // bytes: bytes 1020..1023 = 229, 236, 243, 250; of 16-bit values: the
  // high bytes 2041, 2043, 2045, 2047 = 208, 222, 236, 250.
  const struct {
    const char* what;
    int32_t inputs;
    uint8_t blockElement;
    int32_t inkElement;
    int32_t words;
    uint32_t entry255[2];
    uint32_t inks[4];
  } cases[] = {
      {"RGB, bytes into a job of 16-bit samples", 3, 1, 2, 2, {0xEC00E500u, 0xFA00F300u},
       {0xE500, 0xEC00, 0xF300, 0xFA00}},
      {"RGB, 16-bit values into a job of bytes", 3, 2, 1, 1, {0xFADEECD0u, 0},
       {0xD0, 0xDE, 0xEC, 0xFA}},
      {"CMYK, bytes into a job of 16-bit samples", 4, 1, 2, 2, {0xEC00E500u, 0xFA00F300u},
       {0xE500, 0xEC00, 0xF300, 0xFA00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    map_.resources = MinimalMap();
    r_.image.input_type = c.inputs;
    r_.image.pixel_offset = c.inputs;
    if (c.inputs == 4) UseInks(map_.resources, {1, 2, 3, 0}, {1, 2, 3, 0}, 4, 2);
    const std::vector<uint8_t> block = UserColorBlock(4, c.blockElement, 256);
    r_.option.user_spec_color = block.data();
    setting_.InkElement = c.inkElement;
    ASSERT_EQ(Start(kDvnModeHalftone), 0u) << GetEngineError() << " " << GetEngineErrorText();
    const SEP_KERNEL_SET* k = in_->conversion->method->sepKernels;
    ASSERT_NE(k, nullptr);
    const uint32_t* t = k->directInkTable;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(in_->halftoneObjects->directInkWords, c.words);
    for (int w = 0; w < c.words; ++w) EXPECT_EQ(t[255 * c.words + w], c.entry255[w]) << w;

    // Two pixels on both lines whose last component is 255, the others 0,
    // every attribute 4.
    uint8_t pixels[2][8] = {};
    const uint8_t* lines[8];
    for (int l = 0; l < 2; ++l) {
      pixels[l][c.inputs - 1] = 255;
      pixels[l][2 * c.inputs - 1] = 255;
      for (int a = 0; a < c.inputs; ++a) lines[l * c.inputs + a] = pixels[l] + a;
    }
    const uint8_t** planes = lines;
    const uint8_t marks[2] = {4, 4};
    const uint8_t* attrs[2] = {marks, marks};
    ht::BAND_BUFFER* band = in_->conversion->band;
    ASSERT_EQ(band->sampleSize, c.inkElement);
    k->attributePair[0](k->luts, t, band, 1, c.inputs, 1, 1, &planes, attrs, 0, 0, 2);
    for (int i = 0; i < 4; ++i) {
      for (int l = 0; l < 2; ++l) {
        for (int32_t x = 0; x < 2; ++x) {
          const uint32_t got =
              c.inkElement == 2 ? ht::GetBandLine16(band, i, l)[x] : ht::GetBandLine8(band, i, l)[x];
          EXPECT_EQ(got, c.inks[i]) << "ink " << i << " line " << l << " x " << x;
        }
      }
    }
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

TEST_F(DvnMethodJobTest, MethodOneHalvingScaleRefusesBlankAndExtraInk) {
  r_.halftone.h_expansion = kDvnHalveScale;
  ASSERT_EQ(Start(kDvnModeHalftone), 0u) << GetEngineError();
  const auto build = [&] {
    return BuildHalftoneObjects(in_->conversion, in_->areaTables, &in_->image, &in_->halftone,
                                &in_->option, &in_->setup, &setting_, in_->inkSet, in_->pool);
  };
  ASSERT_NE(build(), nullptr);
  in_->setup.extraInk.outputMode = 1;
  EXPECT_EQ(build(), nullptr) << "an extra ink";
  in_->setup.extraInk.outputMode = -1;
  in_->setup.blankFlag = 1;
  EXPECT_EQ(build(), nullptr) << "the blank flag";
  in_->setup.blankFlag = 0;
  in_->image.element_size = 2;
  setting_.InkElement = 1;
  EXPECT_EQ(build(), nullptr) << "input samples wider than the ink elements";
}

TEST_F(DvnMethodJobTest, MethodOneDitherStatesOfHalftoneTypeFive) {
  DiffusionJob();
  ASSERT_EQ(Start(kDvnModeHalftone), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const SCREEN_DATA* screen = in_->conversion->screen->data;
  const int32_t inks = InkSetGetChannelCount(in_->inkSet);
  for (int32_t k = 0; k < inks; ++k) {
    ASSERT_NE(screen->ditherStates[k], nullptr) << k;
    EXPECT_EQ(screen->ditherStates[k]->phase, 0xFFFFFFFFu);
  }
  EXPECT_EQ(ConversionStartPage(in_->conversion), 0u);
  // 720 x 240 dpi has no ratio code: no ink gets a state.
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  DiffusionJob(720, 240);
  EXPECT_EQ(Start(kDvnModeHalftone), 60006u);
  EXPECT_EQ(GetEngineError(), kConvPrepareScreen);
}

TEST_F(DvnMethodJobTest, MethodFourStarts) {
  ASSERT_EQ(Start(kDvnModeMethod4), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const METHOD_FOUR_OBJECT* m = in_->methodFour;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->lut.methodKind, 1u);
  EXPECT_EQ(m->lut.inkCount, 4);
  EXPECT_EQ(m->lut.dimension, 3);
  EXPECT_EQ(m->dither.distinctCount, 1u);
  EXPECT_GE(m->sml.distinctCount, 1u);
  EXPECT_EQ(in_->slut, nullptr);
}

TEST_F(DvnMethodJobTest, MethodFourOfScreenInputHasNoLut) {
  r_.image.input_type = 104;  // ink planes handed over
  ASSERT_EQ(Start(kDvnModeMethod4), 0u) << GetEngineError() << " " << GetEngineErrorText();
  const METHOD_FOUR_OBJECT* m = in_->methodFour;
  ASSERT_NE(m, nullptr);
  METHOD_FOUR_LUT_PART zero;
  std::memset(&zero, 0, sizeof(zero));
  zero.methodKind = 5;
  EXPECT_EQ(std::memcmp(&m->lut, &zero, sizeof(zero)), 0);
  EXPECT_EQ(m->dither.distinctCount, 1u);
}

// Direct input (intent 24) from a colour table of abwp rows only: cyan
// (plane 0) rises 64 a row, black (plane 3) 128, magenta and yellow stay 0
// (a gamma of 100 keeps the rows as they are).
//
// The level table of every ink (the minimal SMB table) has row r = {16 r,
// 0, 0}. With JobParam10 0 each ink's rows are resampled through its plane
// of the direct object: row r takes the level table between rows p >> 8
// and p >> 8 + 1 at p & 255, rounded, for the plane's value p of row r:
//   black p = 128 r: 16 (r >> 1) + (16 x 128 (r & 1) + 128) >> 8 = 8 r,
//   cyan  p = 64 r:  16 (r >> 2) + (16 x 64 (r & 3) + 128) >> 8 = 4 r,
//   magenta, yellow p = 0: row 0 = 0 throughout.
// With JobParam10 1 the level tables stay as they are: 16 r for every ink.
TEST_F(DvnMethodJobTest, MethodFourCurveFormOfADirectInputJob) {
  UseDirectInputTables(map_.resources, {64, 0, 0, 128});
  r_.halftone.intent_type = 24;
  r_.option.abwp_adj.mono_gamma = 100;
  for (int32_t param : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "JobParam10 " << param);
    setting_.JobParam10 = param;
    ASSERT_EQ(Start(kDvnModeMethod4), 0u) << GetEngineError() << " " << GetEngineErrorText();
    const METHOD_FOUR_LUT_PART& l = in_->methodFour->lut;
    const DIRECT_COLOUR_OBJECT* direct = GetConvTableIf17(in_->areaTables->colourObjects[0]);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(l.methodKind, 4u);
    EXPECT_EQ(l.dimension, 1);
    EXPECT_EQ(l.grid, 256);
    EXPECT_EQ(l.gridInfoCount, 256);
    ASSERT_NE(l.gridRamp, nullptr);
    EXPECT_EQ(l.jobParam10, static_cast<uint32_t>(param));
    const int32_t cyan = InkSetFindPlaneCode(in_->inkSet, 1);
    const int32_t black = InkSetFindPlaneCode(in_->inkSet, 0);
    for (int32_t r : {0, 1, 9, 255}) {
      EXPECT_EQ(DirectColourValue(*direct, r, cyan), 64u * r) << r;
      EXPECT_EQ(DirectColourValue(*direct, r, black), 128u * r) << r;
    }
    if (param == 0) {
      EXPECT_EQ(l.valueBlock[0], nullptr);
    } else {
      ASSERT_EQ(l.valueBlockSize[0], 2048u);
      // Row 9 lies in plane 1 at row 2; black is ink 3 of the ink list.
      const int32_t ink = InkSetFindCode(in_->inkSet, 0);
      const uint8_t* row = l.valueBlock[0] + (64 + 2) * 8;
      EXPECT_EQ(row[2 * ink] | row[2 * ink + 1] << 8, 128 * 9);
    }
    const METHOD_FOUR_SML_PART& sml = in_->methodFour->sml;
    for (int32_t k = 0; k < InkSetGetPlaneCount(in_->inkSet); ++k) {
      const int32_t code = InkSetGetChannel(in_->inkSet, k) & 0xFF;
      SCOPED_TRACE(::testing::Message() << "ink code " << code);
      const int32_t step = param == 1 ? 16 : code == 0 ? 8 : code == 1 ? 4 : 0;
      const uint32_t i = sml.indexMap[0][0][k];
      ASSERT_LT(i, sml.distinctCount);
      ASSERT_EQ(sml.rowCounts[i], 256u);
      ASSERT_EQ(sml.valuesPerRow[i], 3u);
      ASSERT_EQ(sml.rowOrder[i], 1u);
      const uint8_t* block = sml.dataBlocks[i];
      int32_t wrong = 0;
      for (int32_t r = 0; r < 256; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t got = block[6 * r + 2 * c] | block[6 * r + 2 * c + 1] << 8;
          const int32_t want = c == 0 ? step * r : 0;
          if (got != want && wrong++ == 0) {
            ADD_FAILURE() << "row " << r << " column " << c << ": " << got << ", want " << want;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// The method-4 object against the SLUT image of the same records.
class DvnMethodFourImageTest : public DvnMethodJobTest {
 protected:
  struct Found {
    const uint8_t* payload;
    uint32_t size;
  };
  // The first block of id in the image.
  static Found FindBlock(const std::vector<uint8_t>& image, uint32_t id) {
    size_t at = 0;
    while (at + 8 <= image.size()) {
      const uint32_t bid = ImageWordAt(image.data() + at);
      const uint32_t size = ImageWordAt(image.data() + at + 4);
      if (bid == id) return {image.data() + at + 8, size};
      if (bid == 0 && size == 0) break;
      at += 8 + size;
    }
    return {nullptr, 0};
  }
  std::vector<uint8_t> SlutImage() {
    EXPECT_EQ(Start(kDvnModeSlut), 0u) << GetEngineError() << " " << GetEngineErrorText();
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(RUK_DVN_GetSlut(in_, &data, &size), 0u);
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> image(p, p + size);
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
    return image;
  }
};

TEST_F(DvnMethodFourImageTest, SameBytesAsTheSlutBlocks) {
  setting_.SlutTableType = 0;  // plain values in the image
  const std::vector<uint8_t> image = SlutImage();
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(Start(kDvnModeMethod4), 0u) << GetEngineError();
  const METHOD_FOUR_OBJECT& m = *in_->methodFour;

  // Colour LUT: one table, u32 index then the nodes.
  const Found lut = FindBlock(image, 0x1010);
  ASSERT_NE(lut.payload, nullptr);
  const size_t nodes = 64 * 64 * 64;
  const size_t lutBytes = nodes * m.lut.inkCount * m.lut.elementSize;
  ASSERT_EQ(lut.size, 28 + lutBytes);
  EXPECT_EQ(std::memcmp(lut.payload + 28, m.lut.plainLut[0], lutBytes), 0);

  // Dither table: the values after the block's head.
  const Found dither = FindBlock(image, 0x40010);
  ASSERT_NE(dither.payload, nullptr);
  const uint32_t bytes = m.dither.valueBytes[0];
  ASSERT_GE(dither.size, bytes);
  EXPECT_EQ(std::memcmp(dither.payload + dither.size - bytes, m.dither.values[0], bytes), 0);

  // Level tables: ink j's data section (from its offset word) is the
  // distinct table's block.
  for (uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(::testing::Message() << "ink " << j);
    const Found sml = FindBlock(image, 0x10001 + j);
    ASSERT_NE(sml.payload, nullptr);
    const uint32_t index = m.sml.indexMap[0][0][j];
    ASSERT_LT(index, m.sml.distinctCount);
    const uint32_t size = m.sml.blockSizes[index];
    const uint32_t columns = sml.payload[4];
    const uint32_t rows = sml.payload[sml.payload[0] == 3 ? 26 : 10] |
                          sml.payload[sml.payload[0] == 3 ? 27 : 11] << 8;
    ASSERT_EQ(size, rows * columns * 2);
    // The data follows the 16 offset bytes and the column values.
    const size_t head = (sml.payload[0] == 3 ? 28 : 12) + 16 + 2 * columns;
    ASSERT_GE(sml.size, head + size);
    EXPECT_EQ(std::memcmp(sml.payload + head, m.sml.dataBlocks[index], size), 0);
  }
}

TEST_F(DvnMethodJobTest, EachAllocationOfTheMethodObjectsFails) {
  ASSERT_EQ(Start(kDvnModeMethod4), 0u) << GetEngineError();
  const auto buildFour = [&] {
    return BuildMethodFourObject(in_->areaTables, in_->conversion, &in_->halftone, &setting_,
                                 in_->inkSet, in_->pool) != nullptr;
  };
  EachAllocationFails(host_, buildFour);
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;

  DiffusionJob();
  ASSERT_EQ(Start(kDvnModeHalftone), 0u) << GetEngineError();
  const auto buildOne = [&] {
    // Empty level slots, so that the level copies are made again.
    LEVEL_TABLE_SET& set = *in_->conversion->screen->data->levelTables;
    for (auto& r : set.working) std::fill(std::begin(r), std::end(r), nullptr);
    for (auto& r : set.sourceCopies) std::fill(std::begin(r), std::end(r), nullptr);
    return BuildHalftoneObjects(in_->conversion, in_->areaTables, &in_->image, &in_->halftone,
                                &in_->option, &in_->setup, &setting_, in_->inkSet,
                                in_->pool) != nullptr;
  };
  EachAllocationFails(host_, buildOne);
}

}  // namespace
}  // namespace vorn::testing
