// The single-engine front hands the engine the band's own lines where the
// engine's columns all take their pixels from the band as they are, and
// copies them into its page buffers everywhere else. Either way the engine
// reads the same pixels: the ones worked out below from the band and the
// clip. The bands are allocated at their exact size, so that a sanitizer
// tree sees a read past a band.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/halftone/front_fixture.h"

namespace vorn::ht {
namespace {

using testing::BandCall;
using testing::Engines;

constexpr uint8_t kWhite = 0xFF;  // the fill of RGB input

uint8_t Sample(int64_t row, int64_t x, int32_t k) {
  return static_cast<uint8_t>(row * 29 + x * 7 + k * 100 + 1);
}

// A band of interleaved RGB rows from page row y_offset, three bytes a
// pixel and `bpl` bytes a row, at exactly its size.
struct Band {
  Band(int32_t rows, int32_t width, int32_t bpl, int32_t x_offset, int32_t y_offset)
      : size(static_cast<size_t>(rows) * bpl), bytes(new uint8_t[size]) {
    for (size_t i = 0; i < size; ++i) bytes[i] = 0xEE;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t x = 0; x < width && 3 * x + 2 < bpl; ++x) {
        for (int32_t k = 0; k < 3; ++k) {
          bytes[static_cast<size_t>(r) * bpl + 3 * x + k] = Sample(y_offset + r, x, k);
        }
      }
    }
    for (int32_t k = 0; k < 3; ++k) param.inputData[k] = bytes.get() + k;
    param.inputChNum = 3;
    param.bpl = bpl;
    param.width = width;
    param.height = rows;
    param.xOffset = x_offset;
    param.yOffset = y_offset;
    param.yExpand = 100;
    param.clipRect[0] = 0;
    param.clipRect[1] = y_offset;
    param.clipRect[2] = 100;
    param.clipRect[3] = y_offset + rows;
  }
  // Overwrites the band and frees it, as a host does with a band it is done
  // with.
  void Drop() {
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
    bytes.reset();
  }
  // Whether the engine's pixel x of a line lies in the band.
  bool Holds(const uint8_t* line, int32_t x) const {
    const auto at = reinterpret_cast<uintptr_t>(line) + static_cast<uintptr_t>(3 * x);
    const auto start = reinterpret_cast<uintptr_t>(bytes.get());
    return at >= start && at < start + size;
  }

  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
  HT_DO_PARAM param{};
};

class BorrowTest : public ScriptedFrontTest {
 protected:
  void SetUp() override {
    ScriptedFrontTest::SetUp();
    ASSERT_EQ(Init(), 0u) << front.message();
    ASSERT_EQ(front.StartPage(nullptr), 0u);
  }

  // One band call; false when it failed or halftoned nothing.
  bool Halftone(HT_DO_PARAM* param, bool flush = false) {
    out_buffer_.assign(25 * 2 * 4, 0);
    HT_DO_OUTPUT out{};
    out.outputData = out_buffer_.data();
    out.bufferHeight = 2;
    return front.Halftone(param, &out, flush) == 0 && out.outputLineNum > 0;
  }

  // Line `line` of plane k as the engine read it: column c from pixel
  // c - x_offset of page row `row`, white in the columns outside [lo, hi)
  // and outside the row's `pixels` pixels.
  static void ExpectLine(const BandCall& call, int32_t line, int32_t row, int32_t x_offset, int32_t lo,
                         int32_t hi, int32_t pixels) {
    for (int32_t k = 0; k < 3; ++k) {
      const std::vector<uint8_t>& read = call.pixels.at(static_cast<size_t>(3 * line + k));
      ASSERT_EQ(read.size(), static_cast<size_t>(call.h_size));
      for (int32_t i = 0; i < call.h_size; ++i) {
        const int32_t c = call.h_offset + i;
        const int32_t x = c - x_offset;
        const bool inside = c >= lo && c < hi && x >= 0 && x < pixels;
        EXPECT_EQ(read[static_cast<size_t>(i)], inside ? Sample(row, x, k) : kWhite)
            << "line " << line << " plane " << k << " column " << c;
      }
    }
  }

  std::vector<uint8_t> out_buffer_;
};

TEST_F(BorrowTest, EngineReadsTheSamePixelsBorrowedOrCopied) {
  struct Case {
    const char* name;
    int32_t x_offset, width, bpl, clip_left, clip_right;
    bool borrowed;
  } cases[] = {
      {"whole page line", 0, 100, 300, 0, 100, true},
      {"odd width and offset", 13, 37, 111, 0, 100, true},
      {"padded rows", 13, 37, 116, 0, 100, true},
      {"odd width at the right edge", 63, 37, 111, 0, 100, true},
      {"clip exactly the band", 13, 37, 111, 13, 50, true},
      {"clip cuts the left columns", 13, 37, 111, 20, 100, false},
      {"clip cuts the right columns", 13, 37, 111, 0, 41, false},
      {"row ends before the band's width", 13, 37, 110, 0, 100, false},
  };
  int32_t y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Band band(2, c.width, c.bpl, c.x_offset, y);
    band.param.clipRect[0] = c.clip_left;
    band.param.clipRect[2] = c.clip_right;
    ASSERT_TRUE(Halftone(&band.param));
    const BandCall& call = Engines().ruk.band_calls.back();
    EXPECT_EQ(call.v_position, y);
    EXPECT_EQ(call.h_offset, c.x_offset);
    EXPECT_EQ(call.h_size, c.width);
    const int32_t pixels = std::min(c.width, c.bpl / 3);
    for (int32_t line = 0; line < 2; ++line) {
      ExpectLine(call, line, y + line, c.x_offset, c.clip_left, c.clip_right, pixels);
      for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(band.Holds(call.lines[3 * line + k], c.x_offset), c.borrowed) << "plane " << k;
      }
    }
    y += 2;
  }
}

// Two output lines of one band row: the second is a copy, since the engine
// takes two equal line pointers for a single line.
TEST_F(BorrowTest, RepeatedRowIsCopied) {
  Band band(1, 37, 111, 13, 0);
  band.param.yExpand = 200;
  band.param.clipRect[3] = 1;
  ASSERT_TRUE(Halftone(&band.param));
  const BandCall& call = Engines().ruk.band_calls.back();
  for (int32_t line = 0; line < 2; ++line) ExpectLine(call, line, 0, 13, 0, 100, 37);
  EXPECT_TRUE(band.Holds(call.lines[0], 13));
  EXPECT_FALSE(band.Holds(call.lines[3], 13));
}

// A line held for the next call is copied: its band is gone by then.
TEST_F(BorrowTest, HeldLineOutlivesItsBand) {
  auto first = std::make_unique<Band>(1, 37, 111, 13, 0);
  EXPECT_FALSE(Halftone(&first->param)) << "one line is held";
  first->Drop();
  Band next(1, 37, 111, 13, 1);
  ASSERT_TRUE(Halftone(&next.param));
  const BandCall& call = Engines().ruk.band_calls.back();
  ExpectLine(call, 0, 0, 13, 0, 100, 37);
  ExpectLine(call, 1, 1, 13, 0, 100, 37);
  EXPECT_TRUE(next.Holds(call.lines[3], 13)) << "the line fetched in this call";

  // The clip's last line goes alone with the flush, over the whole page.
  Band last(1, 37, 111, 13, 2);
  last.param.clipRect[3] = 3;
  EXPECT_FALSE(Halftone(&last.param));
  last.Drop();
  ASSERT_TRUE(Halftone(nullptr, true));
  const BandCall& flushed = Engines().ruk.band_calls.back();
  EXPECT_EQ(flushed.h_offset, 0);
  EXPECT_EQ(flushed.h_size, 100);
  ExpectLine(flushed, 0, 2, 13, 0, 100, 37);
}

}  // namespace
}  // namespace vorn::ht
