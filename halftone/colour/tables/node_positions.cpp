/*
 * Works on int32_t arrays owned by the caller and keeps nothing between calls. One helper locates
 * a value in an ascending table; the others fill, extend or order a row of positions.
 * AddNodeCandidate appends without ordering, so SortNodes must run before the row is read as
 * ascending.
 */
#include "halftone/colour/tables/node_positions.h"

#include <utility>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

int32_t FindNodePosition(const int32_t* nodes, int32_t count, int32_t value) {
  for (int32_t k = 0; k < count; ++k) {
    const int64_t prev = nodes[k == 0 ? 0 : k - 1];
    const int64_t next = nodes[k];
    if (prev <= value && value <= next) {
      // Equal neighbours would divide by zero, so their fraction is 0. Nodes 0, 100, 200 and value
      // 150 give k = 2 and half an interval: 163840 / 3 = 54613.
      const int64_t fraction = next == prev ? 0 : ((value - prev) << 16) / (next - prev);
      return SaturateToI32(((int64_t{k} << 16) + fraction) / count);
    }
  }
  return 0;
}

int32_t UniformNodePositions(int32_t count, int32_t* positions) {
  for (int32_t i = 0; i < count; ++i) positions[i] = TruncateToI32(i * 256.0 / (count - 1) + 0.5);
  if (count > 0) positions[count - 1] = 255;
  return kCmmOk;
}

int32_t AddNodeCandidate(int32_t count, int32_t* positions, int32_t value, int32_t margin, int32_t capacity,
                         int32_t replace) {
  if (int64_t{value} > 255 - int64_t{margin} || value < margin) return count;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t distance = int64_t{positions[k]} - value;
    // A distance equal to margin is far enough: beside 100 with margin 4, 103 is too close and 104
    // is added.
    if ((distance < 0 ? -distance : distance) < margin) {
      if (replace != 0) positions[k] = static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFFFFu);
      return count;
    }
  }
  if (count < capacity) {
    positions[count] = value;
    return count + 1;
  }
  return count;
}

int32_t SortNodes(int32_t sentinel, int32_t count, int32_t* positions) {
  for (int32_t i = 0; i + 1 < count; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < count; ++j) {
      if (positions[j] < positions[smallest]) {
        smallest = j;
      } else if (positions[j] == positions[smallest]) {
        // One copy stays at smallest; a sentinel above the real positions carries the others to
        // the end.
        positions[j] = sentinel;
      }
    }
    std::swap(positions[i], positions[smallest]);
  }
  int32_t leading = 0;
  while (leading < count && positions[leading] <= sentinel) ++leading;
  return leading;
}

}  // namespace vorn::colour
