// The 9^4 CMYK colour table of the editing layer's job tests: grid values
// 0, 32, ..., 224, 255 on every axis, node value k the grid value of input
// k, in the minimal colour table's chunks with the rendering step the
// editor requires; and the node values that the 200 % duty limit makes of
// it, plain or after a link that swaps the first two outputs.
#ifndef VORN_TESTS_HALFTONE_CMYK_GRID_TABLE_H
#define VORN_TESTS_HALFTONE_CMYK_GRID_TABLE_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tests/colour/duty_closed_form.h"
#include "tests/colour/lut_table_docs.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testgrid {

using fixtures::Bytes;

constexpr uint8_t kGrid = 9;
constexpr int32_t kNodes = kGrid * kGrid * kGrid * kGrid;  // 6561
// The engine's ink codes of the minimal set, in the table's channel order.
inline const std::vector<uint8_t> kEngineCodes = {1, 2, 3, 0};

// Grid values 0, 32, ..., 224, 255 of node n's four inputs.
inline std::vector<uint32_t> NodeInputs(int32_t n) {
  static const std::vector<uint8_t> grid = colour::testdocs::GridOf(kGrid);
  return {grid[n / (kGrid * kGrid * kGrid)], grid[n / (kGrid * kGrid) % kGrid], grid[n / kGrid % kGrid],
          grid[n % kGrid]};
}

// The minimal colour table (clut, double gammas 100/100, gamma) with clut,
// and the rendering-step chunk that the editor requires of a document.
inline Bytes ColourTableOf(const fixtures::ClutChunk& clut) {
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  t.chunks[0].second = fixtures::ClutChunkBytes(clut);
  t.chunks.emplace_back("rstp", fixtures::RstpChunkBytes(1));
  return fixtures::ColourTableBytes(t);
}

// The stored 9^4 table with node n's values replaced by f(n).
inline Bytes TableWith(const std::function<std::vector<uint32_t>(int32_t)>& f) {
  fixtures::ClutChunk clut = colour::testdocs::GridClut(kGrid, kEngineCodes);
  for (int32_t n = 0; n < kNodes; ++n) {
    const std::vector<uint32_t> v = f(n);
    for (size_t k = 0; k < 4; ++k) clut.nodes[4 * n + k] = static_cast<uint8_t>(v[k]);
  }
  return ColourTableOf(clut);
}

// The duty limit alone, as the closed form gives it, of node n's inputs.
inline std::vector<uint32_t> LimitedNode(int32_t n) { return colour::testing::DutyLimited200(NodeInputs(n), -1); }

// The identity CMYK link with its first two outputs swapped.
inline fixtures::IccLut SwappedIdentityCmykLut() {
  fixtures::IccLut lut = fixtures::IccIdentityCmykLut();
  for (size_t node = 0; node < 16; ++node) std::swap(lut.clut[4 * node], lut.clut[4 * node + 1]);
  return lut;
}

// Node n's inputs through that link, then the duty limit.
inline std::vector<uint32_t> SwappedLimitedNode(int32_t n) {
  std::vector<uint32_t> v = NodeInputs(n);
  std::swap(v[0], v[1]);
  return colour::testing::DutyLimited200(v, -1);
}

}  // namespace vorn::testgrid

#endif
