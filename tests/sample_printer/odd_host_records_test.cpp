// Host records at the edges of what the exports take, with the four real
// libraries of the sample printer: the private colour query on both models,
// an RGB band through either band entry, 8- and 16-bit RGB pixel steps, and a
// stacked page whose pixel step would make gigabytes of buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "vornkg.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;

constexpr uint32_t kPrintModeId = 102;

uint32_t AppendBlock(void* user, const uint8_t* data, uint32_t size) {
  auto* stream = static_cast<std::vector<uint8_t>*>(user);
  if (data != nullptr) stream->insert(stream->end(), data, data + size);
  return 1;
}

// The sum of every byte of each ink's planes, by the ink's position.
uint32_t SumPlanes(void* user, uint8_t** planes, int32_t ink_num, const uint32_t*, const VORN_RECT* rect, int32_t,
                   int32_t stride, int32_t) {
  auto* sums = static_cast<std::vector<uint64_t>*>(user);
  if (sums->size() < static_cast<size_t>(ink_num)) sums->resize(static_cast<size_t>(ink_num));
  const int64_t bytes = int64_t{rect->bottom - rect->top} * stride;
  for (int32_t i = 0; i < ink_num; ++i) {
    for (int64_t k = 0; planes[i] != nullptr && k < bytes; ++k) (*sums)[static_cast<size_t>(i)] += planes[i][k];
  }
  return 1;
}

// One RGB image of the page and its conversion into every ink.
struct RgbPage {
  int32_t channel = 50, inks = 100;
  IMAGE_INFO image;
  CONV_INFO conv{0, 1, &inks, 0, 0, nullptr};
  BASE_INFO base;
  RgbPage(int32_t type, int32_t width, int32_t height, int32_t dpi, int32_t step)
      : image{dpi, dpi, width, height, type, 1, &channel, step},
        base{0, width * 360 / dpi + 1, height * 360 / dpi + 1, 0, nullptr, 0, nullptr} {}
  uint32_t Start(VORN_HANDLE h) { return VORN_StartPage(h, &base, 1, &image, 1, &conv); }
};

class OddHostRecords : public ::testing::Test {
 protected:
  // The sample printer of each model, written once for the suite.
  static void SetUpTestSuite() {
    printers_ = new vorn::fixtures::TempDir();
    MakeLogFolders(printers_->path());
    for (const Model& model : Models()) {
      files_.push_back(WritePrinter(*printers_ / model.name, model, BuildTreeModules(VORN_LIB_DIR), 1));
    }
  }
  static void TearDownTestSuite() {
    files_.clear();
    delete printers_;
    printers_ = nullptr;
  }
  ~OddHostRecords() override {
    if (handle_ != 0) VORN_DeleteInstance(handle_);
  }
  static const PrinterFiles& Files(size_t model) { return files_.at(model); }
  // An instance of print mode `mode` in its job: the printer stream goes
  // to received_, the halftone callbacks of spool type 3 to sums_.
  void Open(const std::string& ini, int32_t spool, int32_t mode) {
    if (handle_ != 0) VORN_DeleteInstance(handle_);
    handle_ = 0;
    received_.clear();
    sums_.clear();
    const SPOOL_FUNC callback =
        spool == 3 ? reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&SumPlanes)) : &AppendBlock;
    void* user = spool == 3 ? static_cast<void*>(&sums_) : &received_;
    ASSERT_EQ(VORN_CreateInstance2(&handle_, ini.c_str(), spool, callback, user), VORN_OK);
    ASSERT_EQ(VORN_SetValue(handle_, kPrintModeId, &mode, 1), VORN_OK);
    ASSERT_EQ(VORN_StartJob(handle_), VORN_OK);
  }

  static inline vorn::fixtures::TempDir* printers_ = nullptr;
  static inline std::vector<PrinterFiles> files_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", printers_->path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
  std::vector<uint8_t> received_;
  std::vector<uint64_t> sums_;
  VORN_HANDLE handle_ = 0;
};

// The halftone module writes one byte per output ink for the colour query;
// the six-ink model's six bytes fit as well as the four-ink model's four.
TEST_F(OddHostRecords, ColourQueryOnEveryModel) {
  for (size_t model = 0; model < Models().size(); ++model) {
    SCOPED_TRACE(Models()[model].name);
    Open(Files(model).ini, 0, 2);
    RgbPage page(1, 2, 1, 360, 4);
    ASSERT_EQ(page.Start(handle_), VORN_OK);
    std::vector<uint8_t> colours(64, 0x40);
    void* data = colours.data();
    int32_t info[2] = {0, 4};  // one query: a total of one pixel step
    EXPECT_EQ(VORN_PrvGetIDFData1(handle_, &data, info), VORN_OK);
    EXPECT_EQ(VORN_EndPage(handle_, 1), VORN_OK);
  }
}

// The band of an RGB image (one declared channel) prints the same bytes
// from one buffer through VORN_BandOut and from a list of one pointer
// through VORN_BandOut2.
TEST_F(OddHostRecords, RgbBandThroughEitherEntryPrintsTheSame) {
  const size_t model = 0;
  constexpr int32_t kWidth = 32, kHeight = 8;
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 29);
  auto print = [&](bool list) {
    Open(Files(model).ini, 0, 2);
    RgbPage page(1, kWidth, kHeight, 360, 4);
    EXPECT_EQ(page.Start(handle_), VORN_OK);
    AREA_INFO area{{0, 0, kWidth, kHeight}, {-1, -1, -1, -1}};
    auto pointers = std::make_unique<void*[]>(1);  // as many as the image declares
    pointers[0] = pixels.data();
    BANDBMP_INFO bmp{list ? static_cast<void*>(pointers.get()) : pixels.data(), kWidth * 4, 0};
    EXPECT_EQ(list ? VORN_BandOut2(handle_, 1, &area, 1, &bmp, 0) : VORN_BandOut(handle_, 1, &area, 1, &bmp), VORN_OK);
    EXPECT_EQ(VORN_EndPage(handle_, 0), VORN_OK);
    EXPECT_EQ(VORN_EndJob(handle_), VORN_OK);
    return received_;
  };
  const std::vector<uint8_t> one_buffer = print(false);
  EXPECT_GT(one_buffer.size(), size_t{100});
  EXPECT_EQ(print(true), one_buffer);
}

// 16-bit RGB takes R, G, B and the attribute sample, two bytes each: a
// pixel of 8 bytes (or a multiple). A mid grey of 0x8000 prints black
// alone; 48-bit pixels without the attribute, and 4 bytes, are refused at
// the page start.
TEST_F(OddHostRecords, SixteenBitRgbTakesEightBytesAPixel) {
  const size_t model = 0;
  constexpr int32_t kWidth = 64, kHeight = 16;
  for (int32_t step : {8, 16}) {
    SCOPED_TRACE(step);
    Open(Files(model).ini, 3, 2);
    RgbPage page(-1, kWidth, kHeight, 360, step);
    ASSERT_EQ(page.Start(handle_), VORN_OK);
    std::vector<uint8_t> band(size_t{kWidth} * kHeight * static_cast<size_t>(step), 0);
    // R, G and B at 0x8000 (little-endian samples at j x step / 4), the
    // attribute 0.
    for (size_t p = 0; p < band.size(); p += static_cast<size_t>(step)) {
      for (int32_t j = 0; j < 3; ++j) band[p + static_cast<size_t>(j * step / 4) + 1] = 0x80;
    }
    AREA_INFO area{{0, 0, kWidth, kHeight}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{band.data(), kWidth * step, 0};
    ASSERT_EQ(VORN_BandOut(handle_, 1, &area, 1, &bmp), VORN_OK);
    ASSERT_EQ(VORN_EndPage(handle_, 0), VORN_OK);
    ASSERT_EQ(sums_.size(), 4u);
    EXPECT_EQ(sums_[0], 0u);  // cyan
    EXPECT_EQ(sums_[1], 0u);  // magenta
    EXPECT_EQ(sums_[2], 0u);  // yellow
    EXPECT_GT(sums_[3], 0u);  // black
  }
  for (int32_t step : {4, 6}) {
    SCOPED_TRACE(step);
    Open(Files(model).ini, 3, 2);
    RgbPage page(-1, kWidth, kHeight, 360, step);
    EXPECT_EQ(page.Start(handle_), VORN_ERR_PARAM_OUTRANGE);
    char* text = nullptr;
    ASSERT_EQ(VORN_GetErrDetails(handle_, nullptr, nullptr, &text), VORN_OK);
    EXPECT_EQ(std::string(text), "IMAGE_INFO[0] bytes_for_next_pixel (" + std::to_string(step) +
                                     ") does not hold its 4 channels of 16 bits side by side (a multiple of 8 bytes)\n");
  }
}

// 8-bit RGB takes R, G, B and the attribute byte, a byte each: a pixel of
// 4 bytes or more. Pure red prints magenta and yellow alone; 3 bytes (R
// and G would share the first) are refused at the page start.
TEST_F(OddHostRecords, EightBitRgbTakesFourBytesAPixel) {
  const size_t model = 0;
  constexpr int32_t kWidth = 64, kHeight = 16;
  for (int32_t step : {4, 5}) {
    SCOPED_TRACE(step);
    Open(Files(model).ini, 3, 2);
    RgbPage page(1, kWidth, kHeight, 360, step);
    ASSERT_EQ(page.Start(handle_), VORN_OK);
    std::vector<uint8_t> band(size_t{kWidth} * kHeight * static_cast<size_t>(step), 0);
    for (size_t p = 0; p < band.size(); p += static_cast<size_t>(step)) band[p] = 255;  // R at byte 0
    AREA_INFO area{{0, 0, kWidth, kHeight}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{band.data(), kWidth * step, 0};
    ASSERT_EQ(VORN_BandOut(handle_, 1, &area, 1, &bmp), VORN_OK);
    ASSERT_EQ(VORN_EndPage(handle_, 0), VORN_OK);
    ASSERT_EQ(sums_.size(), 4u);
    EXPECT_EQ(sums_[0], 0u);  // cyan
    EXPECT_GT(sums_[1], 0u);  // magenta
    EXPECT_GT(sums_[2], 0u);  // yellow
    EXPECT_EQ(sums_[3], 0u);  // black
  }
  Open(Files(model).ini, 3, 2);
  RgbPage page(1, kWidth, kHeight, 360, 3);
  EXPECT_EQ(page.Start(handle_), VORN_ERR_PARAM_OUTRANGE);
  char* text = nullptr;
  ASSERT_EQ(VORN_GetErrDetails(handle_, nullptr, nullptr, &text), VORN_OK);
  EXPECT_STREQ(text, "IMAGE_INFO[0] bytes_for_next_pixel (3) does not hold its 4 channels of 8 bits side by side "
                     "(at least 4 bytes)\n");
}

// A page of 32 x 3 pixels whose pixel step is 16 MiB would give each of the
// stacked stage's converters an input buffer of 1 GiB: the page is refused
// at its start, before any is made, and the job goes on with a page that
// fits.
TEST_F(OddHostRecords, StackedPageBeyondTheBandBufferLimitIsRefusedAtItsStart) {
  const size_t model = 0;
  for (int32_t spool : {0, 7}) {
    SCOPED_TRACE(spool);
    Open(Files(model).stacked_ini, spool, PrintModes()[4].id);
    RgbPage huge(1, 32, 3, 180, 16777216);
    EXPECT_EQ(huge.Start(handle_), VORN_ERR_PARAM_OUTRANGE);
    char* text = nullptr;
    ASSERT_EQ(VORN_GetErrDetails(handle_, nullptr, nullptr, &text), VORN_OK);
    EXPECT_NE(std::string(text).find("are beyond 1073741824 bytes"), std::string::npos) << text;
    RgbPage small(1, 32, 3, 180, 4);
    ASSERT_EQ(small.Start(handle_), VORN_OK);
    std::vector<uint8_t> pixels(32 * 3 * 4, 0);
    AREA_INFO area{{0, 0, 32, 3}, {-1, -1, -1, -1}};
    BANDBMP_INFO bmp{pixels.data(), 32 * 4, 0};
    EXPECT_EQ(VORN_BandOut(handle_, 1, &area, 1, &bmp), VORN_OK);
    EXPECT_EQ(VORN_EndPage(handle_, 0), VORN_OK);
    EXPECT_EQ(VORN_EndJob(handle_), VORN_OK);
  }
}

}  // namespace
}  // namespace vorn_test
