// Buffer-size exports: the sizes worked out by hand from the page geometry,
// and the refusal of sizes that reach 2^31 (formed in 64 bits, so a product
// that would wrap 32 bits is refused too).
#include <climits>
#include <cstdio>
#include <string>

#include "tests/htif/htif_fixture.h"
#include "vorn_debug_logger.h"

namespace vorn::testing {
namespace {

class SizeTest : public HtifTest {
 protected:
  // A size export's answer, from 77; its result goes to *rc, or must be 0
  // when rc is null.
  template <class Query>
  static uint32_t Size(Query query, uint32_t* rc = nullptr) {
    uint32_t size = 77;
    const uint32_t r = query(&size);
    if (rc != nullptr) {
      *rc = r;
    } else {
      EXPECT_EQ(r, 0u);
    }
    return size;
  }
  uint32_t Ink(HTIF_HANDLE h, int32_t line, int32_t inks, uint32_t* rc = nullptr) {
    return Size([&](uint32_t* size) { return ht.GetInkBufferSize(h, size, line, inks); }, rc);
  }
  uint32_t Output(HTIF_HANDLE h, int32_t line, int32_t inks, uint32_t* rc = nullptr) {
    return Size([&](uint32_t* size) { return ht.GetOutputBufferSize(h, size, line, inks); }, rc);
  }
  uint32_t Input(HTIF_HANDLE h, int32_t line, uint32_t* rc = nullptr) {
    return Size([&](uint32_t* size) { return ht.GetInputBufferSize(h, size, line); }, rc);
  }
  uint32_t Intent(HTIF_HANDLE h, int32_t line) {
    return Size([&](uint32_t* size) { return ht.GetIntentBufferSize(h, size, line); });
  }
  uint32_t Ccc(HTIF_HANDLE h, int32_t line) {
    return Size([&](uint32_t* size) { return ht.GetCCCBufferSize(h, size, line); });
  }
  HTIF_HANDLE OpenDual() {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    init.front_kind = 1;
    init.ruk_enable = 1;
    return Open(init);
  }
  // Adds a CCC image (51 pixels at 180 dpi) serving conversion 0.
  void AddCcc() { page.AddCccImage(); }
};

// The default page: W = 100 pixels at 360 dpi, 3 interleaved bytes per
// pixel, printer at 720 dpi (R = 20: X = 2, S = 100), 2 bits, 4 inks.
// Output bytes per ink: ((100 * 100 * 2 / 100) * 2 + 7) / 8 = 407 / 8 = 50.
TEST_F(SizeTest, DoubledResolution) {
  HTIF_HANDLE h = Open();
  // Ink: W * L * N, L rounded up to even (2 for 0 or less).
  EXPECT_EQ(Ink(h, 3, 0), 100u * 4 * 4);
  EXPECT_EQ(Ink(h, 0, 0), 100u * 2 * 4);
  EXPECT_EQ(Ink(h, -5, 0), 100u * 2 * 4);
  EXPECT_EQ(Ink(h, 1, 6), 100u * 2 * 6);
  // Output: B * L * N, L as given (2 below 1).
  EXPECT_EQ(Output(h, 0, 0), 50u * 2 * 4);
  EXPECT_EQ(Output(h, 3, 0), 50u * 3 * 4);
  EXPECT_EQ(Output(h, 1, 1), 50u);
  int32_t ht_size = 0, ht_lines = 0;
  EXPECT_EQ(ht.GetOutBufSizeInHtBuf(h, &ht_size, &ht_lines), 0u);
  EXPECT_EQ(ht_size, 2 * 4 * 50);
  EXPECT_EQ(ht_lines, 2);
  // Input: S * 300 / 100 * L; intent: S * W / 100 * L; L a multiple of 2.
  EXPECT_EQ(Input(h, 0), 300u * 2);
  EXPECT_EQ(Input(h, 3), 300u * 4);
  EXPECT_EQ(Intent(h, 5), 100u * 6);
  EXPECT_EQ(Ccc(h, 2), 0u) << "no CCC records";
}

// 101 pixels at 480 dpi for 720 dpi: R = 15, X = 1, S = 150.
TEST_F(SizeTest, FractionalScale) {
  page.images[0].res_x = 480;
  page.images[0].size_x = 101;
  HTIF_HANDLE h = Open();
  EXPECT_EQ(Ink(h, 0, 0), 101u * 2 * 4);
  // (101 * 150 / 100) = 151 columns; (151 * 2 + 7) / 8 = 38 bytes.
  EXPECT_EQ(Output(h, 0, 0), 38u * 2 * 4);
  // 150 * 303 / 100 = 454 (454.5 cut); 150 * 101 / 100 = 151.
  EXPECT_EQ(Input(h, 1), 454u * 2);
  EXPECT_EQ(Intent(h, 1), 151u * 2);
}

TEST_F(SizeTest, PlanarInput) {
  // Four ink planes of one byte per pixel: 100 * 4 * 1 bytes per line.
  page.images[0].data_type = 3;
  page.images[0].channels = {200, 201, 202, 203};
  page.images[0].bytes_for_next_pixel = 1;
  HTIF_HANDLE h = Open();
  EXPECT_EQ(Input(h, 2), 400u * 2);
}

TEST_F(SizeTest, ConversionModeKeepsInputResolution) {
  // X = 1, S = 100, 8 bits: 100 bytes per ink line.
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.ht_mode = 1;
  HTIF_HANDLE h = Open(init);
  EXPECT_EQ(Output(h, 0, 0), 100u * 2 * 4);
}

TEST_F(SizeTest, FlagNibbleOfBitsPerColourDoesNotWidenLines) {
  // 0x22: 2 bits per pixel with split inks, lines as for 2 bits.
  params.SetInts(1568, {0x22});
  HTIF_HANDLE h = Open();
  EXPECT_EQ(Output(h, 1, 1), 50u);
}

TEST_F(SizeTest, BufferInkSetCountsTheInks) {
  params.SetInts(1596, {200, 201, 202, 203, 204, 205});
  Script().ruk.order_count = 6;
  HTIF_HANDLE h = Open();
  EXPECT_EQ(Ink(h, 2, 0), 100u * 2 * 6);
  EXPECT_EQ(Output(h, 2, 0), 50u * 2 * 6);
}

TEST_F(SizeTest, DualFrontWorksAtInputResolution) {
  AddCcc();
  params.SetInts(770, {90});  // below the CCC image's 180 dpi: width 51 rounds up to 52
  HTIF_HANDLE h = OpenDual();
  EXPECT_EQ(Input(h, 3), 300u * 4);
  EXPECT_EQ(Intent(h, 0), 100u * 2);
  EXPECT_EQ(Ccc(h, 1), 52u * 2 * 4);
}

TEST_F(SizeTest, CccBuffer) {
  AddCcc();
  page.images[0].res_x = 480;  // S = 150
  params.SetInts(770, {90});
  HTIF_HANDLE scaled = Open();
  // 150 * 52 / 100 = 78 values of 4 bytes per line.
  EXPECT_EQ(Ccc(scaled, 2), 78u * 2 * 4);

  params.SetInts(770, {180});  // not below 180 dpi: width stays 51
  HTIF_HANDLE unrounded = Open();
  EXPECT_EQ(Ccc(unrounded, 2), 76u * 2 * 4);  // 150 * 51 / 100 = 76

  page.cccs[0].conv_indices = {1};  // serves another conversion only
  HTIF_HANDLE unused = Open();
  EXPECT_EQ(Ccc(unused, 2), 0u);

  page.cccs[0].conv_indices = {0};
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.ht_mode = 1;  // conversion mode never masks
  EXPECT_EQ(Ccc(Open(init), 2), 0u);
}

// 4096 pixels at 360 dpi for 360 dpi, 2 bits: (4096 * 2 + 7) / 8 = 1024
// bytes per ink line, 4 inks.
class LargeSizeTest : public SizeTest {
 protected:
  void SetUp() override {
    SizeTest::SetUp();
    page.images[0].size_x = 4096;
    params.SetInts(1566, {360});
    h = Open();
  }
  HTIF_HANDLE h = nullptr;
};

TEST_F(LargeSizeTest, OutputJustBelowTwoToThe31Fits) {
  EXPECT_EQ(Output(h, 524287, 0), 1024u * 524287 * 4);
}

TEST_F(LargeSizeTest, OutputOfExactlyTwoToThe31IsRefused) {
  uint32_t rc = 0;
  EXPECT_EQ(Output(h, 524288, 0, &rc), 0u);
  EXPECT_EQ(rc, kMemory);
}

TEST_F(LargeSizeTest, ProductsThatWouldWrap32BitsAreRefused) {
  uint32_t rc = 0;
  // 1024 * 1048577 * 4 = 2^32 + 4096.
  EXPECT_EQ(Output(h, 1048577, 0, &rc), 0u);
  EXPECT_EQ(rc, kMemory);
  // 4096 * 2^20 (rounded from 2^20 - 1) * 4 = 2^34.
  EXPECT_EQ(Ink(h, 1048575, 0, &rc), 0u);
  EXPECT_EQ(rc, kMemory);
  EXPECT_EQ(Ink(h, INT_MAX, INT_MAX, &rc), 0u);
  EXPECT_EQ(rc, kMemory);
  EXPECT_EQ(Input(h, INT_MAX, &rc), 0u);
  EXPECT_EQ(rc, kMemory);
}

// A page one of whose buffers would reach 2^31 bytes is refused by the
// initialisation, before the front builds its column tables or has the
// engines create anything of the page's width, and before the CCC decision
// row is allocated.
TEST_F(SizeTest, PagesWithBuffersOfTwoToThe31AreRefusedFirst) {
  // 178956971 pixels: 12 x that passes 2^31, 8 x that does not.
  constexpr int32_t kWide = 178956971;
  struct Case {
    const char* what;
    int32_t ht_mode;
    void (*change)(fixtures::HtPage&, fixtures::ParamTable&);
    int32_t instances;  // engine instances created before the refusal
  } cases[] = {
      // 2^28 pixels at 8 bits: the halftone output of 2 lines x 4 inks is
      // 2^31 bytes.
      {"halftone output", 1, [](fixtures::HtPage& p, fixtures::ParamTable&) {
         p.images[0].size_x = 1 << 28;
       }, 0},
      // Twice the resolution: the band lines of 2 x 3 x W bytes, times the
      // factor 2, pass 2^31 while the size query alone would not.
      {"band lines times the factor", 3, [](fixtures::HtPage& p, fixtures::ParamTable&) {
         p.images[0].size_x = kWide;
       }, 0},
      // 150 %: the CCC planes of 2 lines of 1.5 x W values of 4 bytes pass
      // 2^31; the decision row of W x 8 bytes would fit.
      {"CCC planes", 3, [](fixtures::HtPage& p, fixtures::ParamTable& params) {
         p.images[0].res_x = 480;
         p.AddCccImage();
         p.images.back().size_x = kWide;
         params.SetInts(770, {180});
       }, 1},
  };
  for (const Case& c : cases) {
    fixtures::HtPage wide;
    fixtures::ParamTable wide_params;
    fixtures::AddHalftoneParams(&wide_params);
    fixtures::SetHalftoneResource(&wide_params, resource_file(), dir.path());
    c.change(wide, wide_params);
    reinterpret_cast<PFN_VornhtScripted_Reset>(Module().Symbol("VornhtScripted_Reset"))();
    CDebugLogger logger{};
    const std::string log = dir / "ErrStrInfo.log";
    std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%s", log.c_str());
    logger.enabled = 1;
    HT_INIT_PARAM init = wide.MakeInitParam(&wide_params);
    init.ht_mode = c.ht_mode;
    init.debug_settings = &logger;
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(ht.Initialize(&h, &init), kMemory) << c.what;
    EXPECT_EQ(h, nullptr) << c.what;
    EXPECT_STREQ(logger.error_text, "HT: memory alloc error\n") << c.what;
    EXPECT_EQ(Script().ruk.instances_created, c.instances) << c.what;
    EXPECT_EQ(ht.StartPage(h, nullptr), kParam) << c.what << ": no front to start a page on";
  }
}

}  // namespace
}  // namespace vorn::testing
