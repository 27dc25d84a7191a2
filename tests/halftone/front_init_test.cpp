// Initialisation of the engine front with scripted engines: engine creation
// and job start, the codes and texts of engine failures, the ink maps, the
// front's copies of the host records, the channel-conversion buffers and
// the double-gamma tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/front/front_variants.h"
#include "tests/htif/scripted_engine.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {
namespace {

using testing::Engines;
using testing::ScriptedEngine;

// These are the front's own refusal codes. A failure reported by an engine is instead 0x7F100000
// combined with the engine's number.
constexpr uint32_t kParam = 0x0A000000;
constexpr uint32_t kMemory = 0x09000000;
constexpr uint32_t kOutOfRange = 0x03000000;

// The scripted engines are shared by all tests in the process, so each test starts by resetting
// them. Tests script the engines and edit page and params first, then call Init, which reads them
// at that moment.
class FrontInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::InstallScriptedEngines();
    testing::ResetEngines();
    fixtures::AddHalftoneParams(&params);
    fixtures::SetHalftoneResource(&params, file(), dir.path());
    // The resource file is written after the parameters name its path but before any front is
    // initialised.
    fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Save(file());
  }
  std::string file() const { return dir / "halftone.plx"; }

  // The record is rebuilt from page and params on each call and kept in the fixture, so its
  // pointers can still be compared with the front's copies after Init returns.
  uint32_t Init(CHalftoneFront& front, int32_t ht_mode = 3) {
    init = page.MakeInitParam(&params);
    init.ht_mode = ht_mode;
    return front.Initialize(&init);
  }
  // A page with one CCC image of 51 pixels at 180 dpi serving conversion 0.
  void AddCcc(int32_t host_770) {
    page.AddCccImage();
    // Parameter 770 sets the resolution the channel data is wanted at, in dpi. The buffer test
    // below passes 0 for a channel without one.
    params.SetInts(770, {host_770});
  }

  fixtures::TempDir dir;
  fixtures::ParamTable params;
  fixtures::HtPage page;
  HT_INIT_PARAM init{};
  // References, not copies: they follow the shared engines through every later ResetEngines call.
  ScriptedEngine& ruk = Engines().ruk;
  ScriptedEngine& dvn = Engines().dvn;
};

TEST_F(FrontInitTest, CreatesAndStartsTheEnabledEngine) {
  // The engine reports three output inks, as many as the codes put in parameter 1596 below.
  ruk.order_count = 3;
  ruk.order[0] = 12;
  ruk.order[1] = 5;
  ruk.order[2] = 0;
  params.SetInts(1596, {200, 201, 202});
  {
    // The inner scope destroys the front before the end and delete counters are read.
    CHalftoneFrontSingle front;
    ASSERT_EQ(Init(front), 0u) << front.message();
    EXPECT_EQ(ruk.adapters_made, 1);
    EXPECT_EQ(ruk.instances_created, 1);
    EXPECT_EQ(ruk.jobs_started, 1);
    EXPECT_EQ(ruk.last_mode, 1);
    EXPECT_EQ(dvn.adapters_made, 0) << "the single front runs the first engine only";
    EXPECT_TRUE(front.ruk_job_started());
    // The engine's resource requests carry this context back, so it has to be the manager that
    // this front opened.
    EXPECT_EQ(ruk.callbacks.resource_context, front.resource_manager());
    // The output order goes to the core as parameter 1626, one byte per ink.
    EXPECT_EQ(params.Bytes(1626), (std::vector<uint8_t>{12, 5, 0}));
    EXPECT_EQ(front.output_ink_num(), 3);
    EXPECT_EQ(front.ink_order()[0], 12);
  }
  // Deleting the front ends the job and deletes instance and adapter.
  EXPECT_EQ(ruk.jobs_ended, 1);
  EXPECT_EQ(ruk.instances_deleted, 1);
  EXPECT_EQ(ruk.adapters_deleted, 1);
}

TEST_F(FrontInitTest, DualFrontCreatesTheEnginesItIsToldTo) {
  // The second engine gets an order of its own, so the final content of parameter 1626 tells which
  // engine wrote last.
  dvn.order_count = 2;
  dvn.order[0] = 9;
  dvn.order[1] = 8;
  params.SetInts(1596, {200, 201});
  CHalftoneFrontDual both(true, true);
  ASSERT_EQ(Init(both), 0u) << both.message();
  // The dual front starts its two engines in different modes, 1 for the first and 2 for the
  // second.
  EXPECT_EQ(ruk.last_mode, 1);
  EXPECT_EQ(dvn.last_mode, 2);
  EXPECT_EQ(dvn.ink_element, 2) << "host 837 absent, input type not above 100";
  // 1626 is written by the output-order set-up (first engine) and then once
  // per engine; the second engine's order stays.
  ASSERT_EQ(params.writes().size(), 3u);
  for (const auto& w : params.writes()) EXPECT_EQ(w.id, 1626u);
  EXPECT_EQ(params.Bytes(1626), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(both.output_ink_num(), 2);

  // The first front is still alive here and is destroyed at the end of the test, after
  // second_only. Resetting the counters makes the checks below count second_only's engines alone.
  testing::ResetEngines();
  params.SetInts(1596, {200, 201, 202, 203});
  CHalftoneFrontDual second_only(false, true);
  ASSERT_EQ(Init(second_only), 0u) << second_only.message();
  EXPECT_EQ(ruk.adapters_made, 0);
  EXPECT_EQ(dvn.jobs_started, 1);
}

// The code is 0x7F100000 with the engine's number in its low bits: 20005 is 0x4E25, which gives
// 0x7F104E25. The text holds the same number in decimal, followed by the engine's detail number.
// The last three cases are refusals by the front itself and carry plain codes.
TEST_F(FrontInitTest, EngineFailuresCarryTheEngineCodeAndDetail) {
  struct Case {
    const char* what;
    void (*script)(ScriptedEngine&);
    uint32_t code;
    const char* text;
  } cases[] = {
      {"creation refused",
       [](ScriptedEngine& e) {
         e.create_result = 20005;
         e.error_detail = 9021;
       },
       0x7F104E25, "HT: Halftone Module Initialize Error(20005:9021)\n"},
      {"job start refused",
       [](ScriptedEngine& e) {
         e.start_result = 20205;
         e.error_detail = 4151;
       },
       0x7F104EED, "HT: Halftone Module StartJob Error(20205:4151)\n"},
      {"no adapter", [](ScriptedEngine& e) { e.no_adapter = true; }, kMemory,
       "HT: Halftone Module adapter can't be created\n"},
      {"17 output inks", [](ScriptedEngine& e) { e.order_count = 17; }, kOutOfRange,
       "HT: output ink count 17 is more than 16\n"},
      {"negative output ink count", [](ScriptedEngine& e) { e.order_count = -1; }, kOutOfRange,
       "HT: output ink count -1 is more than 16\n"},
  };
  for (const Case& c : cases) {
    // Without the reset, a failure scripted by the previous case would still be set and would hide
    // the one under test.
    testing::ResetEngines();
    c.script(ruk);
    CHalftoneFrontSingle front;
    EXPECT_EQ(Init(front), c.code) << c.what;
    EXPECT_STREQ(front.message(), c.text) << c.what;
  }
}

// Both starts are refused here. The front reports 60003 (0xEA63) from the second engine, and the
// first engine's 20205 is lost from both code and text. The detail is 0 because none was scripted.
TEST_F(FrontInitTest, BothJobsAreStartedAndTheSecondEnginesFailureWins) {
  ruk.start_result = 20205;
  dvn.start_result = 60003;
  CHalftoneFrontDual front(true, true);
  EXPECT_EQ(Init(front), 0x7F10EA63u);
  EXPECT_STREQ(front.message(), "HT: Halftone Module StartJob Error(60003:0)\n");

  testing::ResetEngines();
  // With the first engine alone refusing, its code is kept although the second job then starts
  // well: a later success does not clear an earlier failure.
  ruk.start_result = 20205;
  CHalftoneFrontDual first_fails(true, true);
  EXPECT_EQ(Init(first_fails), 0x7F104EEDu);
  EXPECT_EQ(dvn.jobs_started, 1) << "the second job is started all the same";
}

TEST_F(FrontInitTest, InkMaps) {
  // The source set runs opposite to the printer set 200 .. 203, so the two maps can't be mixed up
  // unnoticed. Output inks 202 and 200 sit at printer positions 2 and 0; in the source set they
  // would be at 1 and 3.
  params.SetInts(518, {203, 202, 201, 200});
  page.conversions[0].ink_codes = {202, 200};
  CHalftoneFrontSingle front;
  ASSERT_EQ(Init(front), 0u) << front.message();
  // Output ink j of the conversion at its printer-set position.
  EXPECT_EQ(front.ink_index_map()[0], 2);
  EXPECT_EQ(front.ink_index_map()[1], 0);
  // Printer ink k at the source-set position of its code.
  EXPECT_EQ(ruk.ink_table_count, 4);
  EXPECT_EQ(std::vector<int32_t>(ruk.ink_table, ruk.ink_table + 4), (std::vector<int32_t>{3, 2, 1, 0}));
}

TEST_F(FrontInitTest, OutputInkOutsideThePrinterSetFailsAfterTheJobsStarted) {
  // The first code is a printer ink and the second is not, so the check has to go past the first
  // entry to find 250.
  page.conversions[0].ink_codes = {202, 250};
  CHalftoneFrontSingle front;
  EXPECT_EQ(Init(front), kParam);
  EXPECT_STREQ(front.message(), "HT: output ink code 250 is not a printer ink\n");
  // The ink codes are checked after the engine's job has started, so a refusal at this point comes
  // with a running job.
  EXPECT_EQ(ruk.jobs_started, 1);
}

TEST_F(FrontInitTest, DataWithoutEngineWorkLeavesNoEngines) {
  // For this data type the engines are still created and started, then ended and deleted within
  // the same successful Initialize. The counters are read while the front is alive, so its
  // destructor plays no part in them.
  page.images[0].data_type = 8;
  CHalftoneFrontSingle front;
  ASSERT_EQ(Init(front), 0u) << front.message();
  EXPECT_EQ(ruk.jobs_ended, 1);
  EXPECT_EQ(ruk.instances_deleted, 1);
  EXPECT_EQ(front.ruk_adapter(), nullptr);
  EXPECT_EQ(front.resource_manager(), nullptr);
}

TEST_F(FrontInitTest, ReinitialisationRebuildsTheEnginesAndKeepsTheResources) {
  CHalftoneFrontSingle front;
  ASSERT_EQ(Init(front), 0u);
  // The address is kept to show later that the rebuild reuses this manager and does not open
  // another.
  const CResourceBase* manager = front.resource_manager();
  // The same record again: nothing to rebuild.
  ASSERT_EQ(Init(front), 0u);
  EXPECT_EQ(ruk.instances_created, 1);
  EXPECT_EQ(ruk.jobs_started, 1);
  // Another brightness: new engines on the same resources.
  params.SetInts(1537, {5});
  ASSERT_EQ(Init(front), 0u);
  EXPECT_EQ(front.resource_manager(), manager);
  // Two creations against one end and one deletion: the old engine was taken down exactly once and
  // the new one is still running.
  EXPECT_EQ(ruk.instances_created, 2);
  EXPECT_EQ(ruk.jobs_ended, 1);
  EXPECT_EQ(ruk.instances_deleted, 1);
  // The new engine's callback table is filled again and has to name the surviving manager.
  EXPECT_EQ(ruk.callbacks.resource_context, manager);
}

TEST_F(FrontInitTest, CopiesOfTheHostRecords) {
  // The front's conversion copy holds both the count and the codes, so it can be read without
  // going back to the host's arrays.
  page.conversions[0].ink_codes = {201, 203};
  page.conversions[0].color_reproduction = 7;
  page.conversions[0].custom = {{601, {3}}};
  CHalftoneFrontSingle front;
  ASSERT_EQ(Init(front), 0u) << front.message();
  const ConvCopy& conv = front.conversion();
  EXPECT_EQ(conv.out_ink_num, 2);
  EXPECT_EQ(conv.out_ink_code[1], 203);
  EXPECT_EQ(conv.color_reproduction, 7);
  EXPECT_EQ(conv.custom_param_num, 1);
  ASSERT_EQ(front.image_count(), 1);
  const IMAGE_INFO& image = front.image_copy(0);
  // The pointers differ while the content is equal: the channel codes are copied in depth, not
  // shared with the host's record.
  EXPECT_NE(image.p_data_ch_code, init.p_image_info[0].p_data_ch_code) << "the front's own codes";
  EXPECT_EQ(image.p_data_ch_code[2], 2);
  EXPECT_EQ(image.image_size_x, 100);
}

// Each case makes one list too long: 21 output inks, 11 images or 21 channels. All are refused
// with kOutOfRange, so none is cut to fit. The long channel list belongs to the second image,
// which shows that the check covers more than the first.
TEST_F(FrontInitTest, CopiesAreBounded) {
  struct Case {
    const char* what;
    void (*change)(fixtures::HtPage&);
  } cases[] = {
      {"21 output inks", [](fixtures::HtPage& p) { p.conversions[0].ink_codes.assign(21, 200); }},
      {"11 images", [](fixtures::HtPage& p) { p.images.resize(11); }},
      {"an image of 21 channels",
       [](fixtures::HtPage& p) {
         p.images.resize(2);
         p.images[1].channels.assign(21, 4);
       }},
  };
  for (const Case& c : cases) {
    // A case edits the shared page, so the page is saved and put back; otherwise the next case
    // would carry this one's excess too.
    fixtures::HtPage saved = page;
    c.change(page);
    CHalftoneFrontSingle front;
    EXPECT_EQ(Init(front), kOutOfRange) << c.what;
    page = saved;
  }
}

// The default page: W = 100, S = 100, X = 2, 2 bits: 50 output bytes per
// ink line, 4 inks.
TEST_F(FrontInitTest, ChannelConversionBuffers) {
  // Worked sizes: the 51-pixel image at 90 of 180 dpi has its width rounded up to 52, and 52
  // values x 2 lines x 4 bytes give 416 decision bytes, or 832 for two records. At 360 dpi the
  // width stays 51, and 102 x 8 gives 816. The mask needs 2 lines x 50 bytes = 100, with one ink
  // as well as with four.
  struct Case {
    const char* what;
    int32_t host_770;
    int ccc_records;
    int32_t ht_mode;
    std::vector<int32_t> inks;  // printer, buffer and conversion inks
    int64_t line_width;
    size_t decision;  // bytes
    size_t mask;      // bytes
  } cases[] = {
      // 90 dpi is 50 % of the channel's 180 dpi: the width rounds up to 52
      // and the masking fills a row of the whole width, 52 values of two
      // lines of 4 bytes.
      {"channel below the image resolution", 90, 1, 3, {200, 201, 202, 203}, 52, 52 * 8, 100},
      {"two records", 90, 2, 3, {200, 201, 202, 203}, 52, 2 * 52 * 8, 100},
      // 360 dpi: 200 %, 102 values per line.
      {"channel above the image resolution", 360, 1, 3, {200, 201, 202, 203}, 51, 102 * 8, 100},
      {"no channel resolution", 0, 1, 3, {200, 201, 202, 203}, 52, 52 * 8, 100},
      // One ink: 2 * 50 / 4 = 25 bytes would not hold the two 50-byte mask lines.
      {"one ink", 90, 1, 3, {200}, 52, 52 * 8, 100},
      // Direct output: the ink buffer of two lines, 100 * 2 * 4.
      {"direct output", 90, 1, 0x10000001, {200, 201, 202, 203}, 52, 52 * 8, 800},
  };
  for (const Case& c : cases) {
    // AddCcc appends an image and a record, so the page must go back to its saved state, or the
    // records would pile up and change the counts of the next case.
    fixtures::HtPage saved = page;
    AddCcc(c.host_770);
    for (int k = 1; k < c.ccc_records; ++k) page.cccs.push_back(page.cccs[0]);
    // The printer set, the source set, the conversion and the engine's own count must agree on the
    // inks. With one ink, all four are cut down together.
    params.SetInts(786, c.inks);
    params.SetInts(518, c.inks);
    page.conversions[0].ink_codes = c.inks;
    ruk.order_count = static_cast<int32_t>(c.inks.size());
    CHalftoneFrontSingle front;
    ASSERT_EQ(Init(front, c.ht_mode), 0u) << c.what << ": " << front.message();
    EXPECT_TRUE(front.ccc_in_use()) << c.what;
    EXPECT_EQ(front.ccc_line_width(), c.line_width) << c.what;
    EXPECT_EQ(front.ccc_decision_bytes(), c.decision) << c.what;
    EXPECT_EQ(front.ccc_mask_bytes(), c.mask) << c.what;
    EXPECT_EQ(front.ccc_count(), c.ccc_records) << c.what;
    page = saved;
  }
}

TEST_F(FrontInitTest, ChannelConversionRecordsAreCopiedAndBounded) {
  AddCcc(90);
  // The record names image 1, the channel image that AddCcc put after the page's first image. Both
  // lists hold a value above 255 to show that one byte is kept: 0x100 becomes 0 and 0x1FF becomes
  // 0xFF.
  page.cccs[0] = {1, {0x100, 0}, {0x1FF, 5}};
  {
    CHalftoneFrontSingle front;
    ASSERT_EQ(Init(front), 0u) << front.message();
    const CccCopy& copy = front.ccc_copy(0);
    EXPECT_EQ(copy.image_index, 1);
    EXPECT_EQ(copy.value_num, 2);
    EXPECT_EQ(copy.conv_index[0], 0) << "low byte";
    EXPECT_EQ(copy.ch_value[0], 0xFF);
    EXPECT_EQ(copy.ch_value[1], 5);
  }
  // Eleven values are too many for the front's copy, and Init refuses the record instead of
  // copying a part of it.
  page.cccs[0] = {1, std::vector<int32_t>(11, 0), std::vector<int32_t>(11, 5)};
  {
    CHalftoneFrontSingle front;
    EXPECT_EQ(Init(front), kOutOfRange);
  }
  // The record is valid again, so the refusal below comes from the zero resolution alone. The
  // conversion scale is a ratio to that resolution, as in 90 of 180 dpi.
  page.cccs[0] = {1, {0}, {5}};
  page.images[1].res_x = 0;
  {
    CHalftoneFrontSingle front;
    EXPECT_EQ(Init(front), kOutOfRange) << "a channel image without resolution";
  }
}

TEST_F(FrontInitTest, DoubleGammaTablesFromTheCalibrationIndex) {
  // Usable curve ends for all four inks are scripted first, so the NULL tables in the first block
  // come from the absent parameter 1628 and not from bad engine data.
  for (int i = 0; i < 4; ++i) ruk.gamma_ends_a[i] = ruk.gamma_ends_b[i] = 100;
  {
    CHalftoneFrontSingle front;
    ASSERT_EQ(Init(front), 0u);
    EXPECT_EQ(front.double_gamma_tables(), nullptr) << "no calibration index";
  }
  // The value of parameter 1628 becomes the duty limit in percent, and its presence is what makes
  // the front build the tables.
  params.SetInt(1628, 150);
  {
    CHalftoneFrontSingle front;
    ASSERT_EQ(Init(front), 0u) << front.message();
    ASSERT_NE(front.double_gamma_tables(), nullptr);
    EXPECT_EQ(front.double_gamma_tables()->ink_count(), 4u);
    EXPECT_EQ(front.double_gamma_tables()->duty_percent(), 150);
    // The same address after a second Init means that a pointer taken from the front stays valid
    // over a re-initialisation with unchanged settings.
    const resfile::CDoubleGammaTables* tables = front.double_gamma_tables();
    ASSERT_EQ(Init(front), 0u);
    EXPECT_EQ(front.double_gamma_tables(), tables) << "kept over a re-initialisation";
  }
  // One bad ink out of four is enough to fail the whole initialisation. A new front is used
  // because the one above keeps the tables it has already built.
  ruk.gamma_ends_b[2] = 0;  // a curve parameter below 1 cannot be built
  {
    CHalftoneFrontSingle front;
    EXPECT_EQ(Init(front), kParam);
  }
}

TEST_F(FrontInitTest, DoubleGammaQueries) {
  CHalftoneFrontDual front(true, true);
  ASSERT_EQ(Init(front), 0u);
  // The engine's arrays hold 32 values but the queries ask for four. The starts at 10 and 50 tell
  // the two arrays apart if they were swapped.
  for (int i = 0; i < 32; ++i) {
    dvn.gamma_ends_a[i] = 10 + i;
    dvn.gamma_ends_b[i] = 50 + i;
  }
  dvn.gamma_first = 3;
  dvn.gamma_second = 4;
  // The arrays are two entries longer than the count passed in and filled with -7, so a write past
  // the fourth entry would show.
  int32_t g255[6] = {-7, -7, -7, -7, -7, -7}, g0[6] = {-7, -7, -7, -7, -7, -7}, a = 0, b = 0;
  EXPECT_EQ(front.GetDoubleGammaOrg(&a, &b, g255, g0, 4), 0u);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  // The engine's third array answers the 255 ends, its fourth the 0 ends;
  // only the n entries of the caller are written.
  EXPECT_EQ(std::vector<int32_t>(g255, g255 + 6), (std::vector<int32_t>{10, 11, 12, 13, -7, -7}));
  EXPECT_EQ(std::vector<int32_t>(g0, g0 + 6), (std::vector<int32_t>{50, 51, 52, 53, -7, -7}));

  dvn.gamma_ends_a[1] = 0;
  // 92502 is 0x16956 and needs 17 bits, so the combined code is 0x7F116956: a large engine number
  // reaches into the upper half of the code.
  dvn.gamma_result = 92502;
  EXPECT_EQ(front.GetDoubleGamma(4, g255, g0), 0x7F100000u | 92502u);
  dvn.gamma_result = 0;
  // The zero end scripted above is not an error for the query, which passes on the engine's
  // values. Building tables from such an end is what fails.
  EXPECT_EQ(front.GetDoubleGamma(4, g255, g0), 0u) << "an engine result of 0 stays 0";
}

// A resource id of 100000001 selects an override file, which is looked for in the resource folder.
// That is why the last two cases differ: without the folder the code is kParam, and with a folder
// that lacks the file it is 0x0C000000.
TEST_F(FrontInitTest, ResourceSetUpCodes) {
  struct Case {
    const char* what;
    void (*change)(fixtures::ParamTable&);
    uint32_t code;
    bool manager_failed;  // the manager refused to open
  } cases[] = {
      {"no resource id", [](fixtures::ParamTable& p) { p.Remove(258); }, kParam, false},
      {"no resource file", [](fixtures::ParamTable& p) { p.Remove(264); }, kParam, true},
      {"resource file path that is not text", [](fixtures::ParamTable& p) { p.SetInts(264, {1}); },
       kParam, false},
      {"override id without resource folder",
       [](fixtures::ParamTable& p) {
         p.SetInt(258, 100000001);
         p.Remove(1042);
       },
       kParam, true},
      {"override id without override file", [](fixtures::ParamTable& p) { p.SetInt(258, 100000001); },
       0x0C000000, true},
  };
  for (const Case& c : cases) {
    // Both calls put back the parameters that the previous case removed or replaced, so each case
    // has a single fault.
    fixtures::AddHalftoneParams(&params);
    fixtures::SetHalftoneResource(&params, file(), dir.path());
    c.change(params);
    CHalftoneFrontSingle front;
    EXPECT_EQ(Init(front), c.code) << c.what;
    // Where the flag is false, only the code is checked and the message is left open.
    if (c.manager_failed) {
      // The missing override file is named; the other refusals have no file.
      const std::string over = dir / fixtures::OverrideFileName(100000001);
      const std::string expected = c.code == 0x0C000000
                                       ? "HT: resource initialize error [" + over + ": cannot be opened]\n"
                                       : "HT: resource initialize error\n";
      EXPECT_EQ(std::string(front.message()), expected) << c.what;
    }
    // The counter is not reset between cases, so a zero here covers this case and the ones before
    // it.
    EXPECT_EQ(ruk.adapters_made, 0) << c.what << ": no engine before the resources";
  }
}

TEST_F(FrontInitTest, LongPathsAreKeptWhole) {
  // The folder name alone is 300 characters and the whole file path is over 500, so a path cut to
  // a short fixed buffer would fail the compares below.
  const std::string folder = dir.path() + "/" + std::string(300, 'f');
  const std::string long_file = folder + "/" + std::string(200, 'h') + ".plx";
  fixtures::SetHalftoneResource(&params, long_file, folder);
  CHalftoneFrontSingle front;
  // The test itself saves no file under this path, yet Init succeeds: the front takes over the
  // path without needing the resource's content at this stage.
  ASSERT_EQ(Init(front), 0u) << front.message();
  EXPECT_EQ(front.resource_path(), long_file);
  EXPECT_EQ(front.resource_folder(), folder);
}

}  // namespace
}  // namespace vorn::ht
