// The line-pair drivers with recording kernels: the pixel span and the
// paired-pixel parity, line pointers and attribute arrays, one-line mode and
// its slot, the noise seed, the kernel pair and aux each mode picks, and
// that the caller's pointer arrays stay as they were. Then the grey and
// plane-copy modules: their kernel tables by scale and ink count, the grey
// conversion through the driver, and missing planes of a plane copy.
#include "halftone/ruk/band/line_pair.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "halftone/engine/band_buffer.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ink_set_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// What the last recording kernel saw.
struct KernelCall {
  // The start value lies outside the kernel ids, which run from 0 to 5, so an untouched record
  // cannot pass for a call to kMain0.
  int kernel = -1;
  const SEP_LUT_BLOCK* luts = nullptr;
  const void* aux = nullptr;
  uint32_t seed = 0;
  std::array<const uint8_t*, 8> planes{};
  std::array<const uint8_t*, 2> attributes{};
  int32_t first = -1, end = -1;
};
// Kernels are plain function pointers without a context of the test's own, so what they see goes
// into globals. SetUp resets both for each fixture test.
KernelCall g_call;
int g_calls = 0;

// Records its arguments and advances the pointers it was handed, as a real
// kernel does.
template <int Id>
uint32_t Record(const SEP_LUT_BLOCK* luts, const void* aux, BAND_BUFFER*, uint32_t seed, int32_t,
                int32_t, int32_t, const uint8_t*** planes, const uint8_t** attributes, int32_t,
                int32_t first, int32_t end) {
  // Each Id makes a separate function with its own address, so the recorded id tells which slot of
  // the kernel set the driver took.
  g_call.kernel = Id;
  g_call.luts = luts;
  g_call.aux = aux;
  g_call.seed = seed;
  // The pointers are saved by value before the increments below; saved after them, entry 0 would
  // be one byte off and the address comparisons would fail.
  for (size_t i = 0; i < g_call.planes.size(); ++i) g_call.planes[i] = (*planes)[i];
  g_call.attributes = {attributes[0], attributes[1]};
  g_call.first = first;
  g_call.end = end;
  ++g_calls;
  (*planes)[0] += 1;
  // Moving the pointers on purpose exposes a driver that hands over the caller's arrays instead of
  // copies: the tests compare those arrays after the call.
  attributes[0] += 1;
  return 0;
}

// Even ids go into slot 0 of a pair, which serves two lines, and odd ids into slot 1, which serves
// one-line mode.
enum { kMain0, kMain1, kAttr0, kAttr1, kExtra0, kExtra1 };

using Driver = int32_t (*)(const SEP_KERNEL_SET*, BAND_BUFFER*, LINE_NOISE_STATE*,
                           const uint8_t* const*, const uint8_t* const*, int32_t, int32_t, int32_t,
                           int32_t);
struct DriverCase {
  const char* name;
  Driver driver;
  int channels;
};
const DriverCase kSeparationDrivers[] = {{"RGB", SeparateRgbLinePair, 3},
                                         {"CMYK", SeparateCmykLinePair, 4}};

constexpr int32_t kWidth = 10;
// With this scale the span cases below accept only an even first pixel and an even count.
constexpr int32_t kPaired = 0x20001;

class LinePairTest : public RukPoolTest {
 protected:
  void SetUp() override {
    RukPoolTest::SetUp();
    g_call = KernelCall{};
    g_calls = 0;
    band_ = CreateBandBuffer(4, 2 * kWidth, 1, 1, nullptr, -1, pool_);
    noise_ = CreateNoiseState(pool_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use band_ and
    // noise_ without checking them again.
    ASSERT_NE(band_, nullptr);
    ASSERT_NE(noise_, nullptr);
    for (int l = 0; l < 2; ++l) {
      // Each line and channel has a buffer of its own, so all plane addresses differ and two lines
      // count as two unless a test makes their pointers equal.
      for (int c = 0; c < 4; ++c) line_[l][c].assign(2 * kWidth, static_cast<uint8_t>(l));
      attr_[l].assign(2 * kWidth, 0);
    }
    set_.mainPair[0] = Record<kMain0>;
    set_.mainPair[1] = Record<kMain1>;
    set_.attributePair[0] = Record<kAttr0>;
    set_.attributePair[1] = Record<kAttr1>;
    set_.extraInkPair[0] = Record<kExtra0>;
    set_.extraInkPair[1] = Record<kExtra1>;
    // The attribute stride stays 0 from the initialisation of set_, so a null attribute array is
    // accepted until a test sets a stride.
    set_.luts.pixelStride = 1;
    set_.luts.sampleSize = 1;
    set_.luts.width = kWidth;
    set_.luts.scale = 1;
  }

  // Line 0's channels, then line 1's.
  std::vector<const uint8_t*> Planes(int channels) {
    // The pointers hold only until a buffer is assigned again, so a test that refills line_ has to
    // do so before it calls this.
    std::vector<const uint8_t*> p;
    for (int l = 0; l < 2; ++l) {
      for (int c = 0; c < channels; ++c) p.push_back(line_[l][c].data());
    }
    return p;
  }

  SEP_KERNEL_SET set_{};
  BAND_BUFFER* band_ = nullptr;
  LINE_NOISE_STATE* noise_ = nullptr;
  std::vector<uint8_t> line_[2][4];
  std::vector<uint8_t> attr_[2];
};

// A span is accepted when first is not negative, count is not negative and first + count stays
// within the width: 9 + 1 = 10 fits, 0 + 11 does not. The last paired case has even numbers but
// ends at 2 + 10 = 12, so the width alone refuses it.
TEST_F(LinePairTest, SpanAndPairedPixelParity) {
  const struct {
    int32_t scale, first, count, rc;
  } cases[] = {
      {1, 0, kWidth, 0},      // the whole line
      {1, 0, kWidth + 1, 1},  // one past it
      {1, kWidth - 1, 1, 0}, {1, -1, 2, 1},      {1, 2, -1, 1},      {kPaired, 3, 4, 1},
      {kPaired, 2, 3, 1},    {kPaired, 2, 4, 0}, {kPaired, 2, 8, 0}, {kPaired, 2, kWidth, 1},
  };
  for (const DriverCase& d : kSeparationDrivers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << d.name << " scale " << c.scale << " first " << c.first
                                        << " count " << c.count);
      set_.luts.scale = c.scale;
      g_calls = 0;
      // An accepted case leaves the mode at 1. Without this reset, a refused case that follows
      // could not show that it left the mode alone.
      band_->oneLineMode = 0;
      const auto planes = Planes(d.channels);
      // One line would set one-line mode: a refused span changes nothing.
      EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, c.count, c.first, 1, 0),
                c.rc);
      EXPECT_EQ(g_calls, c.rc == 0 ? 1 : 0);
      EXPECT_EQ(band_->oneLineMode, c.rc == 0 ? 1 : 0);
      if (c.rc == 0) {
        EXPECT_EQ(g_call.first, c.first);
        // The kernel gets an exclusive end rather than a count: first 2 with count 8 arrives as 2
        // and 10.
        EXPECT_EQ(g_call.end, c.first + c.count);
      }
    }
  }
}

TEST_F(LinePairTest, OneLineModeAndItsSlot) {
  for (const DriverCase& d : kSeparationDrivers) {
    SCOPED_TRACE(d.name);
    const int n = d.channels;
    auto planes = Planes(n);
    // This copy is taken before the call, because the recording kernel moves the first plane
    // pointer it is handed.
    const auto given = planes;
    ASSERT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 1, 0), 0);
    EXPECT_EQ(g_call.kernel, kMain1);
    EXPECT_EQ(band_->oneLineMode, 1);
    for (int c = 0; c < n; ++c) {
      EXPECT_EQ(g_call.planes[c], given[c]);
      EXPECT_EQ(g_call.planes[n + c], given[c]) << "line 1 repeats line 0";
    }
    EXPECT_EQ(planes, given) << "the kernel advanced its own copies";

    // Two lines whose pointers differ in the last channel only.
    for (int c = 0; c + 1 < n; ++c) planes[n + c] = planes[c];
    // The call before left one-line mode on, so this one also shows that an accepted two-line call
    // writes the flag back to 0.
    ASSERT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 0);
    EXPECT_EQ(g_call.kernel, kMain0);
    EXPECT_EQ(band_->oneLineMode, 0);
    // With the last channel equal as well, no pointer tells the lines apart, and the driver takes
    // slot 1 although the caller still asks for two lines.
    planes[2 * n - 1] = planes[n - 1];
    ASSERT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 0);
    EXPECT_EQ(g_call.kernel, kMain1) << "two lines with equal pointers are one line";
  }
}

TEST_F(LinePairTest, SeedOfTheLinePair) {
  const auto planes = Planes(3);
  for (int32_t line : {4, 5}) {
    ASSERT_EQ(SeparateRgbLinePair(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 2, line), 0);
    EXPECT_EQ(g_call.seed, 0x490A641Bu) << line;
  }
  ASSERT_EQ(SeparateRgbLinePair(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 2, 1), 0);
  EXPECT_EQ(g_call.seed, 0xE82F2E4Fu);
}

TEST_F(LinePairTest, AttributesAndTheKernelPair) {
  const uint8_t directInk[4] = {};
  const uint8_t* attrs[2] = {attr_[0].data(), attr_[1].data()};
  const auto planes = Planes(3);
  // No attribute stride: a zero byte stands in for both lines, and the main
  // pair runs even with a direct-ink table.
  set_.luts.directInkTable = directInk;
  ASSERT_EQ(SeparateRgbLinePair(&set_, band_, noise_, planes.data(), attrs, 4, 0, 2, 0), 0);
  EXPECT_EQ(g_call.kernel, kMain0);
  // The direct-ink table reaches the kernel as aux even when the main pair runs.
  EXPECT_EQ(g_call.aux, directInk);
  EXPECT_EQ(g_call.attributes[0], g_call.attributes[1]);
  // The caller does pass an attribute array here, but with a stride of 0 the driver must not use
  // it.
  EXPECT_NE(g_call.attributes[0], attrs[0]);
  EXPECT_EQ(*g_call.attributes[0], 0);

  // With a stride and a direct-ink table: the attribute pair; different
  // attribute lines make two lines.
  set_.luts.attributeStride = 1;
  ASSERT_EQ(SeparateRgbLinePair(&set_, band_, noise_, planes.data(), attrs, 4, 0, 2, 0), 0);
  EXPECT_EQ(g_call.kernel, kAttr0);
  EXPECT_EQ(g_call.attributes[0], attr_[0].data());
  EXPECT_EQ(g_call.attributes[1], attr_[1].data());
  // The recording kernel has just advanced its attribute pointer, so an unchanged entry here means
  // that it worked on a copy.
  EXPECT_EQ(attrs[0], attr_[0].data()) << "the caller's attribute array is unchanged";
  // Without a direct-ink table the main pair serves bands with attributes.
  set_.luts.directInkTable = nullptr;
  ASSERT_EQ(SeparateRgbLinePair(&set_, band_, noise_, planes.data(), attrs, 4, 0, 1, 0), 0);
  EXPECT_EQ(g_call.kernel, kMain1);
  EXPECT_EQ(g_call.attributes[1], attr_[0].data());
}

TEST_F(LinePairTest, ExtraInkModeRunsTheExtraInkPairOnRgbOnly) {
  // Empty main slots are what selects extra-ink mode. The RGB driver then turns to the extra-ink
  // pair, while the CMYK driver returns 1.
  set_.mainPair[0] = set_.mainPair[1] = nullptr;
  const auto rgb = Planes(3);
  ASSERT_EQ(SeparateRgbLinePair(&set_, band_, noise_, rgb.data(), nullptr, 4, 0, 2, 0), 0);
  EXPECT_EQ(g_call.kernel, kExtra0);
  // Comparing addresses shows that the kernel gets the set's own extra-ink record and LUT block,
  // not copies of them.
  EXPECT_EQ(g_call.aux, &set_.extraInk);
  EXPECT_EQ(g_call.luts, &set_.luts);
  g_calls = 0;
  const auto cmyk = Planes(4);
  EXPECT_EQ(SeparateCmykLinePair(&set_, band_, noise_, cmyk.data(), nullptr, 4, 0, 2, 0), 1);
  // Only the two-line slot is emptied, and slot 1 still holds a kernel: the driver refuses the
  // call rather than falling back to the other slot.
  set_.extraInkPair[0] = nullptr;
  EXPECT_EQ(SeparateRgbLinePair(&set_, band_, noise_, rgb.data(), nullptr, 4, 0, 2, 0), 1);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(LinePairTest, MissingPointersAndArguments) {
  for (const DriverCase& d : kSeparationDrivers) {
    SCOPED_TRACE(d.name);
    auto planes = Planes(d.channels);
    const uint8_t* oneAttr[2] = {attr_[0].data(), nullptr};
    // Set again for each driver, because the second half of the loop body puts the stride back to
    // 0.
    set_.luts.attributeStride = 1;
    EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 1);
    EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), oneAttr, 4, 0, 2, 0), 1);
    EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), oneAttr, 4, 0, 1, 0), 0)
        << "one line reads one attribute pointer";
    set_.luts.attributeStride = 0;
    planes[d.channels + 1] = nullptr;
    EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 1);
    EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 1, 0), 0);
    EXPECT_EQ(d.driver(&set_, band_, noise_, planes.data(), nullptr, 4, 0, 3, 0), 1);
    EXPECT_EQ(d.driver(&set_, band_, noise_, nullptr, nullptr, 4, 0, 1, 0), 1);
    // From here on each call is the accepted one-line call from above with a single argument made
    // null, so only that null can cause the refusal.
    EXPECT_EQ(d.driver(nullptr, band_, noise_, planes.data(), nullptr, 4, 0, 1, 0), 1);
    EXPECT_EQ(d.driver(&set_, nullptr, noise_, planes.data(), nullptr, 4, 0, 1, 0), 1);
    EXPECT_EQ(d.driver(&set_, band_, nullptr, planes.data(), nullptr, 4, 0, 1, 0), 1);
  }
}

// ---- Grey module ----

std::array<const uint8_t*, 2> g_greyAttributes;
// Grey kernels take no LUT block, aux pointer or seed, so this recorder keeps just the attribute
// pointers and the call count.
uint32_t RecordGrey(BAND_BUFFER*, int32_t, int32_t, int32_t, const uint8_t**,
                    const uint8_t** attributes, int32_t, int32_t) {
  g_greyAttributes = {attributes[0], attributes[1]};
  ++g_calls;
  return 0;
}

TEST_F(LinePairTest, GreyKernelsByScale) {
  const RUK_IMAGE image{3, 1, 3, 0, kWidth};
  const HandInkSet inks(4);
  EXPECT_EQ(CreateGreyConverter(&image, kPaired, inks.get(), pool_), nullptr)
      << "no paired-pixel cell";
  const RUK_GREY_MODULE* one = CreateGreyConverter(&image, 1, inks.get(), pool_);
  ASSERT_NE(one, nullptr);
  // At scale 1 both slots hold the same kernel; at scale 2 only slot 0 keeps it and slot 1 gets a
  // different one.
  EXPECT_EQ(one->kernels[0], &GreyTwoLineKernel);
  EXPECT_EQ(one->kernels[1], &GreyTwoLineKernel);
  const RUK_GREY_MODULE* two = CreateGreyConverter(&image, 2, inks.get(), pool_);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->kernels[0], &GreyTwoLineKernel);
  EXPECT_EQ(two->kernels[1], &ConvertRgbToGreyLines);
  EXPECT_EQ(two->width, kWidth);
  EXPECT_EQ(two->pixelStride, 3);
  const HandInkSet none(0);
  EXPECT_EQ(CreateGreyConverter(&image, 1, none.get(), pool_), nullptr);
  EXPECT_EQ(CreateGreyConverter(&image, 1, nullptr, pool_), nullptr);
  EXPECT_EQ(GetGreyTable(one, 0), nullptr);
  // The cast is needed because the module comes back as a pointer to const, while attaching tables
  // takes a mutable one.
  EXPECT_EQ(AttachGreyTables(const_cast<RUK_GREY_MODULE*>(one), nullptr), 1)
      << "a set-up without a grey table in entry 0";
}

TEST_F(LinePairTest, GreyDriverConvertsBothLines) {
  const RUK_IMAGE image{3, 1, 3, 0, 4};
  const HandInkSet inks(1);
  const RUK_GREY_MODULE* grey = CreateGreyConverter(&image, 1, inks.get(), pool_);
  ASSERT_NE(grey, nullptr);
  BAND_BUFFER* band = CreateBandBuffer(1, 4, 1, 0, nullptr, -1, pool_);
  const uint8_t red[12] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  const uint8_t green[12] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
  // The three channels of a line are pointers into one interleaved row, offset by 0, 1 and 2
  // bytes; the pixel stride of 3 then steps each of them to its next sample.
  const uint8_t* planes[6] = {red, red + 1, red + 2, green, green + 1, green + 2};
  // Three pixels from pixel 1 end at 4, exactly the image width. The refused call at the end of
  // the test asks for four and would end at 5.
  ASSERT_EQ(SeparateGreyLinePair(grey, band, noise_, planes, nullptr, 3, 1, 2, 0), 0);
  EXPECT_EQ(band->oneLineMode, 0);
  // The weighted sums are cut, not rounded: 7650 / 100 = 76.5 gives 76, and 15045 / 100 = 150.45
  // gives 150.
  EXPECT_EQ(GetBandLine8(band, 0, 0)[1], 76);   // 30 x 255 / 100
  EXPECT_EQ(GetBandLine8(band, 0, 1)[3], 150);  // 59 x 255 / 100
  EXPECT_EQ(GetBandLine8(band, 0, 0)[0], 0) << "pixel 0 lies before the span";
  EXPECT_EQ(planes[0], red) << "the caller's pointers are unchanged";
  EXPECT_EQ(SeparateGreyLinePair(grey, band, noise_, planes, nullptr, 4, 1, 2, 0), 1);
}

TEST_F(LinePairTest, GreyKernelsGetNoAttributeBytes) {
  // The module is filled in by hand so that the recorder sits in both slots, whichever one the
  // driver picks.
  RUK_GREY_MODULE grey{{RecordGrey, RecordGrey}, {}, 3, 1, 0, kWidth, 1};
  const auto planes = Planes(3);
  ASSERT_EQ(SeparateGreyLinePair(&grey, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 0);
  // The separation drivers substitute a zero byte when there is no attribute stride; the grey
  // driver passes null pointers instead, so a grey kernel may not read them in that case.
  EXPECT_EQ(g_greyAttributes[0], nullptr);
  EXPECT_EQ(g_greyAttributes[1], nullptr);
  grey.attributeStride = 1;
  EXPECT_EQ(SeparateGreyLinePair(&grey, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 1);
  const uint8_t* attrs[2] = {attr_[0].data(), attr_[1].data()};
  ASSERT_EQ(SeparateGreyLinePair(&grey, band_, noise_, planes.data(), attrs, 4, 0, 2, 0), 0);
  EXPECT_EQ(g_greyAttributes[1], attr_[1].data());
}

// ---- Plane-copy module ----

TEST_F(LinePairTest, PlaneCopyTables) {
  const RUK_IMAGE image{101, 1, 1, 0, kWidth};
  const struct {
    // The accepted ink counts depend on the table: kPlaneCopyClass0 takes 9 and 16 but not 2, and
    // kPlaneCopyClassMinus1 takes 6 but neither 9 nor 1. Table 2 is refused whatever the rest
    // says.
    int32_t table;
    int inks;
    int32_t scale;
    bool made;
  } cases[] = {
      {kPlaneCopyClass0, 9, 1, true},       {kPlaneCopyClassMinus1, 9, 1, false},
      {kPlaneCopyClassMinus1, 6, 4, true},  {kPlaneCopyClass0, 16, 2, true},
      {kPlaneCopyClass0, 2, 1, false},      {kPlaneCopyClass0, 4, kPaired, false},
      {kPlaneCopyClassMinus1, 1, 1, false}, {2, 4, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "table " << c.table << " inks " << c.inks << " scale " << c.scale);
    const HandInkSet inks(c.inks);
    const RUK_PLANE_COPY_MODULE* m =
        CreatePlaneCopyConverter(c.table, &image, c.scale, inks.get(), pool_);
    // The assertion stops the test when the outcome is wrong; the check below then only skips the
    // modules that were rightly refused.
    ASSERT_EQ(m != nullptr, c.made);
    if (m != nullptr) {
      EXPECT_EQ(m->kernel, &CopyInkPlanes);
      EXPECT_EQ(m->planeCount, c.inks);
      EXPECT_EQ(GetPlaneCopySampleSize(m), 1);
    }
  }
  EXPECT_EQ(GetPlaneCopySampleSize(nullptr), 0);
}

TEST_F(LinePairTest, PlaneCopyWithAMissingPlane) {
  const RUK_IMAGE image{104, 1, 1, 0, kWidth};
  const HandInkSet inks(4);
  const RUK_PLANE_COPY_MODULE* copy =
      CreatePlaneCopyConverter(kPlaneCopyClass0, &image, 1, inks.get(), pool_);
  ASSERT_NE(copy, nullptr);
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 4; ++p) line_[l][p].assign(kWidth, static_cast<uint8_t>(10 * l + p + 1));
  }
  std::vector<const uint8_t*> planes = Planes(4);
  planes[2] = nullptr;
  const auto given = planes;
  // A missing plane does not refuse the call, as it does in the separation drivers: that band line
  // reads back as null and the other planes are copied.
  ASSERT_EQ(CopyPlaneLinePair(copy, band_, noise_, planes.data(), nullptr, kWidth, 0, 2, 0), 0);
  EXPECT_EQ(band_->oneLineMode, 0);
  EXPECT_EQ(GetBandLine8(band_, 2, 0), nullptr);
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 4; ++p) {
      if (l == 0 && p == 2) continue;
      const uint8_t* line = GetBandLine8(band_, p, l);
      ASSERT_NE(line, nullptr) << p << " " << l;
      // Checking the last byte shows that the copy reached the end of the span.
      EXPECT_EQ(line[kWidth - 1], 10 * l + p + 1);
    }
  }
  EXPECT_EQ(planes, given);

  // The same planes for both lines: one line, valid where given.
  ASSERT_EQ(CopyPlaneLinePair(copy, band_, noise_, planes.data(), nullptr, 4, 0, 1, 0), 0);
  EXPECT_EQ(band_->oneLineMode, 1);
  EXPECT_EQ(GetBandLine8(band_, 2, 1), nullptr) << "line 1 reads line 0";
  EXPECT_NE(GetBandLine8(band_, 3, 1), nullptr);

  EXPECT_EQ(CopyPlaneLinePair(copy, band_, noise_, planes.data(), nullptr, kWidth + 1, 0, 2, 0), 1);
  EXPECT_EQ(CopyPlaneLinePair(copy, band_, noise_, nullptr, nullptr, 4, 0, 2, 0), 1);
  EXPECT_EQ(CopyPlaneLinePair(copy, band_, nullptr, planes.data(), nullptr, 4, 0, 2, 0), 1);
  EXPECT_EQ(CopyPlaneLinePair(copy, band_, noise_, planes.data(), nullptr, 4, 0, 0, 0), 1);
}

TEST_F(LinePairTest, PlaneCopyRefusesAMissingAttributeArray) {
  // The fourth value is 2 here and 0 in the test above, where a null attribute array was accepted;
  // with 2, the array is required.
  const RUK_IMAGE image{104, 1, 1, 2, kWidth};
  const HandInkSet inks(4);
  const RUK_PLANE_COPY_MODULE* copy =
      CreatePlaneCopyConverter(kPlaneCopyClass0, &image, 1, inks.get(), pool_);
  ASSERT_NE(copy, nullptr);
  const auto planes = Planes(4);
  // An accepted two-line call would write 0, so starting from 1 makes any change before the
  // refusal visible.
  band_->oneLineMode = 1;
  EXPECT_EQ(CopyPlaneLinePair(copy, band_, noise_, planes.data(), nullptr, 4, 0, 2, 0), 1);
  EXPECT_EQ(band_->oneLineMode, 1) << "nothing changed";
  const uint8_t* attrs[2] = {attr_[0].data(), attr_[1].data()};
  EXPECT_EQ(CopyPlaneLinePair(copy, band_, noise_, planes.data(), attrs, 4, 0, 2, 0), 0);
}

TEST(RukLinePointers, CopiesRepeatLineZero) {
  const uint8_t a = 1, b = 2, c = 3, zero = 0;
  // Only two pointers exist, enough for two channels of one line. The copy must fill entries 2 and
  // 3 by repeating them, since reading a second line would run past this array.
  const uint8_t* planes[2] = {&a, &b};
  const uint8_t* attrs[2] = {&c, nullptr};
  const uint8_t* outPlanes[4] = {};
  const uint8_t* outAttrs[2] = {};
  ASSERT_EQ(CopyLinePointers(outPlanes, outAttrs, planes, attrs, 2, 1, 1, &zero), 0);
  EXPECT_EQ(outPlanes[2], &a);
  EXPECT_EQ(outPlanes[3], &b);
  EXPECT_EQ(outAttrs[1], &c);
  ASSERT_EQ(CopyPlanePointers(outPlanes, outAttrs, planes, attrs, 1, 2, 0), 0);
  EXPECT_EQ(outPlanes[1], &b);
  EXPECT_EQ(outAttrs[0], nullptr);
  EXPECT_EQ(CopyLinePointers(nullptr, outAttrs, planes, attrs, 2, 1, 0, &zero), 1);
  EXPECT_EQ(CopyLinePointers(outPlanes, nullptr, planes, attrs, 2, 1, 0, &zero), 1);
  // The line count comes before the channel count here, the reverse of CopyLinePointers: this is
  // one line of two channels, and the next call is two lines of one channel.
  EXPECT_EQ(CheckLinePointers(planes, attrs, 1, 2, 1), 0);
  EXPECT_EQ(CheckLinePointers(planes, attrs, 2, 1, 1), 1) << "attribute line 1 is missing";
  EXPECT_EQ(CheckLinePointers(planes, nullptr, 2, 1, 0), 0);
}

}  // namespace
}  // namespace vorn::testing
