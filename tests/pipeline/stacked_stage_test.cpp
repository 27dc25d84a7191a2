// The stacked page processor and halftone stage at page start and job end,
// through the exports over the halftone stand-in: a converter and three
// layer engines per conversion and thread, their records, their buffers,
// the layer count from page to page, the refusals, the vertical positions,
// the page dumps and the subtype counter of repeat mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/job_ctrl_stacked.h"
#include "halftone_stage_job.h"

namespace {

using namespace vorn_test;
using vorn::core::CHalftoneStageStacked;
using vorn::fixtures::PrintModeBuilder;

constexpr int32_t kConvert = 0x10000001;

// Every field of a work item.
void ExpectSameItem(const HT_DO_PARAM& a, const HT_DO_PARAM& b) {
  for (int i = 0; i < VORN_INK_NUM_MAX; ++i) EXPECT_EQ(a.inputData[i], b.inputData[i]);
  EXPECT_EQ(a.inputChNum, b.inputChNum);
  EXPECT_EQ(a.bpl, b.bpl);
  EXPECT_EQ(a.h_data_size, b.h_data_size);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.xOffset, b.xOffset);
  EXPECT_EQ(a.yOffset, b.yOffset);
  EXPECT_EQ(a.yExpand, b.yExpand);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.clipRect[i], b.clipRect[i]);
  EXPECT_EQ(a.ccc_line_num, b.ccc_line_num);
  EXPECT_EQ(a.ccc_yOffset, b.ccc_yOffset);
  EXPECT_EQ(a.p_ccc_line, b.p_ccc_line);
  EXPECT_EQ(a.inputBuffer, b.inputBuffer);
  EXPECT_EQ(a.inputBufferSize, b.inputBufferSize);
  EXPECT_EQ(a.cccBuffer, b.cccBuffer);
  EXPECT_EQ(a.cccBufferSize, b.cccBufferSize);
  EXPECT_EQ(a.intentBuffer, b.intentBuffer);
  EXPECT_EQ(a.intentBufferSize, b.intentBufferSize);
  for (int i = 0; i < 2 * VORN_INK_NUM_MAX; ++i) EXPECT_EQ(a.colorLine[i], b.colorLine[i]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(a.attrLine[i], b.attrLine[i]);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.cccLine[i], b.cccLine[i]);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a.reserved4[i], b.reserved4[i]);
  EXPECT_EQ(a.fetchedLineNum, b.fetchedLineNum);
  EXPECT_EQ(a.remaindFlag, b.remaindFlag);
}

// An image as an engine received it: its record and its channel codes.
struct SeenImage {
  int32_t res_x, res_y, size_x, size_y, type, channels, pixel_step;
  std::vector<int32_t> codes;
  bool operator==(const SeenImage&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SeenImage& i) {
  os << "{" << i.res_x << "x" << i.res_y << " " << i.size_x << "x" << i.size_y << " type " << i.type << " ch "
     << i.channels << " step " << i.pixel_step << " codes";
  for (int32_t c : i.codes) os << " " << c;
  return os << "}";
}

std::vector<SeenImage> SeenImages(const vorn::standin::Call& init) {
  std::vector<SeenImage> out;
  const auto& records = init.data.at(1);
  const auto& codes = init.data.at(2);
  size_t at = 0;
  for (size_t i = 0; i < records.size() / sizeof(IMAGE_INFO); ++i) {
    IMAGE_INFO r;
    std::memcpy(&r, records.data() + i * sizeof r, sizeof r);
    SeenImage s{r.image_res_x, r.image_res_y, r.image_size_x, r.image_size_y, r.data_type, r.data_ch_num,
                r.bytes_for_next_pixel, {}};
    for (int32_t k = 0; k < r.data_ch_num; ++k, at += 4) {
      int32_t code = 0;
      std::memcpy(&code, codes.data() + at, 4);
      s.codes.push_back(code);
    }
    out.push_back(s);
  }
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class StackedStage : public HalftoneJob {
 protected:
  StackedStage() { UseFront(); }

  // Two conversions, two output groups, `layers` layers. The subtype table
  // gives conversion c the subtype ((counter + c) mod 4) << 2 | 0x100.
  static PrintModeBuilder StackedDocument(int32_t layers = 3) {
    PrintModeBuilder b = HtDocument();
    b.Param(vorn::fixtures::IntParam(1610, layers));
    b.Param(vorn::fixtures::IntParam(1560, 0x100));
    b.Param(vorn::fixtures::IntParam(1571, 4));
    b.Param(vorn::fixtures::IntParam(1583, 2));
    b.Param(vorn::fixtures::IntParam(280, 2));  // output groups
    b.Param(vorn::fixtures::IntParam(791, 2));  // in two head groups
    b.Param(vorn::fixtures::IntParam(281, 2));  // colour-conversion-channel records
    return b;
  }

  // Four inks 201 to 204, 2-bit dots, 64 pixels, two lines a call, three
  // input bytes a pixel; buffer sizes for two lines: input 64 x 3 x 2 =
  // 384, intent 64 x 2 = 128, colour-conversion channels 64 x 4 x 2 = 512.
  void UseFront() {
    Front(4, 2, 0);
    ht.SetOption("pixel_step", 3);
  }

  vorn::core::CoreInstanceParts StackedParts() {
    vorn::core::CoreInstanceParts parts;
    auto s = script;
    parts.create_job_ctrl = [s](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
      vorn::core::StageMakers m;
      m.stacked = &vorn::core::CreateHalftoneStageStacked;
      m.output = [s](int32_t spool, int32_t, const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
        return std::make_unique<RecordingOutputStage>(s, spool);
      };
      return std::make_unique<vorn::core::CJobCtrlStacked>(m);
    };
    return parts;
  }
  // Instance on two halftone threads, and its job.
  void Begin(const PrintModeBuilder& doc = StackedDocument()) {
    const std::string ini = WriteJob(2, "", "./ht.plx", doc);
    ASSERT_EQ(vorn::core::CreateInstanceWith(StackedParts(), &handle, ini.c_str(), 0, &AcceptAll, nullptr), VORN_OK)
        << Text();
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
  }
  CHalftoneStageStacked* Stage() { return dynamic_cast<CHalftoneStageStacked*>(JobCtrl()->halftoneStage()); }
  void SetInt(int32_t id, int32_t v) { ASSERT_EQ(VORN_PrvSetValue(handle, id, &v, 1), VORN_OK) << id; }

  // An RGB image (channel code 50, four bytes a pixel) of 32 x 20 pixels
  // at 360 dpi and its colour-conversion-channel image with two records;
  // conversion 0 makes inks 201 and 202 (group 0), conversion 1 inks 203
  // and 204 (group 1).
  static Page StackedPage() {
    Page p;
    p.AddImage(1, {50}, 360, 360, 32, 20, 4);
    p.AddImage(4, {17}, 360, 360, 32, 20, 1);
    p.AddConv(0, {201, 202});
    p.AddConv(0, {203, 204});
    p.AddGroup({201, 202}, {0});
    p.AddGroup({203, 204}, {1});
    p.AddCcc(1, {0}, {10});
    p.AddCcc(1, {1}, {255});
    return p;
  }
  uint32_t StartStackedPage() {
    page = StackedPage();
    return StartPage(page);
  }
  // The engine of the k-th HTIF_Initialize call.
  static const void* Engine(const std::vector<vorn::standin::Call>& inits, size_t k) { return inits.at(k).handle; }

  Page page;
};

// The image table of a converter and of a layer engine.
// (The page description lists an RGB image's channels as 0 to 3.)
const std::vector<SeenImage> kPageImages = {{360, 360, 32, 20, 1, 4, 4, {0, 1, 2, 3}},
                                            {360, 360, 32, 20, 4, 1, 1, {17}}};
const std::vector<SeenImage> kLayerImages = {{360, 360, 32, 20, 3, 4, 1, {201, 202, 203, 204}},
                                             {360, 360, 32, 20, 4, 1, 1, {17}}};

TEST_F(StackedStage, PageStartMakesAConverterAndThreeLayerEnginesPerConversionAndThread) {
  Begin();
  ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();

  const auto inits = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(inits.size(), 16u);
  const struct {
    int32_t c, t, k, mode, subtype;
  } rows[] = {
      {0, 0, 0, 3, 0x100}, {0, 0, 1, 3, 0x101}, {0, 0, 2, 3, 0x102}, {0, 0, 3, kConvert, 0x100},
      {0, 1, 0, 3, 0x100}, {0, 1, 1, 3, 0x101}, {0, 1, 2, 3, 0x102}, {0, 1, 3, kConvert, 0x100},
      {1, 0, 0, 3, 0x104}, {1, 0, 1, 3, 0x105}, {1, 0, 2, 3, 0x106}, {1, 0, 3, kConvert, 0x104},
      {1, 1, 0, 3, 0x104}, {1, 1, 1, 3, 0x105}, {1, 1, 2, 3, 0x106}, {1, 1, 3, kConvert, 0x104},
  };
  const char* messages[2] = {};
  for (size_t i = 0; i < 16; ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(testing::Message() << "c " << row.c << " t " << row.t << " k " << row.k);
    const HT_INIT_PARAM p = inits[i].Record<HT_INIT_PARAM>(0);
    EXPECT_EQ(inits[i].arg[0], 0);  // a new engine
    EXPECT_EQ(p.ht_conv_index, row.c);
    EXPECT_EQ(p.ht_mode, row.mode);
    EXPECT_EQ(p.cmm_subtype_proper, row.subtype);
    EXPECT_EQ(p.slot_index, row.k);
    EXPECT_EQ(p.front_kind, 1);
    EXPECT_EQ(p.ruk_enable, 1);
    EXPECT_EQ(p.dvn_enable, 0);
    EXPECT_EQ(p.image_info_num, 2);
    EXPECT_EQ(p.ccc_num, 2);
    if (messages[row.t] == nullptr) messages[row.t] = p.message_buffer;
    EXPECT_EQ(p.message_buffer, messages[row.t]);
    EXPECT_EQ(SeenImages(inits[i]), row.k == 3 ? kPageImages : kLayerImages);
  }
  EXPECT_NE(messages[0], nullptr);
  EXPECT_NE(messages[0], messages[1]);

  // After every engine is initialised each conversion and thread starts
  // its converter's page, then layer 0's, then those of layers 1 and 2.
  const auto starts = ht.Calls("HTIF_StartPage");
  ASSERT_EQ(starts.size(), 16u);
  EXPECT_GT(starts.front().index, inits.back().index);
  std::vector<const void*> order, want;
  for (const auto& s : starts) order.push_back(s.handle);
  for (size_t ct = 0; ct < 4; ++ct) {
    for (size_t k : {3, 0, 1, 2}) want.push_back(Engine(inits, ct * 4 + k));
  }
  EXPECT_EQ(order, want);

  // Layer 0's engine answers for the stage; the converter of conversion 0
  // and thread 0 the double-gamma queries; the ink order and the lines per
  // call come from layer 0.
  EXPECT_EQ(Stage()->GetEngineHandle(0, 0), Engine(inits, 0));
  EXPECT_EQ(Stage()->GetEngineHandle(1, 1), Engine(inits, 12));
  EXPECT_EQ(Stage()->GetEngineHandle(10, 0), nullptr);
  EXPECT_EQ(ht.Calls("HTIF_GetDoubleGamma").at(0).handle, Engine(inits, 3));
  EXPECT_EQ(ht.Calls("HTIF_GetProcessLine").at(0).handle, Engine(inits, 0));
  EXPECT_EQ(ht.Calls("HTIF_GetInkOrder").at(0).handle, Engine(inits, 0));
  int32_t a[20] = {}, b[20] = {}, c[20] = {}, d[20] = {};
  VORN_PrvGetIDFData2(handle, a, b, c, d);
  EXPECT_EQ(ht.Calls("HTIF_GetDoubleGammaOrg").at(0).handle, Engine(inits, 3));
  // No band path yet: a band produces nothing, and the page ends without
  // an engine call.
  const size_t before = ht.CallCount();
  EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  EXPECT_EQ(ht.CallCount(), before);
}

TEST_F(StackedStage, ConverterBuffersAndTheLayersThatShareThem) {
  // Expansion 2 doubles the input and intent buffers; a factor below 1
  // counts as 1, as does a front that reports none.
  const struct {
    int64_t expansion;  // 0: the front leaves the factor alone
    uint32_t input, intent;
  } cases[] = {{2, 768, 256}, {-3, 384, 128}, {0, 384, 128}};
  for (const auto& e : cases) {
    SCOPED_TRACE(e.expansion);
    ht.Reset();
    UseFront();
    if (e.expansion != 0) ht.SetOption("expansion", e.expansion);
    Begin();
    ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
    std::set<const uint8_t*> owned;
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(testing::Message() << "c " << c << " t " << t);
        const HT_DO_PARAM& converter = Stage()->workItem(c, t, 3);
        const HT_DO_PARAM& layer = Stage()->workItem(c, t, 0);
        EXPECT_EQ(converter.inputBufferSize, e.input);
        EXPECT_EQ(converter.intentBufferSize, e.intent);
        EXPECT_EQ(converter.cccBufferSize, 2u * 512u);  // two records
        EXPECT_EQ(layer.inputBufferSize, e.input);
        EXPECT_EQ(layer.intentBuffer, converter.intentBuffer);
        EXPECT_EQ(layer.intentBufferSize, converter.intentBufferSize);
        EXPECT_EQ(layer.cccBuffer, converter.cccBuffer);
        EXPECT_EQ(layer.cccBufferSize, converter.cccBufferSize);
        for (const uint8_t* p : {converter.inputBuffer, converter.intentBuffer, converter.cccBuffer, layer.inputBuffer}) {
          EXPECT_NE(p, nullptr);
          EXPECT_TRUE(owned.insert(p).second);  // every buffer its own
        }
        ExpectSameItem(Stage()->workItem(c, t, 1), layer);
        ExpectSameItem(Stage()->workItem(c, t, 2), layer);
      }
    }
    DeleteInstance();
  }
}

TEST_F(StackedStage, TheConverterMovesWithTheLayerCountAndJobEndEndsEveryEngine) {
  Begin(StackedDocument(2));
  auto page_with = [&](int32_t layers) {
    SetInt(1610, layers);
    ht.Reset();
    UseFront();
    ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
    EXPECT_EQ(Stage()->layerCount(), layers);
    EXPECT_EQ(Stage()->previousLayerCount(), layers);
  };
  // Page 1: slots 0 and 1 are layers, slot 2 the converter.
  page_with(2);
  EXPECT_EQ(ht.CallCount("HTIF_Initialize"), 12u);
  EXPECT_EQ(Stage()->workItem(1, 1, 2).intentBufferSize, 128u);
  EXPECT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();

  // Page 2: the converter moves to slot 3, a new engine; slot 2 is a layer
  // now and shares layer 0's buffers.
  page_with(3);
  const auto second = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(second.size(), 16u);
  for (size_t ct = 0; ct < 4; ++ct) {
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(second[ct * 4 + k].arg[0] == 0, k == 3) << ct << " " << k;
  }
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t t = 0; t < 2; ++t) {
      EXPECT_EQ(Stage()->workItem(c, t, 3).intentBufferSize, 128u);
      EXPECT_NE(Stage()->workItem(c, t, 3).inputBuffer, nullptr);
      ExpectSameItem(Stage()->workItem(c, t, 2), Stage()->workItem(c, t, 0));
    }
  }
  EXPECT_EQ(VORN_EndPage(handle, 1), VORN_OK) << Text();

  // Page 3: one layer; slot 1 becomes the converter and slot 3 holds no
  // buffer any more.
  page_with(1);
  const auto third = ht.Calls("HTIF_Initialize");
  ASSERT_EQ(third.size(), 8u);
  for (size_t ct = 0; ct < 4; ++ct) {
    const HT_INIT_PARAM converter = third[ct * 2 + 1].Record<HT_INIT_PARAM>(0);
    EXPECT_EQ(converter.ht_mode, kConvert);
    EXPECT_EQ(converter.slot_index, 1);
    EXPECT_NE(third[ct * 2 + 1].arg[0], 0);  // the engine of page 2's layer 1
  }
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t t = 0; t < 2; ++t) {
      const HT_DO_PARAM& converter = Stage()->workItem(c, t, 1);
      EXPECT_EQ(converter.inputBufferSize, 384u);
      EXPECT_EQ(converter.intentBufferSize, 128u);
      EXPECT_EQ(Stage()->workItem(c, t, 0).intentBuffer, converter.intentBuffer);
      EXPECT_EQ(Stage()->workItem(c, t, 3).inputBuffer, nullptr);
      EXPECT_EQ(Stage()->workItem(c, t, 3).intentBuffer, nullptr);
      EXPECT_EQ(Stage()->workItem(c, t, 3).cccBuffer, nullptr);
    }
  }
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();

  // Job end: one HTIF_Terminate for each of the 16 engines made.
  ht.Reset();
  ASSERT_EQ(VORN_EndJob(handle), VORN_OK) << Text();
  EXPECT_EQ(ht.CallCount("HTIF_Terminate"), 16u);
  EXPECT_EQ(ht.LiveCount(), 0u);
  DeleteInstance();
  EXPECT_EQ(ht.CallCount("HTIF_Terminate"), 16u);
}

TEST_F(StackedStage, Refusals) {
  const struct {
    const char* what;
    PrintModeBuilder doc;
    std::function<void()> before;  // after the job start
    bool secondPage;                            // refused on the page after a good one
    uint32_t code;                              // the whole code
    const char* text;                           // nullptr: not checked
    bool noEngineCall = false;                  // refused before any HTIF_ call
  } cases[] = {
      {"layer count 0 on a later page", StackedDocument(), [this] { SetInt(1610, 0); }, true,
       0x04000000, "stacked halftone layer count (0) < 1\n", true},
      {"18 layers leave no slot for the converter", StackedDocument(18), {}, false, 0x03000000,
       "stacked halftone layer count (18) > 17\n", true},
      {"page start of an engine", StackedDocument(),
       [this] { ht.Fail("HTIF_StartPage", 3, 1, 0x03000042); }, false, 0x03100042, nullptr},
      {"engine initialisation", StackedDocument(),
       [this] { ht.Fail("HTIF_Initialize", 5, 1, 0x0C000007); }, false, 0x0C000007, nullptr},
      {"buffer size", StackedDocument(),
       [this] { ht.Fail("HTIF_GetIntentBufferSize", 1, 1, 0x0A000005); }, false, 0x0A100005,
       "HT Getfunc wrong\n"},
      {"expansion factor", StackedDocument(),
       [this] { ht.Fail("HTIF_GetInputBufferExpansion", 2, 1, 0x0A000006); }, false, 0x0A100006,
       "HT Getfunc wrong\n"},
      {"input size beyond 32 bits", StackedDocument(), [this] { ht.SetOption("expansion", INT32_MAX); }, false,
       0x09000000, "StartPage: input memory alloc error\n"},
      {"input memory", StackedDocument(), [] { vorn::core::FailStackedBufferAllocation(1); }, false,
       0x09000000, "StartPage: input memory alloc error\n"},
      // Input 384 x 2097153 and intent 128 x 2097153 bytes, CCC 2 x 512:
      // 1073743360 bytes, refused before the first buffer is made (the
      // allocation that would fail is never tried).
      {"buffers beyond the band-buffer limit", StackedDocument(),
       [this] {
         ht.SetOption("expansion", 2097153);
         vorn::core::FailStackedBufferAllocation(1);
       },
       false, 0x03000000, "StartPage: buffers of conversion 0 (1073743360 bytes) are beyond 1073741824 bytes\n"},
      {"intent memory", StackedDocument(), [] { vorn::core::FailStackedBufferAllocation(2); },
       false, 0x09000000, "StartPage: intent memory alloc error\n"},
      {"CCC memory", StackedDocument(), [] { vorn::core::FailStackedBufferAllocation(3); }, false,
       0x09000000, "StartPage: CCC memory alloc error\n"},
      {"layer input memory", StackedDocument(),
       [] { vorn::core::FailStackedBufferAllocation(4); }, false, 0x09000000,
       "StartPage: input memory alloc error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ht.Reset();
    UseFront();
    Begin(c.doc);
    if (c.secondPage) {
      ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
      ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
    }
    if (c.before) c.before();
    const size_t calls = ht.CallCount();
    EXPECT_EQ(StartStackedPage(), c.code & 0xFF000000u);
    EXPECT_EQ(Full(c.code & 0xFF000000u), c.code);
    if (c.text != nullptr) {
      EXPECT_EQ(Text(), c.text);
    }
    if (c.noEngineCall) {
      EXPECT_EQ(ht.CallCount(), calls);
    }
    vorn::core::FailStackedBufferAllocation(0);
    DeleteInstance();
    EXPECT_EQ(ht.LiveCount(), 0u);
  }

  // A stage without a parameter manager starts no page.
  const auto lone = vorn::core::CreateHalftoneStageStacked(true, false);
  vorn::core::CPRTInfoSet set;
  EXPECT_EQ(lone->StartPage(&set, 0), VORN_ERR_PARAM);
}

TEST_F(StackedStage, TheFirstFailingTerminateStopsTheJobEndAndKeepsItsEngine) {
  Begin();
  ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  const void* first = Stage()->engine(0, 0, 0);
  ht.Reset();
  ht.Fail("HTIF_Terminate", 1, 1, 0x7F000009);
  EXPECT_EQ(VORN_EndJob(handle), VORN_ERR_INTERNAL);
  EXPECT_EQ(Full(VORN_ERR_INTERNAL), 0x7F100009u);
  EXPECT_EQ(ht.CallCount("HTIF_Terminate"), 1u);
  EXPECT_EQ(Stage()->engine(0, 0, 0), first);
  EXPECT_NE(Stage()->engine(0, 0, 1), nullptr);
  // Deleting the instance ends the rest.
  DeleteInstance();
  EXPECT_EQ(ht.LiveCount(), 0u);
}

TEST_F(StackedStage, VerticalPositionsGoBackToLineZeroOutsideContinuousMode) {
  for (const int32_t endMode : {0, 1}) {
    SCOPED_TRACE(endMode);
    ht.Reset();
    UseFront();
    Begin();
    SetInt(777, endMode);
    std::vector<size_t> resets;
    for (int pageNo = 0; pageNo < 2; ++pageNo) {
      ht.Reset();
      UseFront();
      ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
      const auto calls = ht.Calls("HTIF_SetVPosition");
      resets.push_back(calls.size());
      std::set<const void*> engines;
      for (const auto& call : calls) {
        EXPECT_EQ(call.arg[0], 0);
        engines.insert(call.handle);
      }
      EXPECT_EQ(engines.size(), calls.size());
      // EndPage makes no engine call in either mode.
      const size_t before = ht.CallCount();
      ASSERT_EQ(VORN_EndPage(handle, endMode), VORN_OK) << Text();
      EXPECT_EQ(ht.CallCount(), before);
    }
    // Slots 0 to 3 of two conversions and two threads, or none.
    EXPECT_EQ(resets, (std::vector<size_t>(2, endMode == 0 ? 16 : 0)));
    DeleteInstance();
  }
}

TEST_F(StackedStage, PageDumps) {
  const std::string images = root / "vornimg";
  std::filesystem::create_directory(images);
  chmod(images.c_str(), 0700);
  Begin();
  ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
  const std::string prefix = Instance()->trace().GetDumpPrefix();
  ASSERT_EQ(prefix.rfind(images, 0), 0u) << prefix;
  const std::string name = prefix.substr(prefix.rfind('/') + 1);  // the files' common start

  // One page of each dump: input per channel of the image, conversion per
  // ink, layer input and layer halftone per layer and ink, output layer per
  // group, layer and ink.
  std::set<std::string> want;
  const auto add = [&](const std::string& n, const char* tail) { want.insert(name + n + tail); };
  for (int c = 0; c < 2; ++c) {
    for (int ch = 0; ch < 4; ++ch) {
      add("Indata_Conv" + std::to_string(c) + "_ch" + std::to_string(ch), "32x40_8bit_4c.ini");
      add("convert_Conv" + std::to_string(c) + "_ch" + std::to_string(ch), "32x40_8bit_4c.ini");
      for (int s = 0; s < 3; ++s) {
        const std::string layer = std::to_string(c) + "_s" + std::to_string(s) + "_ch" + std::to_string(ch);
        add("Stackedin_Conv" + layer, "32x40_8bit_4c.ini");
        add("StackedHT_Conv" + layer, "64x40_2bit_4c.ini");
        add("OutLayer_g" + layer, "64x40_2bit_4c.ini");
      }
    }
  }
  std::set<std::string> got;
  for (const auto& e : std::filesystem::directory_iterator(images)) {
    const std::string file = e.path().filename().string();
    if (e.path().extension() == ".ini") got.insert(file);
  }
  EXPECT_EQ(got, want);

  const std::string inks = "ink_num=4\nink_code[0]=201\nink_code[1]=202\nink_code[2]=203\nink_code[3]=204\n\n\n";
  const struct {
    const char* file;
    std::string text;
  } goldens[] = {
      {"Indata_Conv1_ch332x40_8bit_4c",
       "[Information_Page_1]\n\ndata_type=1\nh_resolution=360\nv_resolution=360\nh_size=32\nv_size=40\n"
       "head_num=1\nbit_p_pixel=8\nbyte_p_next_color=1\nbytes_for_next_pixel=4\nbyte_p_next_line=128\n"
       "byte_width_p_color=32\nink_num=4\nink_code[0]=0\nink_code[1]=1\nink_code[2]=2\nink_code[3]=3\n\n\n"
       "conv0_page1_filename=" +
           prefix + "Indata_Conv1_ch332x40_8bit_4c_1_1p.RAW\n\n"},
      {"convert_Conv0_ch232x40_8bit_4c",
       "[Information_Page_1]\n\ndata_type=1\nh_resolution=360\nv_resolution=360\nh_size=32\nv_size=40\n"
       "head_num=1\nbit_p_pixel=8\nbyte_p_next_color=64\nbytes_for_next_pixel=1\nbyte_p_next_line=32\n"
       "byte_width_p_color=32\n" +
           inks + "conv0_page1_filename=" + prefix + "convert_Conv0_ch232x40_8bit_4c_0_1p.RAW\n\n"},
      {"Stackedin_Conv1_s2_ch332x40_8bit_4c",
       "[Information_Page_1]\n\ndata_type=1\nh_resolution=360\nv_resolution=720\nh_size=32\nv_size=40\n"
       "head_num=1\nbit_p_pixel=8\nbyte_p_next_color=64\nbytes_for_next_pixel=1\nbyte_p_next_line=32\n"
       "byte_width_p_color=32\n" +
           inks + "conv0_page1_filename=" + prefix + "Stackedin_Conv1_s2_ch332x40_8bit_4c_1_1p.RAW\n\n"},
      {"StackedHT_Conv0_s1_ch064x40_2bit_4c",
       "[Information_Page_1]\n\ndata_type=0\nh_resolution=720\nv_resolution=720\nh_size=64\nv_size=40\n"
       "head_num=1\nbit_p_pixel=2\nbyte_p_next_color=16\nbytes_for_next_pixel=0\nbyte_p_next_line=16\n"
       "byte_width_p_color=16\n" +
           inks + "head0_page1_filename=" + prefix + "StackedHT_Conv0_s1_ch064x40_2bit_4c_0h_1p.RAW\n\n"},
      {"OutLayer_g1_s2_ch164x40_2bit_4c",
       "[Information_Page_1]\n\ndata_type=0\nh_resolution=720\nv_resolution=720\nh_size=64\nv_size=40\n"
       "head_num=1\nbit_p_pixel=2\nbyte_p_next_color=16\nbytes_for_next_pixel=0\nbyte_p_next_line=64\n"
       "byte_width_p_color=16\n" +
           inks + "head0_page1_filename=" + prefix + "OutLayer_g1_s2_ch164x40_2bit_4c_0h_1p.RAW\n\n"},
  };
  for (const auto& g : goldens) {
    SCOPED_TRACE(g.file);
    EXPECT_EQ(ReadText(prefix + g.file + ".ini"), g.text);
  }
  DeleteInstance();

  // A print resolution or head depth of 0 leaves the page without these
  // dumps; it still starts.
  for (const int32_t id : {770, 771, 1568}) {
    SCOPED_TRACE(id);
    std::filesystem::remove_all(images);
    std::filesystem::create_directory(images);
    chmod(images.c_str(), 0700);
    Begin();
    SetInt(id, 0);
    EXPECT_EQ(StartStackedPage(), VORN_OK) << Text();
    EXPECT_TRUE(std::filesystem::is_empty(images));
    DeleteInstance();
  }
}

TEST_F(StackedStage, SubtypesAndTheCounterAdvanceInRepeatMode) {
  Begin();
  std::vector<std::vector<int32_t>> subtypes;  // per page: converters, then layer 2 of conversion 1
  std::vector<int32_t> counters;
  auto run_page = [&]() {
    ht.Reset();
    UseFront();
    ASSERT_EQ(StartStackedPage(), VORN_OK) << Text();
    const auto inits = ht.Calls("HTIF_Initialize");
    ASSERT_EQ(inits.size(), 16u);
    subtypes.push_back({inits[3].Record<HT_INIT_PARAM>(0).cmm_subtype_proper,
                        inits[11].Record<HT_INIT_PARAM>(0).cmm_subtype_proper,
                        inits[10].Record<HT_INIT_PARAM>(0).cmm_subtype_proper});
    int32_t counter = -1;
    uint32_t n = 1;
    ASSERT_EQ(VORN_PrvGetValue(handle, 1584, &counter, &n), VORN_OK);
    counters.push_back(counter);
    ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK) << Text();
  };
  // Outside repeat mode the counter is 0 at every page start and back to 0
  // after it. In repeat mode it starts at 0 and advances by the two groups
  // a page: conversion c takes ((counter + c) mod 4) << 2 | 0x100, its
  // layer s that plus s.
  run_page();
  ASSERT_EQ(VORN_StartRepeatMode(handle), VORN_OK) << Text();
  run_page();
  ASSERT_EQ(VORN_DoRepeat(handle), VORN_OK) << Text();
  run_page();
  ASSERT_EQ(VORN_DoRepeat(handle), VORN_OK) << Text();
  run_page();
  EXPECT_EQ(subtypes, (std::vector<std::vector<int32_t>>{{0x100, 0x104, 0x106},
                                                         {0x100, 0x104, 0x106},
                                                         {0x108, 0x10C, 0x10E},
                                                         {0x100, 0x104, 0x106}}));
  EXPECT_EQ(counters, (std::vector<int32_t>{0, 2, 4, 6}));
}

}  // namespace
