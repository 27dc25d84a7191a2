// Region state built by hand for tests of the logic engine's region and
// pass-list code: pattern descriptions turned into a weave mode, loaded the
// way the page set-up loads it.
#ifndef VORN_TESTS_WEAVE_REGION_HAND_H
#define VORN_TESTS_WEAVE_REGION_HAND_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "weave/engine/tx_page_setup.h"
#include "weave/engine/tx_regions.h"
#include "weave/tx_services.h"

namespace vorn::testing {

using tx::TX_CHIP_KEYS;
using tx::TX_LOGIC_REGIONS;
using tx::TX_NOZZLE_RANGE;
using tx::TX_PASS_RECORD;
using tx::TX_SERVICE;
using tx::TX_WEAVE_MODE;
using tx::TX_WEAVE_PATTERN;

struct PatternSpec {
  PatternSpec(int16_t c, int32_t f, int32_t l, std::vector<int16_t> fd, std::vector<TX_NOZZLE_RANGE> r = {},
              std::vector<int16_t> g = {0}, std::vector<int16_t> s = {0}, std::vector<uint16_t> m = {})
      : code(c), first(f), last(l), feeds(std::move(fd)), ranges(std::move(r)), groups(std::move(g)),
        subs(std::move(s)), masks(std::move(m)) {}
  int16_t code;
  int32_t first;
  int32_t last;
  std::vector<int16_t> feeds;
  std::vector<TX_NOZZLE_RANGE> ranges;  // one per feed; empty: {0, 4} each
  std::vector<int16_t> groups;
  std::vector<int16_t> subs;
  std::vector<uint16_t> masks;
  bool has_window = false;  // mode flag 0x200
  tx::TX_PATTERN_WINDOW window{};
};

// A page's region state built by hand from pattern descriptions, the way the
// page set-up builds it: the mode copy, cycle feeds, roles, nozzle count and
// the pass arrays.
struct Hand {
  explicit Hand(std::vector<PatternSpec> list, int16_t pitch = 1, int16_t chips = 1, uint32_t flags = 0,
                int32_t origin = 0)
      : specs(std::move(list)), keys(static_cast<size_t>(chips)) {
    for (PatternSpec& s : specs) {
      if (s.ranges.empty()) s.ranges.assign(s.feeds.size(), TX_NOZZLE_RANGE{0, 4});
      TX_WEAVE_PATTERN p{};
      p.code = s.code;
      p.first_position = s.first;
      p.last_position = s.last;
      p.period = static_cast<int16_t>(s.feeds.size());
      p.p_feed = s.feeds.data();
      p.p_nozzle_range = s.ranges.data();
      p.group_num = static_cast<int16_t>(s.groups.size());
      p.p_group = s.groups.data();
      p.sub_num = static_cast<int16_t>(s.subs.size());
      p.p_sub = s.subs.data();
      p.mask_flag = s.masks.empty() ? 0 : 1;
      p.p_mask_no = s.masks.empty() ? nullptr : s.masks.data();
      p.p_window = s.has_window ? &s.window : nullptr;
      patterns.push_back(p);
    }
    mode.nozzle_pitch = pitch;
    mode.origin = origin;
    mode.mode_flags = flags;
    mode.pattern_num = static_cast<int32_t>(patterns.size());
    mode.p_pattern = patterns.data();
    mode.a_num = static_cast<int16_t>(a_length.size());
    mode.p_a_length = a_length.data();
    mode.p_a_relative = a_relative.data();
    mode.p_a_value = a_value.data();
    lr.service = &service;
    lr.cycle_passes = 1;
    lr.chips.chip_count = chips;
    lr.pass.p_chip_keys = keys.data();
  }
  ~Hand() { tx::TX_ReleasePageTables(&lr); }

  // Loads the mode into the region state; 0 or a code.
  int32_t Load() {
    const int32_t rc = tx::TX_LoadRegionMode(&lr, mode);
    return rc != 0 ? rc : tx::TX_AllocPassArrays(&lr);
  }
  void LoadOk() { ASSERT_EQ(Load(), 0); }
  TX_WEAVE_PATTERN& P(int i) { return lr.region.mode.p_pattern[i]; }
  TX_PASS_RECORD& pass() { return lr.pass; }
  int N() const { return lr.region.nozzle_num; }

  // A pass record at line y with the given kinds and nozzle range.
  void Pass(int32_t y, const std::vector<int>& kinds, int16_t first = 0, int16_t end = -1) {
    ASSERT_EQ(static_cast<int>(kinds.size()), N());
    lr.pass.position = y;
    for (int n = 0; n < N(); ++n) {
      lr.pass.p_nozzle_kind[n] = static_cast<uint8_t>(kinds[n]);
      lr.pass.p_nozzle_index[n] = 0;
      lr.pass.p_nozzle_chip[n] = 0;
      lr.pass.p_nozzle_mask[n] = tx::kNoMask;
    }
    lr.pass.first_nozzle = first;
    lr.pass.end_nozzle = end < 0 ? static_cast<int16_t>(N()) : end;
  }
  std::vector<int> Kinds() const {
    return std::vector<int>(lr.pass.p_nozzle_kind, lr.pass.p_nozzle_kind + lr.region.nozzle_num);
  }
  std::vector<int> Index() const {
    return std::vector<int>(lr.pass.p_nozzle_index, lr.pass.p_nozzle_index + lr.region.nozzle_num);
  }
  std::vector<int> Masks() const {
    return std::vector<int>(lr.pass.p_nozzle_mask, lr.pass.p_nozzle_mask + lr.region.nozzle_num);
  }

  TX_SERVICE service = tx::MakeServiceTable();
  std::vector<PatternSpec> specs;
  std::vector<TX_WEAVE_PATTERN> patterns;
  std::vector<int16_t> a_length{1}, a_relative{0}, a_value{0};
  std::vector<int16_t> b_length, b_relative, b_value, b_switch;
  TX_WEAVE_MODE mode{};
  std::vector<TX_CHIP_KEYS> keys;
  TX_LOGIC_REGIONS lr{};
};

}  // namespace vorn::testing

#endif
