// HTIF_Initialize and HTIF_ReInitCheck: argument checks, front creation and
// re-use, the codes of a record, host values, resources or engines that
// initialisation cannot use, and what an initialised front hands its
// engines and the core.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/htif/htif_fixture.h"
#include "tools/fixtures/plax_builder.h"
#include "tools/fixtures/ruk_resources.h"
#include "vorn_debug_logger.h"

namespace vorn::testing {
namespace {

using InitTest = HtifTest;

// Drives Initialize through creation, re-use of a live handle and failure, and judges it by the
// return code, the handle it leaves behind, and what the scripted engines and the parameter table
// recorded. Many tests take a valid record from MakeInitParam, spoil one thing and expect one
// code; kInitCases holds those that need no further checks and feeds them to InitFailureTest.
// Order matters throughout: the parameters, the resource files and the engine script are used
// during Initialize, so they are altered before it, and a change to the page calls for a new
// record.
TEST_F(InitTest, NullArgumentsAreRefused) {
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(nullptr, &init), kParam);
  EXPECT_EQ(ht.Initialize(&h, nullptr), kParam);
  EXPECT_EQ(h, nullptr);
}

TEST_F(InitTest, CreatesAFrontAndReusesItOnTheSameHandle) {
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  // A new front starts at 0, so 40 tells a kept front from a fresh one after the second
  // Initialize.
  EXPECT_EQ(ht.SetVPosition(h, 40), 0u);

  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // Passing a live handle in asks for re-use. The copy leaves h unchanged for the comparison.
  HTIF_HANDLE again = h;
  EXPECT_EQ(ht.Initialize(&again, &init), 0u);
  EXPECT_EQ(again, h) << "the same front serves the handle";
  int32_t v = -1;
  EXPECT_EQ(ht.GetVPosition(h, &v), 0u);
  EXPECT_EQ(v, 40) << "re-initialisation keeps the vertical position";
}

TEST_F(InitTest, FailedReinitialisationDeletesTheFront) {
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  // The first Initialize has already succeeded with 786 in place, so only the second one fails.
  params.Remove(786);
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // Failure clears the variable passed in, so h keeps the old value for the probe below. It also
  // stays in live_, which does no harm: Terminate on a dead handle returns 0.
  HTIF_HANDLE again = h;
  EXPECT_EQ(ht.Initialize(&again, &init), kInkList);
  EXPECT_EQ(again, nullptr);
  int32_t lines = 0;
  EXPECT_EQ(ht.GetProcessLine(h, &lines), kParam) << "the old handle is no longer live";
}

TEST_F(InitTest, FrontKindSelectsTheDualFront) {
  // Only the dual front reports an expansion factor.
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // Only this copy of the record is changed. Open() without arguments makes its own, so the second
  // front stays a single one while the dual front is still live.
  init.front_kind = 1;
  init.ruk_enable = 1;
  HTIF_HANDLE dual = Open(init);
  HTIF_HANDLE single = Open();
  int32_t x_dual = -1, x_single = -1;
  EXPECT_EQ(ht.GetInputBufferExpansion(dual, &x_dual), 0u);
  EXPECT_EQ(ht.GetInputBufferExpansion(single, &x_single), 0u);
  EXPECT_EQ(x_dual, 2) << "720 dpi over a 360 dpi image";
  EXPECT_EQ(x_single, -1) << "the single front leaves the value as it is";
}

// One way to spoil a valid set-up. `change` gets the page, the parameter table and the record
// already made from them. `what` also becomes the test's name, so it must stay unique once its
// spaces and punctuation are replaced.
struct InitCase {
  const char* what;
  std::function<void(fixtures::HtPage&, fixtures::ParamTable&, HT_INIT_PARAM&)> change;
  uint32_t expected;
};

// gtest builds a new fixture for each case, with its own page, parameters and folder, so damage
// done by one case does not carry over to the next.
class InitFailureTest : public HtifTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitFailureTest, ReturnsItsCodeAndLeavesNoFront) {
  const InitCase& c = GetParam();
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // The record exists before the change runs. A case that edits parameters or record fields can
  // therefore do so directly, while one that edits the page has to call Remake.
  c.change(page, params, init);
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), c.expected) << std::hex << c.expected;
  EXPECT_EQ(h, nullptr);
}

// Changes of the page go through a fresh record, so that the pointers in the
// record match the page.
void Remake(fixtures::HtPage& page, fixtures::ParamTable& params, HT_INIT_PARAM& init,
            int32_t conv_index = 0) {
  // MakeInitParam returns a whole new record, and only ht_mode is carried across. A case that sets
  // another field must do so after Remake, or the field is lost.
  const int32_t mode = init.ht_mode;
  init = page.MakeInitParam(&params, conv_index);
  init.ht_mode = mode;
}

const InitCase kInitCases[] = {
    {"no read callback", [](auto&, auto&, HT_INIT_PARAM& i) { i.get_value_func = nullptr; }, kParam},
    {"no value store", [](auto&, auto&, HT_INIT_PARAM& i) { i.get_value_param = nullptr; }, kParam},
    {"printer ink set 786 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(786); }, kInkList},
    {"source ink set 518 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(518); }, kInkList},
    {"RGB image without 517", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(517); }, kInkList},
    {"CMYK image without 516",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       p.Remove(516);
       // Data type, channel list and pixel step change together: four channels, four bytes to the
       // next pixel. This moves the needed ink set from 517 to 516.
       pg.images[0].data_type = 2;
       pg.images[0].channels = {4, 5, 6, 7};
       pg.images[0].bytes_for_next_pixel = 4;
       Remake(pg, p, i);
     },
     kInkList},
    {"printer ink set of 21 codes",
     [](auto&, fixtures::ParamTable& p, auto&) { p.SetInts(786, std::vector<int32_t>(21, 200)); },
     kOutOfRange},
    {"buffer ink set of 21 codes",
     [](auto&, fixtures::ParamTable& p, auto&) { p.SetInts(1596, std::vector<int32_t>(21, 200)); },
     kOutOfRange},
    {"input resolution above the output resolution",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       // The ratio is counted in tenths, so equal resolutions give 10, and the 5 here means an
       // image twice as fine as the output.
       pg.images[0].res_x = 1440;  // 720 * 10 / 1440 = 5
       Remake(pg, p, i);
     },
     kOutOfRange},
    {"image resolution 0",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       // The image resolution is the divisor of that ratio, so 0 has to be refused before the
       // division.
       pg.images[0].res_x = 0;
       Remake(pg, p, i);
     },
     kOutOfRange},
    {"scale percent beyond 32 bits",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       // As a percentage, 2000000000 * 100 / 1 is 200000000000, far above 4294967295, the largest
       // value 32 bits can hold.
       p.SetInts(1566, {2000000000});
       pg.images[0].res_x = 1;
       Remake(pg, p, i);
     },
     kOutOfRange},
    {"bits per colour 1568 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(1568); }, kParam},
    {"no conversion at all",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       // With an empty list, index 0 is past the end as well, yet the code is kInternal and not
       // the kParam of the next case: a page without conversions is told apart from a bad index.
       pg.conversions.clear();
       Remake(pg, p, i);
     },
     kInternal},
    {"conversion index past the conversions",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) { Remake(pg, p, i, 1); },
     kParam},
    {"negative conversion index",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) { Remake(pg, p, i, -1); },
     kParam},
    {"conversion names an image that does not exist",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.conversions[0].image_index = 1;
       Remake(pg, p, i);
     },
     kParam},
    {"CCC record names an image that does not exist",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       // The leading 3 is the image index. The eleven records further down differ from this one
       // only by having 0 there.
       pg.cccs.push_back({3, {0}, {9}});
       Remake(pg, p, i);
     },
     kParam},
    {"image count without images",
     [](auto&, auto&, HT_INIT_PARAM& i) { i.p_image_info = nullptr; }, kParam},
    {"negative CCC count", [](auto&, auto&, HT_INIT_PARAM& i) { i.ccc_num = -1; }, kParam},
    {"resource id 258 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(258); }, kParam},
    {"resource file 264 missing", [](auto&, fixtures::ParamTable& p, auto&) { p.Remove(264); }, kParam},
    {"override resource id without resource folder",
     [](auto&, fixtures::ParamTable& p, auto&) {
       // An override id needs the folder in 1042. Without the folder the fault lies in the
       // parameters, hence kParam; the next case keeps the folder but has no file in it, and gets
       // kResource.
       p.SetInt(258, 100000001);
       p.Remove(1042);
     },
     kParam},
    {"override resource id without its override file",
     [](auto&, fixtures::ParamTable& p, auto&) { p.SetInt(258, 100000001); }, kResource},
    {"engine creation refused", [](auto&, auto&, auto&) { Script().ruk.create_result = 20003; },
     0x7F104E23},
    {"engine job start refused", [](auto&, auto&, auto&) { Script().ruk.start_result = 20201; },
     0x7F104EE9},
    {"output ink not in the printer set",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       pg.conversions[0].ink_codes = {200, 209};
       Remake(pg, p, i);
     },
     kParam},
    {"eleven CCC records",
     [](fixtures::HtPage& pg, fixtures::ParamTable& p, HT_INIT_PARAM& i) {
       // Each record names image 0, which exists, so it is the count of 11 that is refused and not
       // a single record.
       for (int k = 0; k < 11; ++k) pg.cccs.push_back({0, {0}, {9}});
       Remake(pg, p, i);
     },
     kOutOfRange},
};

INSTANTIATE_TEST_SUITE_P(Codes, InitFailureTest, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& info) {
                           // gtest accepts only letters, digits and underscores in these names, so
                           // "image resolution 0" becomes image_resolution_0.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) {
                             // The cast is needed because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(InitTest, ShippedModuleCreatesTheFirstGenerationEngine) {
  // The module as shipped creates the first-generation engine, whose job
  // start fails on a resource file without its tables: an engine code with
  // the halftone layer bits.
  fixtures::HtModule& real = RealModule();
  ASSERT_TRUE(real.ok()) << real.error();
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // Clears earlier reads, so that the ids looked up below come from this Initialize.
  params.ClearLog();
  HTIF_HANDLE h = nullptr;
  const uint32_t rc = real.Initialize(&h, &init);
  // An engine's result sits in the low 16 bits under 0x7F100000: in the cases above, 20003 is
  // 0x4E23 and comes out as 0x7F104E23. The mask drops the low 20 bits, since the test depends on
  // the layer and not on which engine code it is.
  EXPECT_EQ(rc & 0xFFF00000u, 0x7F100000u) << std::hex << rc;
  EXPECT_NE(rc & 0xFFFFu, 0u);
  EXPECT_EQ(h, nullptr);
  // Initialize failed at the engine's start, so these reads all came before that. Only their
  // presence is checked, not their order or number.
  for (uint32_t id : {786u, 518u, 1596u, 1595u, 517u, 258u, 1042u, 264u, 1566u, 1568u, 1575u,
                      1536u, 1543u, 1555u}) {
    EXPECT_NE(std::find(params.reads().begin(), params.reads().end(), id), params.reads().end())
        << "parameter " << id << " was read";
  }

  // The second generation's engine is made as well: on a resource file
  // with its tables, a dual front with only that engine works.
  fixtures::MinimalRgbResourceFile().Save(resource_file());
  // The page's image has 360 dpi, so these values bring the scale down from 2 to 1.
  params.SetInts(1566, {360});
  params.SetInts(1567, {360});
  init = page.MakeInitParam(&params);
  init.front_kind = 1;
  init.dvn_enable = 1;
  init.ruk_enable = 0;
  // The failure above left h null, so this call creates a front and does not re-use one.
  ASSERT_EQ(real.Initialize(&h, &init), 0u);
  ASSERT_NE(h, nullptr);
  uint32_t size = 0;
  void* slut = nullptr;
  EXPECT_EQ(real.GetSlut(h, &size, &slut), 0u);
  EXPECT_NE(slut, nullptr);
  EXPECT_GT(size, 0u);
  // TearDown knows only handles from Open and ends them through the scripted module, so a front of
  // the shipped module must be ended here.
  EXPECT_EQ(real.Terminate(h, 0), 0u);
}

TEST_F(InitTest, EnginesGetATableThatAnswersResourceRequests) {
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  // The script keeps the callback table its engine was given, which lets the test ask for
  // resources just as an engine would.
  const ht::ENGINE_CALLBACKS& cb = Script().ruk.callbacks;
  ASSERT_NE(cb.resource_context, nullptr);
  // The mark 77 must give way to 3 for resource 7 and must survive the request for 8, an id the
  // file of SetUp does not hold.
  uint32_t size = 77;
  auto* data = static_cast<uint8_t*>(cb.EngineResourceGet(cb.resource_context, &size, 7, 0));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{1, 2, 3}));
  cb.EngineResourceRelease(cb.resource_context, data);
  size = 77;
  EXPECT_EQ(cb.EngineResourceGet(cb.resource_context, &size, 8, 0), nullptr);
  EXPECT_EQ(size, 77u);
}

TEST_F(InitTest, OverrideFileReplacesResourcesForTheEngines) {
  // Resource 7 is in both files with different bytes and 8 only in this one. The loop can thus
  // tell replacing one entry, where 7 gives 70, from hiding the whole file, where 8 would be gone.
  fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Resource(8, {8}).Save(resource_file());
  // The file name is built from the same number that parameter 258 gets below; with two different
  // numbers the override would not be found.
  fixtures::HtResourceBuilder::Override().Resource(7, {70}).Save(dir / fixtures::OverrideFileName(100000042));
  params.SetInt(258, 100000042);
  HTIF_HANDLE h = Open();
  ASSERT_NE(h, nullptr);
  const ht::ENGINE_CALLBACKS& cb = Script().ruk.callbacks;
  for (auto [id, bytes] : {std::pair<uint32_t, std::vector<uint8_t>>{7, {70}}, {8, {8}}}) {
    uint32_t size = 0;
    auto* data = static_cast<uint8_t*>(cb.EngineResourceGet(cb.resource_context, &size, id, 0));
    ASSERT_NE(data, nullptr) << id;
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), bytes) << id;
    cb.EngineResourceRelease(cb.resource_context, data);
  }
}

TEST_F(InitTest, TheCoreLearnsTheEnginesInkOrder) {
  // Scripted before Open, because Initialize asks the engine for its order. The values 12 and 3
  // are neither ascending nor equal to their positions, so a default order could not pass.
  Script().ruk.order_count = 2;
  Script().ruk.order[0] = 12;
  Script().ruk.order[1] = 3;
  params.SetInts(1596, {200, 201});
  HTIF_HANDLE h = Open();
  // The module writes the order back into the core's store as parameter 1626, one byte per entry.
  // GetInkOrder must hand out the same two values.
  EXPECT_EQ(params.Bytes(1626), (std::vector<uint8_t>{12, 3}));
  int32_t inks = 0;
  uint8_t* order = nullptr;
  ASSERT_EQ(ht.GetInkOrder(h, &inks, &order), 0u);
  ASSERT_EQ(inks, 2);
  EXPECT_EQ(order[0], 12);
  EXPECT_EQ(order[1], 3);
}

TEST_F(InitTest, TerminateEndsJobsAndEngines) {
  HTIF_HANDLE h = Open();
  EXPECT_EQ(Script().ruk.jobs_started, 1);
  Close(h);
  // The counters outlive the front, so they can be read after Close. Each must be exactly 1: 0
  // would mean something was left behind, 2 that it was ended twice.
  EXPECT_EQ(Script().ruk.jobs_ended, 1);
  EXPECT_EQ(Script().ruk.instances_deleted, 1);
  EXPECT_EQ(Script().ruk.adapters_deleted, 1);
}

TEST_F(InitTest, FailuresReachTheCoresErrorLog) {
  CDebugLogger logger{};
  const std::string log = dir / "ErrStrInfo.log";
  std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%s", log.c_str());
  logger.enabled = 1;
  params.Remove(518);
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.debug_settings = &logger;
  HTIF_HANDLE h = nullptr;
  EXPECT_EQ(ht.Initialize(&h, &init), kInkList);
  EXPECT_STREQ(logger.error_text, "HT: GetValue(INKSET_ALL(src)) inkcode can't get\n");
  // The log must hold this one line and nothing else, so a message written twice fails too.
  const std::vector<uint8_t> bytes = fixtures::ReadFileBytes(log);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "HT: GetValue(INKSET_ALL(src)) inkcode can't get\n");
}

// A resource file or override file with a count its block cannot hold, or
// with a header this reader does not know, is refused at initialisation
// with the resource code and the item named in the core's error text; the
// damaged item is never read as an absent one.
TEST_F(InitTest, DamagedResourceFilesAreRefusedWithTheirFault) {
  const std::string over = dir / fixtures::OverrideFileName(100000042);
  const auto damaged = [](std::vector<uint8_t> image, const fixtures::PlaxPath& path) {
    // 0x7FFFFFFF is 2147483647, the largest signed 32-bit number, and field 2 is what the fault
    // text calls the count. The path picks the entry: {0x40000015, 7} is resource 7 inside the
    // directory, {0x40000015} the directory itself. The image is taken by value, so `sound` stays
    // intact for the other cases.
    EXPECT_TRUE(fixtures::PatchEntryField(image, path, 2, 0x7FFFFFFF));
    return image;
  };
  const std::vector<uint8_t> sound = fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Resource(8, {8}).Image();
  std::vector<uint8_t> marked = sound;
  // Both bytes get the same value, so the mark reads 0x2222 in either byte order.
  marked[4] = 0x22;
  marked[5] = 0x22;
  const struct {
    const char* what;
    std::vector<uint8_t> resource;
    std::vector<uint8_t> override_file;  // with resource id 100000042 when set
    std::string fault;
  } cases[] = {
      {"engine resource count", damaged(sound, {0x40000015, 7}), {},
       resource_file() + ": item 0x40000015/0x00000007: count 2147483647 does not fit its block"},
      {"engine directory length", damaged(sound, {0x40000015}), {},
       resource_file() + ": item 0x40000015: count 2147483647 does not fit its block"},
      {"byte-order mark", marked, {}, resource_file() + ": byte-order mark 0x2222 unknown"},
      {"override file count", sound, damaged(fixtures::HtResourceBuilder::Override().Resource(7, {70}).Image(),
                                             {0x40000015, 7}),
       over + ": item 0x40000015/0x00000007: count 2147483647 does not fit its block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fixtures::WriteFileBytes(resource_file(), c.resource));
    // Neither the override file nor parameter 258 is put back after a pass, so cases without an
    // override must come before those with one.
    if (!c.override_file.empty()) {
      ASSERT_TRUE(fixtures::WriteFileBytes(over, c.override_file));
      params.SetInt(258, 100000042);
    }
    // A new logger for each pass, so that the text compared below cannot be left over from the
    // case before.
    CDebugLogger logger{};
    const std::string log = dir / "ErrStrInfo.log";
    std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%s", log.c_str());
    logger.enabled = 1;
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    init.debug_settings = &logger;
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(ht.Initialize(&h, &init), kResource);
    EXPECT_EQ(h, nullptr);
    // The fault begins with the path of the damaged file, so the override case also proves that
    // the override is blamed and not the sound resource file.
    EXPECT_EQ(std::string(logger.error_text), "HT: resource initialize error [" + c.fault + "]\n");
  }
}

TEST_F(InitTest, ConversionModeNeedsNoResolution) {
  params.Remove(1566);
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.ht_mode = 1;
  EXPECT_NE(Open(init), nullptr);
  // Differs from mode 1 by a single high bit and must be accepted without a resolution in the same
  // way.
  init.ht_mode = 0x10000001;
  EXPECT_NE(Open(init), nullptr);
  // With 1566 absent the engine is handed 0 as its resolution, not a made-up default.
  EXPECT_EQ(Script().ruk.halftone.h_resolution, 0);
}

TEST_F(InitTest, ReInitCheckArguments) {
  HTIF_HANDLE h = Open();
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  // 7 is neither a yes nor a no, so an answer written by a refused call would show.
  int32_t need = 7;
  EXPECT_EQ(ht.ReInitCheck(h, nullptr, &need), kParam);
  EXPECT_EQ(ht.ReInitCheck(h, &init, nullptr), kParam);
  EXPECT_EQ(need, 7);

  // A record that cannot be read asks for a new initialisation.
  init.ht_conv_index = 5;
  // Initialize refuses an index past the conversions with kParam. The check itself succeeds and
  // answers 1, which leaves the error to the Initialize that follows.
  EXPECT_EQ(ht.ReInitCheck(h, &init, &need), 0u);
  EXPECT_EQ(need, 1);
}

}  // namespace
}  // namespace vorn::testing
