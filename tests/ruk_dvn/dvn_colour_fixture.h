// Test tooling: colour tables for the second engine's colour objects,
// written by the fixture builders and parsed as an area's table of a kind,
// and identity cluts whose outputs carry the inputs.
#ifndef VORN_TESTS_RUK_DVN_DVN_COLOUR_FIXTURE_H
#define VORN_TESTS_RUK_DVN_DVN_COLOUR_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {

// Parsed tables over bytes the holder keeps, read with the 16-bit forms as
// the job's table set reads them.
class DvnColourTables {
 public:
  explicit DvnColourTables(ht::RUK_MEM_POOL* pool) : pool_(pool) {}
  // NULL when the parser refuses the bytes.
  ht::dvn::RUK_DVN_COLOUR_TABLE* Parse(const fixtures::ColourTable& t, int32_t kind = 1) {
    bytes_.push_back(fixtures::ColourTableBytes(t));
    ht::RUK_COLOUR_TABLE* parsed = ht::ParseColourTableEx(
        ht::RUK_RESOURCE{bytes_.back().data(), bytes_.back().size()}, ht::kColourTableWide, pool_);
    if (parsed == nullptr) return nullptr;
    tables_.push_back(ht::dvn::RUK_DVN_COLOUR_TABLE{parsed, kind, -1, {}});
    return &tables_.back();
  }

 private:
  ht::RUK_MEM_POOL* pool_;
  std::deque<fixtures::Bytes> bytes_;
  std::deque<ht::dvn::RUK_DVN_COLOUR_TABLE> tables_;
};

// Position of node i of a ramp of g nodes: 256 i / (g - 1), the last 255.
inline int32_t RampPosition(int32_t i, int32_t g) { return std::min(256 * i / (g - 1), 255); }

// A clut of g nodes per input whose output j (j < channels) is input j's
// position and whose further outputs are 0.
inline fixtures::ClutChunk IdentityClut(uint8_t channels, int32_t g,
                                        const std::vector<uint8_t>& codes) {
  fixtures::ClutChunk c;
  c.channels = channels;
  c.grids.assign(channels, static_cast<uint8_t>(g));
  c.codes = codes;
  std::vector<uint8_t> curve(g);
  for (int32_t i = 0; i < g; ++i) curve[i] = static_cast<uint8_t>(RampPosition(i, g));
  c.curves.assign(channels, curve);
  size_t nodes = 1;
  for (int a = 0; a < channels; ++a) nodes *= static_cast<size_t>(g);
  for (size_t node = 0; node < nodes; ++node) {
    int32_t idx[4] = {};
    size_t rest = node;
    for (int a = channels - 1; a >= 0; --a) {
      idx[a] = static_cast<int32_t>(rest % g);
      rest /= g;
    }
    for (size_t j = 0; j < codes.size(); ++j) {
      c.nodes.push_back(static_cast<uint8_t>(j < channels ? curve[idx[j]] : 0));
    }
  }
  return c;
}

// The same table in 16 bits: a wlut whose curve and nodes are the clut's
// values << 8 (0..0xFF00).
inline fixtures::WlutChunk IdentityWlut(uint8_t channels, int32_t g,
                                        const std::vector<uint8_t>& codes) {
  return fixtures::WideClut(IdentityClut(channels, g, codes));
}

}  // namespace vorn::testing

#endif
