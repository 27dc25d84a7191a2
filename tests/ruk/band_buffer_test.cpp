// The band work buffer: line widths and the layout of plane and attribute
// lines, one-line mode and line flags, both sample sizes, the bounds of the
// sample range and of creation; and the line-noise generator.
#include "halftone/engine/band_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// Adds a look-up of allocation sizes to the pool fixture, so that the tests can check the bytes
// reserved and not just the addresses handed out.
class RukBandBuffer : public RukPoolTest {
 protected:
  // Bytes of the pool block that holds data.
  size_t BlockBytes(const void* data) const {
    // Blocks are matched by their data address, starting behind the list's head. An address that
    // is not in the list gives 0, which none of the expected sizes equals.
    for (const RUK_POOL_BLOCK* b = pool_->head.next; b != nullptr; b = b->next) {
      if (b->data == data) return b->size;
    }
    return 0;
  }
};

TEST_F(RukBandBuffer, LineWidthIsTheNextMultipleOfEightAboveTheWidth) {
  // The rule is (width / 8 + 1) x 8 in integer division: 7 gives 8, while 8 already gives 16. A
  // width that is a multiple of eight thus still gets eight spare samples behind it.
  const struct {
    int32_t width, line_width;
  } cases[] = {{1, 8}, {7, 8}, {8, 16}, {9, 16}, {15, 16}, {16, 24}};
  for (const auto& c : cases) {
    BAND_BUFFER* b = CreateBandBuffer(1, c.width, 1, 0, nullptr, -1, pool_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetBandLineWidth(b), c.line_width) << c.width;
    EXPECT_EQ(BlockBytes(b->data), static_cast<size_t>(2 * c.line_width));
  }
}

TEST_F(RukBandBuffer, LayoutOfPlanesAndAttributes) {
  const int32_t flags[3] = {0, 1, 5};
  BAND_BUFFER* b = CreateBandBuffer(3, 10, 1, 1, flags, 2, pool_);
  ASSERT_NE(b, nullptr);
  // (3 planes + attributes) x 2 lines x 16 samples.
  EXPECT_EQ(BlockBytes(b->data), 128u);
  EXPECT_EQ(GetFirstWordOrZero(b), 3);
  EXPECT_EQ(GetBandSampleSize(b), 1);
  for (int32_t p = 0; p < 3; ++p) {
    for (int32_t l = 0; l < 2; ++l) EXPECT_EQ(GetBandLine8(b, p, l), b->data + 16 * (2 * p + l));
  }
  // Attribute lines follow the last plane line: 3 planes x 2 lines x 16 = 96, and the second one
  // is 16 bytes further on.
  EXPECT_EQ(GetAttributeLine8(b, 0), b->data + 96);
  EXPECT_EQ(GetAttributeLine8(b, 1), b->data + 112);
  EXPECT_EQ(GetPlaneFlag(b, 2), 5);
  EXPECT_EQ(GetPlaneFlag(b, 3), 0);
  EXPECT_EQ(b->planeFlag[3], 0);
  EXPECT_EQ(b->lineValid[3][0], 0) << "beyond the planes";
  EXPECT_EQ(GetInk10PlaneIndex(b), 2);
  EXPECT_EQ(GetPairCombineFlag(b), 0);
  int32_t first = -1, count = -1;
  EXPECT_EQ(GetBandSampleRange(b, &first, &count), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 0);
  for (int32_t bad : {-1, 3}) EXPECT_EQ(GetBandLine8(b, bad, 0), nullptr);
  for (int32_t bad : {-1, 2}) {
    EXPECT_EQ(GetBandLine8(b, 0, bad), nullptr);
    EXPECT_EQ(GetAttributeLine8(b, bad), nullptr);
  }
  EXPECT_EQ(GetBandLine16(b, 0, 0), nullptr) << "1-byte samples";
  EXPECT_EQ(GetAttributeLine16(b, 0), nullptr);

  BAND_BUFFER* plain = CreateBandBuffer(2, 10, 1, 0, flags, -1, pool_);
  EXPECT_EQ(GetAttributeLine8(plain, 0), nullptr);
}

TEST_F(RukBandBuffer, TwoByteSamples) {
  BAND_BUFFER* b = CreateBandBuffer(2, 4, 2, 1, nullptr, -1, pool_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetBandLineWidth(b), 8);
  EXPECT_EQ(BlockBytes(b->data), 96u);  // (2 + 1) x 2 x 8 x 2
  EXPECT_EQ(GetBandLine8(b, 0, 0), nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GetBandLine16(b, 1, 1)), b->data + 16 * 3);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GetAttributeLine16(b, 1)), b->data + 64 + 16);
  // The 8-bit attribute accessor counts one byte per sample.
  EXPECT_EQ(GetAttributeLine8(b, 1), b->data + 64 + 8);
}

TEST_F(RukBandBuffer, OneLineModeAndLineFlags) {
  BAND_BUFFER* b = CreateBandBuffer(2, 8, 1, 1, nullptr, -1, pool_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SetBandLineMode(b, 2), 1);
  EXPECT_EQ(SetBandLineMode(nullptr, 1), 1);
  ASSERT_EQ(SetBandLineMode(b, 1), 0);
  EXPECT_EQ(GetBandLine8(b, 1, 1), GetBandLine8(b, 1, 0));
  EXPECT_EQ(GetAttributeLine8(b, 1), GetAttributeLine8(b, 0));
  // Line 0 of plane 0 not valid, line 1 valid: one-line mode reads line 0.
  const int32_t flags[4] = {0, 1, 1, 1};  // line 0 of planes 0, 1; then line 1
  ASSERT_EQ(SetPlaneLineFlags(b, flags, 2), 0);
  EXPECT_EQ(GetBandLine8(b, 0, 1), nullptr);
  EXPECT_NE(GetBandLine8(b, 1, 1), nullptr);
  ASSERT_EQ(SetBandLineMode(b, 0), 0);
  EXPECT_EQ(GetBandLine8(b, 0, 0), nullptr);
  EXPECT_EQ(GetBandLine8(b, 0, 1), b->data + 16);
  // One line of flags clears line 1 of every plane.
  const int32_t one[2] = {1, 1};
  ASSERT_EQ(SetPlaneLineFlags(b, one, 1), 0);
  EXPECT_NE(GetBandLine8(b, 0, 0), nullptr);
  EXPECT_EQ(GetBandLine8(b, 0, 1), nullptr);
  EXPECT_EQ(GetBandLine8(b, 1, 1), nullptr);
  EXPECT_EQ(SetPlaneLineFlags(b, one, 0), 1);
  EXPECT_EQ(SetPlaneLineFlags(b, one, 3), 1);
  EXPECT_EQ(SetPlaneLineFlags(b, nullptr, 1), 1);
  EXPECT_EQ(SetPlaneLineFlags(nullptr, one, 1), 1);
}

TEST_F(RukBandBuffer, SampleRangeAndPairFlagBounds) {
  BAND_BUFFER* b = CreateBandBuffer(1, 9, 1, 0, nullptr, -1, pool_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SetBandSampleRange(b, 3, 16), 0) << "end at the line width";
  // The end is exclusive and may not pass the line width, here 16 for a width of 9; a negative
  // start and an end before the start are refused as well.
  const struct { int32_t first, end; } refused[] = {{0, 17}, {-1, 4}, {5, 4}};
  for (const auto& r : refused) EXPECT_EQ(SetBandSampleRange(b, r.first, r.end), 1);
  int32_t first = 0, count = 0;
  EXPECT_EQ(GetBandSampleRange(b, &first, &count), 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(count, 13) << "unchanged by the refusals";
  EXPECT_EQ(GetBandSampleRange(b, nullptr, &count), 1);
  EXPECT_EQ(SetBandSampleRange(nullptr, 0, 0), 1);

  EXPECT_EQ(SetPairCombineFlag(b, -1), 1);
  EXPECT_EQ(SetPairCombineFlag(b, 2), 1);
  EXPECT_EQ(GetPairCombineFlag(b), 0);
  EXPECT_EQ(SetPairCombineFlag(b, 1), 0);
  EXPECT_EQ(GetPairCombineFlag(b), 1);
}

TEST_F(RukBandBuffer, CreationBounds) {
  const int32_t flags[16] = {};
  EXPECT_NE(CreateBandBuffer(16, 8, 1, 1, flags, -1, pool_), nullptr);
  const struct {
    int32_t planes, width, sample, attributes;
  } refused[] = {{17, 8, 1, 0}, {0, 8, 1, 0}, {1, 0, 1, 0},         {1, 8, 0, 0},
                 {1, 8, 3, 0},  {1, 8, 1, 2}, {1, 0x7FFFFFFF, 1, 0}};
  for (const auto& r : refused) {
    EXPECT_EQ(CreateBandBuffer(r.planes, r.width, r.sample, r.attributes, flags, -1, pool_),
              nullptr)
        << r.planes << " " << r.width << " " << r.sample << " " << r.attributes;
  }
  // A data block larger than the host's allocate entry can take.
  EXPECT_EQ(CreateBandBuffer(16, 0x7FFFFFF0, 2, 1, flags, -1, pool_), nullptr);
  // The record of the other generation: up to 32 planes at a given stride.
  int32_t wide[32] = {};
  wide[31] = 7;
  BAND_BUFFER* b = CreateBandBufferWithStride(32, 8, 2, 0, wide, -1, pool_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetPlaneFlag(b, 31), 7);
  EXPECT_EQ(CreateBandBufferWithStride(33, 8, 1, 0, nullptr, -1, pool_), nullptr);
  host_.FailAllocation(2);  // the data block
  EXPECT_EQ(CreateBandBuffer(1, 8, 1, 0, flags, -1, pool_), nullptr);
}

// A null buffer is answered rather than dereferenced: -1 for the sample size, 0 or null from the
// other getters, and 1, the refusal code, from the setter.
TEST_F(RukBandBuffer, NullBufferAnswers) {
  EXPECT_EQ(GetBandSampleSize(nullptr), -1);
  EXPECT_EQ(GetBandLineWidth(nullptr), 0);
  EXPECT_EQ(GetFirstWordOrZero(nullptr), 0);
  EXPECT_EQ(GetBandLine8(nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetBandLine16(nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetAttributeLine8(nullptr, 0), nullptr);
  EXPECT_EQ(GetAttributeLine16(nullptr, 0), nullptr);
  EXPECT_EQ(GetPlaneFlag(nullptr, 0), 0);
  EXPECT_EQ(GetInk10PlaneIndex(nullptr), 0);
  EXPECT_EQ(GetPairCombineFlag(nullptr), 0);
  EXPECT_EQ(SetPairCombineFlag(nullptr, 0), 1);
}

TEST_F(RukBandBuffer, LineNoise) {
  LINE_NOISE_STATE* s = CreateNoiseState(pool_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->s0 | s->s1 | s->s2 | s->s3, 0u);
  // n = 0 seeds 0xEC20BAB2, 0xC02BB292, 0x18372D95, 0x3A439ADF; the step
  // shifts them down and appends the first word.
  EXPECT_EQ(SeedLineNoise(s, 0), 0xE82F2E4Fu);
  EXPECT_EQ(s->s0, 0xC02BB292u);
  EXPECT_EQ(s->s1, 0x18372D95u);
  EXPECT_EQ(s->s2, 0x3A439ADFu);
  EXPECT_EQ(s->s3, 0xE82F2E4Fu);
  // The same four seed words stepped once by NextNoise give the same number, which shows that
  // SeedLineNoise(s, 0) is seeding followed by one step.
  LINE_NOISE_STATE seeded{0xEC20BAB2u, 0xC02BB292u, 0x18372D95u, 0x3A439ADFu};
  EXPECT_EQ(NextNoise(&seeded), 0xE82F2E4Fu);
  EXPECT_EQ(SeedLineNoise(s, 2), 0x490A641Bu);

  // With a lone 1 in the oldest word the step is easy to follow: the words shift down, the 1 drops
  // out and the new word, 2, lands in s3.
  LINE_NOISE_STATE one{1, 0, 0, 0};
  EXPECT_EQ(NextNoise(&one), 2u);
  EXPECT_EQ(one.s0, 0u);
  EXPECT_EQ(one.s1, 0u);
  EXPECT_EQ(one.s2, 0u);
  EXPECT_EQ(one.s3, 2u);
  EXPECT_EQ(NextNoise(nullptr), 0u);
  EXPECT_EQ(SeedLineNoise(nullptr, 0), 0u);
}

}  // namespace
}  // namespace vorn::testing
