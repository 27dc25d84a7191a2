// CMYK jobs through the entries: jobs of 4, 6, 12 and 16 inks start, their
// band planes equal the CMYK separation model's, and RUK_Halftone dithers
// them (also with a threshold level on ink code 1); a paired-pixel job
// whose kernels have no paired form is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ruk/band_processor.h"
#include "halftone/ruk/job_builders.h"
#include "halftone/ruk/sep_lut.h"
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

}  // namespace
}  // namespace vorn::testing
