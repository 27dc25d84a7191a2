// Bit band copier: spans and copies against values worked out by hand.
//
// The source pattern is B4 5A C3 96 (pixels, 1 bit: 10110100 01011010
// 11000011 10010110). Output pixel x takes source pixel x - srcX. Each case
// gets a source of exactly the bytes that hold its pixels (so a read beyond
// them is caught by the sanitizers) and a destination of four bytes filled
// with A5: bytes outside the span must keep it, bits of an edge byte outside
// the span become 0.
#include "core/pipeline/bit_band_copier.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vorn_result.h"

using namespace vorn::core;

namespace {

constexpr uint8_t kSource[] = {0xB4, 0x5A, 0xC3, 0x96};
constexpr uint8_t kGuard = 0xA5;

CBitBandCopier Copier(int bits) {
  CBitBandCopier c;
  c.Init(bits, nullptr, 0);
  return c;
}

TEST(BitBandCopier, ComputeSpan) {
  struct Case {
    int bits, x0, n;
    BitSpan want;
  };
  const Case cases[] = {
      // start 0, lead 3 (mask 1F), tail 13 mod 8 = 5 (mask F8), middle 0
      {1, 3, 10, {0, 1, 0, 1, 0x1F, 0xF8}},
      // lead 2 (3F), tail 6 (FC), middle bits -8: one byte with mask 3C
      {2, 1, 2, {0, 1, -1, 1, 0x3C, 0x3C}},
      // byte edges on both sides: 3 whole bytes from byte 1
      {1, 8, 24, {1, 0, 3, 0, 0xFF, 0xFF}},
      // ends on a byte edge: lead 5 (07), no tail, middle 2
      {1, 5, 19, {0, 1, 2, 0, 0x07, 0xFF}},
      // starts on a byte edge, partial tail: pixels 4..6 of 2 bits, tail 6 (FC)
      {2, 4, 3, {1, 0, 0, 1, 0xFF, 0xFC}},
      // inside one byte of 1 bit: pixels 2..4, mask 3F & F8 = 38
      {1, 2, 3, {0, 1, -1, 1, 0x38, 0x38}},
      // the last pixel of a byte alone
      {1, 15, 1, {1, 1, 0, 0, 0x01, 0xFF}},
      // nothing to copy
      {1, 13, 0, {1, 0, 0, 0, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "b=" << c.bits << " x0=" << c.x0 << " n=" << c.n);
    BitSpan s;
    ASSERT_EQ(Copier(c.bits).ComputeSpan(c.x0, c.n, &s), VORN_OK);
    EXPECT_EQ(s.startByte, c.want.startByte);
    EXPECT_EQ(s.hasLead, c.want.hasLead);
    EXPECT_EQ(s.middle, c.want.middle);
    EXPECT_EQ(s.hasTail, c.want.hasTail);
    EXPECT_EQ(s.leadMask, c.want.leadMask);
    EXPECT_EQ(s.tailMask, c.want.tailMask);
  }
  BitSpan s;
  EXPECT_EQ(Copier(1).ComputeSpan(0, 8, nullptr), VORN_ERR_PARAM);
  EXPECT_EQ(Copier(1).ComputeSpan(-1, 8, &s), VORN_ERR_PARAM);
  EXPECT_EQ(Copier(1).ComputeSpan(0, -1, &s), VORN_ERR_PARAM);
  EXPECT_EQ(Copier(4).ComputeSpan(0, 8, &s), VORN_ERR_PARAM);
  EXPECT_EQ(CBitBandCopier().ComputeSpan(0, 8, &s), VORN_ERR_PARAM);
}

TEST(BitBandCopier, CopySpanGoldenTable) {
  struct Case {
    const char* what;
    int bits, srcX, x0, n;
    std::array<uint8_t, 4> want;
  };
  const Case cases[] = {
      {"shift 0, lead and tail: B4&1F, 5A&F8", 1, 0, 3, 10, {0x14, 0x58, kGuard, kGuard}},
      {"shift 0, one byte: B4&38", 1, 0, 2, 3, {0x30, kGuard, kGuard, kGuard}},
      {"srcX 8, shift 0: plain byte copy", 1, 8, 8, 16, {kGuard, 0xB4, 0x5A, kGuard}},
      {"2 bits, srcX 4, shift 0: plain byte copy", 2, 4, 4, 8, {kGuard, 0xB4, 0x5A, kGuard}},
      // Source pixels 0..20; every byte after the first takes the low 3 bits
      // of the previous source byte on top of the top 5 of the current one.
      {"shift 3, lead = shift, ends on an edge", 1, 3, 3, 21, {0x16, 0x8B, 0x58, kGuard}},
      {"shift 3, no lead: 100 + 01011", 1, 3, 8, 8, {kGuard, 0x8B, kGuard, kGuard}},
      {"shift 2, lead 5 > shift: pixels 3..5 = 101", 1, 2, 5, 3, {0x05, kGuard, kGuard, kGuard}},
      // Lead 6 > shift 5: lead from one source byte; tail 2 bits 11 from the
      // previous byte only.
      {"shift 5, lead 6 > shift, middle 1", 1, 5, 6, 12, {0x01, 0xA2, 0xC0, kGuard}},
      // Lead 1 < shift 5: the lead byte needs the previous source byte too
      // (source pixels 4..10 = 0100010), the tail only the previous byte
      // (pixels 11..15 = 11010); source byte 2 is never read.
      {"shift 5, lead 1 < shift", 1, 5, 9, 12, {kGuard, 0x22, 0xD0, kGuard}},
      // Pixels 9..13 from source pixels 4..8 = 01000 inside one byte; the
      // byte after it stays.
      {"shift 5, lead 1 < shift, one byte", 1, 5, 9, 5, {kGuard, 0x20, kGuard, kGuard}},
      {"2 bits, shift 2, one byte: 10 11 into pixels 1, 2", 2, 1, 1, 2, {0x2C, kGuard, kGuard, kGuard}},
      // Source pixels 2..7 (01 00 | 01 01 10 10): lead byte from both source
      // bytes, tail from the second only.
      {"2 bits, shift 6, lead 2 < shift", 2, 3, 5, 6, {kGuard, 0x11, 0x68, kGuard}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CBitBandCopier copier = Copier(c.bits);
    BitSpan span;
    ASSERT_EQ(copier.ComputeSpan(c.x0, c.n, &span), VORN_OK);
    const size_t srcBytes = (static_cast<size_t>(c.x0 + c.n - c.srcX) * c.bits + 7) / 8;
    const std::vector<uint8_t> src(kSource, kSource + srcBytes);
    std::array<uint8_t, 4> dst;
    dst.fill(kGuard);
    ASSERT_EQ(copier.CopySpan(src.data(), c.srcX, dst.data(), &span), VORN_OK);
    EXPECT_EQ(dst, c.want);
  }
}

TEST(BitBandCopier, CopySpanRefusals) {
  const CBitBandCopier copier = Copier(1);
  BitSpan span;
  ASSERT_EQ(copier.ComputeSpan(2, 4, &span), VORN_OK);
  uint8_t dst[2] = {kGuard, kGuard};
  EXPECT_EQ(copier.CopySpan(nullptr, 0, dst, &span), VORN_ERR_PARAM);
  EXPECT_EQ(copier.CopySpan(kSource, 0, nullptr, &span), VORN_ERR_PARAM);
  EXPECT_EQ(copier.CopySpan(kSource, 0, dst, nullptr), VORN_ERR_PARAM);
  // A span that starts left of the source line has no source pixels.
  EXPECT_EQ(copier.CopySpan(kSource, 3, dst, &span), VORN_ERR_PARAM);
  EXPECT_EQ(CBitBandCopier().CopySpan(kSource, 0, dst, &span), VORN_ERR_PARAM);
  EXPECT_EQ(dst[0], kGuard);
  EXPECT_EQ(dst[1], kGuard);
}

TEST(BitBandCopier, FindInkIndex) {
  const int32_t codes[] = {7, 3, 7, 9};
  EXPECT_EQ(CBitBandCopier::FindInkIndex(codes, 4, 7), 0);
  EXPECT_EQ(CBitBandCopier::FindInkIndex(codes, 4, 9), 3);
  EXPECT_EQ(CBitBandCopier::FindInkIndex(codes, 3, 9), -1);
  EXPECT_EQ(CBitBandCopier::FindInkIndex(codes, 0, 7), -1);
  EXPECT_EQ(CBitBandCopier::FindInkIndex(nullptr, 4, 7), -1);
}

// Two source inks (codes 10, 20) of two lines, 2 bits per pixel; the band
// starts at output pixel 2 and the clip covers output pixels 3..8 of lines
// 5 and 6. Destination inks 20, 30, 10 in planes of two 3-byte lines.
class CopyBandTest : public ::testing::Test {
 protected:
  static constexpr int kLineBytes = 3, kPlaneBytes = 2 * kLineBytes;
  void SetUp() override {
    copier_.Init(2, message_, sizeof message_);
    dst_.assign(2 * 3 * kPlaneBytes, kGuard);
  }
  uint32_t Copy(int heads, const int32_t* clip, int srcX = 2, int srcLineBytes = 2,
                int dstLineStride = kLineBytes) {
    return copier_.CopyBand(planes_, dst_.data(), srcCodes_, 2, srcX, 0, 0, 0, srcLineBytes,
                            dstLineStride, kPlaneBytes, heads, clip, dstCodes_, 3);
  }
  std::vector<uint8_t> Plane(int index) const {
    return {dst_.begin() + index * kPlaneBytes, dst_.begin() + (index + 1) * kPlaneBytes};
  }

  char message_[2048] = {};
  CBitBandCopier copier_;
  // Ink 10: line 0 = B4 5A, line 1 = C3 96. Ink 20: line 0 = FF 00, line 1 = 0F F0.
  const uint8_t ink10_[4] = {0xB4, 0x5A, 0xC3, 0x96};
  const uint8_t ink20_[4] = {0xFF, 0x00, 0x0F, 0xF0};
  const uint8_t* planes_[2] = {ink10_, ink20_};
  const int32_t srcCodes_[2] = {10, 20};
  const int32_t dstCodes_[3] = {20, 30, 10};
  std::vector<uint8_t> dst_;
};

TEST_F(CopyBandTest, CopiesEachInkIntoItsPlane) {
  const int32_t clip[4] = {3, 5, 9, 7};
  ASSERT_EQ(Copy(1, clip), VORN_OK);
  // Output pixels 3..8 = source pixels 1..6. Bytes: 0 (pixels 0..3, lead 6
  // bits), 1 (4..7), 2 (8..11, tail 2 bits); shift 4.
  // Ink 20, line 0: FF 00 -> pixels 1..6 = 11 11 11 00 00 00.
  // Ink 20, line 1: 0F F0 -> 00 11 11 11 11 00.
  EXPECT_EQ(Plane(0), (std::vector<uint8_t>{0x03, 0xF0, 0x00, 0x00, 0xFF, 0x00}));
  EXPECT_EQ(Plane(1), std::vector<uint8_t>(kPlaneBytes, kGuard));  // ink 30: no source
  // Ink 10, line 0: B4 5A -> pixels 1..6 = 11 01 00 01 01 10.
  // Ink 10, line 1: C3 96 -> 00 00 11 10 01 01.
  EXPECT_EQ(Plane(2), (std::vector<uint8_t>{0x03, 0x45, 0x80, 0x00, 0x39, 0x40}));
  for (int p = 3; p < 6; ++p) EXPECT_EQ(Plane(p), std::vector<uint8_t>(kPlaneBytes, kGuard));
}

TEST_F(CopyBandTest, HeadsFollowTheDestinationInks) {
  const int32_t clip[4] = {2, 5, 10, 6};  // the band's first 8 pixels, one line
  ASSERT_EQ(Copy(2, clip), VORN_OK);
  // Head h, ink i in plane h * 3 + i: head 1's inks in planes 3 and 5; plane 4
  // (ink 30) and plane 2's second line keep their bytes.
  // Output pixels 2..9 are source pixels 0..7: the two source bytes moved
  // right by 4 bits, the first and last 4 bits of the three bytes cleared.
  const std::vector<uint8_t> ink20 = {0x0F, 0xF0, 0x00, kGuard, kGuard, kGuard};
  const std::vector<uint8_t> ink10 = {0x0B, 0x45, 0xA0, kGuard, kGuard, kGuard};
  EXPECT_EQ(Plane(0), ink20);
  EXPECT_EQ(Plane(2), ink10);
  EXPECT_EQ(Plane(3), ink20);
  EXPECT_EQ(Plane(4), std::vector<uint8_t>(kPlaneBytes, kGuard));
  EXPECT_EQ(Plane(5), ink10);
}

TEST_F(CopyBandTest, RefusesBadArguments) {
  const int32_t clip[4] = {3, 5, 9, 7};
  EXPECT_EQ(copier_.CopyBand(nullptr, dst_.data(), srcCodes_, 2, 2, 0, 0, 0, 2, 3, 6, 1, clip, dstCodes_, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(copier_.CopyBand(planes_, nullptr, srcCodes_, 2, 2, 0, 0, 0, 2, 3, 6, 1, clip, dstCodes_, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(copier_.CopyBand(planes_, dst_.data(), nullptr, 2, 2, 0, 0, 0, 2, 3, 6, 1, clip, dstCodes_, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(copier_.CopyBand(planes_, dst_.data(), srcCodes_, 2, 2, 0, 0, 0, 2, 3, 6, 1, clip, nullptr, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(copier_.CopyBand(planes_, dst_.data(), srcCodes_, 2, 2, 0, 0, 0, 2, 3, 6, 1, nullptr, dstCodes_, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(copier_.CopyBand(planes_, dst_.data(), srcCodes_, 21, 2, 0, 0, 0, 2, 3, 6, 1, clip, dstCodes_, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(copier_.CopyBand(planes_, dst_.data(), srcCodes_, 2, 2, 0, 0, 0, 2, 3, 6, 1, clip, dstCodes_, 21),
            VORN_ERR_PARAM);
  const int32_t leftOfBand[4] = {1, 5, 9, 7};
  EXPECT_EQ(Copy(1, leftOfBand), VORN_ERR_PARAM);
  const int32_t reversed[4] = {9, 5, 3, 7};
  EXPECT_EQ(Copy(1, reversed), VORN_ERR_PARAM);
  EXPECT_EQ(Copy(1, clip, 2, 1), VORN_ERR_PARAM);     // pixels 1..6 need 2 source bytes
  EXPECT_EQ(Copy(1, clip, 2, 2, 2), VORN_ERR_PARAM);  // output pixel 8 needs 3 bytes
  // A missing source plane of an ink that is asked for.
  planes_[1] = nullptr;
  EXPECT_EQ(Copy(1, clip), VORN_ERR_PARAM);
  CBitBandCopier unset;
  EXPECT_EQ(unset.CopyBand(planes_, dst_.data(), srcCodes_, 2, 2, 0, 0, 0, 2, 3, 6, 1, clip, dstCodes_, 3),
            VORN_ERR_PARAM);
  EXPECT_EQ(dst_, std::vector<uint8_t>(dst_.size(), kGuard));
}

TEST(OrMergeRows, OrsBytesAndIgnoresBadArguments) {
  std::vector<uint8_t> dst = {0x01, 0x10, 0xF0, 0x00};
  const std::vector<uint8_t> src = {0x02, 0x10, 0x0F, 0x80};
  OrMergeRows(dst.data(), src.data(), 3);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x03, 0x10, 0xFF, 0x00}));
  OrMergeRows(dst.data(), src.data(), 0);
  OrMergeRows(dst.data(), src.data(), -4);
  OrMergeRows(nullptr, src.data(), 4);
  OrMergeRows(dst.data(), nullptr, 4);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x03, 0x10, 0xFF, 0x00}));
}

}  // namespace
