#include "common/codec/lz_code.h"

#include <utility>

namespace vorn::codec::lz {

namespace {

constexpr int kN = kSymbolCount;
// Weight of an exhausted queue; above any real weight (at most 4096).
constexpr uint16_t kNoWeight = 32767;

// Largest frequency first. This Shell sort decides the order of equal
// frequencies, which fixes which symbol gets which length.
void SortByFrequency(AdaptiveCode* c) {
  for (int i = 0; i < kN; ++i) {
    c->sorted_symbol[i] = static_cast<uint16_t>(i);
    c->sorted_frequency[i] = c->frequency[i];
  }
  for (int gap = kN / 2; gap > 0; gap /= 2) {
    for (int i = 0; i < kN - gap; ++i) {
      for (int j = i; j >= 0 && c->sorted_frequency[j] < c->sorted_frequency[j + gap]; j -= gap) {
        std::swap(c->sorted_frequency[j], c->sorted_frequency[j + gap]);
        std::swap(c->sorted_symbol[j], c->sorted_symbol[j + gap]);
      }
    }
  }
}

// Two queues: the leaves from the end of the sorted list (smallest first)
// and the internal nodes in order of creation. On equal weights the leaf is
// taken. The last node is the root.
void BuildTree(AdaptiveCode* c) {
  int leaf = kN - 1;
  int oldest = 0;
  for (int k = 0; k < kN - 1; ++k) {
    uint32_t w = 0;
    for (int side = 0; side < 2; ++side) {
      const uint16_t wi = oldest < k ? c->weight[oldest] : kNoWeight;
      const uint16_t wl = leaf >= 0 ? c->sorted_frequency[leaf] : kNoWeight;
      if (wi < wl) {
        c->child[k][side] = static_cast<uint16_t>(kN + oldest++);
        w += wi;
      } else {
        c->child[k][side] = static_cast<uint16_t>(leaf--);
        w += wl;
      }
    }
    c->weight[k] = static_cast<uint16_t>(w);
  }
}

// Leaves per depth (a child of the root has depth 1). Children are created
// before their parent, so walking from the root down the creation order sees
// every parent's depth before its children. Returns the largest depth.
int CountDepths(AdaptiveCode* c) {
  for (int d = 0; d < kN; ++d) c->length_count[d] = 0;
  int deepest = 0;
  c->depth[kN - 2] = 0;
  for (int k = kN - 2; k >= 0; --k) {
    const int d = c->depth[k] + 1;
    for (int side = 0; side < 2; ++side) {
      const int ch = c->child[k][side];
      if (ch >= kN) {
        c->depth[ch - kN] = static_cast<uint16_t>(d);
      } else {
        ++c->length_count[d];
        if (d > deepest) deepest = d;
      }
    }
  }
  return deepest;
}

// While the longest used length L exceeds 12: take two codes from L, add one
// at L - 1, take one from the longest used length M <= L - 2 and add two at
// M + 1. This keeps the code complete, so a full code always has such an M.
bool LimitLengths(AdaptiveCode* c, int longest) {
  int L = longest;
  while (L > kMaxCodeLength) {
    int m = L - 2;
    while (m >= 1 && c->length_count[m] == 0) --m;
    if (m < 1 || c->length_count[L] < 2) return false;
    c->length_count[L] -= 2;
    c->length_count[L - 1] += 1;
    c->length_count[m] -= 1;
    c->length_count[m + 1] += 2;
    while (c->length_count[L] == 0) --L;
  }
  return true;
}

// Canonical codes in sorted order: consecutive within a length, shifted left
// by one bit per length step, starting from 0.
void AssignCodes(AdaptiveCode* c) {
  int pos = 0;
  uint32_t next = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    for (int i = 0; i < c->length_count[len]; ++i) {
      const int sym = c->sorted_symbol[pos++];
      c->length[sym] = static_cast<uint8_t>(len);
      c->code[sym] = static_cast<uint16_t>(next++);
    }
    next <<= 1;
  }
}

}  // namespace

bool BuildLzCode(AdaptiveCode* c) {
  SortByFrequency(c);
  BuildTree(c);
  const bool ok = LimitLengths(c, CountDepths(c));
  if (ok) AssignCodes(c);
  for (int i = 0; i < kN; ++i) c->frequency[i] = 1;
  c->counter = kSymbolCount;
  return ok;
}

bool StartLzCode(AdaptiveCode* c) {
  for (int i = 0; i < kN; ++i) c->frequency[i] = 1;
  const bool ok = BuildLzCode(c);
  c->counter = kStartCounter;
  return ok;
}

}  // namespace vorn::codec::lz
