// Layered bands through the exports: the stacked page processor and stage
// over the stand-in's dual fronts. The pass shapes and the layer slices of
// the group planes, the lines a converter holds from band to band and at
// the page's end, the conversions of one pass, the geometric pre-pass's
// layers, the derived ink, and what the processor tells the output stage
// about the bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/resfile/double_gamma.h"
#include "core/diag/core_trace_log.h"
#include "item_list.h"
#include "layered_job.h"

namespace {

using namespace vorn_test;

class LayeredBand : public LayeredJob {
 protected:
  // The band of lines [top, bottom) of the four-channel test pattern.
  static std::unique_ptr<Band> Pattern(int32_t top, int32_t bottom) { return PatternBand(top, bottom, 4); }

  // The band calls of the log, as C (convert) and H (halftone) letters.
  std::string BandCalls() const {
    std::string out;
    for (const auto& c : ht.Calls()) {
      if (c.function == "HTIF_DoConvertColor") out += 'C';
      if (c.function == "HTIF_DoHalftone") out += 'H';
      if (c.function == "HTIF_RemaindStacked") out += 'R';
    }
    return out;
  }
};

TEST_F(LayeredBand, EachPassConvertsOnceAndHalftonesEveryLayerIntoItsSliceOfEveryGroup) {
  Begin(LayeredDocument(2));
  Page page = LayeredPage(8, 1, {{{201, 202}, {0}}, {{203, 204}, {0}}});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  const auto sub = LayerSubtypes();
  ASSERT_NE(sub.at({0, 0}), sub.at({0, 1}));
  ht.Reset();
  auto band = Pattern(0, 8);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();

  EXPECT_EQ(BandCalls(), "CHHCHHCHHCHH");
  ASSERT_EQ(layered->size(), 1u);
  const SeenLayers& set = layered->at(0);
  EXPECT_EQ(set.firstLine, 0);
  EXPECT_EQ(set.lineCount, 8);
  ASSERT_EQ(set.entries.size(), 3u);  // two layers and the converter
  const int64_t slice = Stage()->outputBufSize();
  ASSERT_GT(slice, 0);
  for (int32_t s = 0; s < 2; ++s) {
    for (int32_t g = 0; g < 2; ++g) {
      EXPECT_EQ(set.entries[s].planeOffsets[g], (2 * g + s) * slice) << "layer " << s << " group " << g;
    }
  }
  ExpectModel(set, page, 2, sub);
  // The layers' dots differ: each layer has its own subtype.
  EXPECT_NE(set.entries[0].planes, set.entries[1].planes);
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  EXPECT_EQ(layered->size(), 1u);  // nothing held, nothing flushed
}

TEST_F(LayeredBand, ALineHeldAtTheBandsEndArrivesWithThePageEndFlush) {
  Begin(LayeredDocument(2, 1));
  Page page = LayeredPage(8, 1, {{{201, 202, 203, 204}, {0}}});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  const auto sub = LayerSubtypes();
  auto band = Pattern(0, 7);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  ASSERT_EQ(layered->size(), 1u);
  EXPECT_EQ(layered->at(0).lineCount, 6);
  ExpectModel(layered->at(0), page, 2, sub);

  ht.Reset();
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  const auto flush = ht.Calls("HTIF_RemaindStacked");
  ASSERT_EQ(flush.size(), 1u);
  EXPECT_EQ(flush[0].Record<HT_DO_PARAM>(0).remaindFlag, 1);
  EXPECT_EQ(flush[0].Record<HT_DO_OUTPUT>(1).outputLineNum, 1);
  ASSERT_EQ(layered->size(), 2u);
  EXPECT_EQ(layered->at(1).final, 0);
  EXPECT_EQ(layered->at(1).firstLine, 6);
  EXPECT_EQ(layered->at(1).lineCount, 1);
  ExpectModel(layered->at(1), page, 2, sub);
}

class LayeredItems : public LayeredBand {
 protected:
  // The last band's work items of conversion 0 in line order.
  ItemList Items() {
    ItemList out;
    for (int32_t i = 0; i < Stage()->itemNum(); ++i) {
      out.push_back({Stage()->ItemWorker(i), Stage()->itemTop(0, i), Stage()->itemHeight(0, i)});
    }
    return out;
  }
  // The items that had lines, as the converter calls since the log's reset
  // saw them: the worker whose converter took the call and the lines of
  // its record. Each call's input starts at its record's first line of
  // `band`.
  ItemList ConvertedItems(const Band& band, int32_t bandTop) {
    ItemList out;
    const int32_t slot = Stage()->layerCount();
    for (const auto& call : ht.Calls("HTIF_DoConvertColor")) {
      const HT_DO_PARAM p = call.Record<HT_DO_PARAM>(0);
      int32_t worker = -1;
      for (int32_t t = 0; t < 16; ++t) {
        if (Stage()->engine(0, t, slot) == call.handle) worker = t;
      }
      EXPECT_EQ(p.inputData[0], band.planes[0].data() + int64_t{p.yOffset - bandTop} * p.bpl);
      EXPECT_EQ(p.clipRect[1], p.yOffset);
      EXPECT_EQ(p.clipRect[3], p.yOffset + p.height);
      const std::vector<int32_t> item{worker, p.yOffset, p.height};
      if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    }
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x[1] < y[1]; });
    return out;
  }
  static ItemList WithLines(const ItemList& items) {
    ItemList out;
    for (const auto& i : items) {
      if (i[2] > 0) out.push_back(i);
    }
    return out;
  }
};

TEST_F(LayeredItems, FourItemsPerThreadInLineOrderEachOnItsWorkersEngines) {
  // G 2: items of ceil(lines / items) image lines rounded up to the unit
  // that makes whole pairs of print lines; the last ends at the band's
  // bottom, those past it are empty and make no call.
  const struct {
    const char* what;
    int32_t threads, lines, imageRes;  // print resolution 720
    ItemList items;
    int32_t delivered;  // print lines; a last odd line stays in its converter
  } cases[] = {
      {"one thread: the band is one item", 1, 21, 720, ItemRun(1, 0, 0, {21}), 20},
      {"band below 16 lines: one item on 4 threads", 4, 15, 720, ItemRun(1, 0, 0, {15}), 14},
      {"4 threads, 121 lines: 16 items of 8, the last of 1", 4, 121, 720,
       ItemRun(4, 0, 0, Times(15, 8) + std::vector{1}), 120},
      {"3 threads, 100 lines: 9 rounded up to 10, two empty items", 3, 100, 720,
       ItemRun(3, 0, 0, Times(10, 10) + Times(2, 0)), 100},
      {"16 threads, 40 lines: fewer lines than items, items of 2", 16, 40, 720,
       ItemRun(16, 0, 0, Times(20, 2) + Times(44, 0)), 40},
      {"expansion 2: a unit of 1 line, items of 3", 4, 40, 360, ItemRun(4, 0, 0, Times(13, 3) + std::vector{1, 0, 0}),
       80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SeenLayers> runs[2];
    for (int32_t run = 0; run < 2; ++run) {
      const int32_t threads = run == 0 ? c.threads : 1;
      layered->clear();
      Begin(LayeredDocument(2, 1), threads);
      Page page = LayeredPage(c.lines, 1, {{{201, 202, 203, 204}, {0}}});
      page.images[0].image_res_y = c.imageRes;
      ASSERT_EQ(StartPage(page), VORN_OK) << Text();
      const auto sub = LayerSubtypes();
      ht.Reset();
      auto band = Pattern(0, c.lines);
      ASSERT_EQ(Send(*band), VORN_OK) << Text();
      ASSERT_EQ(layered->size(), 1u);
      EXPECT_EQ(layered->at(0).firstLine, 0);
      EXPECT_EQ(layered->at(0).lineCount, c.delivered);
      if (run == 0) {
        EXPECT_EQ(Items(), c.items);
        EXPECT_EQ(ConvertedItems(*band, 0), WithLines(c.items));
      }
      if (c.imageRes == 720) ExpectModel(layered->at(0), page, 2, sub);
      runs[run] = *layered;
      DeleteInstance();
    }
    // The same bytes and records as the band on one thread.
    EXPECT_TRUE(runs[0] == runs[1]);
  }
}

TEST_F(LayeredItems, TheConverterThatHoldsALineStartsTheNextBandWithAShorterFirstItem) {
  Begin(LayeredDocument(1, 1), 4);
  Page page = LayeredPage(260, 1, {{{201, 202, 203, 204}, {0}}});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  const auto sub = LayerSubtypes();
  // 121 lines: the sixteenth item, of 1 line on worker 3, leaves it in
  // converter 3.
  auto first = Pattern(0, 121);
  ASSERT_EQ(Send(*first), VORN_OK) << Text();
  // 128 lines start on worker 3, the first item trimmed from 8 to 7 so
  // that 7 + 1 lines make whole pairs; the last, of 9 lines on worker 2,
  // leaves a line in converter 2.
  ht.Reset();
  auto second = Pattern(121, 249);
  ASSERT_EQ(Send(*second), VORN_OK) << Text();
  EXPECT_EQ(Stage()->engineIndex(), 3);
  EXPECT_EQ(Stage()->heldLines(), 1);
  const ItemList items = ItemRun(4, 3, 121, std::vector{7} + Times(14, 8) + std::vector{9});
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(ConvertedItems(*second, 121), items);
  // A worker's records keep its last item.
  const int32_t converter = Stage()->layerCount();
  EXPECT_EQ(Stage()->workItem(0, 2, converter).yOffset, 240);
  EXPECT_EQ(Stage()->workItem(0, 2, converter).height, 9);
  ASSERT_EQ(layered->size(), 2u);
  EXPECT_EQ(layered->at(1).firstLine, 120);
  EXPECT_EQ(layered->at(1).lineCount, 128);
  // The page end flushes converter 2's line.
  ht.Reset();
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  const auto flush = ht.Calls("HTIF_RemaindStacked");
  ASSERT_EQ(flush.size(), 1u);
  EXPECT_EQ(flush[0].handle, Stage()->engine(0, 2, converter));
  ASSERT_EQ(layered->size(), 3u);
  EXPECT_EQ(layered->at(2).firstLine, 248);
  EXPECT_EQ(layered->at(2).lineCount, 1);
  for (const SeenLayers& set : *layered) ExpectModel(set, page, 1, sub);
}

TEST_F(LayeredBand, AConversionWithoutLinesLeavesTheNextOneRunningAndEndsTheFlush) {
  Begin(LayeredDocument(2, 1));
  Page page = LayeredPage(16, 2, {{{201, 202, 203, 204}, {0, 1}}});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  ht.Reset();
  // Conversion 0's first converter call gives nothing: conversion 1 still
  // converts and halftones in that pass, then the band's passes end.
  ht.Fail("HTIF_DoConvertColor", 1, 1, 0);
  auto band = Pattern(0, 7);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  EXPECT_EQ(BandCalls(), "CCHH");
  EXPECT_TRUE(layered->empty());

  // Conversion 0's converter now holds a line; its flush gives nothing,
  // and conversion 1 is not flushed.
  auto next = Pattern(7, 12);
  ASSERT_EQ(Send(*next), VORN_OK) << Text();
  ht.Reset();
  ht.Fail("HTIF_RemaindStacked", 1, 1, 0);
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  EXPECT_EQ(ht.CallCount("HTIF_RemaindStacked"), 1u);
  EXPECT_EQ(ht.CallCount("HTIF_DoHalftone"), 0u);
}

TEST_F(LayeredBand, InTheGeometricPrePassEachImageIsHalftonedOnlyInTheLayersOfItsParity) {
  auto doc = LayeredDocument(2, 1);
  doc.Param(vorn::fixtures::IntParam(282, 2));  // areas of a band
  doc.Param(vorn::fixtures::IntParam(283, 2));  // band bitmaps of a band
  Begin(doc);
  Page page;
  page.AddImage(3, {201, 202, 203, 204}, 720, 720, 64, 8, 1);
  page.AddImage(3, {201, 202, 203, 204}, 720, 720, 64, 8, 1);
  page.AddConv(0, {201, 202, 203, 204});
  page.AddConv(1, {201, 202, 203, 204});
  page.AddGroup({201, 202, 203, 204}, {0, 1});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  Instance()->prt_info_set().pass_kind = 4;
  std::map<const void*, std::pair<int32_t, int32_t>> engines;  // handle -> conversion, slot
  for (const auto& call : ht.Calls("HTIF_Initialize")) {
    const HT_INIT_PARAM p = call.Record<HT_INIT_PARAM>(0);
    engines[call.handle] = {p.ht_conv_index, p.slot_index};
  }
  ht.Reset();
  auto a = Pattern(0, 8), b = Pattern(0, 8);
  AREA_INFO areas[2] = {a->area, b->area};
  BANDBMP_INFO bmps[2] = {a->bmp, b->bmp};
  bmps[1].area_info_index = 1;
  ASSERT_EQ(VORN_BandOut2(handle, 2, areas, 2, bmps, 0), VORN_OK) << Text();
  std::map<std::pair<int32_t, int32_t>, int32_t> calls;
  for (const auto& call : ht.Calls("HTIF_DoHalftone")) ++calls[engines.at(call.handle)];
  EXPECT_EQ(calls, (std::map<std::pair<int32_t, int32_t>, int32_t>{{{0, 0}, 4}, {{1, 1}, 4}}));
  ASSERT_EQ(layered->size(), 1u);
  // The layer without an engine call carries layer 0's record shape; its
  // planes hold only what the other conversion halftoned.
  const SeenLayers& set = layered->at(0);
  HT_DO_OUTPUT l0, l1;
  std::memcpy(&l0, set.entries[0].conv[0].data(), sizeof l0);
  std::memcpy(&l1, set.entries[1].conv[0].data(), sizeof l1);
  EXPECT_EQ(l1.inkNum, l0.inkNum);
  EXPECT_EQ(l1.outputLineSize, l0.outputLineSize);
  EXPECT_EQ(l1.inkOffset, l0.inkOffset);
}

TEST_F(LayeredBand, InkAmountSpoolingProducesNoLines) {
  Begin(LayeredDocument(2, 1), 1, 2);
  Page page = LayeredPage(8, 1, {{{201, 202, 203, 204}, {0}}});
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  ht.Reset();
  auto band = Pattern(0, 8);
  ASSERT_EQ(Send(*band), VORN_OK) << Text();
  ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  EXPECT_EQ(BandCalls(), "");
  EXPECT_TRUE(layered->empty());
}

TEST_F(LayeredBand, TheProcessorAnnouncesSkippedLinesAndFlushesOnlyWhatIsHeld) {
  struct Row {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> bands;
    std::vector<std::string> moves;
  } rows[] = {
      {"gap", {{0, 8}, {12, 20}}, {"OUT MoveDown 8 12"}},
      {"first band at line 5", {{5, 13}}, {"OUT MoveDown 0 5"}},
      {"contiguous", {{0, 8}, {8, 16}}, {}},
      {"overlap", {{0, 8}, {6, 14}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Begin(LayeredDocument(1, 1));
    Page page = LayeredPage(20, 1, {{{201, 202, 203, 204}, {0}}});
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
    Take();
    for (const auto& [top, bottom] : row.bands) {
      auto band = Pattern(top, bottom);
      ASSERT_EQ(Send(*band), VORN_OK) << Text();
    }
    ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
    std::vector<std::string> moves;
    int32_t bandOuts = 0;
    for (const std::string& c : Take()) {
      if (c.rfind("OUT MoveDown", 0) == 0) moves.push_back(c);
      if (c.rfind("OUT BandOut", 0) == 0) ++bandOuts;
      EXPECT_NE(c, "OUT HasPendingOutput");
    }
    EXPECT_EQ(moves, row.moves);
    // Even bands leave nothing held: the flush hands over nothing.
    EXPECT_EQ(bandOuts, static_cast<int32_t>(row.bands.size()));
    DeleteInstance();
  }
}

TEST_F(LayeredBand, APrintResolutionThatIsNoWholeMultipleOfTheImagesIsRefused) {
  Begin(LayeredDocument(1, 1));
  Page page = LayeredPage(8, 1, {{{201, 202, 203, 204}, {0}}});
  page.images[0].image_res_y = 480;
  EXPECT_EQ(StartPage(page), VORN_ERR_PARAM_OUTRANGE);
}

// ---- Derived ink ------------------------------------------------------------

class DerivedInk : public LayeredJob {
 protected:
  // Output inks `inks` (stand-in and print mode alike), one conversion and
  // group, L layers; identity curves unless given.
  vorn::fixtures::PrintModeBuilder InkDocument(const std::vector<int32_t>& inks, int32_t layers = 1) {
    vorn::fixtures::PrintModeBuilder b = LayeredDocument(layers, 1);
    for (uint32_t id : {284u, 786u, 787u, 518u, 519u}) b.Param(vorn::fixtures::IntListParam(id, inks).CountRanges({{0, 20}}));
    std::vector<int32_t> channels = {17, 50, 51, 52, 100, 101};
    channels.insert(channels.end(), inks.begin(), inks.end());
    b.Param(vorn::fixtures::IntListParam(287, channels));
    b.SecondLevel(1, vorn::fixtures::PmItems().Ints(786, inks).Ints(vorn::core::pmi::kColorReproductions, {0, 1}));
    b.Param(vorn::fixtures::IntParam(820, 100));
    b.Param(vorn::fixtures::IntListParam(1303, {1, 1, 1}));
    b.Param(vorn::fixtures::IntParam(1304, 1));
    return b;
  }
  // The job, with the stand-in's fronts making `inks` and reporting the
  // end points (a, b) per ink.
  void BeginInks(const vorn::fixtures::PrintModeBuilder& doc, const std::vector<int32_t>& inks,
                 const std::vector<int32_t>& a = kFlatCurve, const std::vector<int32_t>& b = kFlatCurve) {
    Begin(doc);
    ht.SetOption("inks", static_cast<int64_t>(inks.size()));
    ht.SetOption("dither", 0);
    ht.SetData("ink_codes", inks);
    ht.SetData("dblg255", a);
    ht.SetData("dblg0", b);
  }
  static inline const std::vector<int32_t> kFlatCurve = {128, 128, 128};
  // A page of the three inks; a band of two lines whose pixels are (v0,
  // 7, v2) on line 0 and (w0, 7, w2) on line 1.
  void Run(const std::vector<int32_t>& inks, uint8_t v0, uint8_t v2, uint8_t w0, uint8_t w2) {
    page = Page();
    page.AddImage(3, inks, 720, 720, 64, 2, 1);
    page.AddConv(0, inks);
    page.AddGroup(inks, {0});
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
    // The stand-in's settings stay: the next page's engines read them again.
    firstCall = ht.CallCount("HTIF_DoHalftone");
    Band band(0, 2, 64, 3);
    for (int32_t x = 0; x < 64; ++x) {
      band.planes[0][x] = v0, band.planes[0][64 + x] = w0;
      band.planes[1][x] = band.planes[1][64 + x] = 7;
      band.planes[2][x] = v2, band.planes[2][64 + x] = w2;
    }
    ASSERT_EQ(Send(band), VORN_OK) << Text();
    ASSERT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();
  }
  // The derived-ink plane (position 1) that layer call k read, per line.
  std::vector<std::vector<uint8_t>> Read(size_t k) const {
    const auto calls = ht.Calls("HTIF_DoHalftone");
    const std::vector<uint8_t>& in = calls.at(firstCall + k).data.at(2);
    std::vector<std::vector<uint8_t>> lines;
    for (size_t i = 0; i * 3 * 64 < in.size(); ++i) {
      lines.emplace_back(in.begin() + static_cast<ptrdiff_t>((i * 3 + 1) * 64),
                         in.begin() + static_cast<ptrdiff_t>((i * 3 + 2) * 64));
    }
    return lines;
  }
  static std::vector<uint8_t> Line(uint8_t v) { return std::vector<uint8_t>(64, v); }

  // The derived value of (a, b) worked out from the double-gamma records:
  // weights trunc(curve_256 x gain / 1024 x factor / divisor + 0.5) of inks
  // 0 and 2, the amount (sum x pct + 50) / 100 up to 65535, its inverse byte
  // through ink 1's record.
  static uint8_t Expected(uint8_t a, uint8_t b, int32_t pct, const std::vector<int32_t>& a255,
                          const std::vector<int32_t>& a0) {
    auto records = std::make_unique<vorn::resfile::InkGammaRecord[]>(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vorn::resfile::BuildInkGammaTable(&records[i], a255[i], a0[i], 255), 0u);
    auto weight = [&](int i, uint8_t v) {
      return static_cast<uint64_t>(std::min(65535.0, records[i].curve_256[v] + 0.5));
    };
    const uint64_t sum = weight(0, a) + weight(2, b);
    return records[1].inverse_16[std::min<uint64_t>((sum * pct + 50) / 100, 65535)];
  }

  Page page;
  size_t firstCall = 0;
};

const std::vector<int32_t> kDerivedInks = {201, 224, 218};
const std::vector<int32_t> kFlatEnds = {128, 128, 128};  // a = b: the identity curve

TEST_F(DerivedInk, TheDerivedInkIsTheInverseOfTheWeightedSumOfTheOtherInks) {
  struct Row {
    const char* name;
    std::vector<int32_t> a255, a0;
    int32_t pct;
  } rows[] = {
      {"identity curves", kFlatEnds, kFlatEnds, 100},
      {"one other end-point pair", {200, 128, 128}, {60, 128, 128}, 100},
      {"percentage 0", kFlatEnds, kFlatEnds, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto doc = InkDocument(kDerivedInks);
    doc.Param(vorn::fixtures::IntParam(820, row.pct));
    BeginInks(doc, kDerivedInks, row.a255, row.a0);
    Run(kDerivedInks, 40, 60, 200, 100);
    EXPECT_EQ(Stage()->derivedInk(), 1);
    EXPECT_EQ(Read(0), (std::vector<std::vector<uint8_t>>{Line(Expected(40, 60, row.pct, row.a255, row.a0)),
                                                           Line(Expected(200, 100, row.pct, row.a255, row.a0))}));
    DeleteInstance();
  }
  // Identity curves, worked out by hand: 256 x (40 + 60) gives 100; 256 x
  // 300 is past 65535 and gives 255.
  EXPECT_EQ(Expected(40, 60, 100, kFlatEnds, kFlatEnds), 100);
  EXPECT_EQ(Expected(200, 100, 100, kFlatEnds, kFlatEnds), 255);
}

TEST_F(DerivedInk, PagesWithoutADerivedInkOrItsTablesKeepTheConvertedLines) {
  const auto unchanged = std::vector<std::vector<uint8_t>>{Line(7), Line(7)};
  struct Row {
    const char* name;
    std::vector<int32_t> inks;
  } rows[] = {{"no ink 224", {201, 219, 218}}, {"224 only at position 0", {224, 201, 218}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BeginInks(InkDocument(row.inks), row.inks);
    Run(row.inks, 40, 60, 200, 100);
    EXPECT_EQ(Stage()->derivedInk(), -1);
    EXPECT_EQ(Read(0), unchanged);
    DeleteInstance();
  }

  // Page 1 builds the tables; page 2's cannot be built (divisor 0, as
  // when 1303 or 1304 is missing), so its lines stay as converted, not
  // derived with page 1's tables.
  BeginInks(InkDocument(kDerivedInks), kDerivedInks);
  Run(kDerivedInks, 40, 60, 200, 100);
  EXPECT_EQ(Read(0), (std::vector<std::vector<uint8_t>>{Line(100), Line(255)}));
  const int32_t zero = 0;
  ASSERT_EQ(VORN_PrvSetValue(handle, 1304, &zero, 1), VORN_OK) << Text();
  Run(kDerivedInks, 40, 60, 200, 100);
  EXPECT_EQ(Stage()->derivedInk(), -1);
  EXPECT_EQ(Read(0), unchanged);
}

TEST_F(DerivedInk, LayersFromParameter828OnReadABlankDerivedInk) {
  auto doc = InkDocument(kDerivedInks, 3);
  doc.Param(vorn::fixtures::IntParam(828, 1));
  BeginInks(doc, kDerivedInks);
  Run(kDerivedInks, 40, 60, 200, 100);
  ASSERT_EQ(ht.CallCount("HTIF_DoHalftone") - firstCall, 3u);  // one pass of two lines, three layers
  EXPECT_EQ(Read(0), (std::vector<std::vector<uint8_t>>{Line(100), Line(255)}));
  EXPECT_EQ(Read(1), (std::vector<std::vector<uint8_t>>{Line(0), Line(0)}));
  EXPECT_EQ(Read(2), (std::vector<std::vector<uint8_t>>{Line(0), Line(0)}));
}

}  // namespace

namespace {

using namespace vorn_test;

class DerivedInkTrace : public LayeredJob {};

TEST_F(DerivedInkTrace, TraceLevel0x10WritesEachPixelsInksSumAndAmountOnOneThread) {
  const std::vector<int32_t> inks = {201, 224, 218};
  for (int32_t threads : {1, 2}) {
    SCOPED_TRACE(threads);
    vorn::fixtures::PrintModeBuilder doc = LayeredDocument(1, 1);
    for (uint32_t id : {284u, 786u, 787u, 518u, 519u}) {
      doc.Param(vorn::fixtures::IntListParam(id, inks).CountRanges({{0, 20}}));
    }
    doc.Param(vorn::fixtures::IntListParam(287, {17, 50, 51, 52, 100, 101, 201, 224, 218}));
    doc.SecondLevel(1, vorn::fixtures::PmItems().Ints(786, inks).Ints(vorn::core::pmi::kColorReproductions, {0, 1}));
    doc.Param(vorn::fixtures::IntParam(820, 100));
    doc.Param(vorn::fixtures::IntListParam(1303, {1, 1, 1}));
    doc.Param(vorn::fixtures::IntParam(1304, 1));
    Begin(doc, threads);
    ht.SetOption("inks", 3);
    ht.SetData("ink_codes", inks);
    ht.SetData("dblg255", std::vector<int32_t>{128, 128, 128});
    ht.SetData("dblg0", std::vector<int32_t>{128, 128, 128});
    vorn::core::CCoreTraceLog& trace = Instance()->trace();
    if (trace.GetOpLogPath()[0] == '\0') {
      ASSERT_TRUE(trace.SetLogFolder(log_dir.c_str()));
    }
    trace.SetLevel(0x10);
    const std::string path = trace.GetOpLogPath();
    std::filesystem::remove(path);
    Page page;
    page.AddImage(3, inks, 720, 720, 64, 16, 1);
    page.AddConv(0, inks);
    page.AddGroup(inks, {0});
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
    // 16 lines: (40, 7, 60) on line 0, (200, 7, 100) on line 1, zero below.
    Band band(0, 16, 64, 3, 0);
    for (int32_t x = 0; x < 64; ++x) {
      band.planes[0][x] = 40, band.planes[0][64 + x] = 200;
      band.planes[2][x] = 60, band.planes[2][64 + x] = 100;
    }
    ASSERT_EQ(Send(band), VORN_OK) << Text();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (threads == 1) {
      // Each pixel of the first pass: the first line's inks (the derived
      // ink already written), then the sum and amount of its own line;
      // weights 256 x v on identity curves.
      ASSERT_EQ(lines.size(), 16u * 64u);
      EXPECT_EQ(lines[0], "40\t 100\t 60\t 25600\t 25600");
      EXPECT_EQ(lines[64], "40\t 100\t 60\t 76800\t 65535");
      EXPECT_EQ(lines[128], "0\t 0\t 0\t 0\t 0");
    } else {
      EXPECT_TRUE(lines.empty());
    }
    DeleteInstance();
  }
}

}  // namespace
