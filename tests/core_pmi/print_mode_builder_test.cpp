// The print-mode builder's presets: what each carries for the core, read
// back through the cached reader, and the minimal document's descriptions
// taken up by the parameter manager.
#include "tools/fixtures/print_mode_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/params/param_manager.h"
#include "core/params/print_mode_reader.h"
#include "core/params/print_mode_resource.h"
#include "pmi_test_util.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn::resfile;
using namespace vorn_test;

// The list has to fit in 64 ids. With n starting at 0, a failed call that leaves it alone gives an
// empty list instead of stray ids.
std::vector<uint32_t> ValueIds(CPmiReader& r) {
  uint32_t ids[64], n = 0;
  EXPECT_EQ(r.GetPmValueIds(ids, 64, &n), 0u);
  return std::vector<uint32_t>(ids, ids + n);
}

// Every print mode of every preset can be selected, and every id of list
// 0x4000100B has a 32-bit or text value for it, as selecting a mode needs.
TEST(Presets, EveryModeSuppliesItsListedValues) {
  // The visible column holds the mode ids expected from enumeration, in index order, so both a
  // missing mode and a reordered one fail the comparison.
  const struct {
    const char* name;
    PrintModeBuilder b;
    std::vector<int32_t> visible;
  } presets[] = {{"minimal", MinimalPrintModeResource(), {0}},
                 {"page", PagePrintModeResource(), {0}},
                 {"modes", MultiModePrintModeResource(), {0, 1, 2}}};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.name);
    auto r = Open(p.b);
    std::vector<int32_t> visible;
    // Enumeration goes by index and yields ids, while the value lookups below take ids. That is
    // why mode 3, which enumeration does not return, can still be checked once it is added by
    // hand.
    for (int32_t i = 0; i < r->CountModes(); ++i) {
      int32_t id = -1;
      ASSERT_EQ(r->GetModeId(i, &id), 0u);
      visible.push_back(id);
    }
    EXPECT_EQ(visible, p.visible);
    visible.push_back(3);  // hidden in the multi-mode document, still complete
    for (int32_t mode : visible) {
      if (mode == 3 && std::string(p.name) != "modes") continue;
      for (uint32_t id : ValueIds(*r)) {
        uint32_t type = 0, count = 0;
        // A null buffer of capacity 0 only probes: type and count are still filled in, and the
        // insufficient-buffer code proves that the value exists. Any other error means that
        // selecting this mode would lack a listed value.
        const uint32_t code = r->GetModeValue(mode, id, &type, &count, nullptr, 0);
        EXPECT_TRUE(code == 0 || code == PLAX_ERR_INSUFFICENT_BUFFER) << mode << " " << id;
        EXPECT_TRUE(type == 5 || type == 6 || type == 51) << mode << " " << id;
      }
    }
    // Every parameter description can be laid out.
    int32_t count = 0, size = 0;
    // The first call, without a buffer, reports the record count and the byte size. The second
    // fills a block of exactly that size, so a layout that outgrows its own announced size is
    // caught.
    ASSERT_EQ(r->EnumParamIDInfo(nullptr, &count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
    ExactBuffer buffer(size);
    ASSERT_EQ(r->EnumParamIDInfo(buffer.data(), &count, &size), 0u);
    ExpectParamInfosInside(buffer.data(), static_cast<size_t>(count), static_cast<size_t>(size));
  }
}

TEST(Presets, PageDocumentDescribesWhatPageChecksRead) {
  auto r = Open(PagePrintModeResource());
  for (uint32_t id : {786u, 787u, 789u, 518u, 519u, 1595u, 1596u, 278u, 279u, 280u, 281u, 282u, 283u, 284u, 285u,
                      286u, 287u, 297u, 298u, 512u, 513u, 515u, 528u, 529u, 530u, 770u, 771u, 791u, 1299u, 1300u,
                      1566u, 1567u, 1568u, 1570u, 783u, 784u, 785u}) {
    // Only the size is asked for, so the insufficient-buffer code is the sign that the description
    // exists. The checks do not stop the loop, so one run reports all missing ids.
    int32_t size = 0;
    EXPECT_EQ(r->GetParamIDInfo(id, nullptr, &size), PLAX_ERR_INSUFFICENT_BUFFER);
    EXPECT_GT(size, 0) << id;
  }
  int32_t repro[4] = {};
  uint32_t n = 0;
  ASSERT_EQ(r->GetColorReproductions(0, repro, 4, &n), 0u);
  EXPECT_EQ(std::vector<int32_t>(repro, repro + n), (std::vector<int32_t>{0, 1}));
  uint32_t type = 0, count = 0;
  int32_t inks[20];
  ASSERT_EQ(r->GetModeValue(0, 786, &type, &count, inks, 20), 0u);
  EXPECT_EQ(std::vector<int32_t>(inks, inks + count), (std::vector<int32_t>{201, 202, 203, 204}));
}

TEST(Presets, OverrideFileLinksItsModesToTheMainResource) {
  TempDir dir;
  // The caller names only a folder and the builder picks the file name. The name is pinned here
  // because parameter 1042 likewise hands the manager just a folder.
  const std::string path = OverridePrintModeResource().SaveOverride(dir.path());
  EXPECT_EQ(path, dir / "kqmc_pmi.plx");
  CPmiCachedReader over;
  ASSERT_EQ(over.OpenFile(path.c_str(), 0), 0u);
  // The zero fill keeps the four-character tag terminated for the string comparison, whatever the
  // reader writes after it.
  char kind[8] = {};
  uint32_t size = sizeof kind;
  ASSERT_EQ(over.GetKindTag(kind, &size), 0u);
  EXPECT_STREQ(kind, "KQMI");
  uint32_t over_id = 0, main_id = 0;
  ASSERT_EQ(over.GetResourceId(&over_id), 0u);
  auto main = Open(MinimalPrintModeResource());
  ASSERT_EQ(main->GetResourceId(&main_id), 0u);
  // The ids must match, since the manager refuses an override folder whose file belongs to another
  // resource.
  EXPECT_EQ(over_id, main_id);
  EXPECT_EQ(over.CountModes(), 2);
  for (int32_t mode : {100000000, 100000001}) {
    // The expected link is 0, so base starts at 99 to show that the call really wrote it.
    uint32_t base = 99;
    ASSERT_EQ(over.GetModeItem(pmi::kBaseModeLink, mode, &base), 0u);
    EXPECT_EQ(base, 0u);
  }
  uint32_t type = 0, count = 0;
  int32_t v = 0;
  EXPECT_EQ(over.GetModeValue(100000000, 288, &type, &count, &v, 1), 0u);
  EXPECT_EQ(v, 1);
  // The reader answers for its own document only and does not follow the base link; falling back
  // to the base mode is left to the layer above.
  EXPECT_EQ(over.GetModeValue(100000001, 288, &type, &count, &v, 1), PLAX_ERR_NOTSUPPORT);  // from its base
  EXPECT_THROW(OverridePrintModeResource().SaveOverride("nofolder"), std::invalid_argument);
}

TEST(Presets, ByteOrderOfTheImageIsTheReadersConcern) {
  const PrintModeBuilder b = MultiModePrintModeResource();
  auto little = Open(b);
  CPmiCachedReader big;
  // The reader gets no hint of the byte order and must find it from the image itself. The value
  // 1440 is 0x000005A0; read unswapped on a little-endian host it would be 0xA0050000, a negative
  // number.
  const std::vector<uint8_t> image = b.Image(kPlaxBigEndianMark);
  ASSERT_EQ(big.OpenMemory(image.data(), image.size(), 0), 0u);
  EXPECT_EQ(big.CountModes(), little->CountModes());
  uint32_t type = 0, count = 0;
  int32_t v = 0;
  ASSERT_EQ(big.GetModeValue(1, 770, &type, &count, &v, 1), 0u);
  EXPECT_EQ(v, 1440);
}

TEST(Presets, MinimalDescriptionsFillTheParameterStore) {
  // Without parameter 258 initialisation selects no print mode.
  PrintModeBuilder b = MinimalPrintModeResource();
  b.RemoveParam(258);
  // The two default values give the record its count of 2, and the single pair {0, 7} gives it one
  // range; both are checked below.
  b.Param(IntListParam(303, {0, 3}).Ranges({{0, 7}}));
  CPrintModeResource source;
  const std::vector<uint8_t> image = b.Image();
  ASSERT_EQ(source.OpenPrintModeImages(image.data(), image.size(), nullptr, 0), VORN_OK);
  CParamStore store;
  CParamManager manager;
  // The manager is given pointers to both objects. They are declared before it and so are
  // destroyed after it.
  manager.SetStore(&store);
  manager.SetResource(&source);
  const std::vector<IniPathItem> paths = {{262, "/drv/pm.plx"}, {264, "/drv/ht.plx"}, {261, "/drv/"}};
  const std::vector<IniNumericItem> numbers = {{308, 3}, {289, 2}, {300, 16}};
  ASSERT_EQ(manager.InitParamManager(&paths, &numbers), VORN_OK) << manager.GetMessage();

  const ParamRecord* spool_types = store.FindParamRecord(303);
  ASSERT_NE(spool_types, nullptr);
  EXPECT_EQ(spool_types->type, -1);
  EXPECT_STREQ(spool_types->name, "A303");
  EXPECT_EQ(spool_types->count, 2);
  EXPECT_EQ(spool_types->range_num, 1);
  EXPECT_EQ(spool_types->ranges[0].max, 7);
  char text[64] = {};
  // n goes in as the capacity and comes back as the length, so it is set again before each read:
  // bytes for text, elements for integers.
  int32_t n = sizeof text;
  ASSERT_EQ(manager.GetValueCopy(262, text, &n, 0), VORN_OK);
  EXPECT_STREQ(text, "/drv/pm.plx");
  int32_t v = 0;
  n = 1;
  ASSERT_EQ(manager.GetValueCopy(308, &v, &n, 0), VORN_OK);
  EXPECT_EQ(v, 3);
  n = 1;
  // The count depends on the spool type set through 308 above, because modes that do not list it
  // are left out.
  ASSERT_EQ(manager.GetValueCopy(259, &v, &n, 0), VORN_OK);
  EXPECT_EQ(v, 1);  // mode 0 lists spool type 3
  n = 1;
  ASSERT_EQ(manager.GetValueCopy(260, &v, &n, 0), VORN_OK);
  EXPECT_EQ(v, 2365);
  // Public ids from the built-in table: 259 is (259 >> 8) * 100 + 3 = 103;
  // 288 has none there and stays out of the host's reach.
  uint32_t internal = 0;
  EXPECT_EQ(manager.ConvertParamID(103, &internal), VORN_OK);
  EXPECT_EQ(internal, 259u);
  // By the same formula 288 would be (288 >> 8) * 100 + 32 = 132, so this is the number to try for
  // an id that the table lacks.
  EXPECT_EQ(manager.ConvertParamID(132, &internal), VORN_ERR_PARAM_OUTRANGE);
}

}  // namespace
