// The parameter manager over a real print-mode resource: the default mode
// selected at initialisation, selecting modes (their description changes,
// values and defaults), a refused selection, the override folder and the
// mode list filtered by spool type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/params/param_manager.h"
#include "core/params/print_mode_resource.h"
#include "tools/fixtures/print_mode_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;

constexpr int32_t kSelectionOver = pmi::kOverrideModeIdBase;

class Selection : public testing::Test {
 protected:
  Selection() {
    manager.SetStore(&store);
    manager.SetResource(&resource);
  }
  // Loads the main document and fills the store with spool type `spool`.
  uint32_t Init(const PrintModeBuilder& b, int32_t spool = 0) {
    const std::string path = dir / "pm.plx";
    b.Save(path);
    EXPECT_EQ(resource.LoadPrintModeResource(path.c_str(), nullptr), VORN_OK);
    const std::vector<IniPathItem> paths;
    const std::vector<IniNumericItem> numbers = {{308, spool}};
    return manager.InitParamManager(&paths, &numbers);
  }
  std::vector<int32_t> Ints(uint32_t id) {
    int32_t buf[32];
    int32_t n = 32;
    EXPECT_EQ(store.GetValueCopy(id, buf, &n, 0), VORN_OK) << id;
    return std::vector<int32_t>(buf, buf + n);
  }
  uint32_t Select(int32_t mode) { return manager.SetValueCore(258, &mode, 1, 0); }
  uint32_t SetFolder(const std::string& folder) {
    return manager.SetValueCore(1042, folder.c_str(), static_cast<int32_t>(folder.size() + 1), 0);
  }

  TempDir dir;
  CPrintModeResource resource;
  CParamStore store;
  CParamManager manager;
};

TEST_F(Selection, DefaultModeAtInitialisationAndLaterSelections) {
  ASSERT_EQ(Init(MultiModePrintModeResource()), VORN_OK) << manager.GetMessage();
  // Mode 0 supplies 288 and its record's ink set; spool type 0 keeps modes 0 and 1.
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{0}));
  EXPECT_EQ(Ints(259), (std::vector<int32_t>{2}));
  EXPECT_EQ(Ints(288), (std::vector<int32_t>{0}));
  EXPECT_EQ(Ints(786), (std::vector<int32_t>{201, 202, 203, 204}));
  EXPECT_EQ(store.FindParamRecord(278)->range_num, 0);

  // Mode 1: its own 288, record 2's inks, and its changes of 278 and 288.
  ASSERT_EQ(Select(1), VORN_OK) << manager.GetMessage();
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(288), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(786), (std::vector<int32_t>{201, 204}));
  EXPECT_EQ(Ints(278), (std::vector<int32_t>{1}));
  const int32_t two = 2;
  EXPECT_EQ(store.SetValue(278, &two, 1, 1), VORN_ERR_PARAM_OUTRANGE);  // the mode's range {1, 1}
  // The mode's values are the defaults now.
  const int32_t zero = 0;
  ASSERT_EQ(store.SetValue(288, &zero, 1, 0), VORN_OK);
  ASSERT_EQ(manager.ResetParam(288, 0), VORN_OK);
  EXPECT_EQ(Ints(288), (std::vector<int32_t>{1}));

  // Mode 2: no second-level record; its third-level record gives 786, and
  // it narrows the count of 786 to exactly one.
  ASSERT_EQ(Select(2), VORN_OK) << manager.GetMessage();
  EXPECT_EQ(Ints(786), (std::vector<int32_t>{204}));
  const int32_t inks[2] = {201, 202};
  EXPECT_EQ(store.SetValue(786, inks, 2, 1), VORN_ERR_PARAM_OUTRANGE);

  EXPECT_EQ(Select(-1), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{2}));
  EXPECT_EQ(Select(9), 0x03603200u);  // unknown mode: its values cannot be listed
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{2}));
}

TEST_F(Selection, RefusedModeValuesRestoreThePreviousMode) {
  PrintModeBuilder b = MultiModePrintModeResource();
  b.Param(IntParam(288, 0).Allowed({0, 1}));
  b.Mode(PmMode(4).Groups(0x1).SecondLevel(1).Int(288, 5));  // inks first, then a refused 288
  b.PmValueIds({786, 288});
  ASSERT_EQ(Init(b), VORN_OK) << manager.GetMessage();
  ASSERT_EQ(Select(1), VORN_OK);
  EXPECT_EQ(Select(4), VORN_ERR_PARAM_SETUP);
  EXPECT_STREQ(manager.GetMessage(), "PMI Error! : Set value(id = P288) failed.\n");
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(288), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(786), (std::vector<int32_t>{201, 204}));

  // A description change whose default its own range refuses.
  b.ModeChange(4, PmParam::Change(288).Ranges({{0, 1}}).DefaultInt(7));
  ASSERT_EQ(Init(b), VORN_OK);
  EXPECT_EQ(Select(4), VORN_ERR_PARAM_SETUP);
  EXPECT_STREQ(manager.GetMessage(), "Initialize Custom Parameter Error! : Set value(id = P288) failed. \n");
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{0}));

  // A value of a parameter without a description names it by its id.
  b = MultiModePrintModeResource();
  b.mode(0)->Int(1600, 3);
  b.PmValueIds({288, 1600});
  b.RemoveParam(258);
  ASSERT_EQ(Init(b), VORN_OK);
  EXPECT_EQ(manager.ApplyPrintMode(0), VORN_ERR_INTERNAL);
  EXPECT_STREQ(manager.GetMessage(), "");
  b.Mode(PmMode(5).Groups(0x1).Int(288, 0).Int(2400, 3));  // 2400: no record at all
  b.PmValueIds({288, 2400});
  ASSERT_EQ(Init(b), VORN_OK);
  EXPECT_EQ(manager.ApplyPrintMode(5), VORN_ERR_PARAM_SETUP);
  EXPECT_STREQ(manager.GetMessage(), "PMI Error! : Set value(id = 960h) failed.\n");
}

TEST_F(Selection, OverrideFolder) {
  ASSERT_EQ(Init(MultiModePrintModeResource(), 3), VORN_OK);
  int32_t ids[8] = {}, n = 8;
  ASSERT_EQ(manager.EnumPmIndex(ids, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + n), (std::vector<int32_t>{0, 2}));  // mode 1 lists {0, 1}

  PrintModeBuilder over = OverridePrintModeResource();
  over.mode(kSelectionOver + 1)->Ints(833, {0});
  over.SaveOverride(dir.path() + "/");
  EXPECT_EQ(SetFolder("nofolder"), VORN_ERR_FILE_OPEN);
  const char unterminated[3] = {'/', 'x', 'y'};
  EXPECT_EQ(manager.SetValueCore(1042, unterminated, 3, 0), VORN_ERR_PARAM_OUTRANGE);
  ASSERT_EQ(SetFolder(dir.path()), VORN_OK);
  EXPECT_EQ(Ints(259), (std::vector<int32_t>{5}));  // every mode of both files
  n = 8;
  ASSERT_EQ(manager.EnumPmIndex(ids, &n), VORN_OK);
  // 100000000 has no 833 and takes its base's; 100000001 lists only 0.
  EXPECT_EQ(std::vector<int32_t>(ids, ids + n), (std::vector<int32_t>{0, 2, kSelectionOver}));
  EXPECT_EQ(Ints(259), (std::vector<int32_t>{3}));

  // An override mode: its own 288 and its change of 288, the rest from base 0.
  ASSERT_EQ(Select(kSelectionOver), VORN_OK) << manager.GetMessage();
  EXPECT_EQ(Ints(288), (std::vector<int32_t>{1}));
  EXPECT_EQ(Ints(786), (std::vector<int32_t>{201, 202, 203, 204}));
  EXPECT_EQ(store.FindParamRecord(288)->values_allowed_num, 2);

  // A file of another resource is refused; the override reader is left
  // closed.
  const std::string other = dir / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  OverridePrintModeResource().ResourceId(3).SaveOverride(other + "/");
  EXPECT_EQ(SetFolder(other), 0x05601000u);
  EXPECT_EQ(resource.CountPrintModes(), 3);
  // No value: the override is closed.
  ASSERT_EQ(SetFolder(dir.path()), VORN_OK);
  ASSERT_EQ(manager.SetValueCore(1042, nullptr, 0, 0), VORN_OK);
  EXPECT_EQ(Ints(259), (std::vector<int32_t>{3}));
  EXPECT_EQ(resource.CountPrintModes(), 3);
}

TEST_F(Selection, RebuildSelectsTheDefaultModeAgain) {
  // The rebuild applies no INI numbers: the spool type comes from its
  // description's default.
  PrintModeBuilder b = MultiModePrintModeResource();
  b.Param(IntParam(308, 0));
  ASSERT_EQ(Init(b), VORN_OK);
  ASSERT_EQ(Select(1), VORN_OK);
  const int32_t rebuild = 2;
  ASSERT_EQ(manager.SetValueCore(257, &rebuild, 1, 0), VORN_OK) << manager.GetMessage();
  EXPECT_EQ(Ints(258), (std::vector<int32_t>{0}));
  EXPECT_EQ(Ints(288), (std::vector<int32_t>{0}));
  EXPECT_EQ(store.FindParamRecord(278)->range_num, 0);
  EXPECT_EQ(Ints(259), (std::vector<int32_t>{2}));
}

}  // namespace
