// Line records decoded from hand-made streams.
#include "tools/stream_decoder/line_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using vorn::tools::DecodeLineRecords;
using vorn::tools::LineRecordInks;

void Put(Bytes* b, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
}

// Two inks, two lines; a command record between the lines; line 1 of ink
// 0 has a 2-bit dot of level 2 at pixel 33 and level 3 at pixel 0.
TEST(LineRecords, PlanesFromHeadersAndWords) {
  Bytes s;
  Put(&s, {257, 4, 7, 257, 4, 8});
  s.insert(s.end(), {0x1B, 0x28, 0x43, 0x01, 0x00, 0x05});
  Put(&s, {257, 4, 7, 1025, 2, 1, 2, 1026, 1, 1, 257, 4, 8});
  const auto d = DecodeLineRecords(s.data(), s.size(), 2);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.lines, 2);
  EXPECT_EQ(d.commands, 1u);
  EXPECT_EQ(d.header_values, (std::vector<uint32_t>{7, 8}));
  ASSERT_EQ(d.planes.size(), 2u);
  EXPECT_EQ(d.planes[0].width, 64);
  EXPECT_EQ(d.planes[0].At(0, 1), 3);
  EXPECT_EQ(d.planes[0].At(33, 1), 2);
  EXPECT_EQ(d.planes[0].At(0, 0), 0);
  EXPECT_EQ(d.planes[1].At(0, 1), 0);
}

// The inks of a line, from the values of the headers: a line ends where its
// first value comes again, and every line repeats the first.
TEST(LineRecords, InksPerLineFromTheHeaderValues) {
  const struct {
    std::vector<uint32_t> values;  // of the headers, in stream order
    int32_t inks;                  // 0: cannot be told
  } cases[] = {
      {{7, 8, 7, 8}, 2},
      {{2, 1, 4, 0, 2, 1, 4, 0, 2, 1, 4, 0}, 4},
      {{5, 6, 9}, 3},  // one line
      {{7, 7}, 1},     // two inks of one value would look the same
      {{7, 8, 7}, 0},
      {{7, 8, 7, 9}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    Bytes s = {0x1B, 0x28, 0x43, 0x01, 0x00, 0x05};
    for (uint32_t v : c.values) Put(&s, {257, 4, v, 513, 1, v});
    int32_t inks = 0;
    std::string why;
    EXPECT_EQ(LineRecordInks(s.data(), s.size(), &inks, &why), c.inks != 0) << why;
    if (c.inks != 0) {
      EXPECT_EQ(inks, c.inks);
    }
  }
}

TEST(LineRecords, BrokenStreamsAreRefused) {
  const struct {
    std::vector<uint32_t> words;
    const char* error;
  } cases[] = {
      {{513, 1, 1}, "a plane record before any line header"},
      {{257, 4, 1, 99, 0}, "an unknown record id"},
      {{257, 4, 1, 513, 5, 1}, "a plane record past the end of the stream"},
      {{257, 3, 1}, "a bad line header"},
      {{257, 4, 1, 513, 1, 1, 1025, 1, 1}, "1-bit and 2-bit records for one ink"},
  };
  for (const auto& c : cases) {
    Bytes s;
    for (uint32_t w : c.words) Put(&s, {w});
    const auto d = DecodeLineRecords(s.data(), s.size(), 1);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, c.error);
  }
  const Bytes cut = {1, 1, 0, 0, 4};
  EXPECT_EQ(DecodeLineRecords(cut.data(), cut.size(), 1).error, "a record past the end of the stream");
}

}  // namespace
