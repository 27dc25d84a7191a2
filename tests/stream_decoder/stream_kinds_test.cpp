// The decoder on hand-made files of every kind the sample host writes:
// telling the kind, tagged blocks, callback records, page commands with
// their pixels and table images, and a stacked page's layers with their
// preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/stream_decoder/stream_kinds.h"

namespace vorn::testing {
namespace {

using namespace vorn::tools;
using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
Bytes Le(std::initializer_list<uint32_t> words) {
  Bytes r;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return r;
}
Bytes Be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

const Bytes kInit = {0x1B, 0x28, 'I', 1, 0, 1};
// Colour 5, 2 bits, one raw row of one byte: 0x1B = levels 0 1 2 3.
const Bytes kRaster = {0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x1B};

// A raw long raster command of colour 5, 2 bits, one row of one byte, with
// head byte `head`.
Bytes LongRaster(uint8_t head, uint8_t byte) {
  return {0x1B, 0x69, 0x05, 0x04, 0x02, 0x01, 0x00, 0x01, 0x00, head, 0x01, 0x00, 0x00, 0x00, byte};
}

// One callback record of one ink (2 bits, lines of one byte from `top`).
Bytes CallbackRecord(int32_t layer, int32_t code, int32_t left, int32_t top, const Bytes& lines) {
  const auto bottom = static_cast<uint32_t>(top + static_cast<int32_t>(lines.size()));
  return Cat({Le({uint32_t(layer), 1, uint32_t(left), uint32_t(top), uint32_t(left + 4), bottom, 2, 1,
                  uint32_t(code)}),
              {1}, lines});
}

// A page-command image of W x H pixels at (x, y) with one strip of raw
// lines, four components a pixel, pixel x of line l and component c being
// pixel(x, l, c).
Bytes PageImage(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t (*pixel)(int32_t, int32_t, int32_t)) {
  Bytes strip = Cat({{0xFF, 0x01, 0x04, 0x00}, Be(uint32_t(h))});
  Bytes lines;
  for (int32_t l = 0; l < h; ++l) {
    for (int32_t c = 0; c < 4; ++c) {
      strip = Cat({strip, Be(uint32_t(w + 1))});
      lines.push_back(0x7F);
      for (int32_t i = 0; i < w; ++i) lines.push_back(pixel(i, l, c));
    }
  }
  strip = Cat({strip, lines});
  return Cat({{0x1B, 0x6F, 0x00, 0x2C, 'm', 'k', 'i', 'm', '#', ':', 0, 0, 'D', ':', 0x01, 0x68, 'X', ':'},
              Be(uint32_t(x)), {'Y', ':'}, Be(uint32_t(y)), {'W', ':'}, Be(uint32_t(w)), {'H', ':'}, Be(uint32_t(h)),
              {'L', ':', 1, 'I', ':', 0, 'J', ':'}, Be(uint32_t(y)),
              {0x1B, 0x70, 0x00, 0x00, 'p', 'r', 'o', 'c'},
              {0x1B, 0x64, 0x00, 0x0E, 'd', 's', 'n', 'd', '#', ':', 0, 0, 'S', ':', 0, 0, '+', ':'},
              Be(uint32_t(strip.size())), strip,
              {0x1B, 0x64, 0x00, 0x0E, 'd', 's', 'n', 'd', '#', ':', 0, 0, 'S', ':', 0, 1, '+', ':', 0, 0, 0, 0}});
}

uint8_t Ramp(int32_t x, int32_t l, int32_t c) { return c == 3 ? 0 : static_cast<uint8_t>(10 * x + 3 * l + c); }

// The page set-up of a stacked page: ESC ( L, the image's size (u32) and
// the image, whose bytes hold an image command that is none.
const Bytes kTable = {'t', 'a', 'b', 0x1B, 0x6F, 0x00, 0x2C, 'm', 'k', 'i', 'm', 'e'};
Bytes TableRecord() { return Cat({{0x1B, 0x28, 'L'}, Le({uint32_t(kTable.size())}), kTable}); }

TEST(StreamKinds, EveryKindIsToldFromTheStream) {
  const struct {
    const char* name;
    Bytes stream;
    StreamKind kind;
  } cases[] = {
      {"empty (spool type 7)", {}, StreamKind::kPrinter},
      {"printer stream", Cat({kInit, kRaster}), StreamKind::kPrinter},
      {"tagged blocks", Cat({Le({100, 6}), kInit, Le({221, 10}), kRaster}), StreamKind::kTagged},
      {"a tag the core never sends", Cat({Le({100, 6}), kInit, Le({222, 10}), kRaster}), StreamKind::kPrinter},
      {"callback records", CallbackRecord(0, 201, 0, 0, {0x1B}), StreamKind::kCallbacks},
      {"page commands", Cat({kInit, PageImage(0, 0, 1, 1, Ramp)}), StreamKind::kPageCommands},
      {"page commands after a table image", Cat({kInit, TableRecord(), PageImage(0, 0, 1, 1, Ramp)}),
       StreamKind::kPageCommands},
      {"line records", Cat({kInit, Le({257, 4, 2, 513, 1, 1})}), StreamKind::kLineRecords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectStreamKind(c.stream.data(), c.stream.size()), c.kind);
    const HostOutput out = DecodeHostOutput(c.stream, std::nullopt);
    EXPECT_TRUE(out.detected);
    EXPECT_EQ(out.kind, c.kind);
  }
  // Told or named, a printer stream in blocks decodes to the same plane.
  const Bytes tagged = Cat({Le({100, 6}), kInit, Le({221, 10}), kRaster});
  const HostOutput out = DecodeHostOutput(tagged, StreamKind::kTagged);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_FALSE(out.detected);
  EXPECT_EQ(out.tags, (std::map<uint32_t, uint64_t>{{100, 1}, {221, 1}}));
  const DotPlane* p = out.stream.Plane(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->levels, (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(out.stream.Of(CommandKind::kRaster)[0]->offset, 8u + 6 + 8);
  // Named wrongly, it does not decode.
  EXPECT_FALSE(DecodeHostOutput(tagged, StreamKind::kPrinter).ok);
}

TEST(StreamKinds, TaggedBlocksReportFileOffsets) {
  // The raster's mode byte 2 is refused at its offset in the file.
  Bytes bad = kRaster;
  bad[3] = 2;
  const HostOutput out = DecodeHostOutput(Cat({Le({100, 6}), kInit, Le({221, 4}), {bad.begin(), bad.begin() + 4},
                                               Le({221, 6}), {bad.begin() + 4, bad.end()}}),
                                          std::nullopt);
  EXPECT_EQ(out.kind, StreamKind::kTagged);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error_offset, 8u + 6 + 8);
  const struct {
    Bytes stream;
    size_t offset;
  } broken[] = {
      {Cat({Le({100, 6}), kInit, Le({220})}), 14},
      {Cat({Le({100, 7}), kInit}), 0},
      {Cat({Le({100, 6}), kInit, Le({5, 0})}), 14},
  };
  for (const auto& b : broken) {
    const TaggedBlocks t = UnwrapTaggedBlocks(b.stream.data(), b.stream.size());
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error_offset, b.offset) << t.error;
  }
}

// Two records of ink 201 and one of ink 202 (a layer number of 1) land at
// their rectangles; the line's padding past `right` is kept.
TEST(StreamKinds, CallbackRecordsBecomePlanes) {
  const Bytes s = Cat({CallbackRecord(0, 201, 4, 1, {0x1B}), CallbackRecord(0, 201, 0, 0, {0xC0}),
                       CallbackRecord(1, 202, 0, 2, {0x40})});
  const DecodedCallbacks d = DecodeCallbackRecords(s.data(), s.size());
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.records, 3u);
  const std::map<int32_t, DotPlane> layer0 = d.Layer(0);
  ASSERT_EQ(layer0.size(), 1u);
  const DotPlane& ink = layer0.at(201);
  EXPECT_EQ(ink.width, 8);
  EXPECT_EQ(ink.height, 2);
  EXPECT_EQ(ink.levels, (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
  const DotPlane& other = d.planes.at({1, 202});
  EXPECT_EQ(other.layer, 1);
  EXPECT_EQ(other.height, 3);
  EXPECT_EQ(other.At(0, 2), 1);

  // A record without its plane's flag byte: the core gave no plane.
  const Bytes none = Le({0, 1, 0, 0, 4, 1, 2, 1, 201, 0});
  ASSERT_TRUE(AreCallbackRecords(none.data(), none.size() - 3));
  const struct {
    const char* name;
    Bytes stream;
  } refused[] = {
      {"header cut short", Le({0, 1, 0, 0})},
      {"bit depth 3", Le({0, 1, 0, 0, 4, 1, 3, 1, 201})},
      {"bottom above top", Le({0, 1, 0, 2, 4, 1, 2, 1, 201})},
      {"negative left", Le({0, 1, 0xFFFFFFFF, 0, 4, 1, 2, 1, 201})},
      {"no inks", Le({0, 0, 0, 0, 4, 1, 2, 1})},
      {"more ink codes than bytes", Le({0, 0x40000000, 0, 0, 4, 1, 2, 1})},
      {"flag byte 2", Cat({Le({0, 1, 0, 0, 4, 1, 2, 1, 201}), {2, 0}})},
      {"plane cut short", Cat({Le({0, 1, 0, 0, 4, 3, 2, 1, 201}), {1, 0, 0}})},
      {"bit depth of an ink changes",
       Cat({CallbackRecord(0, 201, 0, 0, {0}), Le({0, 1, 0, 0, 4, 1, 1, 1, 201}), {1, 0}})},
      // No lines, but a plane of 2^30 x 2^30 pixels.
      {"plane beyond the limit", Cat({Le({0, 1, 1u << 30, 1u << 30, 0, 1u << 30, 8, 0, 201}), {1}})},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const DecodedCallbacks bad = DecodeCallbackRecords(r.stream.data(), r.stream.size());
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.planes.empty());
  }
}

// Two images with raw strip lines on a page of 5 x 3 pixels; the table image
// carries the bytes of an image command, which the decoder does not take for
// one.
TEST(StreamKinds, PageCommandsGiveThePagePixelsAndTableImages) {
  const Bytes s =
      Cat({kInit, TableRecord(), PageImage(1, 0, 2, 2, Ramp), PageImage(0, 2, 5, 1, Ramp), {0x1B, 0x28, 'P', 0, 0}});
  const HostOutput out = DecodeHostOutput(s, std::nullopt);
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_EQ(out.kind, StreamKind::kPageCommands);
  ASSERT_EQ(out.page_commands.images.size(), 2u);
  ASSERT_EQ(out.page_commands.tables.size(), 1u);
  EXPECT_EQ(out.page_commands.tables[0].bytes, kTable);
  EXPECT_EQ(out.page_commands.tables[0].offset, kInit.size() + 7);
  const PagePixels& p = out.pixels;
  ASSERT_TRUE(p.rgb());
  ASSERT_EQ(p.width, 5);
  ASSERT_EQ(p.height, 3);
  ASSERT_EQ(p.components, 4);
  const auto px = [&](int x, int y) {
    const uint8_t* v = &p.samples[(static_cast<size_t>(y) * 5 + x) * 4];
    return Bytes(v, v + 4);
  };
  EXPECT_EQ(px(0, 0), (Bytes{255, 255, 255, 0}));  // paper
  EXPECT_EQ(px(1, 0), (Bytes{0, 1, 2, 0}));
  EXPECT_EQ(px(2, 1), (Bytes{13, 14, 15, 0}));
  EXPECT_EQ(px(3, 1), (Bytes{255, 255, 255, 0}));
  EXPECT_EQ(px(4, 2), (Bytes{40, 41, 42, 0}));

  // A table image past the stream's end, strips of more lines than their
  // image, and an image's strips beyond the pixel budget are refused.
  const Bytes cut = Cat({kInit, {0x1B, 0x28, 'L'}, Le({100}), kTable});
  EXPECT_FALSE(DecodeHostOutput(cut, StreamKind::kPageCommands).ok);
  Bytes tall = PageImage(0, 0, 2, 2, Ramp);
  tall[39] = 1;  // "H:" 1
  const HostOutput over = DecodeHostOutput(tall, std::nullopt);
  EXPECT_FALSE(over.ok);
  EXPECT_NE(over.error.find("more lines than their image"), std::string::npos) << over.error;
  Bytes wide = PageImage(0, 0, 2, 2, Ramp);
  wide[30] = 0x10;  // "W:" 2^28 + 2
  DecodeOptions small;
  small.min_pixels = 1000;
  EXPECT_NE(DecodePageCommands(wide.data(), wide.size(), small).error.find("limit"), std::string::npos);
}

// A stacked page: layer 0 (head byte 1) and layer 1 (head byte 2) under
// colour 5. Without a layer count their levels combine; with it each layer
// has its plane, and the preview covers each cell with its largest dot.
TEST(StreamKinds, StackedLayersStayApart) {
  // Levels 1 1 0 3 in layer 0, 1 2 2 0 in layer 1.
  const Bytes s = Cat({LongRaster(1, 0x53), {0x0D}, LongRaster(2, 0x68), {0x0D}});
  const DecodedStream joined = DecodeStream(s);
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.Plane(5)->levels, (Bytes{1, 3, 2, 3}));
  DecodeOptions o;
  o.layers = 2;
  const DecodedStream d = DecodeStream(s, o);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.planes.empty());
  ASSERT_EQ(d.layers.size(), 2u);
  ASSERT_NE(d.Plane(5, 0), nullptr);
  ASSERT_NE(d.Plane(5, 1), nullptr);
  EXPECT_EQ(d.Plane(5, 0)->levels, (Bytes{1, 1, 0, 3}));
  EXPECT_EQ(d.Plane(5, 1)->levels, (Bytes{1, 2, 2, 0}));
  EXPECT_EQ(d.Plane(5, 1)->layer, 1);
  EXPECT_EQ(d.AllPlanes().size(), 2u);
  // Dots of 40, 60 and 100 %: two small dots in one cell cover 40 % (not
  // 64 %), a small and a medium one 60 %, the large one alone the cell.
  const RgbPicture p = CompositePreview(d, {{5, 0x000000}}, 16, {0.4, 0.6, 1.0});
  EXPECT_EQ(p.rgb, (Bytes{153, 153, 153, 102, 102, 102, 102, 102, 102, 0, 0, 0}));

  const struct {
    const char* name;
    Bytes stream;
  } refused[] = {
      {"head byte 0", LongRaster(0, 0x40)},
      {"head byte 3", LongRaster(3, 0x40)},
      {"short header", kRaster},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const DecodedStream bad = DecodeStream(r.stream, o);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error_offset, 0u);
  }
}

// The pages of a file of each kind, two of the same page, take the file's
// budget together: with room for one and a half pages the second page is
// refused, with room for two both decode, each as the page alone.
TEST(StreamKinds, PagesTakeTheFilesBudgetTogether) {
  const Bytes eject = {0x1B, 0x28, 'j', 1, 0, 1};
  const Bytes line = Le({257, 4, 0x11, 513, 1, 0xF});  // one line of 32 pixels, 4 dots
  const struct {
    const char* name;
    Bytes page;
    Bytes between;   // after each page
    int64_t pixels;  // of a page
  } cases[] = {
      {"printer stream", kRaster, eject, 4},
      {"tagged blocks", Cat({Le({221, 10}), kRaster}), Cat({Le({220, 6}), eject}), 4},
      {"callback records", CallbackRecord(0, 201, 0, 0, {0x1B}), {}, 4},
      {"page commands", PageImage(0, 0, 2, 1, Ramp), eject, 8},
      {"line records", line, eject, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Cat({c.page, c.between, c.page, c.between});
    const HostOutput alone = DecodeHostOutput(c.page, std::nullopt);
    ASSERT_TRUE(alone.ok) << alone.error;
    for (const int64_t budget : {c.pixels * 3 / 2, c.pixels * 2}) {
      SCOPED_TRACE(budget);
      DecodeOptions o;
      o.pixels_per_byte = 0;
      o.min_pixels = o.max_total_pixels = budget;
      HostPages pages(file.data(), file.size(), std::nullopt, o);
      std::vector<HostOutput> got(3);
      size_t n = 0;
      while (n < got.size() && pages.Next(&got[n])) ++n;
      ASSERT_EQ(n, 2u);
      EXPECT_EQ(pages.kind(), alone.kind);
      EXPECT_TRUE(got[0].ok) << got[0].error;
      EXPECT_EQ(got[1].ok, budget == c.pixels * 2) << got[1].error;
      for (size_t k = 0; k < n; ++k) {
        if (!got[k].ok) continue;
        EXPECT_EQ(got[k].stream.AllPlanes().size(), alone.stream.AllPlanes().size());
        for (const DotPlane* plane : alone.stream.AllPlanes()) {
          const DotPlane* same = got[k].stream.Plane(plane->colour);
          ASSERT_NE(same, nullptr);
          EXPECT_EQ(same->levels, plane->levels);
        }
        EXPECT_EQ(got[k].callbacks.records, alone.callbacks.records);
        EXPECT_EQ(got[k].pixels.samples, alone.pixels.samples);
      }
    }
  }
}

// Page commands of two pages: the page set-up record with its table image
// goes out on the job's first page only, so the table image is the first
// page's; each page's pixels are its own image, from its own line 0.
TEST(StreamKinds, TableImagesGoWithTheirPage) {
  const Bytes eject = {0x1B, 0x28, 'j', 1, 0, 1};
  const Bytes end = {0x1B, 0x28, 'Z', 1, 0, 0};
  const Bytes s = Cat({kInit, TableRecord(), PageImage(0, 0, 2, 1, Ramp), eject, PageImage(0, 0, 3, 1, Ramp), eject,
                       end});
  HostPages pages(s.data(), s.size(), std::nullopt);
  HostOutput first, second, none;
  ASSERT_TRUE(pages.Next(&first));
  ASSERT_TRUE(pages.Next(&second));
  EXPECT_FALSE(pages.Next(&none));
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_TRUE(second.ok) << second.error;
  ASSERT_EQ(first.page_commands.tables.size(), 1u);
  EXPECT_EQ(first.page_commands.tables[0].bytes, kTable);
  EXPECT_TRUE(second.page_commands.tables.empty());
  EXPECT_EQ(first.pixels.width, 2);
  EXPECT_EQ(second.pixels.width, 3);
  EXPECT_EQ(second.pixels.height, 1);
  // The second page's records: its eject and the job's end.
  ASSERT_EQ(second.page_commands.others.size(), 1u);
  EXPECT_EQ(second.page_commands.others[0].bytes, Cat({eject, end}));
}

}  // namespace
}  // namespace vorn::testing
