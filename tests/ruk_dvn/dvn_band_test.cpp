// The second generation's band buffer (line strides of both sample sizes,
// layout, range bounds, the rescale flag and the pair-combine rule) and its
// kernels without a colour table: grey values, the one-line end sample,
// 16-bit widening and rescale, flagged planes, the mode word and 16-bit
// attributes of the plane copy.
#include "halftone/ruk_dvn/dvn_band.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "halftone/ruk_dvn/kernels/simple_kernels.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::BAND_BUFFER;

class DvnBandTest : public RukPoolTest {
 protected:
  BAND_BUFFER* Band(int32_t planes, int32_t width, int32_t size, int32_t attributes = 0,
                    const int32_t* flags = nullptr, int32_t rescale = 0) {
    BAND_BUFFER* b = CreateBandBuffer(planes, width, size, attributes, flags, -1, rescale, pool_);
    EXPECT_NE(b, nullptr);
    return b;
  }
  static std::vector<uint16_t> Line16(const BAND_BUFFER* b, int32_t plane, int32_t line, int n) {
    const uint16_t* p = ht::GetBandLine16(b, plane, line);
    return p == nullptr ? std::vector<uint16_t>{} : std::vector<uint16_t>(p, p + n);
  }
  static std::vector<uint8_t> Line8(const BAND_BUFFER* b, int32_t plane, int32_t line, int n) {
    const uint8_t* p = ht::GetBandLine8(b, plane, line);
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + n);
  }
};

TEST_F(DvnBandTest, StrideBySampleSize) {
  const struct {
    int32_t width, size, stride;
  } cases[] = {{1, 1, 8}, {7, 1, 8}, {8, 1, 16}, {4, 2, 8}, {3, 2, 4}, {1, 2, 4}, {5, 2, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(BandLineStride(c.width, c.size), c.stride) << c.width << " " << c.size;
    EXPECT_EQ(ht::GetBandLineWidth(Band(1, c.width, c.size)), c.stride);
  }
  for (const auto& [w, s] : {std::pair{0, 1}, std::pair{4, 3}, std::pair{0x7FFFFFFE, 1}}) {
    EXPECT_EQ(BandLineStride(w, s), 0) << w << " " << s;
  }
  EXPECT_EQ(CreateBandBuffer(0, 4, 1, 0, nullptr, -1, 0, pool_), nullptr);
  EXPECT_EQ(CreateBandBuffer(33, 4, 1, 0, nullptr, -1, 0, pool_), nullptr);
  EXPECT_EQ(CreateBandBuffer(1, 0, 1, 0, nullptr, -1, 0, pool_), nullptr);
  EXPECT_EQ(CreateBandBuffer(1, 4, 3, 0, nullptr, -1, 0, pool_), nullptr);
  EXPECT_EQ(CreateBandBuffer(1, 4, 1, 2, nullptr, -1, 0, pool_), nullptr);
  EXPECT_NE(CreateBandBuffer(32, 4, 1, 0, nullptr, -1, 0, pool_), nullptr);
}

TEST_F(DvnBandTest, LayoutRangeAndFlags) {
  const int32_t flags[3] = {0, 1, 0};
  BAND_BUFFER* b = CreateBandBuffer(3, 10, 1, 1, flags, 2, 1, pool_);
  ASSERT_NE(b, nullptr);
  // (3 planes + attributes) x 2 lines x 16 samples: the attribute lines
  // start after 96 bytes; write every byte (ASan checks the block).
  EXPECT_EQ(b->attributeLines, b->data + 96);
  for (int i = 0; i < 128; ++i) b->data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(ht::GetInk10PlaneIndex(b), 2);
  EXPECT_EQ(ht::GetPlaneFlag(b, 1), 1);
  EXPECT_EQ(ht::GetInput16RescaleFlag(b), 1);
  EXPECT_EQ(ht::GetInput16RescaleFlag(nullptr), 0);
  EXPECT_EQ(ht::GetBandLine16(b, 0, 0), nullptr) << "a 1-byte band has no 16-bit lines";

  EXPECT_EQ(ht::SetBandSampleRange(b, 0, 16), 0) << "last = stride";
  EXPECT_EQ(ht::SetBandSampleRange(b, 2, 17), 1);
  EXPECT_EQ(ht::SetBandSampleRange(b, -1, 3), 1);
  EXPECT_EQ(b->rangeFirst, 0);
  EXPECT_EQ(b->rangeEnd, 16);

  BAND_BUFFER* wide = Band(2, 4, 2, 1);
  EXPECT_EQ(ht::SetBandSampleRange(wide, 0, 8), 0);
  EXPECT_EQ(ht::SetBandSampleRange(wide, 0, 9), 1);
  ASSERT_EQ(ht::SetBandLineMode(wide, 1), 0);
  EXPECT_EQ(ht::GetBandLine16(wide, 1, 1), ht::GetBandLine16(wide, 1, 0));
  EXPECT_EQ(ht::GetAttributeLine16(wide, 1), ht::GetAttributeLine16(wide, 0));
  EXPECT_EQ(ht::GetInput16RescaleFlag(wide), 0);
}

TEST_F(DvnBandTest, PairCombineRuleOfThisGeneration) {
  BAND_BUFFER* narrow = Band(1, 4, 1);
  BAND_BUFFER* wide = Band(1, 4, 2);
  const struct {
    BAND_BUFFER* band;
    int32_t flag, result, stored;
  } cases[] = {{wide, 0, 0, 1},   {wide, 1, 0, 1},   {narrow, 0, 0, 0}, {narrow, 1, 0, 1},
               {wide, 2, 1, 1},   {narrow, -1, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ht::SetPairCombineFlagDvn(c.band, c.flag), c.result) << c.flag;
    EXPECT_EQ(ht::GetPairCombineFlag(c.band), c.stored) << c.flag;
  }
  EXPECT_EQ(ht::SetPairCombineFlagDvn(nullptr, 0), 1);
  // The first generation's rule stores 0 as 0.
  EXPECT_EQ(ht::SetPairCombineFlag(wide, 0), 0);
  EXPECT_EQ(ht::GetPairCombineFlag(wide), 0);
}

TEST_F(DvnBandTest, GreyKernelsOfBothOutputSizes) {
  // Pixels white and (10, 20, 30), three 8-bit channels interleaved.
  const std::vector<uint8_t> rgb = {255, 255, 255, 10, 20, 30};
  BAND_BUFFER* b8 = Band(1, 2, 1);
  const uint8_t* p8[3] = {rgb.data(), rgb.data() + 1, rgb.data() + 2};
  RukDvnGreyPair.kernelA(b8, 3, 1, 2, p8, nullptr, 0, 2);
  EXPECT_EQ(Line8(b8, 0, 0, 4), (std::vector<uint8_t>{255, 255, 18, 18}));

  // One line at scale 1: each pixel writes two samples, so the last one's
  // second lands at the span's end, inside the stride.
  BAND_BUFFER* end = Band(1, 2, 1);
  const uint8_t* pe[3] = {rgb.data(), rgb.data() + 1, rgb.data() + 2};
  RukDvnGreyPair.kernelA(end, 3, 1, 1, pe, nullptr, 0, 2);
  EXPECT_EQ(Line8(end, 0, 0, 4), (std::vector<uint8_t>{255, 18, 18, 0}));
  EXPECT_EQ(end->rangeEnd, 2);

  // 16-bit output: 8-bit input widened by 256.
  BAND_BUFFER* b16 = Band(1, 2, 2);
  const uint8_t* p16[3] = {rgb.data(), rgb.data() + 1, rgb.data() + 2};
  RukDvnGrey16Pair.kernelA(b16, 3, 1, 2, p16, nullptr, 0, 2);
  // (30 x 2560 + 59 x 5120 + 11 x 7680) / 100 = 4633.
  EXPECT_EQ(Line16(b16, 0, 0, 4), (std::vector<uint16_t>{65280, 65280, 4633, 4633}));

  // 16-bit input, two lines: white 0xFFFF on line 0, (0x0100, 0x0200,
  // 0x0300) on line 1, without and with the band's rescale flag.
  const std::vector<uint8_t> wide = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
  const struct {
    int32_t rescale;
    uint16_t line0, line1;
  } cases[] = {
      {0, 65535, 463},  // (30 x 256 + 59 x 512 + 11 x 768) / 100
      {1, 65280, 461},  // (30 x 255 + 59 x 510 + 11 x 765) / 100
  };
  for (const auto& c : cases) {
    BAND_BUFFER* b = Band(1, 2, 2, 0, nullptr, c.rescale);
    const uint8_t* p[6] = {wide.data(),     wide.data() + 2, wide.data() + 4,
                           wide.data() + 6, wide.data() + 8, wide.data() + 10};
    RukDvnGrey16Pair.kernelB(b, 3, 2, 1, p, nullptr, 0, 1);
    EXPECT_EQ(Line16(b, 0, 0, 1), (std::vector<uint16_t>{c.line0})) << c.rescale;
    EXPECT_EQ(Line16(b, 0, 1, 1), (std::vector<uint16_t>{c.line1})) << c.rescale;
  }
}

TEST_F(DvnBandTest, PlaneCopyFlagsModeWordAndAttributes) {
  // Two inks, one line; ink 1's plane flagged. 16-bit samples 0xFFFF and
  // 0x1234, attribute bytes 5 and 6.
  const int32_t flags[2] = {0, 1};
  const std::vector<uint8_t> ink0 = {0xFF, 0xFF, 0x34, 0x12};
  const std::vector<uint8_t> ink1 = {0x11, 0x11, 0x22, 0x22};
  const std::vector<uint8_t> attr = {5, 6};
  const struct {
    int32_t rescale, mode;
    uint16_t white, other;
  } cases[] = {{0, 0, 65535, 0x1234}, {1, 0, 65280, 0x1234 - 0x12}, {1, 1, 65535, 0x1234}};
  for (const auto& c : cases) {
    BAND_BUFFER* b = Band(2, 2, 2, 1, flags, c.rescale);
    const uint8_t* planes[2] = {ink0.data(), ink1.data()};
    const uint8_t* a[2] = {attr.data(), attr.data()};
    ASSERT_EQ(ht::SetBandLineMode(b, 1), 0);
    EXPECT_EQ(CopyInkPlanesDvn(2, 1, b, 1, 2, 2, planes, a, 1, c.mode, 0, 2), 0u);
    EXPECT_EQ(Line16(b, 0, 0, 4), (std::vector<uint16_t>{c.white, c.white, c.other, c.other}))
        << c.rescale << " " << c.mode;
    EXPECT_EQ(Line16(b, 1, 0, 4), (std::vector<uint16_t>{0, 0, 0, 0})) << "flagged plane";
    const uint16_t* attrOut = ht::GetAttributeLine16(b, 0);
    EXPECT_EQ(std::vector<uint16_t>(attrOut, attrOut + 4), (std::vector<uint16_t>{5, 5, 6, 6}));
  }
  // 8-bit input into a 1-byte band; another sample size copies nothing.
  BAND_BUFFER* b = Band(2, 2, 1, 0, flags);
  const std::vector<uint8_t> bytes = {7, 8};
  const uint8_t* planes[4] = {bytes.data(), bytes.data(), bytes.data(), bytes.data()};
  EXPECT_EQ(CopyInkPlanesDvn(2, 2, b, 1, 1, 1, planes, nullptr, 0, 0, 0, 2), 0u);
  EXPECT_EQ(Line8(b, 0, 1, 2), (std::vector<uint8_t>{7, 8}));
  EXPECT_EQ(Line8(b, 1, 1, 2), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(CopyInkPlanesDvn(2, 2, b, 1, 3, 1, planes, nullptr, 0, 0, 0, 2), 1u);
}

}  // namespace
}  // namespace vorn::testing
