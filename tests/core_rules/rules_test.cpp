// The print-mode rules, the file parameters and the one-pass layer table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager_fixture.h"
#include "tools/fixtures/plax_builder.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn_test;

// Loads small documents, sets a few inputs and checks what the manager derives from them. Size
// rules, general rules and file parameters take effect in UpdateDependentParams, the layer table
// in SetOnePassLayerData. The order is the same throughout: Init fills the store, the inputs are
// set, the deriving call runs, and only then are results read. Tables that need a fresh state call
// Init again for each case.
class Rules : public ManagerFixture {};

TEST_F(Rules, PaperSizeRule) {
  PrintModeBuilder b = PagePrintModeResource();
  b.RuleGroup({PmRule().When(783, {3}).Then(784, {2880}).Then(785, {4320}),
               PmRule().When(783, {4}).Then(784, {4320}).Then(785, {5760})});
  ASSERT_EQ(Init(b), VORN_OK) << manager.GetMessage();
  // Width and height are decided separately, and only a value of 0 or below is replaced: 100 and 1
  // stay, while -5 becomes 4320 x 720 / 360 = 8640. Number 5 matches no rule, so its zeros remain.
  const struct {
    int32_t number, width, height;  // 783, 784, 785 before
    int32_t expect_width, expect_height;
  } cases[] = {
      {3, 0, 0, 5760, 8640},  // 2880 x 720 / 360, 4320 x 720 / 360
      {3, 100, 0, 100, 8640},
      {3, 100, 1, 100, 1},
      {4, -5, 0, 8640, 11520},
      {5, 0, 0, 0, 0},  // no rule
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // All three are written again each time, since the previous update left its derived sizes in
    // the store.
    ASSERT_EQ(Set(783, {c.number}), VORN_OK);
    ASSERT_EQ(Set(784, {c.width}), VORN_OK);
    ASSERT_EQ(Set(785, {c.height}), VORN_OK);
    ASSERT_EQ(manager.UpdateDependentParams(), VORN_OK);
    EXPECT_EQ(Int(784), c.expect_width);
    EXPECT_EQ(Int(785), c.expect_height);
  }
  // A size the parameter refuses, and a resolution that is missing.
  PrintModeBuilder narrow = b;
  // The derived width of 5760 is above this limit of 5000; the refusal comes back as a setup
  // error, not as the range error.
  narrow.Param(IntParam(784, 0).Ranges({{0, 5000}}));
  ASSERT_EQ(Init(narrow), VORN_OK);
  ASSERT_EQ(Set(783, {3}), VORN_OK);
  EXPECT_EQ(manager.UpdateDependentParams(), VORN_ERR_PARAM_SETUP);
  PrintModeBuilder no_dpi = b;
  // Only the height needs 513 here: the width still comes out as 5760 without it.
  no_dpi.RemoveParam(513);
  ASSERT_EQ(Init(no_dpi), VORN_OK);
  ASSERT_EQ(Set(783, {3}), VORN_OK);
  EXPECT_EQ(manager.UpdateDependentParams(), VORN_ERR_INTERNAL);
  EXPECT_EQ(Int(784), 5760);  // the width was derived before the height failed
}

TEST_F(Rules, GroupsConditionsAndSettings) {
  // A condition reads the stored values into room for as many as it lists. Two stored values do
  // not fit {5}, which makes that condition unreadable, but they fit {5, -1}, where -1 then ends
  // the comparison after the 5. Fewer stored values than listed are compared as far as they go, so
  // a stored {5} satisfies {5, 6}.
  const struct {
    const char* what;
    std::vector<std::vector<PmRule>> groups;
    // Runs after Init, which would otherwise overwrite the inputs it sets.
    std::function<void()> before;
    uint32_t expect;
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> after;
  } cases[] = {
      {"first matching rule of a group wins",
       {{PmRule().When(289, {3}).Then(277, {9}), PmRule().When(289, {2}).Then(277, {1}),
         PmRule().When(289, {2}).Then(1044, {1})}},
       [&] { Set(289, {2}); },
       VORN_OK,
       {{277, {1}}, {1044, {0}}}},
      {"every group has its turn",
       {{PmRule().When(289, {2}).Then(277, {1})}, {PmRule().When(289, {2}).Then(1044, {1})}},
       [&] { Set(289, {2}); },
       VORN_OK,
       {{277, {1}}, {1044, {1}}}},
      {"later groups see earlier settings",
       {{PmRule().When(289, {2}).Then(277, {1})}, {PmRule().When(277, {1}).Then(1300, {5})}},
       [&] { Set(289, {2}); },
       VORN_OK,
       {{1300, {5}}}},
      {"end mark stops the comparison",
       {{PmRule().When(297, {5, -1}).Then(1300, {7})}},
       [&] { Set(297, {5, 9}); },
       VORN_OK,
       {{1300, {7}}}},
      {"wildcard", {{PmRule().When(289, {-1}).Then(283, {4})}}, [&] { Set(289, {12}); }, VORN_OK, {{283, {4}}}},
      {"all conditions must hold",
       {{PmRule().When(289, {2}).When(277, {1}).Then(1300, {7})}},
       [&] { Set(289, {2}); },
       VORN_OK,
       {{1300, {0}}}},
      {"stored values shorter than the condition",
       {{PmRule().When(297, {5, 6}).Then(1300, {7})}},
       [&] { Set(297, {5}); },
       VORN_OK,
       {{1300, {7}}}},
      {"several values set", {{PmRule().When(289, {2}).Then(297, {360, 720, 720, 720})}}, [&] { Set(289, {2}); },
       VORN_OK, {{297, {360, 720, 720, 720}}}},
      {"an unreadable condition is passed over",
       {{PmRule().When(297, {5}).When(289, {2}).Then(1300, {7})}},
       [&] { Set(297, {5, 9}); Set(289, {2}); },
       VORN_OK,
       {{1300, {7}}}},
      // The last condition's copy is the rule's result.
      {"an unreadable last condition fails the rule",
       {{PmRule().When(289, {2}).When(297, {5}).Then(1300, {7})}},
       [&] { Set(297, {5, 9}); Set(289, {2}); },
       VORN_ERR_BUFFER_SMALL,
       {{1300, {0}}}},
      {"a refused setting", {{PmRule().When(289, {2}).Then(1299, {5})}}, [&] { Set(289, {2}); },
       VORN_ERR_PARAM_OUTRANGE, {{1299, {0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own document and a refilled store, so settings made by one rule cannot
    // satisfy the next case's expectations.
    PrintModeBuilder b = PagePrintModeResource();
    for (const auto& g : c.groups) b.RuleGroup(g);
    ASSERT_EQ(Init(b), VORN_OK) << manager.GetMessage();
    c.before();
    EXPECT_EQ(manager.UpdateDependentParams(), c.expect);
    for (const auto& [id, values] : c.after) EXPECT_EQ(Ints(id), values) << id;
  }
}

TEST_F(Rules, FileParameters) {
  ASSERT_EQ(Init(PagePrintModeResource()), VORN_OK);
  // 1550 and 1552 hold paths whose contents end up in 1585 and 1586; bytes in 1551 take the place
  // of the file for 1585.
  const std::string data = dir / "data.bin";
  ASSERT_TRUE(WriteFileBytes(data, {9, 8, 7, 6}));
  const std::string empty = dir / "empty.bin";
  ASSERT_TRUE(WriteFileBytes(empty, {}));

  // Data given directly wins over the file.
  ASSERT_EQ(SetBytes(1551, {1, 2, 3}), VORN_OK);
  ASSERT_EQ(SetText(1550, data), VORN_OK);
  ASSERT_EQ(SetText(1552, data), VORN_OK);
  ASSERT_EQ(manager.UpdateDependentParams(), VORN_OK);
  EXPECT_EQ(Bytes(1585), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Bytes(1586), (std::vector<uint8_t>{9, 8, 7, 6}));

  // With the direct data cleared, the path still stored in 1550 is used at the next update.
  ASSERT_EQ(SetBytes(1551, {}), VORN_OK);
  ASSERT_EQ(manager.UpdateDependentParams(), VORN_OK);
  EXPECT_EQ(Bytes(1585), (std::vector<uint8_t>{9, 8, 7, 6}));

  // 1551 is still empty here, so each path is really opened. A folder fails like a missing file,
  // while an empty file opens and is refused for its content.
  const struct {
    const char* what;
    std::string path;
    uint32_t expect;
  } failures[] = {
      {"empty file", empty, VORN_ERR_FILE_CONTENT},
      {"missing file", dir / "missing.bin", VORN_ERR_FILE_OPEN},
      {"a folder", dir.path(), VORN_ERR_FILE_OPEN},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(SetText(1550, f.path), VORN_OK);
    EXPECT_EQ(manager.UpdateDependentParams(), f.expect);
  }
  // No path: the target goes back to its default.
  ASSERT_EQ(SetText(1550, ""), VORN_OK);
  ASSERT_EQ(manager.UpdateDependentParams(), VORN_OK);
  EXPECT_EQ(Bytes(1585), std::vector<uint8_t>{});
}

// Writes a halftone resource with three items, each holding different bytes, so the table found in
// 2314 shows which item was picked.
class OnePassLayers : public ManagerFixture {
 protected:
  OnePassLayers() {
    ht = dir / "ht.plx";
    PlaxBuilder()
        .Bytes({0x40000019, 0x400012BC}, {1, 2, 3})
        .U32({0x40000019, 0x400012BD}, {0x01020304})
        .Bytes({0x40000019, 0x400012BE}, {6})
        .Save(ht);
  }
  std::string ht;
};

TEST_F(OnePassLayers, TableFromTheHalftoneResource) {
  // Group count and head split must agree even when 277 is off: one group with split 2 is refused.
  // With 277 off a matching pair gives VORN_OK and no table. One group gives the same item for
  // variants 0 and 1, two groups a separate item for each, and three groups have none. The 32-bit
  // item 0x01020304 comes out lowest byte first, as 4, 3, 2, 1.
  const struct {
    int32_t groups, split, on, variant;
    uint32_t expect;
    std::vector<uint8_t> table;
  } cases[] = {
      {0, 1, 0, 0, VORN_OK, {}},
      {0, 1, 1, 0, VORN_OK, {1, 2, 3}},  // 0 stands for one group
      {1, 1, 1, 1, VORN_OK, {1, 2, 3}},
      {2, 2, 1, 0, VORN_OK, {4, 3, 2, 1}},  // a 32-bit item: its bytes
      {2, 2, 1, 1, VORN_OK, {6}},
      {3, 3, 1, 2, VORN_ERR_INTERNAL, {}},
      {2, 1, 1, 0, VORN_ERR_PARAM_OUTRANGE, {}},
      {1, 2, 0, 0, VORN_ERR_PARAM_OUTRANGE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groups << " groups, split " << c.split << ", variant " << c.variant);
    // Parameter 264 names the halftone resource; starting over also keeps the previous case's
    // table out of 2314.
    ASSERT_EQ(Init(PagePrintModeResource(), {{264, ht}}), VORN_OK);
    ASSERT_EQ(Set(791, {c.split}), VORN_OK);
    ASSERT_EQ(Set(277, {c.on}), VORN_OK);
    ASSERT_EQ(Set(1044, {c.variant}), VORN_OK);
    EXPECT_EQ(manager.SetOnePassLayerData(c.groups), c.expect);
    EXPECT_EQ(Bytes(2314), c.table);
  }
}

TEST_F(OnePassLayers, MissingPieces) {
  // Without a head split number one group is expected.
  PrintModeBuilder b = PagePrintModeResource();
  // The missing 791 acts like a split of 1: two groups are refused and one is accepted.
  b.RemoveParam(791);
  ASSERT_EQ(Init(b, {{264, ht}}), VORN_OK);
  EXPECT_EQ(manager.SetOnePassLayerData(2), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(manager.SetOnePassLayerData(1), VORN_OK);

  ASSERT_EQ(Set(277, {1}), VORN_OK);
  ASSERT_EQ(manager.SetOnePassLayerData(1), VORN_OK);
  EXPECT_EQ(Bytes(2314), (std::vector<uint8_t>{1, 2, 3}));

  // A resource without the item: the size query's answer, nothing written.
  const std::string other = dir / "other.plx";
  // Holds only the two-group item, so the one-group lookup below finds the file but not its entry.
  PlaxBuilder().Bytes({0x40000019, 0x400012BD}, {1}).Save(other);
  ASSERT_EQ(Init(PagePrintModeResource(), {{264, other}}), VORN_OK);
  ASSERT_EQ(Set(277, {1}), VORN_OK);
  EXPECT_EQ(manager.SetOnePassLayerData(1), 0x03603200u);
  EXPECT_EQ(Bytes(2314), std::vector<uint8_t>{});
  // No halftone resource named, or a file that is none.
  ASSERT_EQ(Init(PagePrintModeResource()), VORN_OK);
  ASSERT_EQ(Set(277, {1}), VORN_OK);
  EXPECT_EQ(manager.SetOnePassLayerData(1), VORN_ERR_INTERNAL);
  ASSERT_EQ(Init(PagePrintModeResource(), {{264, dir / "missing.plx"}}), VORN_OK);
  ASSERT_EQ(Set(277, {1}), VORN_OK);
  EXPECT_EQ(manager.SetOnePassLayerData(1), 0x06601100u);

  int32_t size = 0;
  // The size pointer is required, and its absence is reported before the missing file is. With it,
  // the call returns the same code that SetOnePassLayerData passed on above.
  EXPECT_EQ(manager.LoadHalftoneResourceItem(0x400012BC, nullptr, nullptr), VORN_ERR_PARAM);
  EXPECT_EQ(manager.LoadHalftoneResourceItem(0x400012BC, nullptr, &size), 0x06601100u);
}

}  // namespace
