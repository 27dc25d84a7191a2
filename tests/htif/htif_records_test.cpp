// The engine records a front fills from the page and the host parameters,
// the white-print values it sends the engines, and the comparison that
// tells the core whether a new initialisation record needs new engines.
#include <cstdio>

#include "tests/htif/htif_fixture.h"
#include "vorn_debug_logger.h"

namespace vorn::testing {
namespace {

using RecordTest = HtifTest;

// The result expected from Initialize when the data type and channel count of the first image
// match no input type.
constexpr uint32_t kErrInputTypeCode = 0x04000000;

// The four ids hold different values, so the input_type that reaches the engine shows which
// parameter was read. Types 3 and 7 take 1577, 2 and -2 take 1573, 1 with three channels takes
// 1575 and -1 with four takes 1574. Types 4 and -4 give 0.
TEST_F(RecordTest, InputTypeTable) {
  params.SetInts(1577, {101});
  params.SetInts(1573, {4});
  params.SetInts(1575, {3});
  params.SetInts(1574, {30});
  struct Case {
    int32_t data_type;
    std::vector<int32_t> channels;
    uint32_t rc;
    int32_t input_type;
  } cases[] = {
      {4, {0}, 0, 0},           {-4, {0}, 0, 0},           {3, {200, 201}, 0, 101},
      {7, {200}, 0, 101},       {2, {4, 5, 6, 7}, 0, 4},   {-2, {4, 5, 6, 7, 3}, 0, 4},
      {1, {0, 1, 2}, 0, 3},     {-1, {0, 1, 2, 3}, 0, 30}, {1, {0, 1}, kErrInputTypeCode, 0},
      {2, {4, 5, 6}, kErrInputTypeCode, 0}, {9, {0}, kErrInputTypeCode, 0},
  };
  for (const Case& c : cases) {
    page.images[0].data_type = c.data_type;
    page.images[0].channels = c.channels;
    page.images[0].bytes_for_next_pixel = static_cast<int32_t>(c.channels.size());
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    // Initialize treats a live handle as a re-initialisation, so each row starts from null to get
    // a front of its own.
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(ht.Initialize(&h, &init), c.rc) << c.data_type << "/" << c.channels.size();
    // A refused row has no record to compare; its input_type of 0 is only a filler.
    if (c.rc == 0) {
      EXPECT_EQ(Script().ruk.image.input_type, c.input_type) << c.data_type;
    }
    ht.Terminate(h, 0);
  }
}

TEST_F(RecordTest, HalftoneRecordAndScale) {
  params.SetInts(1559, {6});
  // 1559 and 1641 differ so that the media type tells which was read: 6 while media_type_select is
  // unset, 9 once it is 1.
  params.SetInts(1641, {9});
  page.conversions[0].color_reproduction = 24;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.cmm_subtype_proper = 2;
  ASSERT_NE(Open(init), nullptr);
  const ht::RUK_HALFTONE& r = Script().ruk.halftone;
  // The output type, halftone type, resolutions and bits are not set in this test but come from
  // the fixture, so changing its defaults changes these numbers too.
  EXPECT_EQ(r.output_type, 1);
  EXPECT_EQ(r.media_type, 6);
  EXPECT_EQ(r.intent_type, 24);
  EXPECT_EQ(r.cm_sub_type, 2);
  EXPECT_EQ(r.ht_type, 3);
  EXPECT_EQ(r.h_resolution, 720);
  EXPECT_EQ(r.v_resolution, 720);
  EXPECT_EQ(r.bit_per_color, 2);
  EXPECT_EQ(r.h_expansion, 2) << "720 over 360 dpi";
  EXPECT_EQ(r.v_expansion, 1);
  const ht::RUK_IMAGE& i = Script().ruk.image;
  EXPECT_EQ(i.element_size, 1);
  // The three interleaved one-byte channels of the default page put the next pixel 3 bytes on.
  EXPECT_EQ(i.pixel_offset, 3);
  EXPECT_EQ(i.intent_offset, 0);
  EXPECT_EQ(i.h_size_max, 100);

  init.media_type_select = 1;
  ASSERT_NE(Open(init), nullptr);
  EXPECT_EQ(Script().ruk.halftone.media_type, 9) << "1641 stands in for 1559";
}

TEST_F(RecordTest, MissingHalftoneTypeOrBitsAreRefused) {
  for (uint32_t id : {1536u, 1568u}) {
    params.Remove(id);
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(ht.Initialize(&h, &init), kParam) << id;
    // The refusal has to come before the first engine instance is created, so there is nothing to
    // undo.
    EXPECT_EQ(Script().ruk.instances_created, 0) << id;
    // Puts the removed parameter back, so that the second round lacks 1568 alone.
    fixtures::AddHalftoneParams(&params);
  }
}

TEST_F(RecordTest, UnknownCustomParameterIsRefusedBeforeAnyDefault) {
  page.conversions[0].custom = {{601, {1}}, {608, {1}}};
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), kOutOfRange);
  // The custom list is checked before the engine is asked for its defaults, hence a count of 0.
  EXPECT_EQ(Script().ruk.defaults_read, 0);
}

TEST_F(RecordTest, ColourAdjustmentAndDutyFactors) {
  params.SetInts(1543, {120});
  params.SetInts(1539, {-7});
  // 1555 gives duty factors directly in units of 1/1024; with it gone, the percentages of 1635 are
  // used.
  params.Remove(1555);
  // 33 percent is the rounding case: 337.92 becomes 338, where cutting would give 337. The 0 is a
  // real factor and does not fall back to the default of 1024.
  params.SetInts(1635, {50, 100, 33, 0});
  params.SetInts(1057, {2});
  ASSERT_NE(Open(), nullptr);
  const ht::RUK_OPTION& o = Script().ruk.option;
  EXPECT_EQ(o.color_adj.gamma, 120);
  EXPECT_EQ(o.color_adj.saturation, -7);
  EXPECT_EQ(o.color_adj.brightness, 0);
  // round(percent x 1024 / 100), the other inks keep the engine default.
  EXPECT_EQ(std::vector<int32_t>(o.multi_duty, o.multi_duty + 5),
            (std::vector<int32_t>{512, 1024, 338, 0, 1024}));
  // The single value of 1057 goes to both clear flags.
  EXPECT_EQ(o.clear_flag, 2);
  EXPECT_EQ(o.intchg_clear_flag, 2);
  EXPECT_EQ(o.user_spec_color, nullptr);
}

// An ink whose 1644 flag is 1 takes the factor at its 1643 index; with flag 0 it keeps its own.
// Ink 0 takes factor 3 (4000), ink 1 keeps 2000, ink 2 takes factor 1 (2000) and ink 3 keeps 4000.
TEST_F(RecordTest, DutyReordering) {
  params.SetInts(1555, {1000, 2000, 3000, 4000});
  params.SetInts(1643, {3, 2, 1, 0});
  params.SetInts(1644, {1, 0, 1, 0});
  ASSERT_NE(Open(), nullptr);
  const ht::RUK_OPTION& o = Script().ruk.option;
  EXPECT_EQ(std::vector<int32_t>(o.multi_duty, o.multi_duty + 4), (std::vector<int32_t>{4000, 2000, 2000, 4000}));

  // Four inks allow indexes 0 to 3, so 4 is the first one past the end, and a list of three leaves
  // the last ink without an index.
  struct Case {
    const char* what;
    std::vector<int32_t> index, flag;
    uint32_t rc;
  } cases[] = {
      {"index equal to the ink count", {0, 1, 2, 4}, {1, 1, 1, 1}, kInternal},
      {"index list of another count", {0, 1, 2}, {1, 1, 1, 1}, kInternal},
      {"negative index", {0, -1, 2, 3}, {1, 1, 1, 1}, kInternal},
  };
  for (const Case& c : cases) {
    params.SetInts(1643, c.index);
    params.SetInts(1644, c.flag);
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(ht.Initialize(&h, &init), c.rc) << c.what;
    EXPECT_EQ(h, nullptr) << c.what;
  }
  // More duty factors than the record's 16 inks.
  params.Remove(1643);
  // 1643 had to go first: it still held the negative index of the last row, whose kInternal could
  // hide the kOutOfRange wanted here.
  params.SetInts(1555, std::vector<int32_t>(17, 1024));
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), kOutOfRange);
}

TEST_F(RecordTest, EngineInkCountMustMatchTheBufferInkSet) {
  // The engine lays line 1 of a pair one buffer ink set after line 0: any
  // other output ink count would put it into another ink's plane.
  Script().ruk.order_count = 3;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), kOutOfRange);
  EXPECT_EQ(h, nullptr);
  // Three buffer inks now agree with the three the scripted engine reports, so the same engine is
  // accepted.
  params.SetInts(1596, {200, 201, 202});
  init = page.MakeInitParam(&params);
  EXPECT_NE(Open(init), nullptr);
}

// ---- White print -------------------------------------------------------------

class WhitePrintTest : public HtifTest {
 protected:
  void SetUp() override {
    HtifTest::SetUp();
    Defaults();
  }
  // Kept apart from SetUp because RefusedBeforeAnyValueIsSent calls it after each row to undo that
  // row's change.
  void Defaults() {
    params.SetInts(1597, {1});
    std::vector<int32_t> rates(16), mins(16);
    for (int i = 0; i < 16; ++i) {
      // Rates run from 100 and minima from 200, so a swapped array or a shifted index shows up in
      // the values the engine receives.
      rates[i] = 100 + i;
      mins[i] = 200 + i;
    }
    params.SetInts(1598, rates);
    params.SetInts(1599, mins);
    params.SetInts(1600, {50});
    params.SetInts(1601, {10});
    params.SetInts(1602, {4});
    params.SetInts(1603, {3});
    params.SetInts(1604, {1, 2, 3});
    params.SetInts(1605, {4, 5, 6});
    params.SetInts(1606, {1});
    params.SetInts(1607, {0});
  }
  // A reduction table of `rows` rows, of which `stored` are in the file.
  void SaveReductionTable(uint8_t rows, int stored) {
    // A table is 5 header bytes plus 512 per row. With rows = 2 and stored = 1 the header promises
    // 1029 bytes but only 517 are written.
    std::vector<uint8_t> table(5 + 512 * static_cast<size_t>(stored), 0x10);
    const uint8_t header[5] = {rows, 0x00, 0x01, 2, 12};
    std::copy_n(header, 5, table.begin());
    fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).FrontResource(0, table).Save(resource_file());
  }
};

TEST_F(WhitePrintTest, ModeAndRecordsGoToTheEngine) {
  SaveReductionTable(2, 2);
  params.SetInts(2357, {0});
  ASSERT_NE(Open(), nullptr);
  const ScriptedEngine& e = Script().ruk;
  // The order matters as well as the set: 1024 goes first, which is why EngineRefusalNamesTheValue
  // finds that number in its message.
  EXPECT_EQ(e.set_values, (std::vector<uint32_t>{1024, 1025, 1026}));
  EXPECT_EQ(e.extra_ink_output, 1) << "2357 = 0 is mode 1";
  EXPECT_EQ(e.amounts.reduction_rate[15], 115);
  EXPECT_EQ(e.amounts.reduction_w_min[0], 200);
  EXPECT_EQ(e.amounts.w_max, 50);
  EXPECT_EQ(e.amounts.w_min, 10);
  EXPECT_EQ(e.amounts.rate, 4);
  EXPECT_EQ(e.reduction.dimension, 3);
  EXPECT_EQ(e.reduction.target_color[2], 3);
  EXPECT_EQ(e.reduction.range_color[0], 4);
  EXPECT_EQ(e.reduction.reduction_color_idx, 1);
  ASSERT_NE(e.reduction.reduction_table, nullptr);
  EXPECT_EQ(e.reduction.reduction_table[0], 2);
}

// In either parameter 0 means mode 1, 1 means mode 0 and 2 means mode 2. 2357 wins when it holds
// one of these, otherwise 1046 decides, and with neither usable the mode is 1. So 2357 = 7 with
// 1046 = 1 gives 0.
TEST_F(WhitePrintTest, ModeFromEitherParameter) {
  struct Case {
    std::vector<int32_t> p2357, p1046;
    int32_t mode;
  } cases[] = {{{1}, {}, 0}, {{2}, {}, 2}, {{7}, {0}, 1}, {{7}, {1}, 0}, {{}, {2}, 2}, {{}, {9}, 1}, {{}, {}, 1}};
  // Without this record no reduction table is needed, so the test can open without calling
  // SaveReductionTable.
  params.Remove(1604);  // no reduction record
  for (const Case& c : cases) {
    // An empty list in a row stands for an absent parameter.
    c.p2357.empty() ? params.Remove(2357) : params.SetInts(2357, c.p2357);
    c.p1046.empty() ? params.Remove(1046) : params.SetInts(1046, c.p1046);
    // -9 is no mode, so a value left from the previous row cannot pass for a new one.
    Script().ruk.extra_ink_output = -9;
    HTIF_HANDLE h = Open();
    EXPECT_EQ(Script().ruk.extra_ink_output, c.mode);
    Close(h);
  }
}

TEST_F(WhitePrintTest, NothingIsSentWhenOff) {
  // The other white-print parameters stay set; 1597 alone switches the sending off.
  params.SetInts(1597, {0});
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(Script().ruk.set_values.empty());
}

TEST_F(WhitePrintTest, RefusedBeforeAnyValueIsSent) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<int32_t> values;
    int stored_rows;
    uint32_t rc;
  } cases[] = {
      {"17 rates", 1598, std::vector<int32_t>(17, 1), 2, kOutOfRange},
      {"17 minima", 1599, std::vector<int32_t>(17, 1), 2, kOutOfRange},
      {"5 target colours", 1604, {1, 2, 3, 4, 5}, 2, kOutOfRange},
      {"5 range colours", 1605, {1, 2, 3, 4, 5}, 2, kOutOfRange},
      // The table names two rows but holds one: the engine would read past it.
      {"rows past the resource", 1606, {1}, 1, kInternal},
      {"no reduction table", 1606, {1}, -1, kInternal},
  };
  for (const Case& c : cases) {
    // -1 stores no table and leaves the plain file written at the end of the previous row.
    if (c.stored_rows >= 0) SaveReductionTable(2, c.stored_rows);
    params.SetInts(c.id, c.values);
    Script().ruk.set_values.clear();
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(ht.Initialize(&h, &init), c.rc) << c.what;
    // Every check must pass before the first value goes out, so the engine is not left with part
    // of a set.
    EXPECT_TRUE(Script().ruk.set_values.empty()) << c.what;
    Defaults();
    // Overwrites the file without a table, otherwise the last row would find the one stored for
    // the row before it.
    fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Save(resource_file());
  }
}

TEST_F(WhitePrintTest, EngineRefusalNamesTheValue) {
  SaveReductionTable(2, 2);
  Script().ruk.set_value_result = 20101;
  Script().ruk.error_detail = 77;
  CDebugLogger logger{};
  logger.enabled = 1;
  std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%s", (dir / "err.log").c_str());
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.debug_settings = &logger;
  HTIF_HANDLE h = nullptr;
  // The export's result is the module code combined with the engine's: 20101 is 0x4E85, giving
  // 0x7F104E85. The detail 77 appears only in the log text.
  EXPECT_EQ(ht.Initialize(&h, &init), 0x7F100000u | 20101);
  EXPECT_STREQ(logger.error_text, "HT: Halftone Module SetValue(1024) Error(20101:77)\n");
}

// ---- Re-initialisation check ------------------------------------------------------

TEST_F(RecordTest, ReInitCheckSeesEachFieldAlone) {
  params.SetInts(1597, {0});
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  // -1 is neither answer, so a check that leaves the result unwritten is noticed.
  int32_t need = -1;
  HT_INIT_PARAM same = page.MakeInitParam(&params);
  ASSERT_EQ(ht.ReInitCheck(h, &same, &need), 0u);
  // This baseline gives the rows below their meaning: a need of 1 can then come only from the
  // field changed.
  EXPECT_EQ(need, 0) << "nothing changed";

  struct Case {
    const char* what;
    uint32_t id;
    std::vector<int32_t> values;
  } cases[] = {
      {"horizontal resolution", 1566, {1440}}, {"vertical resolution", 1567, {360}},
      {"media", 1559, {2}},                    {"halftone type", 1536, {4}},
      {"output type", 1569, {2}},              {"bits per colour", 1568, {1}},
      {"gamma", 1543, {150}},                  {"contrast", 1538, {3}},
      {"blue strength", 1542, {-3}},           {"duty factors", 1555, {1024, 1024, 1024, 1000}},
      {"white print mode", 2357, {2}},         {"input type", 1575, {5}},
  };
  for (const Case& c : cases) {
    params.SetInts(c.id, c.values);
    HT_INIT_PARAM changed = page.MakeInitParam(&params);
    need = -1;
    ASSERT_EQ(ht.ReInitCheck(h, &changed, &need), 0u) << c.what;
    EXPECT_EQ(need, 1) << c.what;
    // Restores the halftone parameters so that the next row differs from the open front in one
    // field; 2357 is removed by hand as well.
    fixtures::AddHalftoneParams(&params);
    params.Remove(2357);
  }
  // Fields of the record itself.
  fixtures::HtPage saved_page = page;
  page.conversions[0].color_reproduction = 7;
  HT_INIT_PARAM changed = page.MakeInitParam(&params);
  ASSERT_EQ(ht.ReInitCheck(h, &changed, &need), 0u);
  EXPECT_EQ(need, 1) << "intent";
  page = saved_page;
  changed = page.MakeInitParam(&params);
  changed.cmm_subtype_proper = 3;
  ASSERT_EQ(ht.ReInitCheck(h, &changed, &need), 0u);
  EXPECT_EQ(need, 1) << "colour-management sub-type";
  page.images[0].size_x = 102;
  // Building the record again also drops the sub-type of 3, leaving the width as the only
  // difference.
  changed = page.MakeInitParam(&params);
  ASSERT_EQ(ht.ReInitCheck(h, &changed, &need), 0u);
  EXPECT_EQ(need, 1) << "image width";
  page = saved_page;
  // The resource file stays the same and only the folder changes.
  fixtures::SetHalftoneResource(&params, resource_file(), dir / "elsewhere");
  changed = page.MakeInitParam(&params);
  ASSERT_EQ(ht.ReInitCheck(h, &changed, &need), 0u);
  EXPECT_EQ(need, 1) << "resource folder";
}

TEST_F(RecordTest, IdenticalReinitialisationMakesNoEngine) {
  HTIF_HANDLE h = Open();
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // The handle is live here, so an equal record must leave the instance, job and default counts at
  // the 1 reached by Open.
  ASSERT_EQ(ht.Initialize(&h, &init), 0u);
  EXPECT_EQ(Script().ruk.instances_created, 1);
  EXPECT_EQ(Script().ruk.jobs_started, 1);
  EXPECT_EQ(Script().ruk.defaults_read, 1);
  params.SetInts(1537, {10});
  init = page.MakeInitParam(&params);
  ASSERT_EQ(ht.Initialize(&h, &init), 0u);
  EXPECT_EQ(Script().ruk.instances_created, 2) << "a new brightness rebuilds the engine";
  EXPECT_EQ(Script().ruk.option.color_adj.brightness, 10);
}

}  // namespace
}  // namespace vorn::testing
