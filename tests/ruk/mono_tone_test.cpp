// The mono tone adjustment: tone functions at hand-worked points, the
// record check at each range's ends, the toning circle, the ink limit worked
// by hand, row re-sampling of short tables, toning through sorted control
// points, and the whole adjustment of a grey tone table.
#include "halftone/ruk/job/mono_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// Fills 256 entries with i / 255.0, so entry 255 is exactly 1.0. The curve tests compare untouched
// entries with the same expression using EXPECT_EQ, so a different way of computing it here, such
// as i * (1 / 255.0), could fail them by a rounding bit.
std::vector<double> IdentityCurve() {
  std::vector<double> c(256);
  for (int i = 0; i < 256; ++i) c[i] = i / 255.0;
  return c;
}

TEST(RukMonoTone, ToneFunctionsAtWorkedPoints) {
  EXPECT_NEAR(ContrastTonePositive(0.5, 25), 0.4994875, 1e-12);
  // x = 0.502 still takes the first brightness polynomial.
  EXPECT_NEAR(BrightnessTonePositive(0.502, 25), 0.8519608461192, 1e-12);
  EXPECT_DOUBLE_EQ(ContrastToneNegative(0.0, -25), 0.0);
  EXPECT_DOUBLE_EQ(ContrastTonePositive(1.0, 25), 1.0);
  // Both signs go through all six functions, including the sign a function is not named for, and
  // the result must still lie in 0..1.
  for (double x : {0.0, 0.1, 0.5, 0.9, 1.0}) {
    for (double adj : {-25.0, 25.0}) {
      for (double y : {BrightnessTonePositive(x, adj), BrightnessToneNegative(x, adj),
                       ContrastTonePositive(x, adj), ContrastToneNegative(x, adj),
                       HighlightTonePositive(x, adj), HighlightToneNegative(x, adj)}) {
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 1.0);
      }
    }
  }
}

TEST(RukMonoTone, CurveStepsChangeOnlyTheirSpan) {
  std::vector<double> c = IdentityCurve();
  // A step returns 1 when it has changed the curve and 0 when it left it alone.
  ASSERT_EQ(AdjustShadowTonality(c.data(), 25), 1);
  // Entry 30 is 0.5 of the shadow span: ((0.9631 x - 1.8606) x + 1.8977) x.
  EXPECT_NEAR(c[30], 0.14213823529411762, 1e-12);
  // The shadow span ends at entry 60. At 0.5 the polynomial gives 0.6040875, and scaling back by
  // 60/255 gives the 0.142138 expected at entry 30. From entry 60 on, values must stay bit for bit
  // as built, hence the exact comparison.
  EXPECT_EQ(c[60], 60 / 255.0);
  EXPECT_EQ(c[200], 200 / 255.0);

  std::vector<double> h = IdentityCurve();
  ASSERT_EQ(AdjustHighlightTonality(h.data(), 25), 1);
  // The span runs from entry 192 to 255, so entry 224 sits at (224 - 192) / 63. The identity value
  // there is 0.8784: +25 raises it to 0.9292, and -25 below lowers it to 0.8291.
  EXPECT_NEAR(h[224], 0.9291825704108804, 1e-9);  // 32/63 of the highlight span
  EXPECT_EQ(h[192], 192 / 255.0);
  EXPECT_DOUBLE_EQ(h[255], 1.0);
  std::vector<double> hn = IdentityCurve();
  ASSERT_EQ(AdjustHighlightTonality(hn.data(), -25), 1);
  EXPECT_NEAR(hn[224], 0.8290542496504775, 1e-9);

  // An adjustment of 0 must report no change and leave every entry bit-identical.
  for (auto step : {AdjustToneTable, AdjustMonoContrast, AdjustShadowTonality,
                    AdjustHighlightTonality, AdjustMaxDensity}) {
    std::vector<double> same = IdentityCurve();
    EXPECT_EQ(step(same.data(), 0), 0);
    EXPECT_EQ(same, IdentityCurve());
  }
  std::vector<double> positive = IdentityCurve();
  EXPECT_EQ(AdjustMaxDensity(positive.data(), 10), 0) << "only negative densities";
}

TEST(RukMonoTone, MonoGamma) {
  std::vector<double> c = IdentityCurve();
  EXPECT_EQ(ApplyMonoGamma(c.data(), 220, 220), 0);
  EXPECT_EQ(c, IdentityCurve());
  EXPECT_EQ(ApplyMonoGamma(c.data(), 220, 0), 0) << "no divisor";
  c[0] = 0.0;
  c[1] = 0.5;
  c[2] = 1.0;
  // The exponent is the second argument over the third: 200 / 100 = 2, so 0.5 becomes 0.25 while 0
  // and 1 map to themselves. Equal gammas give exponent 1 and a zero divisor has no exponent,
  // which is why both calls above return 0.
  ASSERT_EQ(ApplyMonoGamma(c.data(), 200, 100), 1);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_NEAR(c[1], 0.25, 1e-12);
  EXPECT_EQ(c[2], 1.0);
}

TEST(RukMonoTone, CheckAbwpAtRangeEnds) {
  struct Field {
    const char* name;
    // A pointer to member lets one loop set each field in turn by a.*f.field.
    int32_t RUK_ABWP_ADJ::*field;
    int32_t lo, hi;  // accepted ends; lo - 1 and hi + 1 are refused
    bool bounded_above;
  };
  const Field fields[] = {
      {"circle_x", &RUK_ABWP_ADJ::circle_x, -75, 75, true},
      {"circle_y", &RUK_ABWP_ADJ::circle_y, -75, 75, true},
      {"mono_gamma", &RUK_ABWP_ADJ::mono_gamma, 0, 1000, false},
      {"mono_brightness", &RUK_ABWP_ADJ::mono_brightness, -25, 25, true},
      {"mono_contrast", &RUK_ABWP_ADJ::mono_contrast, -25, 25, true},
      {"shadow_tonality", &RUK_ABWP_ADJ::shadow_tonality, -25, 25, true},
      {"highlight_tonality", &RUK_ABWP_ADJ::highlight_tonality, -25, 25, true},
      {"max_od", &RUK_ABWP_ADJ::max_od, -50, 0, true},
      {"highlight_point", &RUK_ABWP_ADJ::highlight_point, 0, 1, true},
  };
  for (const Field& f : fields) {
    // A fresh record for each field keeps the others at accepted values, so a refusal can only
    // come from the field under test. The gamma of 220 is overwritten when mono_gamma itself is
    // tested.
    RUK_ABWP_ADJ a{};
    a.mono_gamma = 220;
    a.*f.field = f.lo;
    EXPECT_EQ(CheckAbwpAdjust(&a), 0) << f.name << " " << f.lo;
    a.*f.field = f.hi;
    EXPECT_EQ(CheckAbwpAdjust(&a), 0) << f.name << " " << f.hi;
    a.*f.field = f.lo - 1;
    EXPECT_EQ(CheckAbwpAdjust(&a), 1) << f.name << " " << f.lo - 1;
    a.*f.field = f.hi + 1;
    EXPECT_EQ(CheckAbwpAdjust(&a), f.bounded_above ? 1 : 0) << f.name << " " << f.hi + 1;
  }
  RUK_ABWP_ADJ circle{};
  // 60² + 45² = 5625 = 75², exactly on the radius and accepted; 60² + 46² = 5716 is refused,
  // although both coordinates are within their own ranges.
  circle.circle_x = 60;
  circle.circle_y = 45;
  EXPECT_EQ(CheckAbwpAdjust(&circle), 0) << "on the circle";
  circle.circle_y = 46;
  EXPECT_EQ(CheckAbwpAdjust(&circle), 1) << "outside the circle";
  EXPECT_EQ(CheckAbwpAdjust(nullptr), 1);
}

TEST(RukMonoTone, ToningCircleOffsets) {
  const struct {
    int32_t x, y;
    double o[3];
  } cases[] = {
      {0, 0, {0, 0, 0}},           {75, 0, {-64.95, 64.95, 0}}, {-75, 0, {64.95, -64.95, 0}},
      {0, 75, {-37.5, -37.5, 75}}, {0, -75, {37.5, 37.5, -75}},
  };
  for (const auto& c : cases) {
    double o[3];
    ToningCircleToOffsets(c.x, c.y, o);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[k], c.o[k], 0.01) << c.x << ", " << c.y << " #" << k;
  }
}

TEST(RukMonoTone, SegmentsAndSorting) {
  int32_t keys[6] = {50, -75, 25, 75, -50, 0};
  int32_t values[6] = {5, 1, 4, 6, 2, 3};
  // Each value must move with its key; the values are numbered by the rank of their key, so a
  // correct sort yields 1 to 6.
  SortControlPoints(keys, values);
  EXPECT_EQ(std::vector<int32_t>(keys, keys + 6), (std::vector<int32_t>{-75, -50, 0, 25, 50, 75}));
  EXPECT_EQ(std::vector<int32_t>(values, values + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(FindSegment(keys, -64.95), 0);
  // 0.0 is itself a key, shared by segments 1 (-50..0) and 2 (0..25); the lower one wins. Index 4
  // is the highest result, since a segment also needs key i + 1 and there are six keys.
  EXPECT_EQ(FindSegment(keys, 0.0), 1);
  EXPECT_EQ(FindSegment(keys, 64.95), 4);
  EXPECT_EQ(FindSegment(keys, 1000.0), 4) << "the last segment bounds every offset";
}

// A grey tone table over its own value storage.
struct ToneTable {
  std::vector<uint32_t> values;
  RUK_GREY_TONE_TABLE t{};
  ToneTable(int32_t rows, int32_t width, std::vector<uint32_t> v) : values(std::move(v)) {
    // The record points into the vector's buffer, so the vector must not be resized while t is in
    // use.
    t.values = values.data();
    t.rows = rows;
    t.width = width;
    t.referenceGamma = 220;
    t.inkLimit = 255;
    // With inkLimit 255 the limit is 255 / 255 x 65280, far above any row total in these tests, so
    // limiting stays out of the way until a test lowers this factor.
    t.limitFactor = 65280;
    // -1 marks a code as absent.
    std::fill(t.columns, t.columns + kToneColumns, -1);
  }
  // Each argument is the column index for one slot. c0 is code 1, while c1 and c3 hold codes 4 and
  // 5, which must be given together or both left at -1.
  void Columns(int32_t c0, int32_t c1, int32_t c2, int32_t c3, int32_t c4) {
    const int32_t c[kToneColumns] = {c0, c1, c2, c3, c4};
    std::copy(c, c + kToneColumns, t.columns);
  }
};

TEST(RukMonoTone, LimitInkTotalWorkedByHand) {
  RUK_TONE_WORK work{};
  // S = 600, e = 100: c0 300 (1 - (300/7)/300), c2 200, c4 100 (1 - (100/7)/100).
  ToneTable a(2, 3, {300, 200, 100, 100, 100, 100});
  a.Columns(0, -1, 1, -1, 2);
  // The factors come from the fuller row and apply to all rows, with fractions dropped: 300 -
  // 300/7 = 257.14 gives 257, 200 - 300/7 gives 157, and 100 in the second row becomes 85, 78 and
  // 85.
  ASSERT_EQ(LimitMonoInkTotal(&a.t, &work, 500), 0);
  EXPECT_EQ(a.values, (std::vector<uint32_t>{257, 157, 85, 85, 78, 85}));  // then S = 499

  // With codes 4 and 5: c0 and c2 scale by the shares of c1 and c3.
  ToneTable b(1, 5, {100, 200, 100, 200, 100});
  b.Columns(0, 1, 2, 3, 4);
  // S = 700, so e = 100. The share 300/7 = 42.86 is measured against the 200 in c1, giving factor
  // 0.7857: 200 becomes 157 and the 100 in c0 becomes 78. c4 loses 100/7 and ends at 85.
  ASSERT_EQ(LimitMonoInkTotal(&b.t, &work, 600), 0);
  EXPECT_EQ(b.values, (std::vector<uint32_t>{78, 157, 78, 157, 85}));

  // Zero designated values give factor 0, never a division by zero.
  ToneTable z(1, 4, {0, 0, 0, 900});
  z.Columns(0, -1, 1, -1, 2);
  // The 900 sits in a column that no slot names, so it comes through unscaled.
  ASSERT_EQ(LimitMonoInkTotal(&z.t, &work, 500), 0);
  EXPECT_EQ(z.values, (std::vector<uint32_t>{0, 0, 0, 900}));

  ToneTable bad(1, 3, {1, 2, 3});
  bad.Columns(-1, -1, 1, -1, 2);
  EXPECT_EQ(LimitMonoInkTotal(&bad.t, &work, 500), 1) << "code 1 absent";
  bad.Columns(0, 1, 1, -1, 2);
  EXPECT_EQ(LimitMonoInkTotal(&bad.t, &work, 500), 1) << "code 4 without code 5";
  bad.Columns(0, -1, 1, -1, 3);
  EXPECT_EQ(LimitMonoInkTotal(&bad.t, &work, 500), 1) << "column outside the row";
}

TEST(RukMonoTone, RemapReadsNoRowPastTheLast) {
  RUK_TONE_WORK work{};
  ToneTable t(3, 3, {0, 0, 0, 10, 20, 30, 40, 50, 60});
  std::fill(work.curve, work.curve + 256, 1.0);
  // Output row r takes its source position from curve[r] x 255. Here that is 255 for each row,
  // past the three rows present, so the position is held at the last row.
  ASSERT_EQ(RemapTableRows(&t.t, &work), 0);
  EXPECT_EQ(t.values, (std::vector<uint32_t>{40, 50, 60, 40, 50, 60, 40, 50, 60}));
  work.curve[0] = 0.0;
  // Position 1.25 blends rows 1 and 2: 10 + 0.25 x 30 = 17.5, stored as 17 because fractions are
  // dropped.
  work.curve[1] = 1.25 / 255.0;  // a quarter of the way from row 1 to row 2
  work.curve[2] = 0.5;           // rows 127 and 128 are both the last
  ToneTable u(3, 3, {0, 0, 0, 10, 20, 30, 40, 50, 60});
  ASSERT_EQ(RemapTableRows(&u.t, &work), 0);
  EXPECT_EQ(u.values, (std::vector<uint32_t>{0, 0, 0, 17, 27, 37, 40, 50, 60}));

  ToneTable wide(1, 17, std::vector<uint32_t>(17, 1));
  EXPECT_EQ(RemapTableRows(&wide.t, &work), 1) << "wider than the work area";
  ToneTable tall(257, 1, std::vector<uint32_t>(257, 1));
  EXPECT_EQ(RemapTableRows(&tall.t, &work), 1);
}

// Keys and values (unsorted) of the three toning channels; offsets of the
// circle point (75, 0) are -64.95, 64.95 and 0.
void SetToning(RUK_GREY_TONE_TABLE& t, int32_t mode) {
  // Sorted, the pairs are (-75, -100), (-50, -50), (0, 0), (25, 50), (50, 100) and (75, 150). They
  // are stored out of order so that the adjustment has to sort them before looking up a segment.
  const int32_t keys[6] = {50, -75, 25, 75, -50, 0};
  const int32_t values[6] = {100, -100, 50, 150, -50, 0};
  for (int c = 0; c < kToningChannels; ++c) {
    std::copy(keys, keys + 6, t.toningKeys[c]);
    std::copy(values, values + 6, t.toningValues[c]);
  }
  t.toningMode = mode;
}

// The base supplies pool_, which the adjustment works from, and host_, which counts live blocks
// and can make an allocation fail.
class RukMonoAdjust : public RukPoolTest {};

TEST_F(RukMonoAdjust, NothingToChangeKeepsRowsButLimits) {
  ToneTable t(2, 3, {100, 200, 300, 1000, 1000, 1000});
  t.Columns(0, -1, 1, -1, 2);
  RUK_ABWP_ADJ a{};
  // This equals the table's referenceGamma, so the gamma step changes nothing; with the other
  // fields at 0, no step has work to do.
  a.mono_gamma = 220;
  ASSERT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 0);
  EXPECT_EQ(t.values, (std::vector<uint32_t>{100, 200, 300, 1000, 1000, 1000}));
  // A limit of 255 / 255 x 2560 lowers the fuller row: e = 440, factors
  // 1 - (440 x 3/7) / 1000 and 1 - (440 / 7) / 1000 for every row.
  t.t.limitFactor = 2560;
  ASSERT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 0);
  EXPECT_EQ(t.values, (std::vector<uint32_t>{81, 162, 281, 811, 811, 937}));
}

TEST_F(RukMonoAdjust, HighlightPointRemapsRows) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < 256; ++i) v.insert(v.end(), {10 * i, 10 * i, 10 * i});
  ToneTable t(256, 3, v);
  t.Columns(0, -1, 1, -1, 2);
  RUK_ABWP_ADJ a{};
  a.mono_gamma = 220;
  a.highlight_point = 1;
  ASSERT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 0);
  EXPECT_EQ(t.values[0], 0u);
  // Position 122.98 falls between rows 122 and 123, giving 1229.8 and then 1229. The last row
  // reads position 245.0, hence 2450.
  EXPECT_EQ(t.values[3 * 128], 1229u);  // 255 x 128/255 x 0.9608 = 122.98
  EXPECT_EQ(t.values[3 * 255 + 2], 2450u);
}

TEST_F(RukMonoAdjust, ToningScalesTheToningInks) {
  ToneTable t(1, 4, {999, 999, 999, 999});
  t.Columns(0, -1, 1, -1, 2);
  SetToning(t.t, 1);
  RUK_ABWP_ADJ a{};
  a.mono_gamma = 220;
  a.circle_x = 75;
  // Values act as percentages, interpolated within the segment: -100 + (10.05 / 25) x 50 = -79.9
  // and 100 + (14.95 / 25) x 50 = 129.9. So 999 x 0.201 gives 200 and 999 x 2.299 gives 2296.
  ASSERT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 0);
  // Factors 1 - 0.799, 1 + 1.299 and 1 + 0 on the segments -75..-50, 50..75
  // and -50..0; the fourth ink is not a toning ink.
  EXPECT_EQ(t.values, (std::vector<uint32_t>{200, 2296, 999, 999}));

  ToneTable m(1, 3, {999, 999, 999});
  m.Columns(0, -1, 1, -1, 2);
  SetToning(m.t, 3);
  EXPECT_EQ(ApplyAbwpAdjust(&m.t, &a, pool_), 1) << "toning mode 3";
  a.circle_x = 0;
  EXPECT_EQ(ApplyAbwpAdjust(&m.t, &a, pool_), 0) << "no toning point reads no mode";
}

TEST_F(RukMonoAdjust, Refusals) {
  // Taken before the first call, so the final comparison shows that no refusal, including the one
  // after a failed allocation, keeps a block.
  const int64_t live = host_.live();
  ToneTable t(1, 3, {1, 2, 3});
  t.Columns(0, -1, 1, -1, 2);
  RUK_ABWP_ADJ a{};
  a.mono_gamma = 220;
  a.mono_brightness = 26;
  EXPECT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 1);
  a.mono_brightness = 0;
  EXPECT_EQ(ApplyAbwpAdjust(nullptr, &a, pool_), 1);
  EXPECT_EQ(ApplyAbwpAdjust(&t.t, nullptr, pool_), 1);
  t.t.referenceGamma = 0;
  EXPECT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 1) << "no gamma divisor";
  // Restored so that the following cases are refused for their own reason and not for the gamma.
  t.t.referenceGamma = 220;
  ToneTable wide(1, 17, std::vector<uint32_t>(17, 1));
  wide.Columns(0, -1, 1, -1, 2);
  EXPECT_EQ(ApplyAbwpAdjust(&wide.t, &a, pool_), 1);
  host_.FailAllocation(1);
  EXPECT_EQ(ApplyAbwpAdjust(&t.t, &a, pool_), 1);
  host_.FailAllocation(0);
  // A refused call must leave the table's values as they were.
  EXPECT_EQ(t.values, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(host_.live(), live);
}

}  // namespace
}  // namespace vorn::testing
