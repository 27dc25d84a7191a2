// The stacked stage with second-generation engines: at page start it opens
// the layer and image engines of conversion 0, joins the table images the
// halftone stand-in serves into parameter 2340, and refuses malformed
// images without touching the stored one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/params/param_ids.h"
#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/job_ctrl_stacked.h"
#include "halftone_stage_job.h"
#include "common/resfile/double_gamma.h"
#include "tools/fixtures/slut_image.h"

namespace {

using namespace vorn_test;
using vorn::core::CHalftoneStageStacked;
using vorn::fixtures::Bytes;
using vorn::fixtures::PrintModeBuilder;
using vorn::fixtures::SlutBlock;

// The ht_mode expected of an image engine, against 3 for a layer engine; it tells the two kinds
// apart in the recorded HTIF_Initialize calls.
constexpr int32_t kSlutConvert = 0x10000001;

// Half-open range [from, to) with no bounds check, so callers keep `to` within the image; the
// layout test below asserts the form sizes that the offsets rely on.
Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }
void Append(Bytes* out, const Bytes& b) { out->insert(out->end(), b.begin(), b.end()); }
// A table block with its id's low byte replaced.
Bytes Renumbered(Bytes block, uint8_t low) {
  // Ids are stored little-endian: 0x40010 is 10 00 04 00, so writing 0x11 here makes it 0x40011.
  // The block came in by value, and the caller's image keeps its own id.
  block[0] = low;
  return block;
}

// The forms' layout: F1 holds its dither header (0x40000, 8 data bytes) at
// 1164 and its first table block (0x40010, 24 data bytes) at 1180, then 136
// bytes to its end; F2 the same 768 bytes further on (its colour LUT has a
// fourth input), F3 924 bytes earlier (no LUT part). F2's header block is
// 1060 bytes.
constexpr size_t kF1Table = 1180, kF2Table = 1948, kF3Table = 256, kTableBytes = 32, kF2Header = 1060;

// Runs a one-document job on the stacked stage. A test serves table images by slot, calls Begin to
// create the instance and start the job, then Start or NextPage to make the stage build its join,
// and reads the result with Joined. Images are read at page start, so they may be served again
// between pages.
class StackedSlut : public HalftoneJob {
 protected:
  StackedSlut() {
    Front(4, 2, 0);
    f1 = vorn::fixtures::SlutImageBytes(vorn::fixtures::SlutFormF1());
    f2 = vorn::fixtures::SlutImageBytes(vorn::fixtures::SlutFormF2());
    f3 = vorn::fixtures::SlutImageBytes(vorn::fixtures::SlutFormF3());
  }

  // `layers` goes into parameter 1610 and sets how many slots the layer engines take; `second`
  // goes into 837, which the tests set to 1 where an ink image needs its own treatment.
  static PrintModeBuilder SlutDocument(int32_t layers, int32_t second = 0) {
    PrintModeBuilder b = HtDocument();
    b.Param(vorn::fixtures::IntParam(1610, layers));
    b.Param(vorn::fixtures::IntParam(1560, 0x100));
    b.Param(vorn::fixtures::IntParam(1571, 4));
    b.Param(vorn::fixtures::IntParam(1583, 2));
    // The dot-counting test sets this to 1 after Begin; at 0 the engines made at page start are
    // the ones that stay.
    b.Param(vorn::fixtures::IntParam(1295, 0));
    b.Param(vorn::fixtures::IntParam(837, second));
    // Turns up as the subtype of the second image engine, so a test can tell it from the subtypes
    // of the layers.
    b.Param(vorn::fixtures::IntParam(1642, 77));
    // Starts empty, so whatever Joined returns was written by a page start.
    b.Param(vorn::fixtures::BytesParam(2340, {}));
    return b;
  }

  // The lambdas hold their own copies of the shared script pointer and nothing of the fixture, so
  // the script lives as long as a stage maker or output stage needs it.
  vorn::core::CoreInstanceParts SlutParts() {
    vorn::core::CoreInstanceParts parts;
    auto s = script;
    parts.create_job_ctrl = [s](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
      vorn::core::StageMakers m;
      // The flags handed in are ignored and the pair (false, true) is fixed, the same pair the
      // ClassifyImages test makes its stage with.
      m.stacked = [](bool, bool) { return vorn::core::CreateHalftoneStageStacked(false, true); };
      m.output = [s](int32_t spool, int32_t, const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
        return std::make_unique<RecordingOutputStage>(s, spool);
      };
      return std::make_unique<vorn::core::CJobCtrlStacked>(m);
    };
    return parts;
  }
  // Returns void because gtest's ASSERT macros need that. No page is started here, which leaves
  // room to change parameters with SetInt or to note the call count before the first page.
  void Begin(const PrintModeBuilder& doc) {
    const std::string ini = WriteJob(1, "", "./ht.plx", doc);
    ASSERT_EQ(vorn::core::CreateInstanceWith(SlutParts(), &handle, ini.c_str(), 0, &AcceptAll, nullptr), VORN_OK)
        << Text();
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
  }
  // The pointer belongs to the running job and must be fetched again after DeleteInstance and
  // Begin. It is null if the job's stage is of another class.
  CHalftoneStageStacked* Stage() { return dynamic_cast<CHalftoneStageStacked*>(JobCtrl()->halftoneStage()); }
  void SetInt(int32_t id, int32_t v) { ASSERT_EQ(VORN_PrvSetValue(handle, id, &v, 1), VORN_OK) << id; }
  // Slots count the layers first, then the image engines: with two layers, 0 and 1 are the layers,
  // 2 is the image engine and 3 the second image engine.
  void Serve(int32_t slot, const Bytes& image) { ht.SetData(("slut_" + std::to_string(slot)).c_str(), image); }

  // Returns a copy, so a test can hold the bytes of one page and compare them after the next page
  // start; an empty parameter gives an empty vector.
  Bytes Joined() {
    const vorn::core::ParamValue v = Instance()->manager().Read(vorn::core::kParamJoinedSlut);
    const auto* p = static_cast<const uint8_t*>(v.data);
    return v.empty() ? Bytes{} : Bytes(p, p + v.bytes());
  }

  // An RGB image, or an ink-plane image of inks 201 to 204, or both (the
  // ink-plane image first converted).
  static Page RgbPage() {
    Page p;
    p.AddImage(1, {50}, 720, 720, 64, 8, 4);
    p.AddConv(0, {201, 202, 203, 204});
    return p;
  }
  static Page InkPage() {
    Page p;
    p.AddImage(3, {201, 202, 203, 204}, 720, 720, 64, 8, 1);
    p.AddConv(0, {201, 202, 203, 204});
    return p;
  }
  static Page MixedPage() {
    Page p;
    p.AddImage(1, {50}, 720, 720, 64, 8, 4);
    p.AddImage(3, {201, 202, 203, 204}, 720, 720, 64, 8, 1);
    p.AddConv(1, {201, 202, 203, 204});
    return p;
  }
  // The page is moved into the fixture, so its image and conversion records outlive the call and
  // last until the next Start replaces them. The result is returned unchecked, since some tests
  // expect a refusal.
  uint32_t Start(Page p) {
    page = std::move(p);
    return StartPage(page);
  }
  // Stays within the same job, so the stage and parameter 2340 carry over from the page before;
  // only the end of that page is checked here.
  uint32_t NextPage(Page p) {
    EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    return Start(std::move(p));
  }

  // The image engine's image (form `image`, first table block at `table`)
  // joined with L = 2 layers of F3.
  Bytes ExpectedJoin(const Bytes& image, size_t table) const {
    // For F1 with two layers: the first 1180 bytes are kept, the image's own 32-byte table block
    // gives way to two such blocks, and the last 136 bytes follow, 1380 in all. F2 grows by the
    // same 32 bytes, from 2116 to 2148.
    Bytes out = Slice(image, 0, table);
    out[table - 4] = 2;  // data byte 4 of the dither header
    // Both layers serve the same F3 block, so the id is all that differs: 0x40010 for layer 0 and
    // 0x40011 for layer 1.
    Append(&out, Renumbered(Slice(f3, kF3Table, kF3Table + kTableBytes), 0x10));
    Append(&out, Renumbered(Slice(f3, kF3Table, kF3Table + kTableBytes), 0x11));
    Append(&out, Slice(image, table + kTableBytes, image.size()));
    return out;
  }

  Bytes f1, f2, f3;
  Page page;
};

// Guards the offsets above: if a form's layout changes, this test points at the cause, while the
// join tests would only show differing bytes.
TEST_F(StackedSlut, FormLayoutTheJoinsRelyOn) {
  ASSERT_EQ(f1.size(), 1348u);
  ASSERT_EQ(f2.size(), 2116u);
  ASSERT_EQ(f3.size(), 424u);
  const Bytes dither = {0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00};
  const Bytes table = {0x10, 0x00, 0x04, 0x00, 0x18, 0x00, 0x00, 0x00};
  EXPECT_EQ(Slice(f1, kF1Table - 16, kF1Table - 8), dither);
  EXPECT_EQ(Slice(f1, kF1Table, kF1Table + 8), table);
  EXPECT_EQ(Slice(f2, kF2Table, kF2Table + 8), table);
  EXPECT_EQ(Slice(f3, kF3Table, kF3Table + 8), table);
  // Id 0x1030, then size 0x041C = 1052; with the 8 bytes of id and size the block ends at 1060,
  // which is kF2Header.
  EXPECT_EQ(Slice(f2, 0, 8), (Bytes{0x30, 0x10, 0x00, 0x00, 0x1C, 0x04, 0x00, 0x00}));  // 1052 data bytes
  EXPECT_EQ(Slice(f1, 0, 4), (Bytes{0x10, 0x10, 0x00, 0x00}));
}

TEST_F(StackedSlut, TwoLayersJoinIntoTheImageEnginesImage) {
  for (const auto& [name, image, table, size] :
       {std::tuple{"F1", &f1, kF1Table, size_t{1380}}, std::tuple{"F2", &f2, kF2Table, size_t{2148}}}) {
    SCOPED_TRACE(name);
    ht.Reset();
    Front(4, 2, 0);
    Serve(0, f3);
    Serve(1, f3);
    Serve(2, *image);
    Begin(SlutDocument(2));
    ASSERT_EQ(Start(RgbPage()), VORN_OK) << Text();
    const Bytes joined = Joined();
    EXPECT_EQ(joined.size(), size);
    EXPECT_EQ(joined, ExpectedJoin(*image, table));
    // An RGB page leaves the id of the first block alone, even for F2, whose id an ink image
    // changes to 0x103A.
    EXPECT_EQ(joined[0], (*image)[0]);
    EXPECT_EQ(Stage()->dvnEngineCount(), 1);
    DeleteInstance();
  }
}

TEST_F(StackedSlut, LayerEnginesAndTheImageEngineRecords) {
  Serve(0, f3);
  Serve(1, f3);
  Serve(2, f1);
  Begin(SlutDocument(2));
  ASSERT_EQ(Start(RgbPage()), VORN_OK) << Text();
  const auto inits = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(inits.size(), 3u);
  // The first layer's subtype is taken as found and the next must be one higher; this checks the
  // step from layer to layer and not the starting value.
  const int32_t base = inits[0].Record<HT_INIT_PARAM>(0).cmm_subtype_proper;
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const HT_INIT_PARAM p = inits[static_cast<size_t>(k)].Record<HT_INIT_PARAM>(0);
    EXPECT_EQ(p.slot_index, k);
    EXPECT_EQ(p.ht_conv_index, 0);
    EXPECT_EQ(p.front_kind, 1);
    EXPECT_EQ(p.dvn_enable, 1);
    EXPECT_EQ(p.ruk_enable, 0);
    EXPECT_EQ(p.ht_mode, k == 2 ? kSlutConvert : 3);
    EXPECT_EQ(p.media_type_select, 0);
    if (k < 2) {
      EXPECT_EQ(p.cmm_subtype_proper, base + k);
    }
    // Layers read ink planes, the image engine the page's image.
    IMAGE_INFO seen;
    // The second recorded argument is raw bytes holding the image records, so the first record is
    // copied out instead of being read through a cast pointer.
    std::memcpy(&seen, inits[static_cast<size_t>(k)].data.at(1).data(), sizeof seen);
    // The page has only an RGB image, yet the layer engines are told of ink planes: they halftone
    // what the conversion produces.
    EXPECT_EQ(seen.data_type, k == 2 ? 1 : 3);
  }
  // No first-generation engines: layer 0's handle is the second-generation
  // engine of slot 0, and it is made anew on the next page.
  EXPECT_EQ(Stage()->GetEngineHandle(0, 0), inits[0].handle);
  EXPECT_EQ(Stage()->specialImage(), 0);
  ASSERT_EQ(NextPage(RgbPage()), VORN_OK) << Text();
  // Three engines for each of the two pages. HTIF_Terminate is expected only when dot counting is
  // on.
  EXPECT_EQ(ht.Calls("HTIF_Initialize").size(), 6u);
  EXPECT_EQ(ht.Calls("HTIF_Terminate").size(), 0u);
}

TEST_F(StackedSlut, AnInkImageAndAnRgbImageGetTwoImageEngines) {
  Serve(0, f3);
  Serve(1, f3);
  Serve(2, f2);
  Serve(3, f2);
  Begin(SlutDocument(2, 1));
  // Two layers and two image engines fill slots 0 to 3, and the recorded HTIF_Initialize calls
  // come in that order.
  ASSERT_EQ(Start(MixedPage()), VORN_OK) << Text();
  EXPECT_EQ(Stage()->dvnEngineCount(), 2);
  const auto inits = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(inits.size(), 4u);
  const HT_INIT_PARAM second = inits[3].Record<HT_INIT_PARAM>(0);
  EXPECT_EQ(second.slot_index, 3);
  EXPECT_EQ(second.cmm_subtype_proper, 77);
  EXPECT_EQ(second.media_type_select, 1);
  EXPECT_EQ(inits[2].Record<HT_INIT_PARAM>(0).media_type_select, 0);
  // Both image engines read the shared copy: the ink image as CMYK.
  for (size_t k : {size_t{2}, size_t{3}}) {
    IMAGE_INFO seen;
    // Skips the record of image 0, the RGB one, to reach that of the ink image, which the page
    // gave as type 3 and the engines see as type 2.
    std::memcpy(&seen, inits[k].data.at(1).data() + sizeof seen, sizeof seen);
    EXPECT_EQ(seen.data_type, 2) << k;
    EXPECT_EQ(seen.data_ch_num, 4) << k;
  }
  // The second image engine never starts a page; what the join takes from it is its header block.
  for (const auto& call : ht.Calls("HTIF_StartPage")) EXPECT_NE(call.handle, inits[3].handle);

  // The second engine's header block, first byte 3A, after the first's.
  Bytes expected = ExpectedJoin(f2, kF2Table);
  Bytes header = Slice(f2, 0, kF2Header);
  header[0] = 0x3A;
  // Goes in at 1060, straight after the first header block, and moves the dither header and tables
  // back by as much: 2148 + 1060 = 3208 bytes.
  expected.insert(expected.begin() + kF2Header, header.begin(), header.end());
  const Bytes joined = Joined();
  EXPECT_EQ(joined.size(), 3208u);
  EXPECT_EQ(joined, expected);
}

// The id changes to 0x103A only for a 4-input LUT. On a page with just an ink image, the single
// image engine's own header is renumbered in place and the size stays 2148; a 3-input LUT keeps
// 0x1010, and a second image engine then adds nothing, though slot 3 serves an F2.
TEST_F(StackedSlut, HeaderIdOfTheImageEngineThatTakesAnInkImage) {
  struct Case {
    const char* what;
    bool mixed;
    bool f2Form;
    uint8_t firstByte;
    size_t size;
  };
  for (const Case& c : {Case{"ink image only, 4-input LUT", false, true, 0x3A, 2148},
                        Case{"ink image only, 3-input LUT", false, false, 0x10, 1380},
                        Case{"both kinds, 3-input LUT: nothing inserted", true, false, 0x10, 1380}}) {
    SCOPED_TRACE(c.what);
    ht.Reset();
    Front(4, 2, 0);
    const Bytes& image = c.f2Form ? f2 : f1;
    Serve(0, f3);
    Serve(1, f3);
    Serve(2, image);
    Serve(3, f2);
    Begin(SlutDocument(2, 1));
    ASSERT_EQ(Start(c.mixed ? MixedPage() : InkPage()), VORN_OK) << Text();
    EXPECT_EQ(Stage()->dvnEngineCount(), c.mixed ? 2 : 1);
    const Bytes joined = Joined();
    ASSERT_EQ(joined.size(), c.size);
    EXPECT_EQ(joined[0], c.firstByte);
    // The upper three bytes of the id stay, so only its low byte may differ between the cases.
    EXPECT_EQ(Slice(joined, 1, 4), (Bytes{0x10, 0x00, 0x00}));
    DeleteInstance();
  }
}

TEST_F(StackedSlut, ClassifyImages) {
  // The classification depends only on its arguments, so the stage is made directly, without a
  // job.
  const auto stage = vorn::core::CreateHalftoneStageStacked(false, true);
  auto* stacked = dynamic_cast<CHalftoneStageStacked*>(stage.get());
  ASSERT_NE(stacked, nullptr);
  auto image = [](int32_t type, int32_t channels) {
    IMAGE_INFO i{};
    i.data_type = type;
    i.data_ch_num = channels;
    return i;
  };
  struct Case {
    std::vector<IMAGE_INFO> images;
    int32_t mode;
    bool colour, other;
  };
  // Type 1 sets `colour` and type 3 sets `other`; a page with both gives 2, as does the pair of
  // types -2 and -3. One kind alone gives 0. A type 4 image before a type 3 one gives 3, but three
  // of them before it give 0.
  const Case cases[] = {
      {{image(4, 1), image(3, 4)}, 3, false, true},  {{image(1, 3), image(3, 4)}, 2, true, true},
      {{image(1, 3)}, 0, true, false},               {{image(-2, 4), image(-3, 4)}, 2, true, true},
      {{image(4, 1), image(4, 1), image(4, 1), image(3, 4)}, 0, false, true},
      {{image(3, 4)}, 0, false, true},
  };
  for (const Case& c : cases) {
    // Cleared for each case, because the call sets flags and does not clear them.
    bool colour = false, other = false;
    EXPECT_EQ(stacked->ClassifyImages(&colour, &other, static_cast<int32_t>(c.images.size()), c.images.data()),
              c.mode);
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(other, c.other);
  }
  // Set flags stay set.
  bool colour = true, other = true;
  const IMAGE_INFO none[1] = {};
  // With a count of 0 no image is looked at, so the 2 comes from the two flags passed in.
  EXPECT_EQ(stacked->ClassifyImages(&colour, &other, 0, none), 2);
  EXPECT_TRUE(colour && other);
}

TEST_F(StackedSlut, MalformedImagesAreRefusedAndTheStoredImageStays) {
  const Bytes four(4, 0), eight(8, 0), tableData(24, 7);
  const SlutBlock header{0x1030, four}, dither{0x40000, eight}, table{0x40010, tableData}, end{0, {}};
  std::vector<SlutBlock> long_walk = {header, dither};
  // With the header and the dither block this puts 256 blocks before the table block, which
  // becomes the 257th and lies beyond a walk of 255.
  for (int i = 0; i < 254; ++i) long_walk.push_back({0x50, {}});
  long_walk.push_back(table);
  long_walk.push_back(end);
  struct Case {
    const char* what;
    int32_t slot;
    Bytes image;
    bool mixed = false;
  };
  // Each image breaks one rule. The first declares 25 data bytes where 24 are left, the second
  // ends 4 bytes into the table block's 8-byte id and size, and the last is one byte short of F2's
  // 1060-byte header block. The slot 3 cases need the mixed page, since only that has a second
  // image engine.
  const Case cases[] = {
      {"a block size past the end", 2, vorn::fixtures::SlutBlocksBytes({header, dither, {0x40010, tableData, 25}})},
      {"a header cut short", 2, Slice(f1, 0, kF1Table + 4)},
      {"no table block within 255 blocks", 2, vorn::fixtures::SlutBlocksBytes(long_walk)},
      {"no dither header", 2, vorn::fixtures::SlutBlocksBytes({header, table, {0x50, four}, end})},
      {"a dither header of 4 bytes", 2, vorn::fixtures::SlutBlocksBytes({header, {0x40000, four}, table, end})},
      {"the table block first", 2, vorn::fixtures::SlutBlocksBytes({table, dither, {0x50, four}, end})},
      {"an empty remainder", 2, vorn::fixtures::SlutBlocksBytes({header, dither, table})},
      {"a layer slot of size 0", 0, Bytes{}},
      {"a second image of 4 bytes", 3, four, true},
      {"a second image shorter than its first block", 3, Slice(f2, 0, kF2Header - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ht.Reset();
    Front(4, 2, 0);
    Serve(0, f3);
    Serve(1, f3);
    Serve(2, f1);
    // With the 3-input F1 in slot 2 nothing from slot 3 is inserted, as the 1380 bytes below show;
    // even so, a malformed image in slot 3 must refuse the page.
    Serve(3, f1);
    Begin(SlutDocument(2, 1));
    ASSERT_EQ(Start(c.mixed ? MixedPage() : RgbPage()), VORN_OK) << Text();
    // A good first page stores a join, so that the refused second page has something it could
    // damage.
    const Bytes before = Joined();
    ASSERT_EQ(before.size(), 1380u);
    Serve(c.slot, c.image);
    EXPECT_EQ(NextPage(c.mixed ? MixedPage() : RgbPage()), VORN_ERR_PARAM);
    // Searching backwards from position 0 can match only there, which makes this a test for the
    // prefix.
    EXPECT_EQ(Text().rfind("StartPage: ", 0), 0u) << Text();  // every refusal says why
    EXPECT_EQ(Joined(), before);
    DeleteInstance();
  }
}

TEST_F(StackedSlut, RefusalsBeforeTheJoin) {
  // Seventeen layers and two image engines need 19 slots.
  Serve(2, f1);
  Begin(SlutDocument(17, 1));
  const size_t calls = ht.CallCount();
  EXPECT_EQ(Start(MixedPage()), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(ht.CallCount(), calls);
  DeleteInstance();

  // A failing table-image query.
  ht.Reset();
  Front(4, 2, 0);
  Begin(SlutDocument(2));
  ht.Fail("HTIF_GetSlut", 2, 1, 0x0A000009);
  EXPECT_EQ(Start(RgbPage()), VORN_ERR_PARAM);
  // The caller gets the plain parameter error, while the full code still carries the 0x0A and 09
  // of the failing call's 0x0A000009.
  EXPECT_EQ(Full(VORN_ERR_PARAM), 0x0A100009u);
}

TEST_F(StackedSlut, DotCountingTerminatesTheTableEnginesAndMakesLayerEngines) {
  Serve(0, f3);
  Serve(1, f3);
  Serve(2, f1);
  Begin(SlutDocument(2));
  // Must come before Start, since the engines are made at page start.
  SetInt(1295, 1);
  ASSERT_EQ(Start(RgbPage()), VORN_OK) << Text();
  EXPECT_TRUE(Stage()->rukOn());
  // The join is kept in parameter 2340, so it is still there after the engines that served the
  // tables have been terminated.
  EXPECT_EQ(Joined().size(), 1380u);
  const auto inits = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(inits.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    const HT_INIT_PARAM p = inits[k].Record<HT_INIT_PARAM>(0);
    EXPECT_EQ(p.ruk_enable, k < 3 ? 0 : 1) << k;
  }
  // The three table engines end before the layer engines are made.
  const auto terms = ht.Calls("HTIF_Terminate");
  ASSERT_EQ(terms.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(terms[k].handle, inits[k].handle);
  // Without dot counting layer 0 keeps the engine made first; here it must be the fourth, the
  // first one made with ruk_enable set.
  EXPECT_EQ(Stage()->GetEngineHandle(0, 0), inits[3].handle);
}

// The duty limiter of parameter 1628 on a band of two lines of four
// pixels, inks interleaved: only the pixel over 200 % changes, to what the
// limiter gives; colour images are left alone; every page start resets the
// kept maxima.
TEST_F(StackedSlut, DutyLimitOnABand) {
  ht.SetData("dblg255", std::vector<int32_t>{100, 100, 100, 100});
  ht.SetData("dblg0", std::vector<int32_t>{100, 100, 100, 100});
  PrintModeBuilder doc = SlutDocument(1);
  doc.Param(vorn::fixtures::IntParam(1628, 200));
  doc.Param(vorn::fixtures::IntListParam(1555, {1024, 2048, 512, 1024}));
  Begin(doc);
  ASSERT_EQ(Start(InkPage()), VORN_OK) << Text();
  const vorn::resfile::CDoubleGammaTables& limiter = Stage()->dutyLimiter();
  ASSERT_EQ(limiter.duty_percent(), 200);
  ASSERT_EQ(limiter.ink_count(), 4u);
  // A gain of 1024 stands for one: 2048 doubles the curve of ink 1 and 512 halves that of ink 2.
  EXPECT_EQ(limiter.scaled_lut(1)[255], 2 * limiter.record(1).lut[255]);
  EXPECT_EQ(limiter.scaled_lut(2)[255], limiter.record(2).lut[255] / 2);

  const std::vector<uint8_t> pixels = {255, 255, 255, 255, 0, 0, 0, 0, 100, 0, 0, 0, 200, 10, 200, 0,
                                       0,   0,   0,   0,   1, 2, 3, 4, 90,  90, 90, 90, 10, 10, 10, 10};
  auto run = [&](int32_t type) {
    // Limiting happens in place, so each run works on a fresh copy of the pixels.
    std::vector<uint8_t> band = pixels;
    // Interleaved inks are passed as four pointers one byte apart into the same buffer; a line is
    // 4 pixels of 4 bytes, hence the 16.
    void* channels[4] = {band.data(), band.data() + 1, band.data() + 2, band.data() + 3};
    BANDBMP_INFO bmp{channels, 16, 0};
    IMAGE_INFO image{720, 720, 4, 2, type, 4, nullptr, 4};
    EXPECT_EQ(Stage()->ConvertInputPixels(&bmp, &image, 16, 2), VORN_OK);
    return band;
  };
  EXPECT_EQ(run(1), pixels);
  EXPECT_EQ(run(2), pixels);
  const std::vector<uint8_t> limited = run(3);
  // The expected bytes come from a second limiter with the same settings, so this test checks what
  // the stage feeds it and writes back; the next test checks the arithmetic with fixed numbers.
  vorn::resfile::CDoubleGammaTables reference;
  const uint32_t gains[4] = {1024, 2048, 512, 1024};
  const int32_t ends[4] = {100, 100, 100, 100};
  ASSERT_EQ(reference.BuildDoubleGammaTables(200, gains, ends, ends, 4), 0u);
  const uint32_t in[4] = {255, 255, 255, 255};
  uint32_t out[4] = {}, changed = 0;
  ASSERT_EQ(reference.LimitInkDuty(4, in, out, &changed), 0u);
  ASSERT_EQ(changed, 1u);
  std::vector<uint8_t> expected = pixels;
  for (int k = 0; k < 4; ++k) expected[static_cast<size_t>(k)] = static_cast<uint8_t>(out[k]);
  // Makes sure the limiter really changes the first pixel; otherwise a stage that does nothing
  // would pass.
  EXPECT_NE(expected, pixels);
  EXPECT_EQ(limited, expected);
  // The maximum has to be above zero here for the reset at the next page start to show.
  EXPECT_GT(limiter.max_sum(), 0u);

  ASSERT_EQ(NextPage(InkPage()), VORN_OK) << Text();
  EXPECT_EQ(Stage()->dutyLimiter().max_sum(), 0u);
}

// An image of six channels on a limiter of four inks (identity curves,
// gains 1024, 200 %: limit 8160 in units of 1/16): the first four channels
// of each pixel are limited, the other two neither count nor change. Four
// at 255 sum to 16320, scale 5000, t = 2040, inverse 128; (255, 255, 0, 0)
// sums to the limit itself and stays.
TEST_F(StackedSlut, DutyLimitLeavesTheChannelsBeyondTheLimitersInks) {
  ht.SetData("dblg255", std::vector<int32_t>{100, 100, 100, 100});
  ht.SetData("dblg0", std::vector<int32_t>{100, 100, 100, 100});
  PrintModeBuilder doc = SlutDocument(1);
  doc.Param(vorn::fixtures::IntParam(1628, 200));
  Begin(doc);
  ASSERT_EQ(Start(InkPage()), VORN_OK) << Text();
  ASSERT_EQ(Stage()->dutyLimiter().ink_count(), 4u);
  // In units of 1/16 a full channel is 4080 and 200 % is 8160. The first pixel's 16320 is twice
  // that, so each channel is halved to 2040, or 127.5, and comes back as 128. In the second pixel
  // 100 + 255 + 255 = 610 would pass the 510 allowed if the last two channels counted; in the
  // fourth, so would 510 + 1 + 2.
  std::vector<uint8_t> band = {255, 255, 255, 255, 77, 200, 100, 0,   0, 0, 255, 255,
                               0,   0,   0,   0,   9,  9,   255, 255, 0, 0, 1,   2};
  void* channels[6] = {};
  for (size_t c = 0; c < 6; ++c) channels[c] = band.data() + c;
  BANDBMP_INFO bmp{channels, 12, 0};
  IMAGE_INFO image{720, 720, 2, 2, 3, 6, nullptr, 6};
  EXPECT_EQ(Stage()->ConvertInputPixels(&bmp, &image, 12, 2), VORN_OK);
  const std::vector<uint8_t> expected = {128, 128, 128, 128, 77, 200, 100, 0,   0, 0, 255, 255,
                                         0,   0,   0,   0,   9,  9,   255, 255, 0, 0, 1,   2};
  EXPECT_EQ(band, expected);
  // The sum is kept as it was before limiting and over four channels only: 4 × 4080. Counting 77
  // and 200 as well would give 20752.
  EXPECT_EQ(Stage()->dutyLimiter().max_sum(), 16320u);
}

}  // namespace
