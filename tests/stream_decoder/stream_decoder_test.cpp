// The printer-stream decoder on streams made by hand: commands, PackBits
// rows, where rows land, refusals; the pictures and the program.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "tools/fixtures/temp_dir.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::testing {
namespace {

using namespace vorn::tools;
using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

const Bytes kFeed3 = {0x1B, 0x28, 0x76, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00};
const Bytes kX8 = {0x1B, 0x28, 0x24, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00};

TEST(StreamDecoder, RowsLandAtTheFeedAndPosition) {
  // Feed 3, x 8, two raw rows of 1 byte, 2 bits, colour 5; CR; then a packed
  // short command of two rows of 2 bytes at x 0, 1 bit, colour 6; then a
  // long packed command of colour 5 over the first rows (dots combine).
  const Bytes stream = Join({
      kFeed3, kX8,
      {0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00}, {0xC0, 0x1B},
      {0x0D},
      {0x1B, 0x69, 0x06, 0x01, 0x01, 0x02, 0x00, 0x02, 0x00}, {0xFF, 0x81, 0x01, 0x00, 0x80},
      {0x0D},
      {0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x0B, 0x08, 0x04},
      {0x1B, 0x28, 0x24, 0x04, 0x00, 0x09, 0x00, 0x00, 0x00},
      {0x1B, 0x69, 0x05, 0x05, 0x02, 0x01, 0x00, 0x01, 0x00, 0x07, 0x03, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x04},
  });
  const DecodedStream d = DecodeStream(stream);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.position, 3);
  ASSERT_EQ(d.Of(CommandKind::kRaster).size(), 3u);
  const Command& last = *d.Of(CommandKind::kRaster)[2];
  EXPECT_EQ(last.head, 7);
  EXPECT_EQ(last.size, 3u);
  EXPECT_EQ(last.x, 9);
  EXPECT_EQ(last.y, 3);
  EXPECT_EQ(last.data_bytes, 3u);
  ASSERT_EQ(d.Of(CommandKind::kOther).size(), 1u);
  EXPECT_EQ(d.Of(CommandKind::kOther)[0]->letter, 'D');
  EXPECT_EQ(d.Of(CommandKind::kOther)[0]->parameters, (Bytes{0x40, 0x0B, 0x08, 0x04}));

  const DotPlane* p5 = d.Plane(5);
  ASSERT_NE(p5, nullptr);
  EXPECT_EQ(p5->bits, 2);
  EXPECT_EQ(p5->width, 13);
  EXPECT_EQ(p5->height, 5);
  // C0 at x 8 line 3: pixel 8 = 3; 1B = 00 01 10 11 at line 4.
  EXPECT_EQ(p5->At(8, 3), 3);
  EXPECT_EQ(p5->At(9, 4), 1);
  EXPECT_EQ(p5->At(10, 4), 2);
  EXPECT_EQ(p5->At(11, 4), 3);
  // The long command's 04 = 00 00 01 00 at x 9: pixel 11 of line 3 gets 1.
  EXPECT_EQ(p5->At(11, 3), 1);
  EXPECT_EQ(p5->At(12, 3), 0);
  const DotPlane* p6 = d.Plane(6);
  ASSERT_NE(p6, nullptr);
  // FF 81 = two bytes of 0x81; 01 00 80 = literal 00 80.
  EXPECT_EQ(p6->width, 16);
  EXPECT_EQ(p6->At(0, 3), 1);
  EXPECT_EQ(p6->At(7, 3), 1);
  EXPECT_EQ(p6->At(8, 3), 1);
  EXPECT_EQ(p6->At(1, 3), 0);
  EXPECT_EQ(p6->At(8, 4), 1);
  EXPECT_EQ(p6->At(0, 4), 0);
}

// Passes of an interleaved stream: the rows of a command lie row_pitch lines
// apart, from the first line on; blank rows above line 0 are dropped.
// A page of a job ends at its eject, with the commands and the vertical
// position it had there, though the decoder reads the next page's feed
// before it knows that the page ended.
TEST(StreamDecoder, APageEndsAtItsEject) {
  const Bytes eject = {0x1B, 0x28, 'j', 0x01, 0x00, 0x01};
  const Bytes feed5 = {0x1B, 0x28, 0x76, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00};
  const Bytes raster = {0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0xC0};
  const Bytes stream = Join({kFeed3, raster, eject, feed5, raster, eject});
  const PageStart first;
  const DecodedStream one = DecodeStream(stream.data(), stream.size(), {}, &first);
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.position, 3);
  EXPECT_EQ(one.end, kFeed3.size() + raster.size() + eject.size());
  EXPECT_EQ(one.commands.size(), 3u);
  const PageStart second{one.end, 0};
  const DecodedStream two = DecodeStream(stream.data(), stream.size(), {}, &second);
  ASSERT_TRUE(two.ok) << two.error;
  EXPECT_EQ(two.position, 5);
  EXPECT_EQ(two.end, stream.size());
  ASSERT_EQ(two.Of(CommandKind::kRaster).size(), 1u);
  EXPECT_EQ(two.Of(CommandKind::kRaster)[0]->y, 5);
}

TEST(StreamDecoder, RowPitchAndFirstLinePlaceThePassRows) {
  DecodeOptions o;
  o.row_pitch = 2;
  o.first_line = -3;
  // Rows at -3, -1 (blank) and 1; after a feed of 3 rows at 0, 2 and 4.
  const Bytes header = {0x1B, 0x69, 0x07, 0x00, 0x01, 0x01, 0x00, 0x03, 0x00};
  const DecodedStream d = DecodeStream(Join({header, {0x00, 0x00, 0x80}, kFeed3, header, {0x40, 0x00, 0x20}}), o);
  ASSERT_TRUE(d.ok) << d.error;
  const DotPlane* p = d.Plane(7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->height, 5);
  EXPECT_EQ(p->width, 8);
  std::vector<std::pair<int, int>> dots;
  for (int y = 0; y < p->height; ++y) {
    for (int x = 0; x < p->width; ++x) {
      if (p->At(x, y) != 0) dots.emplace_back(x, y);
    }
  }
  EXPECT_EQ(dots, (std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {2, 4}}));
  // A dot above line 0 is refused.
  EXPECT_FALSE(DecodeStream(Join({header, {0x00, 0x01, 0x80}}), o).ok);
}

TEST(StreamDecoder, RefusedStreams) {
  const Bytes raster_head = {0x1B, 0x69, 0x05, 0x01, 0x02, 0x02, 0x00, 0x01, 0x00};
  struct Case {
    const char* name;
    Bytes stream;
    size_t offset;
  };
  const std::vector<Case> cases = {
      {"stray byte", Join({kFeed3, {0x41}}), 9},
      {"ESC of no command", {0x1B, 0x40}, 0},
      {"ESC ( cut short", {0x1B, 0x28, 0x76, 0x04, 0x00, 0x01}, 0},
      {"feed of two bytes", {0x1B, 0x28, 0x76, 0x02, 0x00, 0x01, 0x00}, 0},
      {"negative position", {0x1B, 0x28, 0x24, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"header cut short", {0x1B, 0x69, 0x05, 0x00}, 0},
      {"mode 2", {0x1B, 0x69, 0x05, 0x02, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00}, 0},
      {"bit depth 3", {0x1B, 0x69, 0x05, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00, 0x00}, 0},
      {"raw data cut short", {0x1B, 0x69, 0x05, 0x00, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00}, 0},
      {"a run past the row end", Join({raster_head, {0xFD, 0x00}}), 0},
      {"a literal past the row end", Join({raster_head, {0x02, 0x01, 0x02, 0x03}}), 0},
      {"packed data cut short", Join({raster_head, {0x00, 0x01}}), 0},
      {"long packed size too large",
       {0x1B, 0x69, 0x05, 0x05, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x00}, 0},
      {"long packed size too small",
       {0x1B, 0x69, 0x05, 0x05, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00}, 0},
      {"long raw size wrong",
       {0x1B, 0x69, 0x05, 0x04, 0x02, 0x02, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03}, 0},
      {"dots above line 0",
       Join({{0x1B, 0x28, 0x76, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
             {0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x40}}),
       9},
      {"bit depth of a colour changes",
       Join({{0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00},
             {0x1B, 0x69, 0x05, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00}}),
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedStream d = DecodeStream(c.stream);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error_offset, c.offset);
    EXPECT_FALSE(d.error.empty());
  }
  // A plane beyond the limit is refused before it is made.
  DecodeOptions small;
  small.max_plane_pixels = 100;
  const Bytes wide = Join({{0x1B, 0x28, 0x76, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0x7F},
                           {0x1B, 0x69, 0x05, 0x00, 0x08, 0x01, 0x00, 0x01, 0x00, 0x00}});
  EXPECT_FALSE(DecodeStream(wide, small).ok);
  EXPECT_FALSE(DecodeStream(wide).ok);
}

TEST(StreamDecoder, PlanesTogetherStayWithinWhatTheStreamMayDescribe) {
  // Budget: 2^14 pixels a byte, at least 2^24, at most 2^31.
  EXPECT_EQ(PixelBudget(19, {}), int64_t{1} << 24);
  EXPECT_EQ(PixelBudget(4096, {}), int64_t{1} << 26);
  EXPECT_EQ(PixelBudget(size_t{1} << 40, {}), int64_t{1} << 31);

  // 19 bytes: position 2^31 - 16, one 8-bit pixel: a plane of 2^31 - 15
  // pixels, far beyond the 2^24 the stream may describe.
  const Bytes far = {0x1B, 0x28, 0x24, 0x04, 0x00, 0xF0, 0xFF, 0xFF, 0x7F,
                     0x1B, 0x69, 0x05, 0x00, 0x08, 0x01, 0x00, 0x01, 0x00, 0x01};
  const DecodedStream one = DecodeStream(far);
  EXPECT_FALSE(one.ok);
  EXPECT_EQ(one.error_offset, 9u);
  EXPECT_TRUE(one.planes.empty());

  // Feed 2^20 lines, then one 8-bit pixel in colour after colour: each plane
  // is 1 x (2^20 + 1) pixels, each within the plane limit, but the 16th
  // would bring the total to 16 x (2^20 + 1) > 2^24.
  const Bytes feed = {0x1B, 0x28, 0x76, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00};
  Bytes many = feed;
  for (uint8_t colour = 0; colour < 20; ++colour) {
    many.insert(many.end(), {0x0D, 0x1B, 0x69, colour, 0x00, 0x08, 0x01, 0x00, 0x01, 0x00, 0x01});
  }
  const DecodedStream d = DecodeStream(many);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error_offset, 9u + 15 * 11 + 1);
  EXPECT_EQ(d.planes.size(), 15u);
  EXPECT_EQ(d.Plane(14)->height, (1 << 20) + 1);
}

TEST(StreamDecoder, UnknownBytesCanBeSkipped) {
  const Bytes stream = Join({{0x0C, 0x1B, 0x40}, kFeed3});
  DecodeOptions skip;
  skip.skip_unknown = true;
  const DecodedStream d = DecodeStream(stream, skip);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.Of(CommandKind::kUnknownByte).size(), 3u);
  EXPECT_EQ(d.Of(CommandKind::kUnknownByte)[1]->letter, 0x1B);
  EXPECT_EQ(d.position, 3);
}

TEST(StreamDecoder, UnpackBitsRows) {
  // Two rows of 3: a run of 3, then a literal of 2 and a no-op before the last byte.
  const Bytes in = {0xFE, 0x07, 0x01, 0x08, 0x09, 0x80, 0x00, 0x0A};
  Bytes out(6);
  EXPECT_EQ(UnpackBitsRows(in.data(), in.size(), out.data(), 3, 2), 8);
  EXPECT_EQ(out, (Bytes{0x07, 0x07, 0x07, 0x08, 0x09, 0x0A}));
  EXPECT_EQ(UnpackBitsRows(in.data(), 7, out.data(), 3, 2), -1);
}

TEST(StreamDecoder, PicturesAndProgram) {
  fixtures::TempDir dir;
  // Colour 5: 2 bits, one line of 4 pixels 0 1 2 3.
  const Bytes stream = {0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x1B, 0x0D};
  const DecodedStream d = DecodeStream(stream);
  ASSERT_TRUE(d.ok) << d.error;
  const std::string pgm = dir / "plane.pgm";
  std::string error;
  ASSERT_TRUE(WritePgm(*d.Plane(5), pgm, &error)) << error;
  EXPECT_EQ(fixtures::ReadFileBytes(pgm), Join({{'P', '5', '\n', '4', ' ', '1', '\n', '2', '5', '5', '\n'}, {255, 170, 85, 0}}));

  const std::string png_path = dir / "plane.png";
  ASSERT_TRUE(WritePng(*d.Plane(5), png_path, &error)) << error;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png_path.c_str()));
  image.format = PNG_FORMAT_GRAY;
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 1u);
  Bytes pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels, (Bytes{255, 170, 85, 0}));
  EXPECT_FALSE(WritePgm(*d.Plane(5), dir / "missing/plane.pgm", &error));
  EXPECT_FALSE(error.empty());

  // The program: one picture per colour; exit 1 for a broken stream.
  const std::string input = dir / "stream.bin";
  ASSERT_TRUE(fixtures::WriteFileBytes(input, stream));
  const std::string program = std::string(VORN_BIN_DIR) + "/vorn_stream_decode";
  const std::string prefix = dir / "out";
  const std::string quiet = " >/dev/null 2>&1";
  EXPECT_EQ(std::system((program + " --png " + input + " " + prefix + quiet).c_str()), 0);
  EXPECT_EQ(fixtures::ReadFileBytes(prefix + "-05.png").empty(), false);
  EXPECT_EQ(std::system((program + " " + input + " " + prefix + quiet).c_str()), 0);
  EXPECT_EQ(fixtures::ReadFileBytes(prefix + "-05.pgm"), fixtures::ReadFileBytes(pgm));
  ASSERT_TRUE(fixtures::WriteFileBytes(input, Join({stream, {'A'}})));
  EXPECT_EQ(WEXITSTATUS(std::system((program + " " + input + " " + prefix + quiet).c_str())), 1);
  EXPECT_EQ(WEXITSTATUS(std::system((program + " " + input + quiet).c_str())), 2);
  // Every other failure ends with a message and exit 1: a folder, a missing
  // file, a picture that cannot be written.
  ASSERT_TRUE(fixtures::WriteFileBytes(input, stream));
  const std::string log = dir / "stderr.txt";
  const struct {
    std::string arguments;
    const char* message;
  } failures[] = {
      {dir.path() + " " + prefix, "not a regular file"},
      {dir / "missing.bin" + " " + prefix, "cannot read"},
      {input + " " + dir / "missing/out", "missing/out-05.pgm"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.arguments);
    EXPECT_EQ(WEXITSTATUS(std::system((program + " " + f.arguments + " >/dev/null 2>" + log).c_str())), 1);
    const Bytes text = fixtures::ReadFileBytes(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find(f.message), std::string::npos);
  }
}

// The composite preview: squares of 2 x 2 dots; cyan (full dots over the
// square) takes away red, magenta at level 1 of 3 a third of the green.
TEST(StreamDecoder, CompositePreviewPaintsEachInkByItsDotLevel) {
  // Colour 2: 2 rows of 4 pixels at level 3; colour 1: 2 rows of 01 01 00 00.
  const Bytes stream = {0x1B, 0x69, 0x02, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x0D,
                        0x1B, 0x69, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0x50, 0x50, 0x0D};
  const DecodedStream d = DecodeStream(stream);
  ASSERT_TRUE(d.ok) << d.error;
  const std::map<uint8_t, uint32_t> paints = {{2, 0x00FFFF}, {1, 0xFF00FF}};
  const RgbPicture p = CompositePreview(d, paints, 2);
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(p.height, 1);
  EXPECT_EQ(p.scale, 2);
  EXPECT_EQ(p.rgb, (Bytes{0, 170, 255, 0, 255, 255}));
  // Unreduced, a colour without a paint is grey at its full level.
  const RgbPicture full = CompositePreview(d, {{2, 0x00FFFF}}, 4);
  EXPECT_EQ(full.scale, 1);
  ASSERT_EQ(full.rgb.size(), 4u * 2 * 3);
  EXPECT_EQ(Bytes(full.rgb.begin(), full.rgb.begin() + 6), (Bytes{0, 213, 213, 0, 213, 213}));
  EXPECT_TRUE(CompositePreview(DecodeStream(Bytes{}), paints, 16).rgb.empty());
  // Dot areas for planes of three levels: four level-1 dots of 40 % take
  // away 40 % of the green; a list of another length leaves the thirds.
  EXPECT_EQ(CompositePreview(d, paints, 2, {0.4, 0.7, 1.0}).rgb, (Bytes{0, 153, 255, 0, 255, 255}));
  EXPECT_EQ(CompositePreview(d, paints, 2, {0.4, 1.0}).rgb, p.rgb);

  fixtures::TempDir dir;
  const std::string input = dir / "stream.bin";
  ASSERT_TRUE(fixtures::WriteFileBytes(input, stream));
  const std::string program = std::string(VORN_BIN_DIR) + "/vorn_stream_decode";
  const std::string preview = dir / "preview.png";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string args = " --max-side 16 --ink 02=00FFFF --ink 01=FF00FF " + input + " " + (dir / "out");
  ASSERT_EQ(std::system((program + " --png --preview " + preview + args + quiet).c_str()), 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, preview.c_str()));
  image.format = PNG_FORMAT_RGB;
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 2u);
  Bytes pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 3), (Bytes{0, 170, 255}));
  ASSERT_EQ(std::system((program + " --preview " + preview + " --dot-areas 40,70,100" + args + quiet).c_str()), 0);
  ASSERT_TRUE(png_image_begin_read_from_file(&image, preview.c_str()));
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 3), (Bytes{0, 153, 255}));
  for (const char* bad : {" --ink 2=00FFFF", " --ink 02=00FFFG", " --max-side 0", " --preview", " --dot-areas 40,,100",
                          " --dot-areas 101", " --dot-areas x", " --dot-areas"}) {
    EXPECT_EQ(WEXITSTATUS(std::system((program + bad + " " + input + " " + (dir / "out") + quiet).c_str())), 2) << bad;
  }
}

}  // namespace
}  // namespace vorn::testing
