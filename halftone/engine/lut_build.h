// Resampling a job's colour table onto the regular grid of a separation LUT:
// 64 nodes per axis for RGB input, 32 for CMYK. Every LUT node interpolates
// the colour table in the ink-amount domain (curve A), tetrahedral in three
// inputs and linear in a fourth, and turns the amount back into an ink byte
// (curve B). Also the two input maps of a SEP_LUT, the replacement of the
// neutral axis by a grey-axis table, and the evaluation of single colours.
#ifndef VORN_HALFTONE_ENGINE_LUT_BUILD_H
#define VORN_HALFTONE_ENGINE_LUT_BUILD_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"

namespace vorn::ht {

// Most nodes per axis of a colour table, and most entries of a grey-axis
// table.
inline constexpr int kClutGridMax = 32;
// Most nodes per axis that a source map and the interpolation take: the RGB
// LUT grid, which single colours are read from as a node table.
inline constexpr int kNodeGridMax = 64;
inline constexpr int kGreyAxisEntriesMax = 64;

// Which inks a four-input fill raises when inputs exceed the full scale.
enum OverRangeInks : int32_t {
  kOverRangeListed = 0,     // every ink of a 4-ink table, else inks 0, 2, 4 and 5
  kOverRangeFirstFour = 1,  // inks 0 to 3
};

// A colour table's grid as the LUT fill reads it, with 8-bit values
// (LUT_GRID_RECORD) or 16-bit values (LUT_GRID_RECORD16).
template <class Value>
struct LUT_GRID {
  // inkCount values per node of the table's grid, nodes in row-major order
  // of the inputs (the last input fastest): 0..255, or 0..65280 for 16-bit
  // values. The record owns them: the colour adjustment replaces them and
  // the duty factor scales them.
  Value* nodes;
  int32_t gridSize;  // G per axis: 2..32, or 64 for a LUT read back
  // Input value of each node, increasing: 0..255, or 0..65280 (the 8-bit
  // position << 8) for 16-bit values.
  int32_t positions[kClutGridMax];
  int32_t inkCount;        // n, 1..16
  int32_t inputCount;      // 3 (RGB) or 4 (CMYK)
  int32_t referenceGamma;  // percent
  int32_t clearFlag;       // 1: clear clearInk at the white node
  int32_t clearInk;        // -1: none
  int32_t positionScale;   // four inputs: node positions in 1/1024
  int32_t overRangeInks;   // OverRangeInks
};
using LUT_GRID_RECORD = LUT_GRID<uint8_t>;
using LUT_GRID_RECORD16 = LUT_GRID<uint16_t>;

// A one-dimensional table of the neutral axis of an RGB colour table.
struct GREY_AXIS_TABLE {
  uint32_t* values;                        // inkCount values (0..255) per entry
  int32_t entryCount;                      // 1..64
  int32_t positions[kGreyAxisEntriesMax];  // increasing, first 0, last 255 or more
  int32_t inkCount;
  int32_t referenceGamma;
  int32_t clearFlag;  // 1: clear clearInk at the last LUT position
  int32_t clearInk;   // -1: none
};

// Tetrahedral weights of three fractions (0..scale, 128 for the LUT fill)
// and the byte offsets of the three further vertices from the cell's base
// node.
struct TETRA_WEIGHTS {
  uint32_t weight[4];  // sum 128
  int64_t offset[3];
};

// The input value of each LUT node along an axis: three inputs with 32 or 64
// nodes, four inputs with 32, one input with 256 (the identity). 0, or 1 for
// a NULL array or any other combination.
int32_t GetNodePositions(int32_t* positions, int32_t nodeCount, int32_t inputs);
// map[v] = the grid coordinate of input v on the LUT grid (the SEP_LUT's
// input map) with fractionBits fraction bits (8, or 16 for 16-bit tables),
// for the combinations of GetNodePositions except one input: node k << bits
// at a node, else (k << bits) - ((P[k] - v) << bits) / (P[k] - P[k - 1]) for
// the first node P[k] above v.
int32_t BuildInputMap(uint32_t* map, int32_t nodeCount, int32_t inputs, int32_t fractionBits = 8);
// The colour table's own map: map[v] = (node index << bits) + the rounded
// fraction of the node's cell with fractionBits bits (7, or 16 for 16-bit
// tables); the last node's position maps to (G - 1) << bits. 1 for NULL
// arguments, G outside 2..64, or a position outside 0..255.
int32_t BuildNodeMap(uint32_t* map, int32_t gridSize, const int32_t* positions,
                     int32_t fractionBits = 7);
// The node map of 16-bit positions (0..65280, not decreasing) with 16
// fraction bits, entry v for the input v << 8: map[v] = (i << 16) + ((((v <<
// 8) - x_i) << 16) + (x_i+1 - x_i) / 2) / (x_i+1 - x_i) in the cell of x_i,
// (G - 1) << 16 from the last position on. 1 for NULL arguments, G outside
// 2..64 or positions outside or decreasing.
int32_t BuildNodeMapWide(uint32_t* map, int32_t gridSize, const int32_t* positions);

// The fractions ordered a >= b >= c (equal ones keep the order f0, f1, f2):
// weights scale - a, a - b, b - c, c; offsets the stride of a, plus that of
// b, plus that of c.
TETRA_WEIGHTS TetrahedronWeights(uint32_t f0, uint32_t f1, uint32_t f2, int64_t s0, int64_t s1,
                                 int64_t s2, uint32_t scale = 128);

// One colour of the grid record: out[k] for its n inks. 0, or 1 with nothing
// written for a NULL argument or a record that is not a grid of 2..64 with
// 1..16 inks.
int32_t InterpolateNode3(const uint32_t* sourceMap, uint32_t* out, int32_t x0, int32_t x1,
                         int32_t x2, const uint32_t* curveA, const uint32_t* curveB,
                         const LUT_GRID_RECORD* grid);
// Four inputs; inputs above 255 are clamped to 255 and, by the root of the
// summed squares of their excess r, boost the grid's over-range inks to
// min(v x (r + 255) / 255, 255).
int32_t InterpolateNode4(int32_t x0, const uint32_t* sourceMap, uint32_t* out, int32_t x1,
                         int32_t x2, int32_t x3, const uint32_t* curveB,
                         const LUT_GRID_RECORD* grid, const uint32_t* curveA);

// Every node of an N^3 (N^4) LUT, r (first input) slowest, packed into
// (n + 3) / 4 words per node at lut. 0, or 1 as the interpolation.
int32_t FillLut3(uint32_t* lut, const LUT_GRID_RECORD* grid, int32_t nodeCount,
                 const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                 const uint32_t* sourceMap);
int32_t FillLut4(uint32_t* lut, const LUT_GRID_RECORD* grid, int32_t nodeCount,
                 const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                 const uint32_t* sourceMap);

// ---- 16-bit values ----
//
// A 16-bit grid is interpolated in its values directly (no curves): the
// source coordinate of a 16-bit input x is the 16.16 node map of the
// colour table (BuildNodeMap with 16 fraction bits) read at x >> 8 and
// interpolated with x & 255 towards the next entry; tetrahedral weights sum
// to 0x10000 and each weighted value is shifted down by 16 on its own; a
// fourth input mixes the two tetrahedral results by its fraction. Four
// inputs above 65280 are clamped to it and boost the over-range inks to
// min(v x (65280 + r) / 65280, 65280), r the root of the summed squared
// excess.

// One colour: out[k] for the grid's n inks. 0, or 1 with nothing written
// for a NULL argument, a record that is not a grid of 2..64 with 1..16
// inks, or an input outside 0..65280 (three inputs) or below 0 (four).
int32_t InterpolateNode3Wide(const uint32_t* nodeMap, uint32_t* out, int32_t x0, int32_t x1,
                             int32_t x2, const LUT_GRID_RECORD16* grid);
int32_t InterpolateNode4Wide(const uint32_t* nodeMap, uint32_t* out, int32_t x0, int32_t x1,
                             int32_t x2, int32_t x3, const LUT_GRID_RECORD16* grid);
// Every node of an N^3 (N^4) LUT at the 16-bit positions (0..65280), r
// (first input) slowest, packed into (n + 1) / 2 words per node (two values
// a word, PackHalvesToWords); the cleared ink as for the 8-bit fills, the
// position scale of four inputs applied to the positions. 0, or 1 as the
// interpolation or for positions outside 0..65280.
int32_t FillLut3Wide(uint32_t* lut, const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                     const int32_t* positions, const uint32_t* nodeMap);
int32_t FillLut4Wide(uint32_t* lut, const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                     const int32_t* positions, const uint32_t* nodeMap);
// The LUT in pool memory; NULL for NULL arguments, a grid record of other
// than 3 or 4 inputs, a refused fill or an exhausted pool.
uint32_t* BuildLutNodesWide(const LUT_GRID_RECORD16* grid, int32_t nodeCount,
                            const int32_t* positions, const uint32_t* nodeMap, RUK_MEM_POOL* pool);

// Replaces the diagonal nodes (g, g, g) of an N^3 LUT by the grey-axis table
// and writes each such node's packed bytes to row g of greyBytes ((n + 3) / 4
// x 4 bytes per row). 1 with nothing written for NULL arguments, a table
// whose ink count is not the grid's (1..16), whose entry count is outside
// 1..64, whose first position is not 0, whose last is below 255, whose
// positions do not increase or whose values exceed 255.
int32_t OverrideGreyAxis(uint32_t* lut, uint8_t* greyBytes, int32_t nodeCount,
                         const int32_t* positions, const uint32_t* curveA, const uint32_t* curveB,
                         const GREY_AXIS_TABLE* greyAxis, int32_t inkCount);

// The LUT data of nodeCount nodes per axis in pool memory, with the node
// positions of GetNodePositions. NULL for NULL arguments, an unsupported
// combination, a grid record that is not a grid of 2..64 with 1..16 inks, a
// four-input position scale below 1, a failed grey-axis override, or an
// exhausted pool. The grey axis is replaced (three inputs) when both the
// table and greyBytes are given.
uint32_t* BuildLutData(const LUT_GRID_RECORD* grid, const GREY_AXIS_TABLE* greyAxis,
                       const uint32_t* curveA, const uint32_t* curveB, const uint32_t* sourceMap,
                       int32_t nodeCount, RUK_MEM_POOL* pool, uint8_t* greyBytes);
uint32_t* BuildLutNodes(const LUT_GRID_RECORD* grid, int32_t nodeCount,
                        const GREY_AXIS_TABLE* greyAxis, const uint32_t* curveA,
                        const uint32_t* curveB, const int32_t* positions, const uint32_t* sourceMap,
                        RUK_MEM_POOL* pool, uint8_t* greyBytes);

// Byte of ink k in a node stored in packed byte order: {0, 2, 1, 3}[k mod 4]
// + 4 x (k / 4).
int32_t InkBytePosition(int32_t k);
// One colour on the aligned node table of a colour table (each node's ink
// bytes padded to a multiple of 4 and stored in packed byte order): out[k]
// for n inks. 0, or 1 as the interpolation.
int32_t EvaluateColour3(uint8_t* out, int32_t x0, int32_t x1, int32_t x2, const uint32_t* curveA,
                        const uint32_t* curveB, const uint8_t* alignedNodes, int32_t gridSize,
                        int32_t inkCount, const uint32_t* sourceMap);
int32_t EvaluateColour4(uint8_t* out, int32_t x0, int32_t x1, int32_t x2, int32_t x3,
                        const uint32_t* curveA, const uint32_t* curveB, const uint8_t* alignedNodes,
                        int32_t gridSize, int32_t inkCount, const uint32_t* sourceMap);

}  // namespace vorn::ht

#endif
