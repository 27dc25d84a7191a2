// The one-pass scheme with a switching region, shared by the logic and the
// mask tests.
#ifndef VORN_TESTS_WEAVE_SWITCHING_SCHEME_H
#define VORN_TESTS_WEAVE_SWITCHING_SCHEME_H

#include <array>
#include <cstdint>

#include "tools/fixtures/weave_resource.h"

namespace vorn::testing {

// A copy of base with another code, positions and a single nozzle range.
inline fixtures::WeavePattern PatternFrom(const fixtures::WeavePattern& base, int16_t code, int32_t first,
                                          int32_t last, std::array<int16_t, 2> range) {
  fixtures::WeavePattern p = base;
  p.code = code;
  p.first_position = first;
  p.last_position = last;
  p.ranges = {range};
  return p;
}

// The one-pass scheme on ink 1 with code-10 middle passes, the code-12
// switching pattern whose row (width 1) is a layer row with mask number 5,
// code-5 extra passes, code-2 bottom passes and a phase-b feed of 4.
inline fixtures::WeaveDescription SwitchingRegionScheme() {
  fixtures::WeaveDescription d = fixtures::WeaveSchemeOnePass({1}, 1);
  fixtures::WeaveMode& m = d.modes[0];
  m.patterns[0].last_position = -9;
  const fixtures::WeavePattern base = m.patterns[0];
  m.patterns.push_back(PatternFrom(base, 10, -8, -8, {0, 4}));
  fixtures::WeavePattern layer = PatternFrom(base, 12, -8, -8, {0, 1});
  layer.mask_no = {5};
  m.patterns.push_back(layer);
  m.patterns.push_back(PatternFrom(base, 5, 0, -1, {0, 4}));
  m.patterns.push_back(PatternFrom(base, 2, -4, 0, {0, 4}));
  m.phase_b = {fixtures::WeavePhaseEntry{4, 0, 0, 0, 0}};
  return d;
}

}  // namespace vorn::testing

#endif
