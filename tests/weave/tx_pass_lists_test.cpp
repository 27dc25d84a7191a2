// Pass lists of the logic engine: the work list of the code-5 patterns and
// its row search, the key fills, the layer split parts, the slot limits, the
// pattern windows and the switching list builder, on region state built by
// hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/weave/region_hand.h"
#include "weave/engine/tx_pass_lists.h"
#include "weave/engine/tx_res_read.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;

using Slot = std::tuple<int, int, int, int>;  // first, end, group, sub

std::vector<Slot> Slots(const TX_PASS_SLOT* list, int count) {
  std::vector<Slot> r;
  for (int i = 0; i < count; ++i) r.emplace_back(list[i].first_nozzle, list[i].end_nozzle, list[i].group, list[i].sub);
  return r;
}

std::vector<int> Groups(const TX_PASS_SLOT* list, int count) {
  std::vector<int> r;
  for (int i = 0; i < count; ++i) r.push_back(list[i].group);
  return r;
}

// The lists of the region state, allocated the way the page set-up does.
void MakeLists(Hand& h, int32_t extra, int32_t n, int32_t bottom, int32_t switching) {
  TX_REGION_STATE& rs = h.lr.region;
  rs.extra_passes = extra;
  rs.bottom_passes = bottom;
  rs.switch_passes = switching;
  rs.p_work_list = TxAllocArray<TX_PASS_SLOT>(h.service, int64_t{extra} * n);
  rs.p_pass_list = TxAllocArray<TX_PASS_SLOT>(h.service, bottom + 1);  // one slot beyond the count
  rs.p_switch_list = TxAllocArray<TX_SWITCH_ENTRY>(h.service, switching + 1);
}

TEST(WeavePassLists, WorkListFollowsEveryCode5Pattern) {
  Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{5, 0, 100, {1, 2, 3}, {{0, 1}, {1, 2}, {2, 3}}, {1, 2}, {5, 6, 7}},
          PatternSpec{5, 0, 100, {4}, {{0, 4}}, {9}, {8}}});
  h.LoadOk();
  h.P(1).feed_start = 1;
  MakeLists(h, 3, 2, 0, 0);
  const int32_t code5[] = {1, 2};
  // From pass 1: the first pattern starts at feed index 2, group 1, sub 1,
  // each index wrapping at its own table.
  TX_FillExtraSlots(&h.lr, code5, 2, 1);
  EXPECT_EQ(Slots(h.lr.region.p_work_list, 6),
            (std::vector<Slot>{{2, 3, 2, 6}, {0, 4, 9, 8}, {0, 1, 1, 7}, {0, 4, 9, 8}, {1, 2, 2, 5}, {0, 4, 9, 8}}));
}

TEST(WeavePassLists, RowSearchConsumesAndChainsSlots) {
  struct Case {
    const char* what;
    int16_t pitch;
    std::vector<int16_t> feeds;
    std::vector<int16_t> groups;
    int64_t line, limit;
    uint8_t key;
    int32_t found, row;
    std::vector<int> firsts;  // of the three work slots afterwards (ends stay 4)
  };
  // Work rows of 4 nozzles; with feed 4 and pitch 1 slot k covers lines 4k
  // to 4k + 3.
  const Case cases[] = {
      {"taken up to the limit", 1, {4}, {1}, 4, 5, 0, 1, 1, {0, 1, 0}},
      {"a consumed slot continues in the next", 1, {4}, {1}, 0, 6, 0, 0, 0, {4, 2, 0}},
      {"the chain keeps the slot's group", 1, {4}, {1, 2, 1}, 0, 6, 0, 0, 0, {4, 0, 0}},
      {"the whole list, then no slot at line 12", 1, {4}, {1}, 0, 100, 0, 0, 0, {4, 4, 4}},
      {"the key selects the group", 1, {4}, {1, 2, 1}, 4, 5, 2, 1, 1, {0, 1, 0}},
      {"no slot of that group", 1, {4}, {1, 2, 1}, 4, 5, 1, -1, 77, {0, 0, 0}},
      {"no slot starts at the line", 1, {4}, {1}, 1, 5, 0, -1, 77, {0, 0, 0}},
      // Pitch 2, feed 1: slot k covers lines k, k + 2, k + 4, k + 6.
      {"rows of pitch 2", 2, {1}, {1}, 2, 7, 0, 2, 2, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{5, 0, 100, c.feeds, {}, c.groups}}, c.pitch);
    h.LoadOk();
    MakeLists(h, 3, 1, 0, 0);
    const int32_t code5[] = {1};
    TX_FillExtraSlots(&h.lr, code5, 1, 0);
    int32_t row = 77;
    EXPECT_EQ(TX_FindSwitchSource(&h.lr, h.P(1), 1, 0, c.line, c.limit, c.key, 0, &row), c.found) << c.what;
    EXPECT_EQ(row, c.row) << c.what;
    std::vector<int> firsts;
    for (int k = 0; k < 3; ++k) {
      firsts.push_back(h.lr.region.p_work_list[k].first_nozzle);
      EXPECT_EQ(h.lr.region.p_work_list[k].end_nozzle, 4) << c.what;
    }
    EXPECT_EQ(firsts, c.firsts) << c.what;
  }
}

TEST(WeavePassLists, KeyFillsTakeTheMiddleKeys) {
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t n, bottom, switching;
    std::vector<int> switch_groups;  // preset groups of the switching list
    std::vector<int> slots;          // groups of bottom + 1 slots afterwards
  };
  // Middle keys 10, 11, 12 (group start 1), chip 1's 20, 21, 22; middle
  // count 5. With n = 4: q = 1, two blocks, the keys at indices 2 and 0.
  const Case cases[] = {
      {"pairs after the blocks", 0x8000, 4, 6, 0, {}, {12, 10, 22, 20, 12, 10, 0}},
      {"pairs inside each block", 0x4000, 4, 6, 0, {}, {12, 22, 10, 20, 12, 22, 0}},
      {"no key order", 0, 4, 6, 0, {}, {0, 0, 0, 0, 0, 0, 0}},
      // n = 1: q = 1 and one block; one pair, of which the count keeps only slot 0.
      {"key count 1", 0x8000, 1, 1, 0, {}, {11, 0}},
      {"a short switching region leaves the keys", 0x4000, 4, 3, 2, {1, 2}, {0, 0, 0, 0}},
      {"keys from the switching list", 0x4000, 4, 3, 4, {1, 2, 3, 4}, {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {4}, {}, {10, 11, 12}}, PatternSpec{201, 0, 100, {4}, {}, {20, 21, 22}}}, 1, 2,
           c.flags);
    h.LoadOk();
    h.P(0).group_start = 1;
    h.lr.region.middle_passes = 5;
    MakeLists(h, 1, 1, c.bottom, c.switching);
    for (size_t i = 0; i < c.switch_groups.size(); ++i) {
      h.lr.region.p_switch_list[i].group = static_cast<uint8_t>(c.switch_groups[i]);
    }
    TX_FillPassSlotKeys(&h.lr, c.n);
    EXPECT_EQ(Groups(h.lr.region.p_pass_list, c.bottom + 1), c.slots) << c.what;
  }
  // The switching list gets the same keys, over its own count.
  Hand h({PatternSpec{1, 0, 100, {4}, {}, {10, 11, 12}}, PatternSpec{201, 0, 100, {4}, {}, {20, 21, 22}}}, 1, 2,
         0x4000);
  h.LoadOk();
  h.P(0).group_start = 1;
  h.lr.region.middle_passes = 5;
  MakeLists(h, 1, 1, 0, 6);
  TX_FillSwitchKeys(&h.lr, 4);
  std::vector<int> groups;
  for (int i = 0; i < 7; ++i) groups.push_back(h.lr.region.p_switch_list[i].group);
  EXPECT_EQ(groups, (std::vector<int>{12, 22, 10, 20, 12, 22, 0}));
}

TEST(WeavePassLists, LayerPartsSplitTheSpan) {
  struct Case {
    const char* what;
    std::vector<PatternSpec> patterns;
    int16_t pitch;
    int32_t q;
    int first, second, kind;
  };
  const Case cases[] = {
      // span 4, two feeds of 1: x = (4 - 2) / 1 = 2.
      {"feeds inside the span", {PatternSpec{3, 0, 100, {1}}}, 1, 2, 2, 2, 2},
      // a feed of 5 over a span of 4: x = -1, the first part is of kind 3.
      {"feeds beyond the span", {PatternSpec{3, 0, 100, {5}}}, 1, 1, 3, 1, 3},
      // pitch 2: x = (8 - 6) / 2 = 1.
      {"rows at pitch 2", {PatternSpec{3, 0, 100, {3}}}, 2, 2, 1, 3, 2},
      // two operation-3 patterns: the last one, w = 4 / 2; x = (6 - 4) / 1.
      {"the last of two",
       {PatternSpec{3, 0, 100, {1}}, PatternSpec{1, 0, 100, {4}}, PatternSpec{203, 0, 100, {2}, {{0, 6}}}},
       1,
       4,
       2,
       4,
       2},
      // none: the first pattern; its feeds 1 and 3 make x = 0.
      {"no operation 3", {PatternSpec{1, 0, 100, {1, 3}}}, 1, 2, 4, 0, 3},
  };
  for (const Case& c : cases) {
    Hand h(c.patterns, c.pitch, 2);
    h.LoadOk();
    h.lr.region.p_layer_split = TxAllocArray<TX_LAYER_SPLIT>(h.service, 1);
    TX_SetLayerParts(&h.lr, c.q);
    const TX_LAYER_SPLIT& s = *h.lr.region.p_layer_split;
    EXPECT_EQ(std::make_tuple(int{s.first_part}, int{s.second_part}, int{s.first_kind}),
              std::make_tuple(c.first, c.second, c.kind))
        << c.what;
  }
}

TEST(WeavePassLists, SlotStartIsLoweredOnceOnItsLinePhase) {
  Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{2, 0, 20, {4}}}, 2);
  h.LoadOk();
  MakeLists(h, 1, 1, 4, 0);
  // Slots of the passes at 0, 4, 8, 12.
  const TX_PASS_SLOT slots[] = {{3, 4, 1, 0}, {1, 4, 2, 0}, {3, 4, 1, 1}, {3, 4, 1, 1}};
  std::copy(std::begin(slots), std::end(slots), h.lr.region.p_pass_list);
  // Line 10: slot 0 has the same sub, slot 1 another group; slot 2 (line
  // 8) starts at row 1 now; slot 3 is left alone.
  TX_LimitSlotStart(&h.lr, h.P(1), 10, 1, 0);
  // Line 9 is on the other line phase: nothing changes.
  TX_LimitSlotStart(&h.lr, h.P(1), 9, 2, 1);
  EXPECT_EQ(Slots(h.lr.region.p_pass_list, 4),
            (std::vector<Slot>{{3, 4, 1, 0}, {1, 4, 2, 0}, {1, 4, 1, 1}, {3, 4, 1, 1}}));
}

TEST(WeavePassLists, WindowsFollowTheirRules) {
  const auto window = [](PatternSpec p, uint8_t fm, int32_t fv, uint8_t lm, int32_t lv) {
    p.has_window = true;
    p.window = TX_PATTERN_WINDOW{fm, lm, fv, lv, 0, 0, -7, -7, 0, 0};
    return p;
  };
  // Pitch 2, page end 60, ext -2; middle pattern at 10 with feed 4, so its
  // last middle pass (middle count 3) lies at 18.
  Hand h(
      {
          window(PatternSpec{1, 10, 100, {4}, {{0, 4}}}, 0, 0, 0, 0),   // operation 1: no rule
          window(PatternSpec{3, 10, 100, {4}, {{1, 3}}}, 0, 0, 0, 0),   // rules 2 and 3
          window(PatternSpec{20, 0, 100, {4}}, 0, 0, 0, 0),             // rules 1 and 2
          window(PatternSpec{22, 50, 100, {4}}, 0, 0, 0, 0),            // rules 4 and 5
          window(PatternSpec{26, 40, 100, {4}, {{1, 3}}}, 0, 0, 0, 0),  // selected: rules 3 and 4
          window(PatternSpec{2, 30, 100, {4}}, 2, -5, 2, 0),            // page end + value; rule 5
          window(PatternSpec{9, 30, 100, {4}}, 1, 7, 2, -3),            // the value; page end - 3
      },
      2, 1, 0x200);
  h.LoadOk();
  h.lr.region.middle_passes = 3;
  EXPECT_EQ(TX_ComputeWindows(&h.lr, 60, -2), 0);
  std::vector<std::pair<int, int>> got;
  for (int i = 0; i < 7; ++i) got.emplace_back(h.P(i).p_window->window_first, h.P(i).p_window->window_end);
  // Rule 2: first row 1 of the code-3 pattern x 2 + 10 = 12. Rule 3: (4 - 1)
  // x 2 + 1 + 18 = 25. Rule 4: (3 - 1) x 2 + 1 + 40 = 45. Rule 5: 60 + 2.
  EXPECT_EQ(got,
            (std::vector<std::pair<int, int>>{{-7, -7}, {12, 25}, {0, 12}, {45, 62}, {25, 45}, {55, 62}, {7, 57}}));
  // The resource's windows are not touched.
  EXPECT_EQ(h.specs[1].window.window_first, -7);

  // Pass numbering: operation 3 steps back over 2 top passes through feeds
  // 1, 2, 3 and the middle pattern's 3 groups; operation 2 starts after the
  // top and middle passes.
  Hand r({PatternSpec{1, 0, 100, {4}, {}, {0, 1, 2}}, window(PatternSpec{3, 20, 100, {1, 2, 3}}, 0, 0, 0, 0),
          window(PatternSpec{2, 30, 100, {4}}, 0, 0, 0, 0)},
         1, 1, 0x200);
  r.LoadOk();
  r.P(0).group_start = 1;
  r.lr.region.top_passes = 2;
  r.lr.region.middle_passes = 5;
  TX_ResetWindows(&r.lr);
  const TX_PATTERN_WINDOW& w3 = *r.P(1).p_window;
  EXPECT_EQ(std::make_tuple(w3.first_pass, w3.base_position, int{w3.window_feed_start}, int{w3.window_group_start}),
            std::make_tuple(0, 15, 1, 2));
  const TX_PATTERN_WINDOW& w2 = *r.P(2).p_window;
  EXPECT_EQ(std::make_tuple(w2.first_pass, w2.base_position, int{w2.window_group_start}), std::make_tuple(7, 30, 0));
}

TEST(WeavePassLists, SwitchListChainsEntriesOfAGroup) {
  // Work rows at lines 0, 4, 8 (4 nozzles, pitch 1); switching passes at 0,
  // 1 and 2; the code-12 pattern reduces every entry by 2 with mask 9.
  Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{5, 0, 100, {4}}, PatternSpec{10, 0, 2, {1}},
          PatternSpec{12, 0, 100, {1}, {{0, 2}}, {0}, {0}, {9}}});
  h.LoadOk();
  MakeLists(h, 3, 1, 0, 3);
  const int32_t code5[] = {1};
  TX_LogicBuildSwitchList(&h.lr, h.P(2), code5, 1, 0, 1);
  // Pass 0 takes work row 0 from its row 0; pass 1 finds line 4 at its row
  // 3, pass 2 line 5 at its row 3. Chained, entries 1 and 2 start at the
  // split row 2 of the entry before, one row up: row 1.
  std::vector<std::tuple<int, int, int, int, int, int>> got;
  for (int i = 0; i < 3; ++i) {
    const TX_SWITCH_ENTRY& e = h.lr.region.p_switch_list[i];
    got.emplace_back(e.position, e.first_nozzle, e.end_nozzle, e.split_row, e.work_split_row, e.mask_no);
  }
  EXPECT_EQ(got, (std::vector<std::tuple<int, int, int, int, int, int>>{
                     {0, 0, 4, 2, 2, 9}, {1, 1, 4, 2, 2, 9}, {2, 1, 4, 2, 2, 9}}));
  EXPECT_EQ(Slots(h.lr.region.p_work_list, 3), (std::vector<Slot>{{4, 4, 0, 0}, {2, 4, 0, 0}, {0, 4, 0, 0}}));

  // Shared switching rows: the first entry gives up (4 - 1) - 2 rows, where
  // row 1 is where the code-4 pattern hands over and 2 = ceil((4 - (6 - 4)) /
  // 1) the rows between the last middle pass (at 4) and the first switching
  // pass (at 6). Later entries repeat that reduction, or with flag 0x2 take
  // what the previous split row leaves.
  for (const uint32_t flags : {0x10u, 0x12u}) {
    Hand s({PatternSpec{1, 0, 100, {4}}, PatternSpec{5, 0, 100, {4}}, PatternSpec{10, 6, 8, {1}},
            PatternSpec{4, 0, 100, {4}, {{1, 4}}}},
           1, 1, flags);
    s.LoadOk();
    MakeLists(s, 3, 1, 0, 3);
    s.lr.region.middle_passes = 2;
    TX_LogicBuildSwitchList(&s.lr, s.P(2), code5, 1, 2, 1);
    std::vector<int> splits;
    for (int i = 0; i < 3; ++i) {
      splits.push_back(s.lr.region.p_switch_list[i].split_row);
      EXPECT_EQ(s.lr.region.p_switch_list[i].mask_no, kNoMask);
    }
    EXPECT_EQ(splits, flags == 0x10u ? (std::vector<int>{3, 3, 3}) : (std::vector<int>{3, 4, 4})) << flags;
  }
}

TEST(WeavePassLists, PassListTakesRowsAfterTheSwitchingPasses) {
  // Work rows at lines 0, 4 and 8; bottom passes at 2 and 6. The switching
  // pass at 0 takes work row 0 up to its split row 2, so the bottom pass at 2
  // finds its line 2 at its row 0 (and takes work row 1 on to line 6 by the
  // chain); without it, the first work row that the pass meets is row 1, at
  // its row 2. Either way the pass at 6 starts at its row 0.
  for (const bool switching : {true, false}) {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{5, 0, 100, {4}}, PatternSpec{10, 0, 0, {4}},
            PatternSpec{2, 2, 6, {4}}});
    h.LoadOk();
    MakeLists(h, 3, 1, 2, 1);
    h.lr.region.p_switch_list[0] = TX_SWITCH_ENTRY{0, 0, 2, 2, 4, 0, 0, kNoMask};
    const int32_t code5[] = {1};
    TX_LogicBuildPassList(&h.lr, h.P(3), switching ? &h.P(2) : nullptr, code5, 1, 0, 0, 1);
    EXPECT_EQ(Slots(h.lr.region.p_pass_list, 2), switching ? (std::vector<Slot>{{0, 4, 0, 0}, {0, 4, 0, 0}})
                                                           : (std::vector<Slot>{{2, 4, 0, 0}, {0, 4, 0, 0}}))
        << switching;
  }
}

TEST(WeavePassLists, OverlapLimitsFollowTheLowerTransition) {
  struct Case {
    const char* what;
    int32_t bottom_first;
    std::vector<Slot> slots;
  };
  // Middle passes at 0, 4, 8 (groups 1, 2, 1, ...), three of them; lower
  // transition passes at 13 and 17 in group 2, sub 1; bottom slots at 14,
  // 18, 22.
  const Case cases[] = {
      // The bottom starts at 14, after the last row (11) of middle pass 2:
      // the walk goes on from pass 3. Pass 4 (line 16, group 1) has no twin
      // in the lower transition: the group-1 slot at 14 starts at row 2. The
      // short lower transition then lets its passes start at line 16, the end
      // of middle pass 3 of its group: the group-2 slot at 18 starts at row 0.
      {"limited", 14, {{2, 4, 1, 1}, {0, 4, 2, 0}, {3, 4, 1, 1}}},
      // A bottom starting at 0 sends the walk back to pass 0: nothing changes.
      {"walk back to the top", 0, {{3, 4, 1, 1}, {3, 4, 2, 0}, {3, 4, 1, 1}}},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 20, {4}, {}, {1, 2}}, PatternSpec{2, c.bottom_first, 30, {4}},
            PatternSpec{6, 13, 17, {4}, {}, {2}, {1}}});
    h.LoadOk();
    h.lr.cycle_passes = 4;
    h.lr.region.middle_passes = 3;
    h.lr.region.lower_passes = 2;
    MakeLists(h, 1, 1, 3, 0);
    const TX_PASS_SLOT slots[] = {{3, 4, 1, 1}, {3, 4, 2, 0}, {3, 4, 1, 1}};
    std::copy(std::begin(slots), std::end(slots), h.lr.region.p_pass_list);
    TX_LimitOverlaps(&h.lr);
    EXPECT_EQ(Slots(h.lr.region.p_pass_list, 3), c.slots) << c.what;
  }
}

// ---- Region operations that read the lists ---------------------------------------------------

TEST(WeavePassLists, SlotAndEntryMarkingPlaceThePass) {
  {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{2, 10, 100, {3}}});
    h.LoadOk();
    MakeLists(h, 1, 1, 2, 0);
    h.lr.region.p_pass_list[1] = TX_PASS_SLOT{1, 3, 0xFE, 7};
    h.Pass(0, {0, 0, 0, 0}, 4, 0);
    // Slot 1 belongs to the bottom pass at 13; its keys are signed bytes.
    TX_MarkPassSlot(&h.lr, h.P(1), 1, 0);
    EXPECT_EQ(h.pass().position, 13);
    EXPECT_EQ(std::make_tuple(int{h.pass().first_nozzle}, int{h.pass().end_nozzle}), std::make_tuple(1, 3));
    EXPECT_EQ(h.Kinds(), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(std::make_tuple(int{h.keys[0].group}, int{h.keys[0].sub}), std::make_tuple(0xFFFE, 7));
    // No slot beyond the region's count.
    TX_MarkPassSlot(&h.lr, h.P(1), 2, 0);
    EXPECT_EQ(h.pass().position, 13);
  }
  {
    Hand h({PatternSpec{1, 0, 100, {4}, {{0, 6}}}, PatternSpec{210, 20, 100, {2}, {{0, 6}}}}, 1, 2);
    h.LoadOk();
    MakeLists(h, 1, 1, 0, 2);
    h.lr.region.middle_passes = 4;
    h.lr.region.p_switch_list[0] = TX_SWITCH_ENTRY{0, 1, 3, 3, 5, 2, 1, 44};
    h.lr.region.p_switch_list[1] = TX_SWITCH_ENTRY{0, 1, 5, 5, 5, 2, 1, 45};
    h.Pass(0, {0, 0, 0, 0, 0, 0}, 6, 0);
    h.pass().kind3_pass = -1;
    // Entry 1 splits at its end: no layer rows, no kind-3 pass.
    TX_MarkSwitchEntry(&h.lr, h.P(1), 1, 1);
    EXPECT_EQ(h.pass().position, 22);
    EXPECT_EQ(h.pass().kind3_pass, -1);
    // Entry 0 (pass at 20): rows 1 and 2 print, 3 and 4 are its layer rows.
    h.Pass(0, {0, 0, 0, 0, 0, 0}, 6, 0);
    TX_MarkSwitchEntry(&h.lr, h.P(1), 0, 1);
    EXPECT_EQ(h.pass().position, 20);
    EXPECT_EQ(std::make_tuple(int{h.pass().first_nozzle}, int{h.pass().end_nozzle}), std::make_tuple(1, 5));
    EXPECT_EQ(h.Kinds(), (std::vector<int>{0, 1, 1, 3, 3, 0}));
    EXPECT_EQ(h.Index(), (std::vector<int>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(h.Masks(), (std::vector<int>{kNoMask, kNoMask, kNoMask, 44, 44, kNoMask}));
    EXPECT_EQ(h.pass().p_nozzle_chip[3], 1);
    EXPECT_EQ(h.pass().kind3_pass, 4);  // direction period 0 + middle count 4 + entry 0
    EXPECT_EQ(std::make_tuple(int{h.keys[1].group}, int{h.keys[1].sub}), std::make_tuple(2, 1));
  }
}

TEST(WeavePassLists, SharedSlotsMarkTheLinesOfOtherSubs) {
  // Bottom passes every 2 lines from 0; the current pass at 3 with 4
  // nozzles (lines 3 to 6), chip group 1, sub 0. Slot 0 has the chip's sub,
  // slots 2 and 3 another group; slot 1 (at 2, rows 2 and 3 = lines 4 and
  // 5) marks nozzles 1 and 2, of which only the kind-2 one changes.
  for (const int lower : {1, 0}) {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{2, 0, 20, {2}}});
    h.LoadOk();
    MakeLists(h, 1, 1, 4, 0);
    h.lr.region.lower_passes = lower;
    const TX_PASS_SLOT slots[] = {{0, 4, 1, 0}, {2, 4, 1, 1}, {1, 3, 2, 1}, {0, 4, 2, 1}};
    std::copy(std::begin(slots), std::end(slots), h.lr.region.p_pass_list);
    h.Pass(3, {1, 4, 2, 3});
    h.keys[0] = TX_CHIP_KEYS{1, 0, 0, 0};
    TX_MarkSharedSlots(&h.lr, 5, h.P(1), 0);
    // Without a lower transition nothing is shared.
    EXPECT_EQ(h.Kinds(), lower ? (std::vector<int>{1, 4, 5, 3}) : (std::vector<int>{1, 4, 2, 3})) << lower;
  }
}

TEST(WeavePassLists, SwitchLayerTakesTheRowsBelowTheWorkingSplit) {
  // Switching passes at 0, 2, 4 (entries 0 and 1 in group 1, entry 2 in
  // group 2); the current pass at 1 with 6 nozzles of kind 1.
  Hand h({PatternSpec{1, 0, 100, {4}, {{0, 6}}}, PatternSpec{10, 0, 20, {2}, {{0, 6}}}});
  h.LoadOk();
  MakeLists(h, 1, 1, 0, 3);
  h.lr.region.middle_passes = 5;
  h.lr.region.p_switch_list[0] = TX_SWITCH_ENTRY{0, 0, 2, 2, 4, 1, 0, 7};
  h.lr.region.p_switch_list[1] = TX_SWITCH_ENTRY{2, 0, 3, 3, 6, 1, 0, 8};
  h.lr.region.p_switch_list[2] = TX_SWITCH_ENTRY{4, 0, 0, 0, 6, 2, 0, 9};
  h.Pass(1, {1, 1, 1, 1, 1, 1});
  h.keys[0] = TX_CHIP_KEYS{1, 0, 0, 0};
  h.pass().kind2_pass = -1;
  TX_MarkSwitchLayer(&h.lr, 2, h.P(1), 0);
  // Entry 0: rows 2, 3 at line 2, 3 = nozzles 1, 2; entry 1: rows 3 to 5 at
  // lines 5 to 7 = nozzles 4, 5 (6 is past the head).
  EXPECT_EQ(h.Kinds(), (std::vector<int>{1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(h.Index(), (std::vector<int>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(h.Masks(), (std::vector<int>{kNoMask, 7, 7, kNoMask, 8, 8}));
  EXPECT_EQ(h.pass().kind2_pass, 6);  // middle count 5 + entry 1
}

TEST(WeavePassLists, SplitLayerCutsTheSlotIntoRuns) {
  // The layer pattern's passes at 0 and 3 cover nozzles 0, 1 and 3, 4 of
  // the current pass at 0; slot 0 starts at row 1. From row 1 up to the end
  // of the layer runs (5): runs of 2 (the pattern's range), kind 2 then 3.
  Hand h({PatternSpec{1, 0, 100, {4}, {{0, 6}}}, PatternSpec{4, 0, 20, {3}, {{0, 2}}}});
  h.LoadOk();
  MakeLists(h, 1, 1, 1, 0);
  h.lr.region.p_pass_list[0] = TX_PASS_SLOT{1, 6, 0, 0};
  h.lr.region.p_layer_split = TxAllocArray<TX_LAYER_SPLIT>(h.service, 1);
  h.lr.region.p_layer_split->slot_first = 1;
  h.Pass(0, {1, 1, 1, 1, 1, 1});
  TX_MarkSplitLayer(&h.lr, 2, 0, h.P(1), 0);
  EXPECT_EQ(h.Kinds(), (std::vector<int>{1, 2, 2, 3, 3, 1}));
  EXPECT_EQ(h.Index(), (std::vector<int>{0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(h.lr.region.p_layer_split->slot_first, 5);
  EXPECT_EQ(std::make_tuple(h.pass().kind2_pass, h.pass().kind3_pass), std::make_tuple(1, 1));
}

}  // namespace
}  // namespace vorn::testing
