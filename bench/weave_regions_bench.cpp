// Passes resolved per second by the logic engine's region code, near the top
// (pass 10) and far down (pass 100,000) of one long page, for the two-pass
// interleave (3 nozzles at pitch 2, feed 3) and for the same interleave with a
// lower transition and a take-over pattern in the middle region, whose
// windowed scan runs for every middle pass. The two figures of a mode should
// stay alike: the scans jump whole pattern cycles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/fixtures/weave_resource.h"
#include "weave/engine/tx_logic.h"
#include "weave/engine/tx_page_setup.h"
#include "weave/engine/tx_regions.h"
#include "weave/tx_services.h"

namespace {

using namespace vorn::tx;

// At a feed of 3 a pass, 400,000 gives roughly 133,000 passes, so pass 100,000 still falls in the
// middle region that the setup check asks for.
constexpr int32_t kPageEnd = 400000;

// Owns the arrays that a TX_WEAVE_PATTERN only points at, so it must outlive the pattern built
// from it.
struct Pattern {
  Pattern(int16_t c, int32_t f, int32_t l, int16_t s) : code(c), first(f), last(l), sub(s) {}
  int16_t code;
  int32_t first;
  int32_t last;
  int16_t sub;
  std::vector<int16_t> feeds{3};
  std::vector<TX_NOZZLE_RANGE> ranges{{0, 3}};
  std::vector<int16_t> groups{0};
  std::vector<int16_t> subs;
};

// Holds a region mode and the logic state set up from it. mode and lr keep pointers to other
// members (a_length, keys, service), so an instance has to be used where it was constructed; a
// copy would still point into the original.
struct Page {
  explicit Page(bool takeover) {
    specs.push_back(Pattern{1, 0, 0, 0});
    if (takeover) {
      specs.push_back(Pattern{7, 0, 0, 1});
      specs.push_back(Pattern{6, -12, 0, 0});
    }
    // Pointers are taken only after specs has reached its final size, since a later push_back
    // could move the elements, and after subs is assigned, since that replaces its storage.
    for (Pattern& s : specs) {
      s.subs = {s.sub};
      TX_WEAVE_PATTERN p{};
      p.code = s.code;
      p.first_position = s.first;
      p.last_position = s.last;
      p.period = 1;
      p.p_feed = s.feeds.data();
      p.p_nozzle_range = s.ranges.data();
      p.group_num = 1;
      p.p_group = s.groups.data();
      p.sub_num = 1;
      p.p_sub = s.subs.data();
      patterns.push_back(p);
    }
    mode.nozzle_pitch = 2;
    mode.origin = 3;
    mode.pattern_num = static_cast<int32_t>(patterns.size());
    mode.p_pattern = patterns.data();
    mode.a_num = 1;
    mode.p_a_length = a_length;
    mode.p_a_relative = a_zero;
    mode.p_a_value = a_zero;
    lr.service = &service;
    lr.cycle_passes = 2;
    lr.chips.chip_count = 1;
    lr.pass.p_chip_keys = &keys;
    // The chain stops at the first failure, so no step runs on state an earlier one did not set
    // up. The last two tests guard the meaning of the figures: pass 100,000 must lie within the
    // middle count, and the take-over variant must really have produced a lower region.
    ok = TX_LoadRegionMode(&lr, mode) == 0 && TX_AllocPassArrays(&lr) == 0 &&
         TX_AlignPatterns(&lr, kPageEnd, 0, true) == 0 && lr.region.middle_passes > 100000 &&
         (!takeover || lr.region.lower_passes > 0);
  }
  ~Page() { TX_ReleasePageTables(&lr); }

  TX_SERVICE service = MakeServiceTable();
  std::vector<Pattern> specs;
  std::vector<TX_WEAVE_PATTERN> patterns;
  int16_t a_length[1] = {3};
  int16_t a_zero[1] = {0};
  TX_WEAVE_MODE mode{};
  TX_CHIP_KEYS keys{};
  TX_LOGIC_REGIONS lr{};
  bool ok = false;
};

void ResolvePasses(benchmark::State& state, bool takeover, int32_t pass) {
  Page page(takeover);
  if (!page.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  // Setup stays outside the timed loop, and the same pass is resolved every time, so the figure
  // reflects the cost at that depth and not an average over the page.
  for (auto _ : state) {
    bool resolved = TX_ResolvePass(&page.lr, pass);
    benchmark::DoNotOptimize(resolved);
    benchmark::DoNotOptimize(page.lr.pass.p_nozzle_kind[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(ResolvePasses, two_pass_at_10, false, 10);
BENCHMARK_CAPTURE(ResolvePasses, two_pass_at_100000, false, 100000);
BENCHMARK_CAPTURE(ResolvePasses, takeover_at_10, true, 10);
BENCHMARK_CAPTURE(ResolvePasses, takeover_at_100000, true, 100000);

}  // namespace

// ---- Pass stepping of the logic object ----------------------------------------------

namespace {

// The two-pass interleave through the parser, four page inks, one long page.
struct LogicPage {
  // The service hands out this object as callback context, and tables must be filled before
  // TX_ResourceCreate, because Get serves the resource bytes from it. The object must therefore
  // not move afterwards.
  LogicPage() {
    service = MakeServiceTable();
    service.getResource = &Get;
    service.releaseResource = &Release;
    service.resourceCtx = service.resource_context = this;
    tables = vorn::fixtures::WeaveSchemeTwoPass({1, 2, 3, 4}, 1).Plain();
    TX_IDENTIFIER id{};
    const uint8_t inks[] = {1, 2, 3, 4};
    int32_t start = 0, position = 0;
    ok = TX_ResourceCreate(&res, &id, &service) == 0 && TX_CreateLogic(&logic, 0, &service, res) == 0 &&
         TX_LogicStartPage(logic, kPageEnd, 4, inks, 0, &start) == 0 &&
         TX_LogicStartPasses(logic, 0, &position) == 0 && TX_TotalPasses(logic->lr.region) > 100001;
  }
  // Undoes the constructor in reverse, with the resource last because the logic was created on it.
  // After an early failure logic is still null and the region reset is skipped.
  ~LogicPage() {
    if (logic != nullptr) TX_LogicResetRegions(logic);
    TX_DeleteLogic(logic);
    TX_ResourceDestroy(res);
  }
  // Answers id 256 alone; other ids get size 0 and null. The pointer is borrowed from tables,
  // which is why Release has nothing to free.
  static const uint8_t* Get(void* ctx, uint32_t id, uint32_t* size) {
    auto* p = static_cast<LogicPage*>(ctx);
    *size = id == 256 ? static_cast<uint32_t>(p->tables.size()) : 0;
    return id == 256 ? p->tables.data() : nullptr;
  }
  static void Release(void*, const uint8_t*) {}

  TX_SERVICE service{};
  std::vector<uint8_t> tables;
  TX_RESOURCE* res = nullptr;
  TX_LOGIC* logic = nullptr;
  bool ok = false;
};

void StepPasses(benchmark::State& state, int32_t pass) {
  LogicPage page;
  if (!page.ok) {
    state.SkipWithError("the page could not be set up");
    return;
  }
  for (auto _ : state) {
    // Rewinding to the pass before makes each iteration take the same step, for example from
    // 99,999 to 100,000. Without it the loop would walk down the page and run off its end.
    page.logic->pass_number = pass - 1;
    int32_t position = 0;
    uint8_t done = 0;
    TX_LogicNextPass(page.logic, &position, &done);
    // The four lookups match the four inks given to TX_LogicStartPage and are part of the timed
    // work of one item.
    for (int16_t k = 0; k < 4; ++k) {
      TX_PASS_INFO* d = nullptr;
      TX_LogicGetPassInfo(page.logic, 0, k, &d);
      benchmark::DoNotOptimize(d->end_row);
    }
    benchmark::DoNotOptimize(position);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(StepPasses, two_pass_at_10, 10);
BENCHMARK_CAPTURE(StepPasses, two_pass_at_100000, 100000);

}  // namespace
