// Tables of a band's work items as the stage tests write them out by hand:
// one row {worker, first line, lines} per item.
#ifndef VORN_TESTS_PIPELINE_ITEM_LIST_H
#define VORN_TESTS_PIPELINE_ITEM_LIST_H

#include <cstdint>
#include <vector>

namespace vorn_test {

using ItemList = std::vector<std::vector<int32_t>>;

// Items from line `top` of the given heights, worker i mod `threads` after
// `engine`.
inline ItemList ItemRun(int32_t threads, int32_t engine, int32_t top, const std::vector<int32_t>& heights) {
  ItemList out;
  for (size_t i = 0; i < heights.size(); ++i) {
    out.push_back({(engine + static_cast<int32_t>(i)) % threads, top, heights[i]});
    top += heights[i];
  }
  return out;
}

// n copies of v.
inline std::vector<int32_t> Times(int32_t n, int32_t v) { return std::vector<int32_t>(static_cast<size_t>(n), v); }

// a followed by b.
inline std::vector<int32_t> operator+(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vorn_test

#endif
