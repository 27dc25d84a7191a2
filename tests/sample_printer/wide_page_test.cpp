// Pages at the width limit of the printer stream, through the exports with
// the four real libraries: a raster command counts the bytes of one ink's
// row in 15 bits, so a line of one ink holds at most 32,767 bytes (131,068
// dots of 2 bits, 262,136 of 1 bit). The widest such page prints dot for
// dot as the halftone stage made it; one dot wider is refused at the page
// start with 0x03000000 and a text naming the limit, and the next page of
// the same job prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/stream_decoder/stream_decoder.h"
#include "vornkg.h"

namespace vorn_test {
namespace wide_page {
namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::RunJob;

constexpr uint32_t kPublicPrintMode = 102;
// Both print at 720 dpi: a picture at 360 dpi gives two dots a pixel.
constexpr int32_t kModeTwoBit = 0, kModeOneBit = 1;

uint32_t TakeBlock(void* user, const uint8_t* data, uint32_t size) {
  auto* stream = static_cast<std::vector<uint8_t>*>(user);
  if (data != nullptr) stream->insert(stream->end(), data, data + size);
  return 1;
}

uint32_t TakeTaggedBlock(void* user, const uint8_t* data, uint32_t size, uint32_t /*tag*/) {
  return TakeBlock(user, data, size);
}

// The printer's files, written once for the suite.
struct PrinterFolder {
  PrinterFolder() {
    MakeLogFolders(dir.path());
    files = WritePrinter(dir / "printer", Models()[0], BuildTreeModules(VORN_LIB_DIR), 1);
  }
  vorn::fixtures::TempDir dir;
  vorn::fixtures::EnvOverride diag{"VORN_DIAG_ROOT", dir.path()};
  PrinterFiles files;
};

class WidePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { printer_ = new PrinterFolder; }
  static void TearDownTestSuite() {
    delete printer_;
    printer_ = nullptr;
  }

  HostResult Print(const HostImage& image, int32_t spool, int32_t mode) const {
    HostOptions o;
    o.ini = files_.ini;
    o.spool_type = spool;
    o.resolution = 360;
    o.print_mode = mode;
    return RunJob(o, image);
  }

  static PrinterFolder* printer_;
  const PrinterFiles& files_ = printer_->files;
};

PrinterFolder* WidePage::printer_ = nullptr;

// 65,534 pixels at 360 dpi are 131,068 dots, 32,767 bytes of one ink. The
// black line packs well, and packed rows are an even number of bytes: the
// row goes raw rather than as 32,768 bytes. The grey line packs too.
TEST_F(WidePage, TheWidestLinePrintsAsTheHalftoneStageMadeIt) {
  HostImage image = FlatImage(65534, 2, 0, 0, 0);
  for (size_t i = size_t{65534} * 3; i < image.pixels.size(); ++i) image.pixels[i] = 128;
  const HostResult planes = Print(image, 3, kModeTwoBit);
  ASSERT_TRUE(planes.ok) << planes.message;
  const HostResult stream = Print(image, 0, kModeTwoBit);
  ASSERT_TRUE(stream.ok) << stream.message;
  const std::map<int32_t, DotPlane> callback = CallbackPlanes(planes.output);
  ASSERT_EQ(callback.size(), 4u);
  EXPECT_GE(callback.begin()->second.width, 131068);
  ExpectSamePlanes(callback, vorn::tools::DecodeStream(stream.output));
}

TEST_F(WidePage, OneDotWiderIsRefusedAtThePageStartAndTheJobGoesOn) {
  const struct {
    int32_t mode, width;  // the narrowest refused page: one dot (or pixel) beyond the limit
    int32_t spool;
    const char* limit;
  } cases[] = {
      {kModeTwoBit, 65535, 0, "32767 bytes (131068 dots of 2 bits)"},
      {kModeTwoBit, 65535, 1, "32767 bytes (131068 dots of 2 bits)"},
      {kModeOneBit, 131069, 0, "32767 bytes (262136 dots of 1 bits)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.width << " pixels, spool type " << c.spool);
    std::vector<uint8_t> stream;
    VORN_HANDLE h = 0;
    const SPOOL_FUNC callback =
        c.spool == 1 ? reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&TakeTaggedBlock)) : &TakeBlock;
    ASSERT_EQ(VORN_CreateInstance2(&h, files_.ini.c_str(), c.spool, callback, &stream), VORN_OK);
    int32_t mode = c.mode;
    ASSERT_EQ(VORN_SetValue(h, kPublicPrintMode, &mode, 1), VORN_OK);
    ASSERT_EQ(VORN_StartJob(h), VORN_OK);
    int32_t channel = 50, inks = 100;
    CONV_INFO conv{0, 1, &inks, 0, 0, nullptr};
    IMAGE_INFO wide{360, 360, c.width, 1, 1, 1, &channel, 4};
    BASE_INFO wide_base{0, c.width, 2, 0, nullptr, 0, nullptr};
    EXPECT_EQ(VORN_StartPage(h, &wide_base, 1, &wide, 1, &conv), VORN_ERR_PARAM_OUTRANGE);
    uint32_t layer = 0, detail = 0;
    char* text = nullptr;
    ASSERT_EQ(VORN_GetErrDetails(h, &layer, &detail, &text), VORN_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(c.limit), std::string::npos) << text;
    // A page of the same job.
    IMAGE_INFO small{360, 360, 16, 16, 1, 1, &channel, 4};
    BASE_INFO small_base{0, 16, 16, 0, nullptr, 0, nullptr};
    ASSERT_EQ(VORN_StartPage(h, &small_base, 1, &small, 1, &conv), VORN_OK);
    std::vector<uint8_t> black(16 * 16 * 4, 0);
    AREA_INFO area{{0, 0, 16, 16}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{black.data(), 16 * 4, 0};
    EXPECT_EQ(VORN_BandOut(h, 1, &area, 1, &bmp), VORN_OK);
    EXPECT_EQ(VORN_EndPage(h, 0), VORN_OK);
    EXPECT_EQ(VORN_EndJob(h), VORN_OK);
    EXPECT_EQ(VORN_DeleteInstance(h), VORN_OK);
    if (c.spool == 0) {
      const vorn::tools::DecodedStream decoded = vorn::tools::DecodeStream(stream, {});
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_GT(decoded.Of(vorn::tools::CommandKind::kRaster).size(), 0u);
    }
  }
}

}  // namespace
}  // namespace wide_page
}  // namespace vorn_test
