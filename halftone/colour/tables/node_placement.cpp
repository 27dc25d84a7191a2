/*
 * Places the grid nodes of a three-input RGB transform by sampling the step chain on a 256-entry
 * ramp and inverting the averaged response. CmmPlaceGridNodes allocates the node set, then
 * computes positions on 0..255 through CmmNodesFromTone or, when a channel's response falls
 * somewhere, UniformNodePositions. CmmStoreGridNodes writes them into the allocated block, so
 * allocation must come first and with the same dataType. The caller's node set is written on
 * success alone.
 */
#include "halftone/colour/tables/node_placement.h"

#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/node_positions.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr int32_t kToneSamples = 256;
constexpr int32_t kRemoved = 256;

uint32_t PositionWidth(uint32_t dataType) { return dataType == kCmmData8 ? 1 : dataType == kCmmData16 ? 2 : 4; }

bool StrictlyRising(const int32_t* p, int32_t n) {
  for (int32_t j = 1; j < n; ++j)
    if (p[j] <= p[j - 1]) return false;
  return p[0] == 0 && p[n - 1] == 255;
}

}  // namespace

int32_t CmmNodesFromTone(int32_t n, const int32_t* tone, int32_t* p) {
  if (n < 2) return kCmmOk;
  if (n == 2) {
    p[0] = 0;
    p[1] = 255;
    return kCmmOk;
  }
  const double s = 256.0 / (n - 1);
  int32_t inv[kToneSamples];
  // With 256 entries FindNodePosition yields a table index in 8.8 fixed point, which the +128 and
  // shift below round to a whole position. A target outside the tone's range gives 0 and is bumped
  // past its predecessor.
  for (int32_t v = 0; v < kToneSamples; ++v) inv[v] = FindNodePosition(tone, kToneSamples, v * 256);
  for (int32_t j = 0; j < n; ++j) {
    int32_t k = TruncateToI32(j * s + 0.5);
    // The last target lands one past the table: n = 17 gives steps of 16, and 16 x 16 = 256.
    if (k > 255) k = 255;
    p[j] = (inv[k] + 128) >> 8;
    // A target the tone reaches no later than the previous one still gets its own node.
    if (j > 0 && p[j] <= p[j - 1]) p[j] = p[j - 1] + 1;
  }
  for (int32_t j = 0; j < n; ++j) p[j] = p[j] < 0 ? 0 : (p[j] > 255 ? 255 : p[j]);
  // Pinned after the clamp, so both ends hold whatever the tone does. A tone of all zeros with n =
  // 5 stands at 0, 1, 2, 3, 255 here.
  p[0] = 0;
  p[n - 1] = 255;
  // Thinning of crowded nodes.
  const int32_t q = (256 / (n - 1)) / 4;
  // A removed node reads as 256 and fails the range test for its right neighbour, so two adjacent
  // nodes are not both dropped. In the all-zero example q is 16: 1 goes, 2 and 3 stay.
  for (int32_t j = 1; j + 1 < n; ++j)
    if (p[j - 1] <= 255 && p[j] <= 255 && p[j + 1] <= 255 && p[j] - p[j - 1] < q && p[j + 1] - p[j] < q)
      p[j] = kRemoved;
  // Moves removed entries behind the kept ones and turns duplicates left by the clamp into
  // removals. The returned count includes sentinels, so kept is counted separately.
  SortNodes(kRemoved, n, p);
  int32_t kept = 0;
  while (kept < n && p[kept] < kRemoved) ++kept;
  // Refill at the midpoints of the widest gaps.
  while (kept < n && kept >= 2) {
    // Ties go to the lowest gap. In 0, 2, 3, 255 the last gap is widest: 255 shifts up and (3 +
    // 255 + 1) >> 1 = 129 goes in.
    int32_t widest = 1;
    for (int32_t i = 2; i < kept; ++i)
      if (p[i] - p[i - 1] > p[widest] - p[widest - 1]) widest = i;
    for (int32_t i = kept; i > widest; --i) p[i] = p[i - 1];
    p[widest] = (p[widest - 1] + p[widest + 1] + 1) >> 1;
    ++kept;
  }
  if (!StrictlyRising(p, n)) UniformNodePositions(n, p);
  return kCmmOk;
}

int32_t CmmAllocGridNodes(const CMM_NODE_REQUEST* request, int32_t channels, CMM_GRID_TABLE* nodeSet) {
  if (request->dataType > kCmmData32 || channels < 1) return kCmmErrArgument;
  const uint32_t width = PositionWidth(request->dataType);
  uint64_t bytes = uint64_t(channels) * (sizeof(int32_t) + sizeof(void*));
  bytes = (bytes + 7) & ~uint64_t{7};
  const uint64_t head = bytes;
  for (int32_t c = 0; c < channels; ++c) bytes += uint64_t(request->nodeCounts[c]) * width;
  auto* block = static_cast<unsigned char*>(AllocTableBlock(bytes));
  if (block == nullptr) return kCmmErrTableMemory;
  auto* counts = reinterpret_cast<int32_t*>(block);
  // With three channels and 8-byte pointers, the counts take 12 bytes, the pointers run from 16 to
  // 40 and the positions start at 40.
  auto** arrays = reinterpret_cast<void**>(block + ((channels * sizeof(int32_t) + 7) & ~size_t{7}));
  unsigned char* at = block + head;
  for (int32_t c = 0; c < channels; ++c) {
    counts[c] = request->nodeCounts[c];
    arrays[c] = at;
    at += uint64_t(counts[c]) * width;
  }
  nodeSet->gridSizes = counts;
  nodeSet->gridPositions = arrays;
  // clutData holds the start of the block that gridSizes and gridPositions point into, so
  // releasing it ends all three.
  nodeSet->clutData = block;
  return kCmmOk;
}

int32_t CmmStoreGridNodes(const CMM_NODE_REQUEST* request, int32_t channels, int32_t* const* positions,
                          CMM_GRID_TABLE* nodeSet) {
  if (request->dataType > kCmmData32) return kCmmErrArgument;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t n = nodeSet->gridSizes[c];
    void* out = nodeSet->gridPositions[c];
    for (int32_t j = 0; j < n; ++j) {
      const int32_t p = positions[c][j];
      const bool last = j == n - 1;
      switch (request->dataType) {
        case kCmmData8: static_cast<uint8_t*>(out)[j] = static_cast<uint8_t>(p); break;
        // The last node is stored as 65535, since 255 x 256 = 65280 would stop short of full
        // scale. The 32-bit form keeps this 16-bit scale.
        case kCmmData16: static_cast<uint16_t*>(out)[j] = static_cast<uint16_t>(last ? 65535 : p * 256); break;
        default: static_cast<uint32_t*>(out)[j] = last ? 65535u : static_cast<uint32_t>(p * 256); break;
      }
    }
  }
  nodeSet->outputChannels = 2;
  return kCmmOk;
}

int32_t CmmPlaceGridNodes(const CMM_NODE_REQUEST* request, const CMM_STEP_LIST* list, CMM_GRID_TABLE* nodeSet) {
  if (request == nullptr || list == nullptr || nodeSet == nullptr || request->nodeCounts == nullptr)
    return kCmmErrArgument;
  if (request->mode > 1 || request->dataType > kCmmData32) return kCmmErrArgument;
  if (list->steps == nullptr || list->count < 1 || list->steps[0].inSpace != kSpaceRgb ||
      CmmSpaceChannels(list->steps[list->count - 1].outSpace) < 3)
    return kCmmErrArgument;
  constexpr int32_t kChannels = 3;
  // The upper bound keeps the fixed-size positions rows below from overflowing; the lower one
  // keeps count - 1 from being zero.
  for (int32_t c = 0; c < kChannels; ++c)
    if (request->nodeCounts[c] < 2 || request->nodeCounts[c] > kTableMaxNodePositions) return kCmmErrArgument;

  auto* work = static_cast<CMM_STEP_WORK*>(AllocTableBlock(uint64_t(list->count) * sizeof(CMM_STEP_WORK)));
  auto* tones = static_cast<int32_t*>(AllocTableBlock(uint64_t(kChannels + 1) * kToneSamples * sizeof(int32_t)));
  int32_t rc = work == nullptr || tones == nullptr ? kCmmErrTableMemory : CmmPrepareStepWork(list, work);
  int32_t* t[kChannels] = {};
  if (tones != nullptr)
    for (int32_t c = 0; c < kChannels; ++c) t[c] = tones + c * kToneSamples;
  if (rc == kCmmOk) rc = CmmSampleChainRamp(list, work, kToneSamples, kChannels, t);
  CMM_GRID_TABLE set{};
  if (rc == kCmmOk) rc = CmmAllocGridNodes(request, kChannels, &set);
  if (rc == kCmmOk) {
    // Plateaus pass, but one fall in any channel sends all three inputs to uniform spacing,
    // because the inversion needs an ascending tone.
    bool monotonic = true;
    for (int32_t c = 0; c < kChannels; ++c)
      for (int32_t i = 1; i < kToneSamples; ++i)
        if (t[c][i] < t[c][i - 1]) monotonic = false;
    int32_t* average = tones + kChannels * kToneSamples;
    for (int32_t i = 0; i < kToneSamples; ++i) average[i] = (t[0][i] + t[1][i] + t[2][i]) / 3;
    int32_t positions[kChannels][kTableMaxNodePositions];
    int32_t* rows[kChannels] = {positions[0], positions[1], positions[2]};
    for (int32_t c = 0; c < kChannels; ++c) {
      // The inputs share the averaged tone, so equal counts get equal positions.
      if (monotonic) CmmNodesFromTone(request->nodeCounts[c], average, positions[c]);
      else UniformNodePositions(request->nodeCounts[c], positions[c]);
    }
    CmmStoreGridNodes(request, kChannels, rows, &set);
    set.dataType = request->dataType;
    set.inputChannels = kChannels;
    set.valueBits = static_cast<int32_t>(request->valueBits);
    set.outputChannels = 2;
    *nodeSet = set;
  }
  CmmReleaseStepWork(list, work);
  ReleaseTableBlock(work);
  ReleaseTableBlock(tones);
  return rc;
}

}  // namespace vorn::colour
