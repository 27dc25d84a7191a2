// Instance creation through the real print-mode resource: the print-mode
// steps with their failures and messages, and the print-mode queries of the
// exports over a main and an override file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core_diag/diag_env.h"
#include "../core_instance/fake_job_ctrl.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/plax_builder.h"
#include "tools/fixtures/print_mode_builder.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn_test;

constexpr int32_t kOver = pmi::kOverrideModeIdBase;

uint32_t Spool(void*, const uint8_t*, uint32_t) { return 1; }

class Creation : public DiagTest {
 protected:
  Creation() {
    ini = root / "job.ini";
    EXPECT_TRUE(IniBuilder().Key("PM", "./pm.plx").Write(ini));
  }
  std::vector<int32_t> Ints(CCoreInstance& inst, uint32_t id) {
    int32_t buf[32];
    int32_t n = 32;
    EXPECT_EQ(inst.manager().GetValueCopy(id, buf, &n, 0), VORN_OK) << id;
    return std::vector<int32_t>(buf, buf + n);
  }
  std::string ini;
};

TEST_F(Creation, PrintModeStepsThenPageProcessor) {
  MinimalPrintModeResource().Save(root / "pm.plx");
  CCoreInstance inst;
  // The page processor is made; its set-up stops at the halftone stage,
  // whose module path the INI file does not give.
  EXPECT_EQ(inst.CreateInstanceInit(0, ini.c_str(), &Spool, nullptr), VORN_ERR_FILE_OPEN | VORN_LAYER_HALFTONE);
  EXPECT_TRUE(inst.has_page_processor());
  // The store holds what the document describes, mode 0 applied.
  EXPECT_EQ(Ints(inst, 259), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(inst, 260), (std::vector<int32_t>{2365}));
  EXPECT_EQ(Ints(inst, 288), (std::vector<int32_t>{0}));
  EXPECT_EQ(Ints(inst, 308), (std::vector<int32_t>{0}));
  char path[300] = {};
  int32_t n = sizeof path;
  ASSERT_EQ(inst.manager().GetValueCopy(262, path, &n, 0), VORN_OK);
  EXPECT_EQ(std::string(path), root / "pm.plx");

  // Through the export the instance is gone again and the handle untouched.
  VORN_HANDLE h = 77;
  EXPECT_EQ(VORN_CreateInstance2(&h, ini.c_str(), 0, &Spool, nullptr), VORN_ERR_FILE_OPEN);
  EXPECT_EQ(h, 77u);
}

TEST_F(Creation, PrintModeFailures) {
  PrintModeBuilder refused = MinimalPrintModeResource();
  refused.Param(IntParam(288, 0).Allowed({0, 1}));
  refused.mode(0)->Int(288, 4);
  std::vector<uint8_t> cut = MinimalPrintModeResource().Image();
  cut.resize(cut.size() - 16);
  // A file the resource refuses is named with what is wrong with it.
  const auto refused_file = [&](const char* name, const char* why) {
    return "PMI path or PMI file analysis error [" + (root / name) + "]: " + why + "\n";
  };
  const struct {
    const char* what;
    std::string ini_text;
    std::vector<uint8_t> file;  // written as pm.plx when not empty
    uint32_t expect;
    std::string text;
  } cases[] = {
      {"no PM key", "HR=ht.plx\n", {}, VORN_ERR_FILE_OPEN, "PMI path is not in the INI file\n"},
      {"missing file", "PM=./none.plx\n", {}, VORN_ERR_FILE_OPEN, refused_file("none.plx", "cannot be opened")},
      {"override kind as main", "PM=./pm.plx\n", OverridePrintModeResource().Image(), 0x07300000,
       refused_file("pm.plx", "kind tag is not PMID")},
      {"not a resource", "PM=./pm.plx\n", {'P', 'L', 'A', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x07300000,
       refused_file("pm.plx", "is no PLAX document")},
      // The last directory's length reaches past the end: damage, refused
      // with the file before any description is read.
      {"descriptions cut off", "PM=./pm.plx\n", cut, 0x07300000,
       refused_file("pm.plx", "item 0x4000000A: count 3385 does not fit its block")},
      {"default mode's value refused", "PM=./pm.plx\n", refused.Image(), VORN_ERR_PARAM_SETUP,
       "PMI Error! : Set value(id = P288) failed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileText(ini, c.ini_text));
    std::remove((root / "pm.plx").c_str());
    if (!c.file.empty()) {
      ASSERT_TRUE(WriteFileBytes(root / "pm.plx", c.file));
    }
    CCoreInstance inst;
    EXPECT_EQ(inst.CreateInstanceInit(0, ini.c_str(), &Spool, nullptr), c.expect);
    EXPECT_EQ(inst.trace().GetErrorText(), c.text);
  }
}

// VORN_GetPmInfoValue answers what the list of queryable ids gives: a list
// that cannot be read, the code its reading gave (as VORN_EnumPmInfoID
// reports it); an empty list, a parameter it does not name. A list whose
// count its block cannot hold is damage: the instance is not created at all.
TEST_F(Creation, PmInfoValueAnswersWhatTheQueryableIdListGives) {
  PrintModeBuilder named = MinimalPrintModeResource();
  named.param(833)->PublicId(9833);
  std::vector<uint8_t> damaged = named.Image();  // a count of 4 GiB of ids
  ASSERT_TRUE(PatchEntryField(damaged, {pmi::kPrintModeSection, pmi::kPmInfoIds}, 2, 0x3FFFFFFE));
  PrintModeBuilder empty = named;
  empty.PmInfoIds({});
  const struct {
    const char* what;
    std::vector<uint8_t> image;
    uint32_t created;
  } cases[] = {{"damaged list", damaged, VORN_ERR_FILE_CONTENT}, {"empty list", empty.Image(), VORN_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(root / "pm.plx", c.image));
    auto script = std::make_shared<JobCtrlScript>();
    CoreInstanceParts parts;
    parts.create_job_ctrl = [script](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> {
      return std::make_unique<FakeJobCtrl>(script);
    };
    VORN_HANDLE handle = 0;
    ASSERT_EQ(CreateInstanceWith(parts, &handle, ini.c_str(), 0, &Spool, nullptr), c.created);
    if (c.created != VORN_OK) {
      continue;
    }
    auto whole = [handle](uint32_t kind) {
      uint32_t layer = 0, code = 0;
      EXPECT_EQ(VORN_GetErrDetails(handle, &layer, &code, nullptr), VORN_OK);
      return kind | layer | code;
    };
    uint32_t ids[4] = {};
    int32_t n = 4;
    const uint32_t listed = whole(VORN_EnumPmInfoID(handle, ids, &n));
    int32_t value[4] = {};
    int32_t count = 4;
    const uint32_t answer = whole(VORN_GetPmInfoValue(handle, 0, 9833, value, &count));
    if (listed != VORN_OK) {
      EXPECT_EQ(answer, listed);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(answer, 0x03603200u);
    }
    EXPECT_NE(answer & VORN_ERR_KIND_MASK, VORN_ERR_INTERNAL);
    EXPECT_EQ(VORN_DeleteInstance(handle), VORN_OK);
  }
}

// A created instance with a stand-in page processor, over the multi-mode
// document whose queryable ids have public ids, and its override file.
class Queries : public Creation {
 protected:
  Queries() {
    PrintModeBuilder b = MultiModePrintModeResource();
    b.Param(IntListParam(833, {}, 9833));
    b.param(786)->PublicId(9786);
    b.SecondLevel(2, PmItems().Ints(786, {201, -1, 204}).Ints(pmi::kColorReproductions, {1}));
    b.Save(root / "pm.plx");
    OverridePrintModeResource().SaveOverride(root.path() + "/");
    CoreInstanceParts parts;
    parts.create_job_ctrl = [this](int32_t, const int32_t*) -> std::unique_ptr<CJobCtrl> { return std::make_unique<FakeJobCtrl>(script); };
    EXPECT_EQ(CreateInstanceWith(parts, &handle, ini.c_str(), 0, &Spool, nullptr), VORN_OK);
  }
  ~Queries() override { VORN_DeleteInstance(handle); }
  std::string Text() {
    char* text = nullptr;
    EXPECT_EQ(VORN_GetErrDetails(handle, nullptr, nullptr, &text), VORN_OK);
    return text;
  }
  void Details(uint32_t* layer, uint32_t* code) { EXPECT_EQ(VORN_GetErrDetails(handle, layer, code, nullptr), 0u); }
  uint32_t SetFolder(const std::string& folder) {
    return VORN_SetValue(handle, 418, folder.c_str(), static_cast<int32_t>(folder.size() + 1));  // 1042
  }
  std::vector<int32_t> Modes() {
    int32_t ids[8] = {};
    int32_t n = 8;
    EXPECT_EQ(VORN_EnumPmIndex(handle, ids, &n), VORN_OK);
    return std::vector<int32_t>(ids, ids + n);
  }

  std::shared_ptr<JobCtrlScript> script = std::make_shared<JobCtrlScript>();
  VORN_HANDLE handle = 0;
};

TEST_F(Queries, ModeListWithAndWithoutTheOverride) {
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 1}));  // spool type 0: mode 2 lists only 3
  int32_t n = 0;
  EXPECT_EQ(VORN_EnumPmIndex(handle, nullptr, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(VORN_EnumPmIndex(handle, nullptr, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "p_data_num = NULL\n");

  ASSERT_EQ(SetFolder(root.path()), VORN_OK);
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 1, kOver, kOver + 1}));
  int32_t count = 0;
  uint32_t one = 1;
  ASSERT_EQ(VORN_GetValue(handle, 103, &count, &one), VORN_OK);  // 259
  EXPECT_EQ(count, 4);

  // An override of another resource: kind 0x05, layer 0x60, detail 0x1000.
  const std::string other = root / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  OverridePrintModeResource().ResourceId(5).SaveOverride(other + "/");
  EXPECT_EQ(SetFolder(other), VORN_ERR_PARAM_SETUP);
  uint32_t layer = 0, code = 0;
  Details(&layer, &code);
  EXPECT_EQ(layer, 0x00600000u);
  EXPECT_EQ(code, 0x1000u);
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 1}));
  // A folder without an override file.
  EXPECT_EQ(SetFolder(root / "vornlog"), VORN_ERR_FILE_OPEN);
  Details(&layer, &code);
  EXPECT_EQ(layer, 0u);
  EXPECT_EQ(code, 0u);
}

// An override file with a count its block cannot hold is refused when the
// host names its folder, and the host reads which item in the error text.
TEST_F(Queries, DamagedOverrideIsRefusedWithTheItemNamed) {
  const std::string folder = root / "damaged";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::vector<uint8_t> image = OverridePrintModeResource().Image();
  ASSERT_TRUE(PatchEntryField(image, {pmi::kPrintModeSection, pmi::kModes}, 2, 0x7FFFFFFF));
  ASSERT_TRUE(WriteFileBytes(folder + "/kqmc_pmi.plx", image));
  EXPECT_EQ(SetFolder(folder), VORN_ERR_FILE_CONTENT);
  EXPECT_EQ(Text(), "PMI override file error [" + folder +
                        "/kqmc_pmi.plx]: item 0x40000007/0x40001001: count 2147483647 does not fit its block\n");
  EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 1}));
}

TEST_F(Queries, InfoIdsAndValues) {
  uint32_t ids[4] = {};
  int32_t n = 4;
  ASSERT_EQ(VORN_EnumPmInfoID(handle, ids, &n), VORN_OK);
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + n), (std::vector<uint32_t>{9833, 9786}));
  n = 1;
  EXPECT_EQ(VORN_EnumPmInfoID(handle, ids, &n), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(VORN_EnumPmInfoID(handle, ids, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "p_data_num = KQ_NULL\n");

  ASSERT_EQ(SetFolder(root.path()), VORN_OK);
  const struct {
    const char* what;
    int32_t mode;
    uint32_t param;
    int32_t capacity;
    uint32_t expect;
    std::vector<int32_t> values;  // or the count for a small buffer
    const char* text;
  } cases[] = {
      {"ink list, unused entries left out", 1, 9786, 4, VORN_OK, {201, 204}, ""},
      {"ink list, small buffer", 1, 9786, 1, VORN_ERR_BUFFER_SMALL, {2}, ""},
      {"override mode, base mode's inks", kOver + 1, 9786, 4, VORN_OK, {201, 202, 203, 204}, ""},
      {"spool types of an override mode", kOver, 9833, 4, VORN_OK, {0, 1, 2, 3}, ""},
      {"unknown mode", 9, 9833, 4, VORN_ERR_PARAM_OUTRANGE, {},
       "VORN_GetPmInfoValue : specified wrong PrintModeIndex or ParameterID.\n"},
      {"unknown public id", 0, 4711, 4, VORN_ERR_PARAM_OUTRANGE, {},
       "VORN_GetPmInfoValue : specified wrong ParameterID.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t buf[4] = {};
    int32_t count = c.capacity;
    EXPECT_EQ(VORN_GetPmInfoValue(handle, c.mode, c.param, buf, &count), c.expect);
    if (c.expect == VORN_OK) {
      EXPECT_EQ(std::vector<int32_t>(buf, buf + count), c.values);
    } else if (c.expect == VORN_ERR_BUFFER_SMALL) {
      EXPECT_EQ(count, c.values[0]);
    }
    EXPECT_EQ(Text(), c.text);
  }
  int32_t v = 0;
  EXPECT_EQ(VORN_GetPmInfoValue(handle, 0, 9833, &v, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  EXPECT_EQ(Text(), "p_data_num = KQ_NULL\n");
}

TEST_F(Queries, SelectingAnOverrideModeThroughTheHost) {
  ASSERT_EQ(SetFolder(root.path()), VORN_OK);
  const int32_t mode = kOver;
  ASSERT_EQ(VORN_SetValue(handle, 102, &mode, 1), VORN_OK);  // 258
  int32_t v = 0;
  uint32_t n = 1;
  ASSERT_EQ(VORN_PrvGetValue(handle, 288, &v, &n), VORN_OK);
  EXPECT_EQ(v, 1);
  int32_t inks[8] = {};
  n = 8;
  ASSERT_EQ(VORN_GetValue(handle, 9786, inks, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(inks, inks + n), (std::vector<int32_t>{201, 202, 203, 204}));
  // A mode that does not exist leaves the selection as it was.
  const int32_t missing = 42;
  EXPECT_EQ(VORN_SetValue(handle, 102, &missing, 1), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Text(), "PMI Error! : EnumPmInfoValue() failed.\n");
  n = 1;
  ASSERT_EQ(VORN_PrvGetValue(handle, 258, &v, &n), VORN_OK);
  EXPECT_EQ(v, kOver);
}

}  // namespace
