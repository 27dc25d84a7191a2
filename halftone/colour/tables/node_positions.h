// Small helpers of the grid-node placement of RGB transforms: where a value
// lies among ascending nodes, uniform node positions, adding a candidate
// node and sorting the candidates.
#ifndef VORN_HALFTONE_COLOUR_TABLES_NODE_POSITIONS_H
#define VORN_HALFTONE_COLOUR_TABLES_NODE_POSITIONS_H

#include <cstdint>

namespace vorn::colour {

// The position of value among count ascending nodes as a 16.16 number
// divided by count: the first k with nodes[k-1] <= value <= nodes[k]
// (nodes[0] for k = 0) gives (k << 16) + the fraction within the interval.
// 0 when no interval holds the value. Worked in 64 bits, so nodes may be any
// distance apart.
int32_t FindNodePosition(const int32_t* nodes, int32_t count, int32_t value);

// count positions on 0..255: i x 256 / (count - 1) rounded, the last 255. 0.
int32_t UniformNodePositions(int32_t count, int32_t* positions);

// Adds value to the count positions unless it lies within margin of either
// end of 0..255 or of a position already there (which replace, when not 0,
// overwrites with the low 16 bits of value), or capacity is reached. Returns
// the new count.
int32_t AddNodeCandidate(int32_t count, int32_t* positions, int32_t value, int32_t margin, int32_t capacity,
                         int32_t replace);

// Sorts ascending, overwriting repeated entries with the sentinel while
// scanning; returns the number of leading entries not above the sentinel.
int32_t SortNodes(int32_t sentinel, int32_t count, int32_t* positions);

}  // namespace vorn::colour

#endif
