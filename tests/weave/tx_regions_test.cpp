// Weave regions of the logic engine: the cyclic feed rule, placement and
// alignment to the page end, region counts, pass resolution with folding,
// and the marking routines of the region operations.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/weave/engine_service.h"
#include "tests/weave/region_hand.h"
#include "weave/engine/tx_page_setup.h"
#include "weave/engine/tx_regions.h"
#include "weave/tx_services.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;

// ---- Feed rule, placement, counts ------------------------------------------------------------

TEST(WeaveRegions, CyclicFeedRulePlacesEveryPass) {
  struct Case {
    std::vector<int16_t> feeds;
    int16_t feed_start;
    std::vector<int32_t> positions;  // passes 0, 1, 2, ... from first position 7
  };
  const Case cases[] = {
      {{5}, 0, {7, 12, 17, 22}},     // period 1: first + r x f
      {{5}, 3, {7, 12, 17, 22}},     // whatever feed_start
      {{1, 2, 4}, 1, {7, 9, 13, 14, 16}},
      {{1, 2, 4}, 3, {7, 8, 10, 14, 15}},  // feed_start = P: the running index starts at 0
      {{1, 2, 4}, 4, {8, 10, 7, 15, 17}},  // above P: c = (4 + r) mod 3 still
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 7, 100, c.feeds}});
    h.LoadOk();
    h.P(0).feed_start = c.feed_start;
    for (size_t r = 0; r < c.positions.size(); ++r) {
      EXPECT_EQ(TX_PatternPosition(h.P(0), static_cast<int32_t>(r)), c.positions[r])
          << "feed_start " << c.feed_start << " pass " << r;
    }
  }
}

TEST(WeaveRegions, PlacementCountsFromOriginOrPageEnd) {
  struct Case {
    int16_t code;
    int32_t first, last;
    int32_t placed_first, placed_last;
  };
  // origin 3, page end 20, a' 2, sA 1, vA 2.
  const Case cases[] = {
      {1, 0, 0, -3, 19},     // first 0 is non-negative: -origin; last 0: page end - 1
      {1, 5, 9, 2, 6},       // positive values count from the origin
      {1, -4, -2, 14, 17},   // negative ones back from the page end: - a' + page end (+ sA at the end)
      {2, -4, -2, 17, 19},   // bottom codes add sA and vA to both
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 0, {3}}, PatternSpec{c.code, c.first, c.last, {3}}}, 1, 1, 0, 3);
    h.LoadOk();
    TX_PlacePatterns(&h.lr, TX_PLACEMENT{20, 2, 1, 2, 0, 0, 0});
    EXPECT_EQ(h.P(1).first_position, c.placed_first) << c.code << " " << c.first;
    EXPECT_EQ(h.P(1).last_position, c.placed_last) << c.code << " " << c.last;
  }
}

TEST(WeaveRegions, EachPlacementAnchorsEachCodeItsOwnWay) {
  // page end 1000, a' 100, sA 10, vA 1, xS 200, cS 20, vS 2: a negative
  // position moves by 900 (- a' + page end), 910 (+ sA), 911 (+ sA + vA),
  // 820 (- xS + page end + cS) or 822 (+ vS). Every pattern but the middle
  // one starts at -4 and ends at -2.
  struct Case {
    bool switching_rule;
    std::vector<int16_t> others;  // further patterns of the mode
    int16_t code;
    int32_t placed_first, placed_last;
  };
  const Case cases[] = {
      // TX_PlacePatterns, with a lower transition.
      {false, {6}, 2, 907, 909},    // bottom codes: + sA + vA at both ends
      {false, {6}, 24, 907, 908},   // placed like the bottom at the first, + sA at the last
      {false, {6}, 12, 818, 908},   // the secondary phase at the first
      {false, {6}, 5, 818, 908},    // the extra pattern too, with a lower transition
      {false, {}, 5, 896, 908},     // but not without one
      {false, {6}, 3, 896, 818},    // the middle codes end on the secondary table
      {false, {10}, 4, 896, 818},   // with a switching pattern as well
      {false, {}, 3, 896, 908},     // but not without either
      {false, {6}, 203, 896, 908},  // the whole code counts: chip 1's operation 3 is none of them
      // TX_PlacePatternsSwitching.
      {true, {}, 22, 907, 909},     // bottom codes as above
      {true, {}, 24, 896, 908},     // but only those
      {true, {}, 12, 818, 820},     // switching codes: the secondary phase and its value at both ends
      {true, {}, 6, 896, 908},      // the lower transition is placed like any other code
      {true, {}, 203, 896, 818},    // the middle operations end on the secondary table, on every chip
  };
  for (const Case& c : cases) {
    std::vector<PatternSpec> specs{PatternSpec{1, 0, 0, {3}}};
    for (int16_t o : c.others) specs.push_back(PatternSpec{o, 0, 0, {3}});
    specs.push_back(PatternSpec{c.code, -4, -2, {3}});
    Hand h(specs, 1, 2, 0, 3);
    h.LoadOk();
    const TX_PLACEMENT v{1000, 100, 10, 1, 200, 20, 2};
    if (c.switching_rule) {
      TX_PlacePatternsSwitching(&h.lr, v);
    } else {
      TX_PlacePatterns(&h.lr, v);
    }
    const int last = static_cast<int>(specs.size()) - 1;
    EXPECT_EQ(h.P(last).first_position, c.placed_first) << c.switching_rule << " code " << c.code;
    EXPECT_EQ(h.P(last).last_position, c.placed_last) << c.switching_rule << " code " << c.code;
    // Non-negative positions count from the origin in both, a last position of 0 is the page's last line.
    EXPECT_EQ(h.P(0).first_position, -3);
    EXPECT_EQ(h.P(0).last_position, 999);
  }
}

TEST(WeaveRegions, RegionCountsAndDirectionPeriod) {
  // Middle only: every other region counts 0 and the page starts in the middle.
  Hand h({PatternSpec{1, 0, 19, {1, 1, 1, 13}}}, 4);
  h.LoadOk();
  ASSERT_EQ(TX_CountRegionPasses(&h.lr, 0, true, 0, 0), 0);
  const TX_REGION_STATE& rs = h.lr.region;
  EXPECT_EQ(rs.middle_passes, 8);
  EXPECT_EQ(rs.top_passes + rs.upper_passes + rs.lower_passes + rs.switch_passes + rs.bottom_passes, 0);

  // The code-3 pattern: the first later pass with pass 0's group key on the
  // same line phase.
  struct Case {
    int16_t pitch;
    std::vector<int16_t> feeds, groups;
    int32_t first;
    int16_t period;
  };
  const Case cases[] = {
      {2, {2}, {0}, 0, 1},        // single pass, single key, feed a multiple of the pitch
      {2, {1}, {0}, 0, 2},        // pass 1 is on the other phase
      {2, {2}, {0, 1}, 0, 2},     // pass 1 has another key
      {3, {3}, {0}, -5, 1},       // a negative start keeps its phase
      {2, {2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0},  // no match within the pattern: unchanged
  };
  for (const Case& c : cases) {
    Hand d({PatternSpec{1, 0, 19, {1}}, PatternSpec{3, c.first, 20, c.feeds, {}, c.groups}}, c.pitch);
    d.LoadOk();
    ASSERT_EQ(TX_CountRegionPasses(&d.lr, 0, false, 0, 0), 0);
    EXPECT_EQ(d.lr.region.direction_period, c.period) << c.pitch << " " << c.feeds[0] << " " << c.groups.size();
  }
}

TEST(WeaveRegions, DirectionParity) {
  struct Case {
    int32_t n;
    int16_t period;
    int32_t parity;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 1},   // period 0 counts as 1
      {0, 2, 0}, {1, 2, 1}, {2, 2, 1}, {3, 2, 0}, {4, 2, 0},
      {4, 3, 0}, {5, 3, 1}, {-1, 2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TX_DirectionParity(c.n, c.period), c.parity) << c.n << " " << c.period;
}

TEST(WeaveRegions, AlignmentFailures) {
  {  // the page end lies above the middle start: 3023
    Hand h({PatternSpec{1, 100, 0, {3}}});
    h.LoadOk();
    EXPECT_EQ(TX_AlignPatterns(&h.lr, 8, 0, true), kLogicErrOffset);
  }
  {  // a pattern span that is negative after placement: 3023
    Hand h({PatternSpec{1, 0, 0, {3}}, PatternSpec{0, 10, 5, {3}}});
    h.LoadOk();
    EXPECT_EQ(TX_AlignPatterns(&h.lr, 8, 0, true), kLogicErrOffset);
  }
  {  // phase table A sums to 0: 3024
    Hand h({PatternSpec{1, 0, 0, {3}}});
    h.a_length = {0};
    h.mode.p_a_length = h.a_length.data();
    h.LoadOk();
    EXPECT_EQ(TX_AlignPatterns(&h.lr, 8, 0, true), kLogicErrPhase);
  }
  {  // cyclic: a switching pattern without a bottom pattern: 3025
    Hand h({PatternSpec{1, 0, 0, {3}}, PatternSpec{10, -6, -1, {3}}}, 1, 1, 0x40);
    h.b_length = {3};
    h.b_relative = h.b_value = h.b_switch = {0};
    h.mode.b_num = 1;
    h.mode.p_b_length = h.b_length.data();
    h.mode.p_b_relative = h.b_relative.data();
    h.mode.p_b_value = h.b_value.data();
    h.mode.p_b_switch_start = h.b_switch.data();
    h.LoadOk();
    EXPECT_EQ(TX_AlignPatternsCyclic(&h.lr, 8, 0, true), kLogicErrCyclic);
  }
  {  // cyclic: a bottom feed cycle that the excess leaves at 0: 3025
    Hand h({PatternSpec{1, 0, 0, {3}}, PatternSpec{2, -6, -1, {1}}}, 1, 1, 0x40);
    h.mode.excess_base = 4;  // excess -1
    h.LoadOk();
    EXPECT_EQ(TX_AlignPatternsCyclic(&h.lr, 8, 0, true), kLogicErrCyclic);
    // The resource's own feeds are left as they were.
    EXPECT_EQ(h.specs[1].feeds[0], 1);
  }
}

TEST(WeaveRegions, BothAlignmentsFindTheSwitchingStartInPhaseTableB) {
  // Middle feed 3, switching pattern from -6, bottom from -3; table B of
  // lengths 4 and 5 (sum 9), the second entry relative with value 2.
  struct Case {
    bool cyclic;
    int32_t page_end;
    bool with_b;
    int32_t rc, page_phase, switching_first;
  };
  const Case cases[] = {
      // x = 20 - 6 + the last middle feed 3 = 17, xS = 8: entry 1 after 4 lines, vS = 2 - 4 + 8 = 6;
      // the switching pattern starts at -6 - 8 + 20 + 4 + 6.
      {false, 20, true, 0, 8, 16},
      // Cyclic: no last middle feed, x = 14, xS = 5, vS = 2 - 4 + 5 = 3: -6 - 5 + 20 + 4 + 3.
      {true, 20, true, 0, 5, 16},
      {false, 2, true, kLogicErrOffset, 0, 0},  // the switching start lies above the page
      {true, 2, true, kLogicErrOffset, 0, 0},
      {false, 2, false, kLogicErrPhase, 0, 0},  // without table B, before the start is looked at
      {true, 2, false, kLogicErrPhase, 0, 0},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 0, {3}}, PatternSpec{10, -6, -1, {3}}, PatternSpec{2, -3, -1, {3}}}, 1, 1,
           c.cyclic ? 0x40 : 0);
    h.b_length = {4, 5};
    h.b_relative = {0, 1};
    h.b_value = {7, 2};
    h.b_switch = {0, 0};
    h.mode.b_num = c.with_b ? 2 : 0;
    h.mode.p_b_length = h.b_length.data();
    h.mode.p_b_relative = h.b_relative.data();
    h.mode.p_b_value = h.b_value.data();
    h.mode.p_b_switch_start = h.b_switch.data();
    h.LoadOk();
    const int32_t rc = c.cyclic ? TX_AlignPatternsCyclic(&h.lr, c.page_end, 0, true)
                                : TX_AlignPatterns(&h.lr, c.page_end, 0, true);
    ASSERT_EQ(rc, c.rc) << c.cyclic << " " << c.page_end;
    if (rc != 0) continue;
    EXPECT_EQ(h.lr.region.page_phase, c.page_phase) << c.cyclic;
    EXPECT_EQ(h.P(1).first_position, c.switching_first) << c.cyclic;
  }
}

// ---- The interleave schemes through the parser ---------------------------------------------

struct SchemePage {
  explicit SchemePage(const fixtures::WeaveDescription& d) {
    service.resources[256] = d.Plain();
    TX_IDENTIFIER id{};
    EXPECT_EQ(TX_ResourceCreate(&res, &id, &service.table), 0);
    block = res->logic;
    keys.resize(static_cast<size_t>(block->chip_layout.chip_count));
    lr.service = &service.table;
    lr.cycle_passes = block->cycle_passes;
    lr.chips.chip_count = block->chip_layout.chip_count;
    lr.pass.p_chip_keys = keys.data();
  }
  ~SchemePage() {
    TX_ReleasePageTables(&lr);
    TX_ResourceDestroy(res);
    EXPECT_EQ(service.live, 0);
  }
  int32_t Start(int32_t page_end) {
    const int16_t slot = block->mode_slot_map[0];
    if (int32_t rc = TX_LoadRegionMode(&lr, block->modes[slot < 0 ? 0 : slot]); rc != 0) return rc;
    if (int32_t rc = TX_AllocPassArrays(&lr); rc != 0) return rc;
    return TX_AlignPatterns(&lr, page_end, 0, true);
  }

  EngineService service;
  TX_RESOURCE* res = nullptr;
  TX_LOGIC_BLOCK* block = nullptr;
  std::vector<TX_CHIP_KEYS> keys;
  TX_LOGIC_REGIONS lr{};
};

TEST(WeaveRegions, SchemesResolveToTheirMiddlePasses) {
  struct Case {
    fixtures::WeaveDescription scheme;
    int32_t page_end;
    std::vector<int32_t> positions;
  };
  const Case cases[] = {
      {fixtures::WeaveSchemeTwoPass({1}, 1), 8, {-3, 0, 3, 6}},
      {fixtures::WeaveSchemeFourPass({1}, 1), 20, {0, 1, 2, 3, 16, 17, 18, 19}},
  };
  for (const Case& c : cases) {
    SchemePage page(c.scheme);
    ASSERT_EQ(page.Start(c.page_end), 0);
    const TX_REGION_STATE& rs = page.lr.region;
    ASSERT_EQ(TX_TotalPasses(rs), static_cast<int32_t>(c.positions.size()));
    EXPECT_EQ(rs.middle_passes, TX_TotalPasses(rs));
    const int N = rs.nozzle_num;
    for (int32_t p = 0; p < TX_TotalPasses(rs); ++p) {
      ASSERT_TRUE(TX_ResolvePass(&page.lr, p));
      const TX_PASS_RECORD& pr = page.lr.pass;
      EXPECT_EQ(pr.position, c.positions[p]) << p;
      EXPECT_EQ(pr.first_nozzle, 0);
      EXPECT_EQ(pr.end_nozzle, N);
      EXPECT_EQ(pr.direction, p % 2);  // direction period 0 counts as 1
      EXPECT_EQ(pr.kind2_pass, p);
      for (int n = 0; n < N; ++n) {
        EXPECT_EQ(pr.p_nozzle_kind[n], 1);
        EXPECT_EQ(pr.p_nozzle_index[n], n);
        EXPECT_EQ(pr.p_nozzle_chip[n], 0);
        EXPECT_EQ(pr.p_nozzle_mask[n], kNoMask);
      }
    }
    EXPECT_FALSE(TX_ResolvePass(&page.lr, TX_TotalPasses(rs)));
  }
  {
    SchemePage s2(fixtures::WeaveSchemeTwoPass({1}, 1));
    ASSERT_EQ(s2.Start(8), 0);
    EXPECT_EQ(s2.lr.region.nozzle_num, 3);
  }
}

// ---- Folding ---------------------------------------------------------------------------------

TEST(WeaveRegions, FoldingMapsOuterPassesOntoMiddlePasses) {
  // Two top passes, four middle passes, a fold cycle of 2; the middle pattern
  // has a different range per pass so that the marks show the folded pass.
  const std::vector<TX_NOZZLE_RANGE> ranges = {{0, 4}, {0, 3}, {1, 4}, {0, 2}};
  struct Case {
    int16_t pitch;
    int32_t top_first;
    int32_t p;
    bool ok;
    int32_t position;
    int16_t shift;
    std::vector<int> kinds;
  };
  const Case cases[] = {
      {1, 0, 0, true, 0, 4, {0, 1, 1, 1}},    // p = A - Q folds to A + Q (middle pass 2)
      {1, 0, 1, true, 2, 3, {1, 1, 1, 0}},    // middle pass 1
      {1, 0, 7, true, 33, -14, {1, 1, 1, 0}}, // p >= B: middle pass 1 again
      {1, 0, 3, true, 11, 0, {1, 1, 1, 0}},   // a middle pass is its own
      {2, 1, 0, false, 0, 0, {}},             // 4 - 1 is no whole number of pitches
      {2, 1, 1, true, 3, 1, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{0, c.top_first, 100, {2}}, PatternSpec{1, 10, 100, {1, 1, 1, 5}, ranges},
            PatternSpec{2, 30, 100, {3}}},
           c.pitch, 1, 0x100);
    h.LoadOk();
    h.lr.cycle_passes = 2;
    h.lr.region.top_passes = 2;
    h.lr.region.middle_passes = 4;
    h.lr.region.bottom_passes = 4;
    ASSERT_EQ(TX_ResolvePass(&h.lr, c.p), c.ok) << c.p;
    if (!c.ok) continue;
    EXPECT_EQ(h.pass().position, c.position) << c.p;
    EXPECT_EQ(h.pass().nozzle_shift, c.shift) << c.p;
    EXPECT_EQ(h.Kinds(), c.kinds) << c.p;
    EXPECT_EQ(h.pass().kind2_pass, c.p - 2) << c.p;  // the middle pass number moved back to p
  }
}

// ---- Marking routines --------------------------------------------------------------------

TEST(WeaveRegionOps, ClearLaterLinesTurnsOnlyKindOneIdle) {
  struct Case {
    uint16_t chip_group;
    std::vector<int> kinds;
  };
  // Passes at 2 and 4 cover nozzles 2-5 and 4-5; the pass at 0 is the current line.
  const Case cases[] = {
      {0, {1, 1, 0, 3, 5, 0}},
      {1, {1, 1, 1, 3, 5, 1}},  // another group
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {2}, {{0, 6}}}});
    h.LoadOk();
    h.Pass(0, {1, 1, 1, 3, 5, 1});
    h.keys[0].group = c.chip_group;
    TX_ClearLaterLines(&h.lr, 0, h.P(0), 0);
    EXPECT_EQ(h.Kinds(), c.kinds) << c.chip_group;
  }
}

TEST(WeaveRegionOps, SharedLinesMarkZeroAfterTheChipsSub) {
  struct Case {
    uint16_t chip_sub;
    int32_t lower_passes;
    std::vector<int> kinds;
  };
  // Passes at 11, 12, 13 (subs 0, 1, 0) share nozzles 1, 2, 3 of the pass at 10.
  const Case cases[] = {
      {1, 3, {1, 5, 0, 0}},  // the pass at 12 has the chip's sub: 0 from there on
      {2, 3, {1, 5, 5, 5}},
      {1, 0, {1, 1, 1, 1}},  // no lower transition: nothing
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 11, 100, {1}, {{0, 1}}, {0}, {0, 1, 0}}, PatternSpec{4, 0, 100, {1}}});
    h.LoadOk();
    h.Pass(10, {1, 1, 1, 1});
    h.keys[0].sub = c.chip_sub;
    h.lr.region.lower_passes = c.lower_passes;
    TX_MarkSharedLines(&h.lr, 5, h.P(0), 0);
    EXPECT_EQ(h.Kinds(), c.kinds) << c.chip_sub << " " << c.lower_passes;
  }
}

TEST(WeaveRegionOps, LowerTransitionTakesOverAndResolvesSharedLines) {
  struct Case {
    int16_t code;
    int32_t first;
    int kind;
    std::vector<int> index;
  };
  const Case cases[] = {
      // Coinciding passes at 8 and 12: take-over; the pass at 8 is cut at
      // nozzle 0 and its index starts at the two nozzles cut off.
      {7, 8, 7, {2, 3, 0, 1}},
      {8, 8, 6, {2, 3, 0, 1}},
      // Far away: the shared marks of the middle pattern are resolved.
      {7, 1000, 6, {0, 1, 2, 3}},
      {8, 1000, 7, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{6, 10, 100, {4}}, PatternSpec{1, 8, 100, {4}, {}, {0}, {1}},
            PatternSpec{c.code, c.first, 2000, {4}, {}, {0}, {1}, {9}}});
    h.LoadOk();
    TX_REGION_STATE& rs = h.lr.region;
    rs.lower_passes = 3;
    h.pass().direction = 5;
    h.pass().kind2_pass = 11;
    h.pass().kind3_pass = 12;
    ASSERT_TRUE(TX_RunRegionOperations(&h.lr, 0, 0));
    EXPECT_EQ(h.pass().position, 10);
    EXPECT_EQ(h.Kinds(), std::vector<int>(4, c.kind)) << c.code << " " << c.first;
    EXPECT_EQ(h.Index(), c.index) << c.code << " " << c.first;
    EXPECT_EQ(h.Masks(), std::vector<int>(4, 9));
    // The lower transition leaves direction and layer passes as they were.
    EXPECT_EQ(h.pass().direction, 5);
    EXPECT_EQ(h.pass().kind2_pass, 11);
    EXPECT_EQ(h.pass().kind3_pass, 12);
  }
}

TEST(WeaveRegionOps, RangesAreClippedToTheHead) {
  // Take-over passes every 4 lines from 12, each with a range of 6 nozzles,
  // for a head of 6 nozzles; two lower transition passes.
  Hand h({PatternSpec{1, 0, 100, {1}, {{0, 6}}}, PatternSpec{4, 12, 100, {4}, {{0, 6}}, {0}, {1}}});
  h.LoadOk();
  h.lr.region.lower_passes = 2;
  struct Case {
    int32_t Y;
    std::vector<int> kinds;
    std::vector<int> index;
  };
  const Case cases[] = {
      {10, {1, 1, 7, 7, 7, 7}, {0, 0, 0, 1, 2, 3}},  // the pass at 12 is cut at nozzle N
      {14, {7, 7, 7, 7, 7, 7}, {2, 3, 0, 1, 2, 3}},  // at 12 cut by 2 at nozzle 0, then the pass at 16
      {20, {7, 7, 1, 1, 1, 1}, {4, 5, 0, 0, 0, 0}},  // windowed start at 16, cut by 4; pass 2 is past the count
  };
  for (const Case& c : cases) {
    h.Pass(c.Y, {1, 1, 1, 1, 1, 1});
    TX_TakeOverLines(&h.lr, 7, 0, h.P(1), 0);
    EXPECT_EQ(h.Kinds(), c.kinds) << c.Y;
    EXPECT_EQ(h.Index(), c.index) << c.Y;
  }
}

TEST(WeaveRegionOps, LayerMarking) {
  struct Case {
    int kind;
    std::vector<int> kinds;
    std::vector<int> index;
    int32_t kind2, kind3;
  };
  // Passes at 10 (m 0, nozzles 0-1) and 12 (m 1, nozzles 2-3) of the current pass at 10.
  const Case cases[] = {
      {2, {2, 2, 2, 2}, {0, 1, 0, 1}, 1, -1},
      {3, {1, 1, 3, 3}, {0, 0, 0, 1}, -1, 1},  // kind 3 only for later lines
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{3, 10, 100, {2}, {{0, 2}}, {0}, {0}, {6}}});
    h.LoadOk();
    h.Pass(10, {1, 1, 1, 1});
    h.pass().kind2_pass = h.pass().kind3_pass = -1;
    TX_MarkLayerLines(&h.lr, c.kind, h.P(1), 0);
    EXPECT_EQ(h.Kinds(), c.kinds) << c.kind;
    EXPECT_EQ(h.Index(), c.index) << c.kind;
    EXPECT_EQ(h.pass().kind2_pass, c.kind2);
    EXPECT_EQ(h.pass().kind3_pass, c.kind3);
  }
  // Marking at one pass overwrites every kind of that pass's range only.
  Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{20, 10, 100, {2}, {{0, 2}}}});
  h.LoadOk();
  h.Pass(12, {5, 0, 1, 1});
  h.pass().kind2_pass = -1;
  TX_MarkLayerLinesAt(&h.lr, 2, 1, false, h.P(1), 0);
  EXPECT_EQ(h.Kinds(), (std::vector<int>{2, 2, 1, 1}));
  EXPECT_EQ(h.pass().kind2_pass, 1);
}

TEST(WeaveRegionOps, OffsetLayerMarksAroundThePartnerRange) {
  struct Case {
    TX_NOZZLE_RANGE partner;
    std::vector<int> kinds;
    std::vector<int> index;
    std::vector<int> masks;
  };
  // The layer pattern prints nozzles 2-3 (mask 7) of the pass at 0; the
  // partner's range outside it prints as plain lines.
  const int F = kNoMask;
  const Case cases[] = {
      {{1, 5}, {0, 1, 3, 3, 1, 0}, {0, 0, 0, 1, 0, 0}, {F, F, 7, 7, F, F}},
      {{3, 6}, {0, 0, 3, 3, 1, 1}, {0, 0, 0, 1, 0, 0}, {F, F, 7, 7, F, F}},
      {{2, 4}, {0, 0, 3, 3, 0, 0}, {0, 0, 0, 1, 0, 0}, {F, F, 7, 7, F, F}},
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {4}, {{0, 6}}}, PatternSpec{4, 0, 100, {4}, {c.partner}},
            PatternSpec{14, 0, 100, {4}, {{2, 4}}, {0}, {0}, {7}}});
    h.LoadOk();
    h.Pass(0, {0, 0, 0, 0, 0, 0});
    TX_MarkOffsetLayer(&h.lr, 3, 0, h.P(2), 0);
    EXPECT_EQ(h.Kinds(), c.kinds) << c.partner.first;
    EXPECT_EQ(h.Index(), c.index) << c.partner.first;
    EXPECT_EQ(h.Masks(), c.masks) << c.partner.first;
  }
}

TEST(WeaveRegionOps, WindowModeSkipsButCountsNozzles) {
  struct Case {
    int32_t Y;
    int32_t window_first, window_end;
    std::vector<int> kinds;
    std::vector<int> index;
  };
  // Pass 0 of the pattern at line 0 with nozzles 0-3 (lines 0-3).
  const Case cases[] = {
      {0, 2, 5, {0, 0, 3, 3}, {0, 0, 2, 3}},   // lines 0 and 1 lie outside the window
      {1, 0, 10, {3, 3, 3, 0}, {1, 2, 3, 0}},  // line 0 falls on nozzle -1
      {0, 4, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},   // an empty window
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{4, 0, 100, {4}}}, 1, 1, 0x200);
    TX_PATTERN_WINDOW w{};
    w.window_first = c.window_first;
    w.window_end = c.window_end;
    h.patterns[1].p_window = &w;
    h.LoadOk();
    h.Pass(c.Y, {0, 0, 0, 0}, 4, 0);
    TX_MarkWindowLayer(&h.lr, 3, 0, h.P(1), 0);
    EXPECT_EQ(h.Kinds(), c.kinds) << c.Y;
    EXPECT_EQ(h.Index(), c.index) << c.Y;
  }
}

TEST(WeaveRegionOps, OverlapSelections) {
  struct Case {
    int16_t chips;
    int t;
    std::vector<int16_t> buffer;
    TX_CHIP_KEYS keys;
  };
  // Chip 1's pattern pass 1: range 0-4, group 7, sub 8, mask 33; nozzle 3 is idle.
  const Case cases[] = {
      {1, 0, {-1, -1}, {0, 0, 0, 0}},   // one chip: nothing
      {2, 0, {-1, -1}, {0, 0, 0, 0}},   // chip 0 has no overlap below it
      {2, 1, {33, -1}, {7, 8, 0, 4}},   // nozzles 2 and 3 overlap; only nozzle 2 prints
  };
  for (const Case& c : cases) {
    Hand h({PatternSpec{1, 0, 100, {4}}, PatternSpec{216, 0, 100, {1, 1}, {{0, 1}, {0, 4}}, {0, 7}, {0, 8}, {0, 33}}},
           1, c.chips);
    h.LoadOk();
    std::vector<int16_t> buffer = {-1, -1};
    int16_t* buffers[] = {buffer.data()};
    TX_CHIP_OVERLAP overlap{2, 4};
    h.lr.chips.p_overlap = &overlap;
    h.lr.chips.p_overlap_buffer = buffers;
    h.Pass(0, {1, 1, 1, 0});
    TX_SetOverlapMasks(&h.lr, h.P(1), 1, c.t);
    EXPECT_EQ(buffer, c.buffer) << c.chips << " " << c.t;
    const TX_CHIP_KEYS& k = h.keys[c.chips - 1];
    EXPECT_EQ(k.group, c.keys.group);
    EXPECT_EQ(k.sub, c.keys.sub);
    EXPECT_EQ(k.first, c.keys.first);
    EXPECT_EQ(k.end, c.keys.end);
  }
}

TEST(WeaveRegionOps, RegionDispatchFailsOnlyBeyondTheRegions) {
  Hand h({PatternSpec{1, 0, 100, {4}}});
  h.LoadOk();
  h.lr.region.middle_passes = 3;
  EXPECT_TRUE(TX_RunRegionOperations(&h.lr, 2, 0));
  EXPECT_FALSE(TX_RunRegionOperations(&h.lr, 3, 0));
  EXPECT_FALSE(TX_RunRegionOperations(&h.lr, -1, 0));
}

}  // namespace
}  // namespace vorn::testing
