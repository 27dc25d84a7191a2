// CMYK jobs through the entries: jobs of 4, 6, 12 and 16 inks start, their
// band planes equal the CMYK separation model's, and RUK_Halftone dithers
// them (also with a threshold level on ink code 1); a paired-pixel job
// whose kernels have no paired form is refused; job start and halftoning of
// jobs with thresholds and the blank setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ruk/band/band_processor.h"
#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/job/sep_lut.h"
#include "tests/ruk/cmyk_sep_model.h"
#include "tests/ruk/resource_job.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// The minimal resources with a CMYK clut of 3 nodes per axis for the ink
// codes, node values spread by a small hash, and screens for every ink;
// screenForm is the ink set's kind (2 for a direct set).
ResourceMap CmykMap(const std::vector<uint8_t>& codes, uint32_t screenForm = 1) {
  ResourceMap m = MinimalMap();
  fixtures::ClutChunk clut;
  clut.channels = 4;
  clut.grids = {3, 3, 3, 3};
  clut.codes = codes;
  clut.curves.assign(4, {0, 128, 255});
  for (uint32_t n = 0; n < 81; ++n) {
    for (size_t i = 0; i < codes.size(); ++i) {
      clut.nodes.push_back(static_cast<uint8_t>((n * 2654435761u >> 7) + 37 * i));
    }
  }
  PutClutAndInks(m, clut, codes);
  fixtures::ScreenIdTable ids = fixtures::MinimalScreenIdTable();
  ids.entries = static_cast<uint8_t>(codes.size());
  ids.sets = {std::vector<uint16_t>(codes.size(), fixtures::kMinimalScreenId)};
  m[fixtures::kMinimalScreenIdTableId] = fixtures::ScreenIdTableBytes(ids);
  fixtures::ScreenInfo info = fixtures::MinimalScreenInfo();
  info.form = screenForm;
  m[fixtures::kMinimalScreenInfoId] = fixtures::ScreenInfoBytes(info);
  return m;
}

class CmykJob : public ResourceJobTest {
 protected:
  static constexpr int kPixels = 40;

  void SetUp() override {
    image_ = RUK_IMAGE{4, 1, 4, 0, kPixels};
  }

  // The ink codes of the job's ink set in ink-list order.
  std::vector<uint8_t> Codes(int32_t id) {
    Create();
    RUK_INK_SET* set = BuildInkSet(id, halftone_.bit_per_color, 0, in_->pool);
    std::vector<uint8_t> codes;
    for (int32_t i = 0; i < InkSetGetCount(set); ++i) {
      codes.push_back(static_cast<uint8_t>(InkSetGetCode(set, i)));
    }
    RUK_DeleteInstance(in_);
    in_ = nullptr;
    return codes;
  }
};

// Every ink set, and the four-ink set with a threshold level on ink code 1
// (the threshold family): the planes equal the model's, which takes the
// job's own threshold words of inks 0 and 2.
TEST_F(CmykJob, BandPlanesEqualTheModel) {
  struct Case {
    int32_t id;
    int32_t levelOnCode1;
  };
  for (const Case c : {Case{1, 0}, Case{3, 0}, Case{38, 0}, Case{1016, 0}, Case{1, 200}}) {
    const int32_t id = c.id;
    SCOPED_TRACE(::testing::Message() << id << " threshold " << c.levelOnCode1);
    halftone_.output_type = id;
    const std::vector<uint8_t> codes = Codes(id);
    const int inks = static_cast<int>(codes.size());
    Serve(CmykMap(codes, id == 1016 ? 2 : 1));
    Create();
    if (c.levelOnCode1 != 0) {
      int32_t levels[16] = {};
      for (int i = 0; i < inks; ++i) {
        if (codes[static_cast<size_t>(i)] == 1) levels[i] = c.levelOnCode1;
      }
      ASSERT_EQ(RUK_SetValue(in_, 256, levels), 0u);
    }
    SetErrorCode(0);
    ASSERT_EQ(RUK_StartJob(in_), 0u) << RUK_GetErrorInfo(nullptr);
    EXPECT_EQ(GetConversionChannels(in_->bandProcessor), 4);

    std::mt19937 rng(static_cast<uint32_t>(id));
    std::vector<uint8_t> lines[2];
    for (auto& l : lines) {
      l.resize(kPixels * 4);
      for (uint8_t& v : l) v = static_cast<uint8_t>(rng());
    }
    const uint8_t* in[8];
    for (int l = 0; l < 2; ++l) {
      for (int c = 0; c < 4; ++c) in[4 * l + c] = lines[l].data() + c;
    }
    uint32_t stride = 0;
    ASSERT_EQ(RUK_GetInkBufferSize(in_, &stride), 0u);
    std::vector<std::vector<uint8_t>> planes(2 * inks, std::vector<uint8_t>(stride, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    int32_t first = 0, count = 0;
    ASSERT_EQ(RUK_ConvertColor(in_, out.data(), &first, &count, in, nullptr, kPixels, 0, 2, 6),
              0u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, kPixels);

    const SEP_LUT* lut = GetHalftoneSetupSepLut(in_->halftoneSetup, 0, kInputKindCmyk);
    ASSERT_NE(lut, nullptr);
    CmykModelLuts luts{{lut->lutData, lut->lutData}, lut->inputMap};
    if (c.levelOnCode1 != 0) {
      ASSERT_NE(lut->thresholdInputLevel[0], 0u) << "the threshold is active";
      luts.thresholdStep = true;
      for (auto& t : luts.threshold) {
        t[0] = lut->thresholdInputLevel[0];
        t[1] = lut->thresholdInputLevel[2];
      }
    }
    RgbModelBand band;
    band.planes = inks;
    band.lineWidth = static_cast<int32_t>(stride);
    band.samples.assign(2 * inks * stride, 0);
    const uint8_t zero = 0;
    CmykModelInput input{{in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7]},
                         {&zero, &zero},
                         4,
                         1,
                         0};
    LINE_NOISE_STATE noise{};
    ModelCmykBlock(inks, -1, luts, band, false, SeedLineNoise(&noise, 3), input, 1, 0, kPixels);
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < inks; ++p) {
        const uint8_t* want = &band.samples[(2 * p + l) * stride];
        EXPECT_EQ(std::vector<uint8_t>(planes[l * inks + p].begin(),
                                       planes[l * inks + p].begin() + kPixels),
                  std::vector<uint8_t>(want, want + kPixels))
            << "line " << l << " plane " << p;
      }
    }

    // The same lines dither.
    const int32_t none[1] = {0};
    ASSERT_EQ(RUK_StartPage(in_, reinterpret_cast<const HT_SWITCH*>(none)), 0u);
    uint32_t sizes[16] = {};
    ASSERT_EQ(RUK_GetOutputBufferSize(in_, sizes), 0u);
    const int outputs = InkSetGetOutputCount(in_->inkSet);
    std::vector<std::vector<uint8_t>> dots(2 * outputs, std::vector<uint8_t>(sizes[0], 0));
    std::vector<uint8_t*> dotLines;
    for (auto& d : dots) dotLines.push_back(d.data());
    EXPECT_EQ(RUK_Halftone(in_, dotLines.data(), nullptr, in, nullptr, kPixels, 0, 2, 6), 0u);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
}

TEST_F(CmykJob, PairedPixelsWithBlankPixelsAreRefused) {
  halftone_.h_expansion = kRukPairedPixels;
  Serve(CmykMap({1, 2, 3, 0}));
  Create();
  const int32_t one = 1;
  ASSERT_EQ(RUK_SetValue(in_, 258, &one), 0u);
  SetErrorCode(0);
  EXPECT_EQ(RUK_StartJob(in_), 20218u);
}

// Job start with a threshold level on ink code 1 and the blank setting:
// the blank threshold members serve scale words 1 and 2; 0x20001 is refused
// with the blank setting (20218), with thresholds or without, and served by
// the threshold family without it; three inks have no row in any CMYK
// family (20206); a level of 256 is refused by RUK_SetValue (20112).
TEST_F(CmykJob, BlankThresholdJobStart) {
  const struct {
    int32_t id, blank, level, expansion;
    uint32_t setLevel, start;
  } cases[] = {
      {1, 1, 200, 1, 0, 0},       {1, 1, 200, 2, 0, 0},           {1, 1, 1, 1, 0, 0},
      {1, 0, 200, kRukPairedPixels, 0, 0},                        {1, 1, 200, kRukPairedPixels, 0, 20218},
      {1, 1, 0, kRukPairedPixels, 0, 20218},                      {2, 1, 200, 1, 0, 20206},
      {2, 0, 0, 1, 0, 20206},     {1, 1, 256, 1, 20112, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ink set " << c.id << ", blank " << c.blank << ", level "
                                      << c.level << ", scale word " << c.expansion);
    halftone_.output_type = c.id;
    halftone_.h_expansion = 1;
    const std::vector<uint8_t> codes = Codes(c.id);
    halftone_.h_expansion = c.expansion;
    Serve(CmykMap(codes));
    Create();
    int32_t levels[16] = {};
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == 1) levels[i] = c.level;
    }
    EXPECT_EQ(RUK_SetValue(in_, 256, levels), c.setLevel);
    ASSERT_EQ(RUK_SetValue(in_, 258, &c.blank), 0u);
    SetErrorCode(0);
    EXPECT_EQ(RUK_StartJob(in_), c.start);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// A seven-ink job (codes 1 2 3 0 8 9 10) whose colour table gives ink 10
// the amount 222 at white, with a threshold level on ink code 1, halftoned
// through RUK_Halftone: a line pair white in pixels 0..19 and K 1 in
// 20..39. With the blank setting ink 10 has no dot in the white half and
// dots in the other; with the setting 0 it has dots in both. The other
// inks do not change with the setting.
TEST_F(CmykJob, BlankSettingClearsInk10WhereThePageIsBlank) {
  constexpr int32_t kInkSet = 7;
  halftone_.output_type = kInkSet;
  const std::vector<uint8_t> codes = Codes(kInkSet);
  ASSERT_EQ(codes, (std::vector<uint8_t>{1, 2, 3, 0, 8, 9, 10}));
  std::vector<uint8_t> lines[2];
  for (auto& l : lines) {
    l.assign(kPixels * 4, 0);
    for (int32_t x = kPixels / 2; x < kPixels; ++x) l[4 * x + 3] = 1;
  }
  const uint8_t* in[8];
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < 4; ++c) in[4 * l + c] = lines[l].data() + c;
  }
  std::vector<std::vector<uint8_t>> dotsBy[2];  // by blank setting: [line x outputs + k]
  int ink10 = -1;
  for (const int32_t blank : {0, 1}) {
    Serve(CmykMap(codes));
    Create();
    int32_t levels[16] = {200};  // position 0: ink code 1
    ASSERT_EQ(RUK_SetValue(in_, 256, levels), 0u);
    ASSERT_EQ(RUK_SetValue(in_, 258, &blank), 0u);
    SetErrorCode(0);
    ASSERT_EQ(RUK_StartJob(in_), 0u) << RUK_GetErrorInfo(nullptr);
    const int32_t none[1] = {0};
    ASSERT_EQ(RUK_StartPage(in_, reinterpret_cast<const HT_SWITCH*>(none)), 0u);
    uint32_t sizes[16] = {};
    ASSERT_EQ(RUK_GetOutputBufferSize(in_, sizes), 0u);
    uint8_t order[16] = {};
    const int outputs = RUK_GetOutputColorOrder(in_, order);
    ASSERT_EQ(outputs, 7);
    ink10 = static_cast<int>(std::find(order, order + outputs, 10) - order);
    ASSERT_LT(ink10, outputs);
    ASSERT_EQ(sizes[0], uint32_t{kPixels} / 4) << "2-bit dots, four pixels a byte";
    auto& dots = dotsBy[blank];
    dots.assign(2 * outputs, std::vector<uint8_t>(sizes[0], 0xEE));
    std::vector<uint8_t*> out;
    for (auto& d : dots) out.push_back(d.data());
    ASSERT_EQ(RUK_Halftone(in_, out.data(), nullptr, in, nullptr, kPixels, 0, 2, 0), 0u);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
  const auto any = [](const std::vector<uint8_t>& d, size_t from, size_t to) {
    return std::any_of(d.begin() + from, d.begin() + to, [](uint8_t b) { return b != 0; });
  };
  const size_t half = kPixels / 8;  // bytes of pixels 0..19
  for (int l = 0; l < 2; ++l) {
    const auto& with = dotsBy[1][l * 7 + ink10];
    const auto& without = dotsBy[0][l * 7 + ink10];
    EXPECT_FALSE(any(with, 0, half)) << "line " << l << ": no ink-10 dot where blank";
    EXPECT_TRUE(any(with, half, with.size())) << "line " << l;
    EXPECT_TRUE(any(without, 0, half)) << "line " << l << ": dots at white without the setting";
    EXPECT_TRUE(any(without, half, without.size())) << "line " << l;
    for (int k = 0; k < 7; ++k) {
      if (k != ink10) {
        EXPECT_EQ(dotsBy[1][l * 7 + k], dotsBy[0][l * 7 + k]) << l << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
