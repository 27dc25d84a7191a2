// Test tooling: a plain reference of the first generation's RGB replicate,
// block, halve and attribute kernels, one ink at a time, over a band image
// of its own, with the threshold step and the extra-ink rewrite as options
// of the LUT record. It
// shares no code with the kernels, so that tests and benchmarks can compare
// the two byte for byte.
#ifndef VORN_TESTS_RUK_RGB_SEP_MODEL_H
#define VORN_TESTS_RUK_RGB_SEP_MODEL_H

#include <cstdint>
#include <vector>

#include "halftone/engine/extra_ink_params.h"

namespace vorn::testing {

struct RgbModelLuts {
  const uint32_t* nodes[2];  // class 0 and class 1 node data, 64^3 nodes
  const uint32_t* map;       // class 0's input map, 256 entries
  // Per class: ink value to amount (256 entries) and amount to ink value
  // (257 entries); read by the halve model with pair combining only.
  const uint32_t* curveA[2] = {nullptr, nullptr};
  const uint32_t* curveB[2] = {nullptr, nullptr};
  // The direct-ink table (256 nodes), read by the attribute model only.
  const uint32_t* direct = nullptr;
  // The threshold step after each two-point lookup: threshold[c][0] and
  // threshold[c][1] are class c's thresholds of ink 0 and ink 2.
  bool thresholdStep = false;
  uint32_t threshold[2][2] = {};
  // The extra-ink rewrite of every node read and the output mode (replicate
  // and block models); NULL: off. Reads curveA and curveB.
  const vorn::ht::EXTRA_INK_PARAMS* extraInk = nullptr;
};

// The band as the model sees it: plane p line l at (2p + l) x lineWidth,
// attribute line l at l x lineWidth of attributes (empty: no attributes).
struct RgbModelBand {
  int32_t planes = 0;
  int32_t lineWidth = 0;
  std::vector<uint8_t> samples;
  std::vector<uint8_t> attributes;
  int32_t rangeFirst = 0;
  int32_t rangeEnd = 0;
};

// lines: line 0's three component pointers, then line 1's; attrs: the two
// attribute pointers (the same zero byte with stride 0).
struct RgbModelInput {
  const uint8_t* lines[6];
  const uint8_t* attrs[2];
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
};

void ModelRgbReplicate(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                       const RgbModelInput& in, int32_t scale, int32_t first, int32_t end);
void ModelRgbBlock(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                   const RgbModelInput& in, int32_t scale, int32_t first, int32_t end);
// The block model with direct-ink pixels (attribute bit 2).
void ModelRgbAttribute(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                       const RgbModelInput& in, int32_t scale, int32_t first, int32_t end);
// Half width (scale word 0x20001): output samples first/2 .. end/2 - 1;
// combine is the band's pair-combine flag. An odd first or end writes
// nothing.
void ModelRgbHalve(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                   const RgbModelInput& in, int32_t first, int32_t end, int32_t combine);

}  // namespace vorn::testing

#endif
