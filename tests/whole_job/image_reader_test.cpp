// The sample host's image readers on good and bad files: PGM, PPM and PNG
// forms it reads, and headers, sizes and data it refuses before allocating.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/support/test_png.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/sample_host/image_reader.h"

namespace {

using vorn::sample_host::HostImage;
using vorn::sample_host::ImageLimits;
using vorn::sample_host::ReadImageBytes;
using vorn::sample_host::ReadImageFile;
using Bytes = std::vector<uint8_t>;

// The literals pass through std::string, which stops at the first zero byte, so a file given this
// way cannot hold one. A \x escape also swallows any hex digits after it: "\x07trailing" works
// because t is not a hex digit.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The first argument is a copy, so the caller's header stays as it was while the samples are
// appended.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A PNG of the given form; samples are given in the file's own layout, one
// row after another (bytes of 16-bit samples most significant first).
Bytes MakePng(uint32_t width, uint32_t height, int colour_type, int depth, const Bytes& samples,
              const std::vector<png_color>& palette = {}) {
  Bytes out = vorn_test::PngBytes({.width = width,
                                   .height = height,
                                   .colour_type = colour_type,
                                   .depth = depth,
                                   .samples = samples,
                                   .palette = palette});
  // ADD_FAILURE marks the test as failed but lets it run on, and unlike FAIL it may stand in a
  // function that returns a value. The empty bytes still reach the caller.
  if (out.empty()) ADD_FAILURE() << "libpng could not write the test picture";
  return out;
}

TEST(ImageReader, GoodPictures) {
  const struct {
    const char* what;
    Bytes file;
    // Grey files are expected with one channel; RGB, RGBA and palette files with three.
    int32_t width, height, channels;
    // Pixels run row by row with the channels interleaved and no padding. In the palette case the
    // indices 1, 0 pick the second colour and then the first, giving 40 50 60 10 20 30.
    Bytes pixels;
  } cases[] = {
      {"PGM with a comment", Text("P5\n# made by hand\n2 2\n255\n\x01\x02\x03\xff"), 2, 2, 1, {1, 2, 3, 255}},
      {"PPM on one line", Text("P6 2 1 255 \x10\x20\x30\x40\x50\x60"), 2, 1, 3, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
      // Samples of maximum 15 scaled to 255, rounded: 1 -> 17, 8 -> 136.
      {"PGM of maximum 15", Text("P5\n3 1\n15\n\x01\x08\x0f"), 3, 1, 1, {17, 136, 255}},
      {"bytes after the picture", Text("P5 1 1 255\n\x07trailing"), 1, 1, 1, {7}},
      {"PNG grey", MakePng(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255}), 3, 1, 1, {0, 128, 255}},
      {"PNG RGB", MakePng(1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), 1, 2, 3, {1, 2, 3, 4, 5, 6}},
      {"PNG RGBA loses alpha", MakePng(2, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 9, 4, 5, 6, 9}), 2, 1, 3,
       {1, 2, 3, 4, 5, 6}},
      {"PNG grey 16-bit keeps the high byte", MakePng(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}), 2, 1, 1,
       {0x12, 0xAB}},
      // 1-bit grey 1 0 1 1 becomes 255 0 255 255.
      {"PNG grey 1-bit", MakePng(4, 1, PNG_COLOR_TYPE_GRAY, 1, {0xB0}), 4, 1, 1, {255, 0, 255, 255}},
      {"PNG palette", MakePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{10, 20, 30}, {40, 50, 60}}), 2, 1, 3,
       {40, 50, 60, 10, 20, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostImage image;
    std::string error;
    // A refused picture ends the whole test here, so the rows after it do not run. The comparisons
    // below would mean nothing without a picture.
    ASSERT_TRUE(ReadImageBytes(c.file.data(), c.file.size(), &image, &error)) << error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.channels, c.channels);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(ImageReader, BadPictures) {
  // 4 x 4 pixels of 3 channels take 48 sample bytes.
  Bytes png = MakePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 7));
  // The first half still starts with the PNG signature, so the expected message is about truncated
  // data and not about an unknown file type.
  Bytes cut_png(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  const struct {
    const char* what;
    Bytes file;
    // Compared as a whole, so a change of wording in the reader has to be made here too. The texts
    // also pin the order of the checks: "P5 32769 1 255" has no samples at all, yet the size is
    // reported and not truncated data.
    std::string error;
  } cases[] = {
      {"empty", {}, "not a binary PGM, PPM or PNG file"},
      {"plain-text PGM", Text("P2\n1 1\n255\n7\n"), "not a binary PGM, PPM or PNG file"},
      {"magic only", Text("P5"), "bad PGM header"},
      {"no maximum", Text("P5\n2 2\n"), "bad PGM header"},
      {"no byte after the maximum", Text("P6 1 1 255"), "bad PPM header"},
      {"ten-digit width", Text("P5 9999999999 1 255\n"), "bad PGM header"},
      {"letters for a size", Text("P5 x 1 255\n"), "bad PGM header"},
      {"width 0", Text("P5 0 1 255\n"), "PGM size 0 x 1 is out of range: a side of no pixels"},
      {"side above the limit", Text("P5 32769 1 255\n"),
       "PGM size 32769 x 1 is out of range: a side above the host's limit of 32768 pixels"},
      // 20000 x 20000 x 3 bytes is beyond 256 MiB although each side fits.
      {"picture above the byte limit", Text("P6 20000 20000 255\n"),
       "PPM size 20000 x 20000 is out of range: 1200000000 bytes of samples, above the host's limit of 256 MiB"},
      {"maximum 0", Text("P5 1 1 0\n\x01"), "PGM maximum value 0 is not supported (8-bit samples, 1 to 255)"},
      {"16-bit samples", Text("P5 1 1 65535\n\x01\x02"),
       "PGM maximum value 65535 is not supported (8-bit samples, 1 to 255)"},
      {"data cut short", Text("P6 2 1 255\n\x01\x02\x03\x04\x05"), "PPM data is truncated"},
      {"PNG cut short", cut_png, "bad PNG file: PNG data is truncated"},
      {"PNG above the side limit", MakePng(40000, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(40000, 1)),
       "PNG size 40000 x 1 is out of range: a side above the host's limit of 32768 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostImage image;
    std::string error;
    EXPECT_FALSE(ReadImageBytes(c.file.data(), c.file.size(), &image, &error));
    EXPECT_EQ(error, c.error);
    // A refusal must leave no partial result. With "data cut short" the header gives a width of 2,
    // yet the width has to stay 0 and the pixels empty.
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, 0);
  }
}

// The limits hold for the exact product, in both readers, and the refusal
// names the limit.
TEST(ImageReader, Limits) {
  // Sides of up to 4 pixels and 32 bytes of samples.
  const ImageLimits small{4, 32};
  HostImage image;
  std::string error;
  // Both sides sit exactly at the limit and 4 x 4 x 1 = 16 bytes fit, so a side equal to the limit
  // is accepted.
  const Bytes fits = Cat(Text("P5 4 4 255\n"), Bytes(16, 1));
  EXPECT_TRUE(ReadImageBytes(fits.data(), fits.size(), &image, &error, small)) << error;
  // Five bytes are well within 32, so the side alone causes the refusal.
  const Bytes wide = Cat(Text("P5 5 1 255\n"), Bytes(5, 1));
  EXPECT_FALSE(ReadImageBytes(wide.data(), wide.size(), &image, &error, small));
  EXPECT_EQ(error, "PGM size 5 x 1 is out of range: a side above the host's limit of 4 pixels");
  // The sides pass, but 4 x 4 x 3 = 48 bytes exceed 32.
  const Bytes rgb = Cat(Text("P6 4 4 255\n"), Bytes(48, 1));
  EXPECT_FALSE(ReadImageBytes(rgb.data(), rgb.size(), &image, &error, small));
  EXPECT_EQ(error, "PPM size 4 x 4 is out of range: 48 bytes of samples, above the host's limit of 32 bytes");
  // The same 48 bytes through the PNG reader: the limit counts decoded samples, not the size of
  // the compressed file.
  const Bytes png = MakePng(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 7));
  EXPECT_FALSE(ReadImageBytes(png.data(), png.size(), &image, &error, small));
  EXPECT_EQ(error, "PNG size 4 x 4 is out of range: 48 bytes of samples, above the host's limit of 32 bytes");
}

TEST(ImageReader, Files) {
  vorn::fixtures::TempDir dir;
  HostImage image;
  std::string error;
  EXPECT_FALSE(ReadImageFile(dir / "none.ppm", &image, &error));
  // The ending is the system's own text for a missing file, so it depends on the platform's
  // wording.
  EXPECT_EQ(error, "cannot open " + (dir / "none.ppm") + ": No such file or directory");
  // A 2 x 2 grey picture needs four samples and this one has one.
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir / "bad.pgm", Text("P5 2 2 255\n\x01")));
  EXPECT_FALSE(ReadImageFile(dir / "bad.pgm", &image, &error));
  // Errors in the content get the path in front, so a host reading several pictures can tell which
  // one failed.
  EXPECT_EQ(error, (dir / "bad.pgm") + ": PGM data is truncated");
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir / "ok.png", MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {9})));
  ASSERT_TRUE(ReadImageFile(dir / "ok.png", &image, &error)) << error;
  // The braces make a vector holding the one value 9; parentheses would make nine zeros.
  EXPECT_EQ(image.pixels, Bytes{9});
}

}  // namespace
