// The ink duty limiter's closed form for a table set of identity curves and
// unit gains at 200 %, for tests that check limited tables node by node.
#ifndef VORN_TESTS_COLOUR_DUTY_CLOSED_FORM_H
#define VORN_TESTS_COLOUR_DUTY_CLOSED_FORM_H

#include <cstdint>
#include <vector>

namespace vorn::colour::testing {

// The limit is 8160 in units where an ink value v weighs 16 v; above it
// every value is scaled by the same factor. `keep` marks a channel that is
// counted but not rewritten (-1 for none).
inline std::vector<uint32_t> DutyLimited200(const std::vector<uint32_t>& v, int keep) {
  uint32_t sum = 0;
  for (uint32_t x : v) sum += 16 * x;
  if (sum <= 8160) return v;
  const uint32_t s = 81600000 / sum;
  std::vector<uint32_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t t = 16 * v[i] * s / 10000;
    out[i] = static_cast<int>(i) == keep ? v[i] : (t + 8) / 16;
  }
  return out;
}

}  // namespace vorn::colour::testing

#endif
