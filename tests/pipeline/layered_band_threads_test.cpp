// Layered pages on 1 to 16 worker threads: the band output sets (every
// entry's records and planes) are the same bytes for every thread count
// and equal the layers' dots worked out from the stand-in's rules; a layer
// engine that fails fails its band; a band with fewer output lines than
// twice the threads stays inside the ink buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "layered_job.h"

namespace {

using namespace vorn_test;

class LayeredThreads : public LayeredJob {
 protected:
  // Three conversions of one image, two groups (the first ORs conversions
  // 0 and 2), three layers.
  static Page ThreeConversionPage() { return LayeredPage(70, 3, {{{201, 202}, {0, 2}}, {{203, 204}, {1}}}); }

  // A band of lines [top, bottom) of the pattern; x clip [x0, x1) when
  // given (relative to the band, the whole height).
  static std::unique_ptr<Band> ClippedBand(int32_t top, int32_t bottom, int32_t x0 = -1, int32_t x1 = -1) {
    auto b = PatternBand(top, bottom, 4);
    if (x0 >= 0) b->area.clip_rect = {x0, 0, x1, bottom - top};
    return b;
  }

  // The page's bands on `threads` threads: 21 lines (threaded, odd), 13
  // lines (one thread, carrying the held line), a gap, 21 lines clipped to
  // pixels 5 to 58; the sets seen and the subtypes. With `unit` the output
  // stage takes the bands in pieces of whole units of lines.
  std::vector<SeenLayers> RunPage(int32_t threads, std::map<std::pair<int32_t, int32_t>, int32_t>* sub,
                                  int32_t unit = 0) {
    layered->clear();
    pieces->on = unit > 0;
    pieces->unit = std::max(unit, 1);
    pieces->bands.clear();
    Begin(LayeredDocument(3), threads);
    Page page = ThreeConversionPage();
    EXPECT_EQ(StartPage(page), VORN_OK) << Text();
    *sub = LayerSubtypes();
    Take();
    std::vector<std::unique_ptr<Band>> bands;
    bands.push_back(ClippedBand(0, 21));
    bands.push_back(ClippedBand(21, 34));
    bands.push_back(ClippedBand(40, 61, 5, 59));
    for (const auto& band : bands) EXPECT_EQ(Send(*band), VORN_OK) << Text();
    EXPECT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
    int32_t moves = 0;
    for (const std::string& c : Take()) moves += c == "OUT MoveDown 34 40";
    EXPECT_EQ(moves, 1);
    for (const SeenLayers& set : *layered) {
      if (set.firstLine >= 40) {
        ExpectModel(set, page, 3, *sub, 5, 59);
      } else {
        ExpectModel(set, page, 3, *sub);
      }
    }
    DeleteInstance();
    return *layered;
  }
};

TEST_F(LayeredThreads, TheSetsAreTheSameBytesOnEveryThreadCountAndEqualTheModel) {
  std::map<std::pair<int32_t, int32_t>, int32_t> sub;
  const std::vector<SeenLayers> one = RunPage(1, &sub);
  // Rows 0 to 19, 20 to 33 (the held row first), 40 to 59, and row 60 from
  // the page-end flush.
  ASSERT_EQ(one.size(), 4u);
  const int32_t spans[4][2] = {{0, 20}, {20, 14}, {40, 20}, {60, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(one[i].firstLine, spans[i][0]) << i;
    EXPECT_EQ(one[i].lineCount, spans[i][1]) << i;
  }
  // Whole, and in pieces of single lines and of whole 3-line units as the
  // items finish (the output stage checks that each band's pieces join to
  // its set).
  for (int32_t threads : {2, 4, 16}) {
    for (int32_t unit : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, unit " << unit);
      std::map<std::pair<int32_t, int32_t>, int32_t> other;
      const std::vector<SeenLayers> got = RunPage(threads, &other, unit);
      ASSERT_EQ(got.size(), one.size());
      for (size_t i = 0; i < got.size(); ++i) {
        for (size_t e = 0; e < got[i].entries.size(); ++e) {
          EXPECT_TRUE(got[i].entries[e] == one[i].entries[e]) << "set " << i << " entry " << e;
        }
        EXPECT_EQ(got[i].firstLine, one[i].firstLine);
        EXPECT_EQ(got[i].lineCount, one[i].lineCount);
      }
      EXPECT_EQ(other, sub);
      // The threaded bands of 20 rows went out in pieces, the 13-line band
      // on one thread whole; every piece but a band's last is whole units.
      ASSERT_EQ(pieces->bands.size(), unit > 0 ? 2u : 0u);
      for (const std::vector<int32_t>& band : pieces->bands) {
        int32_t lines = 0;
        for (size_t k = 0; k < band.size(); ++k) {
          if (k + 1 < band.size()) {
            EXPECT_EQ(band[k] % unit, 0) << band[k];
          }
          lines += band[k];
        }
        EXPECT_EQ(lines, 20);
      }
    }
  }
}

TEST_F(LayeredThreads, AFailingLayerEngineFailsTheBand) {
  Begin(LayeredDocument(3), 4);
  Page page = ThreeConversionPage();
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  ht.Fail("HTIF_DoHalftone", 7, 1, 0x7F100005);
  auto band = ClippedBand(0, 32);
  EXPECT_EQ(Send(*band), VORN_ERR_INTERNAL);
  EXPECT_EQ(Full(VORN_ERR_INTERNAL), 0x7F100005u);
  EXPECT_EQ(Text(), "Halftone process error\n");
  EXPECT_TRUE(layered->empty());
}

TEST_F(LayeredThreads, SixteenThreadsOnABandOfTwentyLinesStayInsideTheInkBuffer) {
  Begin(LayeredDocument(2, 1), 16);
  Page page = LayeredPage(20, 1, {{{201, 202, 203, 204}, {0}}});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  const auto sub = LayerSubtypes();
  auto band = ClippedBand(0, 20);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  EXPECT_EQ(Stage()->bandThreadNum(), 16);
  ASSERT_EQ(layered->size(), 1u);
  EXPECT_EQ(layered->at(0).lineCount, 20);
  ExpectModel(layered->at(0), page, 2, sub);
}

}  // namespace
