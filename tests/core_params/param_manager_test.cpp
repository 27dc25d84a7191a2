// The parameter manager over a description provider written in code:
// initialisation, public ids, filtered ink lists and the dependent writes.
#include "core/params/param_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_print_mode.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;
using namespace vorn_test;

class ManagerTest : public testing::Test {
 protected:
  ManagerTest() {
    manager.SetStore(&store);
    manager.SetResource(&source);
    source.AddCoreParams();
  }
  uint32_t Init(const std::vector<IniPathItem>& paths = {}, const std::vector<IniNumericItem>& numbers = {}) {
    return manager.InitParamManager(&paths, &numbers);
  }
  std::vector<int32_t> Ints(uint32_t id, int check = 0) {
    int32_t buf[64];
    int32_t n = 64;
    EXPECT_EQ(manager.GetValueCopy(id, buf, &n, check), VORN_OK) << id;
    return std::vector<int32_t>(buf, buf + n);
  }
  int32_t Int(uint32_t id) {
    auto v = Ints(id);
    return v.empty() ? -12345 : v[0];
  }
  std::string Text(uint32_t id) {
    char buf[300] = {};
    int32_t n = sizeof buf;
    EXPECT_EQ(manager.GetValueCopy(id, buf, &n, 0), VORN_OK) << id;
    return std::string(buf);
  }

  FakePrintModeSource source;
  CParamStore store;
  CParamManager manager;
};

TEST(StaticPublicIds, TableAndLookUp) {
  // Sorted by internal id, and the rule with its two exceptions.
  ASSERT_EQ(std::size(StaticPublicIdTable), 113u);
  for (size_t i = 1; i < 113; ++i) {
    EXPECT_LT(StaticPublicIdTable[i - 1].internal_id, StaticPublicIdTable[i].internal_id);
  }
  const struct {
    uint32_t internal;
    int32_t expect;
  } cases[] = {
      {256, 100}, {259, 103}, {512, 200}, {520, 208}, {768, 300}, {782, 314}, {796, 322},  {1024, 400},
      {1043, 419}, {1280, 500}, {1291, 511}, {1536, 600}, {1557, 621}, {1570, 622}, {1792, 700}, {1809, 717},
      {2048, 800}, {2058, 810}, {260, -1},  {300, -1},  {521, -1},  {783, -1},  {795, -1},  {797, -1},
      {1044, -1}, {1558, -1}, {1569, -1}, {1571, -1}, {1810, -1}, {2059, -1}, {0, -1},    {2363, -1},
  };
  for (const auto& c : cases) {
    int32_t pub = 7;
    ASSERT_EQ(CParamManager::FindStaticPublicId(c.internal, &pub), VORN_OK);
    EXPECT_EQ(pub, c.expect) << c.internal;
  }
  EXPECT_EQ(CParamManager::FindStaticPublicId(256, nullptr), VORN_ERR_PARAM);
}

TEST_F(ManagerTest, ADescriptionOfAnotherTypeThanTheCoreWritesIsRefused) {
  // The INI text of 262 would be copied as (length + 1) 32-bit elements,
  // a number into a text record by the byte: both are refused up front.
  const struct {
    FakeParam description;
    std::vector<IniPathItem> paths;
    std::vector<IniNumericItem> numbers;
  } cases[] = {
      {IntArrayParam(262, {}), {{262, "/drv/pm.plx"}}, {}},
      {IntParam(268, 0), {}, {}},  // the command resource, whether the INI names one or not
      {BytesParam(264, {}), {{264, "/drv/hr.bin"}}, {}},
      {TextParam(289), {}, {{289, 4}}},
      {BytesParam(302, {}), {}, {}},  // the version text the core writes
  };
  for (const auto& c : cases) {
    const uint32_t id = c.description.id;
    FakePrintModeSource saved = source;
    source.params.push_back(c.description);
    EXPECT_EQ(Init(c.paths, c.numbers), VORN_ERR_RESOURCE) << id;
    EXPECT_NE(std::string(manager.GetMessage()).find("parameter " + std::to_string(id) + " "), std::string::npos)
        << manager.GetMessage();
    source = saved;
  }
  // The fitting types still take their values.
  ASSERT_EQ(Init({{262, "/drv/pm.plx"}}, {{289, 4}}), VORN_OK);
  EXPECT_EQ(Text(262), "/drv/pm.plx");
  EXPECT_EQ(Int(289), 4);
}

TEST_F(ManagerTest, PublicIdsFromDescriptionsAndTheTable) {
  source.params.push_back(IntParam(796, 1, PMI_PUBLIC_ID_FROM_TABLE));  // table: 322
  source.params.push_back(IntParam(776, 2, PMI_PUBLIC_ID_FROM_TABLE));  // table: 308
  source.params.push_back(IntParam(512, 3, 9001));
  source.params.push_back(IntParam(513, 4, 9001));  // same public id: the first wins
  source.params.push_back(IntParam(514, 5, 0));     // below 1: not addressable
  source.params.push_back(IntParam(1536, 6, 9100));  // the last description with a public id
  ASSERT_EQ(Init(), VORN_OK);
  // 300 asks the table, which has no entry.
  const struct {
    uint32_t pub;
    uint32_t result;
    uint32_t internal;
  } cases[] = {
      {322, VORN_OK, 796}, {308, VORN_OK, 776}, {9001, VORN_OK, 512}, {9100, VORN_OK, 1536},
      {528, VORN_OK, 786}, {0, VORN_ERR_PARAM_OUTRANGE, 0}, {300, VORN_ERR_PARAM_OUTRANGE, 0},
      {9002, VORN_ERR_PARAM_OUTRANGE, 0},
  };
  for (const auto& c : cases) {
    uint32_t internal = 0;
    EXPECT_EQ(manager.ConvertParamID(c.pub, &internal), c.result) << c.pub;
    if (c.result == VORN_OK) {
      EXPECT_EQ(internal, c.internal) << c.pub;
    }
  }
  EXPECT_EQ(manager.ConvertParamID(322, nullptr), VORN_ERR_PARAM);
  int32_t pub = 0;
  ASSERT_EQ(manager.ParamIdToPublic(796, &pub), VORN_OK);
  EXPECT_EQ(pub, 322);
  EXPECT_EQ(manager.ParamIdToPublic(300, &pub), VORN_ERR_PARAM_OUTRANGE);  // -1 from the table
  EXPECT_EQ(manager.ParamIdToPublic(514, &pub), VORN_OK);                   // 0 is a public id, not addressable
  EXPECT_EQ(pub, 0);
}

TEST_F(ManagerTest, PublicId528ClaimedByADescription) {
  source.params.push_back(IntParam(530, 1, 528));
  ASSERT_EQ(Init(), VORN_OK);
  uint32_t internal = 0;
  ASSERT_EQ(manager.ConvertParamID(528, &internal), VORN_OK);
  EXPECT_EQ(internal, 530u);
}

TEST_F(ManagerTest, InitialisationFillsTheStore) {
  FakeParam ranged = IntParam(1024, 5);
  ranged.value_check = kCheckRanges;
  ranged.ranges = {0, 10};
  ranged.name = "KQIDS32_RANGED";
  source.params.push_back(ranged);
  source.params.push_back(TextParam(1280, "default text"));
  source.params.push_back(IntArrayParam(513, {1, 2, 3}));
  source.modes = {{7, {}}, {9, {}}};
  ASSERT_EQ(Init({{261, "/ini/"}, {262, "/ini/pm.plx"}, {263, ""}}, {{289, 4}, {300, 16}}), VORN_OK);
  EXPECT_EQ(source.close_override_calls, 1);
  EXPECT_EQ(Text(261), "/ini/");
  EXPECT_EQ(Text(262), "/ini/pm.plx");
  int32_t n = 9;
  ASSERT_EQ(manager.GetValueCount(263, &n, 0), VORN_OK);
  EXPECT_EQ(n, 0);  // an empty path item is not written
  EXPECT_EQ(Int(289), 4);
  EXPECT_EQ(Int(300), 16);
  EXPECT_EQ(Int(260), 2365);
  EXPECT_EQ(Int(259), 2);  // the print modes counted
  EXPECT_EQ(Int(1024), 5);
  EXPECT_EQ(Text(1280), "default text");
  EXPECT_EQ(Ints(513), (std::vector<int32_t>{1, 2, 3}));
  const ParamRecord* rec = store.FindParamRecord(1024);
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(rec->name, "KQIDS32_RANGED");
  EXPECT_EQ(rec->name_size, 15);
  EXPECT_EQ(rec->range_num, 1);
  // The description's checks hold for later writes.
  const int32_t eleven = 11;
  EXPECT_EQ(manager.SetValueCore(1024, &eleven, 1, 0), VORN_ERR_PARAM_OUTRANGE);

  // A later write of 257 rebuilds from the defaults and the saved paths,
  // not the numbers.
  const int32_t eight = 8, two = 2, zero = 0;
  ASSERT_EQ(manager.SetValueCore(1024, &eight, 1, 0), VORN_OK);
  ASSERT_EQ(manager.SetValueCore(257, &zero, 1, 0), VORN_OK);
  EXPECT_EQ(Int(1024), 8);  // 0 does nothing
  ASSERT_EQ(manager.SetValueCore(257, &two, 1, 0), VORN_OK);
  EXPECT_EQ(Int(1024), 5);
  EXPECT_EQ(Text(262), "/ini/pm.plx");
  EXPECT_EQ(Int(289), 0);
  EXPECT_EQ(manager.SetValueCore(257, nullptr, 1, 0), VORN_ERR_PARAM_NOT_SUPPORT);
  const int32_t pair[2] = {1, 1};
  EXPECT_EQ(manager.SetValueCore(257, pair, 2, 0), VORN_ERR_PARAM_OUTRANGE);
}

TEST_F(ManagerTest, InitialisationFailuresAndTheirMessages) {
  struct Case {
    const char* what;
    FakeParam param;
    uint32_t expect;
    std::string message;
  };
  FakeParam bad_default = IntParam(1024, 50);
  bad_default.value_check = kCheckRanges;
  bad_default.ranges = {0, 10};
  bad_default.name = "KQIDS32_TOO_BIG";
  FakeParam no_record = IntParam(315, 1);
  FakeParam bad_type = IntParam(1025, 1);
  bad_type.type = 9;
  const Case cases[] = {
      {"default out of range", bad_default, VORN_ERR_PARAM_SETUP,
       "Initialize ParameterID Error! : Set value(id = KQIDS32_TOO_BIG) failed.\n"},
      {"id without a record", no_record, VORN_ERR_PARAM_OUTRANGE,
       "Initialize ParameterID Error! : Not found parameter id information in PMI resource. (id = 315) \n"},
      {"type outside the table", bad_type, VORN_ERR_INTERNAL,
       "Initialize ParameterID Error! : Set default value(id = P1025) failed.\n"},
  };
  for (const Case& c : cases) {
    FakePrintModeSource src;
    src.AddCoreParams();
    src.params.push_back(c.param);
    CParamStore s;
    CParamManager m;
    m.SetStore(&s);
    m.SetResource(&src);
    EXPECT_EQ(m.InitParamManager(nullptr, nullptr), c.expect) << c.what;
    EXPECT_EQ(m.GetMessage(), c.message) << c.what;
  }

  source.enum_param_result = 0x07601200;
  EXPECT_EQ(Init(), 0x07601200u);
  EXPECT_STREQ(manager.GetMessage(), "Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
  source.params.clear();  // nothing described: no size to ask for
  EXPECT_EQ(Init(), VORN_ERR_PARAM_SETUP);
  EXPECT_STREQ(manager.GetMessage(), "Initialize Parameter Error! : EnumParamIDInfo() failed.\n");

  // A path item the store refuses.
  FakePrintModeSource src;
  src.AddCoreParams();
  CParamStore s;
  CParamManager m;
  m.SetStore(&s);
  m.SetResource(&src);
  const std::vector<IniPathItem> paths = {{289, "/not/a/number"}};
  EXPECT_EQ(m.InitParamManager(&paths, nullptr), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_STREQ(m.GetMessage(), "Initialize Parameter Error! : SetValue(id=121h, path=/not/a/number) failed. id \n");

  CParamManager lonely;
  EXPECT_EQ(lonely.InitParamManager(nullptr, nullptr), VORN_ERR_INTERNAL);
}

TEST_F(ManagerTest, FilteredInkLists) {
  std::vector<int32_t> list = {10, 11, -1, -1, 12};
  list.resize(20, -1);
  source.params.push_back(IntArrayParam(786, list));
  source.params.push_back(IntArrayParam(787, {}));
  std::vector<int32_t> too_long(21, 3);
  source.params.push_back(IntArrayParam(518, too_long));
  source.params.push_back(IntArrayParam(520, {5, -1, 6}));  // not an ink list: not filtered
  ASSERT_EQ(Init(), VORN_OK);

  EXPECT_EQ(Ints(786), (std::vector<int32_t>{10, 11, 12}));
  int32_t buf[4] = {};
  int32_t n = 2;
  EXPECT_EQ(manager.GetValueCopy(786, buf, &n, 1), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 3);
  n = 0;
  EXPECT_EQ(manager.GetValueCopy(786, nullptr, &n, 1), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(manager.GetValueCopy(786, buf, nullptr, 1), VORN_ERR_PARAM);
  ASSERT_EQ(manager.GetValueCount(786, &n, 1), VORN_OK);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(manager.GetValueCount(786, &n, 0), VORN_OK);
  EXPECT_EQ(n, 20);  // the core's own count is the stored one
  n = 4;
  ASSERT_EQ(manager.GetValueCopy(787, buf, &n, 1), VORN_OK);
  EXPECT_EQ(n, 0);
  // 528 reads as 786 for the host.
  uint32_t internal = 0;
  ASSERT_EQ(manager.ConvertParamID(528, &internal), VORN_OK);
  EXPECT_EQ(Ints(internal, 1), (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(Ints(520), (std::vector<int32_t>{5, -1, 6}));

  // More entries than any ink list can hold: no larger buffer helps, so it
  // is refused as a bad parameter, never as a buffer too small.
  int32_t big[32];
  n = 32;
  EXPECT_EQ(manager.GetValueCopy(518, big, &n, 1), VORN_ERR_PARAM);
  EXPECT_EQ(n, 32);  // untouched
  EXPECT_EQ(manager.GetValueCount(518, &n, 1), VORN_ERR_PARAM);
}

TEST_F(ManagerTest, DependentWrites) {
  source.params.push_back(BytesParam(835, {0}));
  source.params.push_back(IntParam(1079, 0));
  source.params.push_back(IntArrayParam(1295, {}));
  FakeParam limited = IntArrayParam(1299, {});
  limited.value_check = kCheckRanges;
  limited.ranges = {0, 100};
  source.params.push_back(limited);
  source.params.push_back(TextParam(1302));
  source.params.push_back(IntParam(2344, 0));
  source.params.push_back(BytesParam(1549, {}));
  for (uint32_t id : {1592u, 1593u, 1594u}) source.params.push_back(IntParam(id, 0));
  ASSERT_EQ(Init(), VORN_OK);

  // 1079 needs the first value of 835.
  const int32_t one = 1, zero = 0;
  EXPECT_EQ(manager.SetValueCore(1079, &one, 1, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(manager.SetValueCore(1079, &zero, 1, 0), VORN_OK);
  const uint8_t spot = 1;
  ASSERT_EQ(manager.SetValueCore(835, &spot, 1, 0), VORN_OK);
  EXPECT_EQ(manager.SetValueCore(1079, &one, 1, 0), VORN_OK);
  EXPECT_EQ(Int(1079), 1);

  // 1299 writes 1295 first; when 1299 refuses, 1295 becomes 0.
  const int32_t counts[3] = {7, 8, 9};
  ASSERT_EQ(manager.SetValueCore(1299, counts, 3, 0), VORN_OK);
  EXPECT_EQ(Ints(1295), (std::vector<int32_t>{7, 8, 9}));
  const int32_t out_of_range[2] = {5, 500};
  EXPECT_EQ(manager.SetValueCore(1299, out_of_range, 2, 0), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Ints(1295), (std::vector<int32_t>{0}));
  EXPECT_EQ(Ints(1299), (std::vector<int32_t>{7, 8, 9}));

  // 1302: 2344 holds the text's count without its zero.
  ASSERT_EQ(manager.SetValueCore(1302, "host", 5, 0), VORN_OK);
  EXPECT_EQ(Int(2344), 4);
  EXPECT_EQ(Text(1302), "host");

  // 1549: a header 0x20 x 0x20 y 0x01 with x - y = 2 loses its first two bytes.
  struct Case {
    std::vector<uint8_t> in, stored;
  };
  const Case cases[] = {
      {{0x20, 5, 0x20, 3, 0x01, 9}, {0x20, 3, 0x01, 9}},
      {{0x20, 5, 0x20, 4, 0x01, 9}, {0x20, 5, 0x20, 4, 0x01, 9}},   // x - y = 1
      {{0x20, 1, 0x20, 255, 0x01, 9}, {0x20, 1, 0x20, 255, 0x01, 9}},  // not modulo 256
      {{0x20, 5, 0x20, 3, 0x01}, {0x20, 5, 0x20, 3, 0x01}},          // five bytes: too short
  };
  for (const Case& c : cases) {
    ASSERT_EQ(manager.SetValueCore(1549, c.in.data(), static_cast<int32_t>(c.in.size()), 0), VORN_OK);
    uint8_t got[16];
    int32_t n = 16;
    ASSERT_EQ(manager.GetValueCopy(1549, got, &n, 0), VORN_OK);
    EXPECT_EQ(std::vector<uint8_t>(got, got + n), c.stored);
  }

  for (uint32_t id : {1592u, 1593u, 1594u}) {
    EXPECT_EQ(manager.SetValueCore(id, nullptr, 1, 0), VORN_ERR_PARAM_NOT_SUPPORT) << id;
    EXPECT_EQ(manager.SetValueCore(id, &one, 0, 0), VORN_ERR_PARAM_NOT_SUPPORT) << id;
  }
  // A write that the store refuses through the host's access check.
  EXPECT_EQ(manager.SetValueCore(2364, &one, 1, 1), VORN_ERR_PARAM_OUTRANGE);
}

TEST_F(ManagerTest, EnumPmIndexFiltersBySpoolType) {
  source.modes = {
      {1, {{833, {0, 1}}}},  // not for spool type 3
      {2, {}},               // no list: every spool type
      {3, {{833, {3, 5}}}},
      {4, {{833, {}}}},      // an empty list: every spool type
  };
  ASSERT_EQ(Init({}, {{308, 3}}), VORN_OK);
  EXPECT_EQ(Int(259), 3);
  int32_t ids[8] = {};
  int32_t n = 8;
  ASSERT_EQ(manager.EnumPmIndex(ids, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + n), (std::vector<int32_t>{2, 3, 4}));
  n = 2;
  EXPECT_EQ(manager.EnumPmIndex(ids, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 3);
  n = 5;
  EXPECT_EQ(manager.EnumPmIndex(nullptr, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 3);
  n = -1;
  EXPECT_EQ(manager.EnumPmIndex(ids, &n), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(manager.EnumPmIndex(ids, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Int(259), 3);

  // Without a spool type the resource answers for every mode.
  source.params.erase(std::remove_if(source.params.begin(), source.params.end(),
                                     [](const FakeParam& p) { return p.id == 308; }),
                      source.params.end());
  ASSERT_EQ(Init(), VORN_OK);
  n = 8;
  ASSERT_EQ(manager.EnumPmIndex(ids, &n), VORN_OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(Int(259), 4);
}

TEST_F(ManagerTest, ColourReproductionsOfTheCurrentMode) {
  ASSERT_EQ(Init(), VORN_OK);
  source.modes = {{7, {{0x622, {1, 4}}}}};
  EXPECT_EQ(manager.CheckColorReproduction(1), VORN_ERR_PARAM);  // no print mode selected
  source.modes.clear();
  source.params.push_back(IntParam(258, 7));
  ASSERT_EQ(Init(), VORN_OK);
  source.modes = {{7, {{0x622, {1, 4}}}}};
  EXPECT_EQ(manager.CheckColorReproduction(4), VORN_OK);
  EXPECT_EQ(manager.CheckColorReproduction(2), VORN_ERR_PARAM_OUTRANGE);
  const int32_t eight = 8;
  ASSERT_EQ(store.SetValue(258, &eight, 1, 0), VORN_OK);  // a mode the resource does not know
  EXPECT_EQ(manager.CheckColorReproduction(4), kPlaxMissing);
}

TEST_F(ManagerTest, ModuleCallbackThroughTheManager) {
  source.params.push_back(IntArrayParam(513, {4, 5}));
  ASSERT_EQ(Init(), VORN_OK);
  void* v = nullptr;
  uint32_t size = 0, type = 0;
  EXPECT_EQ(GetManagerValueCallback(&manager, 513, &v, &size, &type), 2u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(GetManagerValueCallback(nullptr, 513, &v, &size, &type), 0u);
  CParamManager empty;
  EXPECT_EQ(GetManagerValueCallback(&empty, 513, &v, &size, &type), 0u);
}

}  // namespace
