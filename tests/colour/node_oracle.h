// Node-by-node comparison of a sampled 17-point RGB table with the oracle.
#ifndef VORN_TESTS_COLOUR_NODE_ORACLE_H
#define VORN_TESTS_COLOUR_NODE_ORACLE_H

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vorn::colour::test {

// Distances between table values and the oracle's: the worst, and how many
// of all lie within 64.
struct NodeDistance {
  int32_t worst = 0;
  int32_t near = 0;
  int32_t total = 0;
  void Add(int32_t e) {
    e = std::abs(e);
    worst = std::max(worst, e);
    near += e <= 64 ? 1 : 0;
    ++total;
  }
};

// Calls fn(node index, the node's 16-bit RGB input) for every node of a
// 17 x 17 x 17 grid, the first input the slowest.
template <class F>
void ForEachRgbNode17(F fn) {
  for (int64_t g = 0; g < 17 * 17 * 17; ++g) {
    const int64_t d[3] = {g / 289, g / 17 % 17, g % 17};
    cmsUInt16Number rgb[3];
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<cmsUInt16Number>(d[k] * 65535 / 16);
    fn(g, rgb);
  }
}

}  // namespace vorn::colour::test

#endif
