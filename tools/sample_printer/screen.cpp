// The sample printer's stochastic screen: void-and-cluster ranks on a
// torus with a Gaussian energy filter.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/sample_printer/sample_printer.h"

namespace vorn::sample_printer {

namespace {

constexpr double kSigma = 1.5;
constexpr int kRadius = 6;  // the filter's reach; exp(-36 / 4.5) is negligible

class Field {
 public:
  explicit Field(int n) : n_(n), energy_(static_cast<size_t>(n) * n, 0), set_(static_cast<size_t>(n) * n, 0) {
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
      for (int dx = -kRadius; dx <= kRadius; ++dx) {
        weights_.push_back(std::llround(1e6 * std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma))));
      }
    }
  }

  bool IsSet(int i) const { return set_[static_cast<size_t>(i)] != 0; }
  void Flip(int i) {
    const bool on = !IsSet(i);
    set_[static_cast<size_t>(i)] = on ? 1 : 0;
    const int64_t sign = on ? 1 : -1;
    const int x0 = i % n_, y0 = i / n_;
    size_t w = 0;
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
      const int y = (y0 + dy + n_) % n_;
      for (int dx = -kRadius; dx <= kRadius; ++dx, ++w) {
        const int x = (x0 + dx + n_) % n_;
        energy_[static_cast<size_t>(y) * n_ + x] += sign * weights_[w];
      }
    }
  }
  // The set cell of highest energy (tightest cluster) or the free cell of
  // lowest energy (largest void); the first in row order on ties.
  int Tightest() const { return Extreme(true); }
  int Largest() const { return Extreme(false); }

 private:
  int Extreme(bool of_set) const {
    int best = -1;
    for (int i = 0; i < n_ * n_; ++i) {
      if (IsSet(i) != of_set) continue;
      if (best < 0 || (of_set ? energy_[static_cast<size_t>(i)] > energy_[static_cast<size_t>(best)]
                              : energy_[static_cast<size_t>(i)] < energy_[static_cast<size_t>(best)])) {
        best = i;
      }
    }
    return best;
  }

  int n_;
  std::vector<int64_t> energy_;
  std::vector<uint8_t> set_;
  std::vector<int64_t> weights_;
};

}  // namespace

std::vector<uint32_t> VoidAndClusterRanks(int n) {
  const int cells = n * n;
  const int ones = cells / 10;
  Field field(n);
  // The initial pattern: a tenth of the cells from a fixed linear
  // congruential sequence, then cluster-to-void swaps until the tightest
  // cluster is the largest void.
  uint32_t seed = 12345;
  for (int placed = 0; placed < ones;) {
    seed = seed * 1103515245u + 12345u;
    const int i = static_cast<int>((seed >> 8) % static_cast<uint32_t>(cells));
    if (!field.IsSet(i)) {
      field.Flip(i);
      ++placed;
    }
  }
  for (int guard = 0; guard < cells; ++guard) {
    const int cluster = field.Tightest();
    field.Flip(cluster);
    const int gap = field.Largest();
    if (gap == cluster) {
      field.Flip(cluster);
      break;
    }
    field.Flip(gap);
  }
  std::vector<uint32_t> rank(static_cast<size_t>(cells), 0);
  // Phase 1: ranks below the initial count, removing tightest clusters of a
  // copy; phases 2 and 3: the rest, filling largest voids.
  Field removing = field;
  for (int r = ones - 1; r >= 0; --r) {
    const int i = removing.Tightest();
    removing.Flip(i);
    rank[static_cast<size_t>(i)] = static_cast<uint32_t>(r);
  }
  for (int r = ones; r < cells; ++r) {
    const int i = field.Largest();
    field.Flip(i);
    rank[static_cast<size_t>(i)] = static_cast<uint32_t>(r);
  }
  return rank;
}

std::vector<uint16_t> ScreenThresholds() {
  // Made once per process: the ranks take a moment.
  static const std::vector<uint16_t> thresholds = [] {
    const std::vector<uint32_t> ranks = VoidAndClusterRanks(kScreenSize);
    const uint64_t cells = ranks.size();
    std::vector<uint16_t> out;
    out.reserve(ranks.size());
    for (uint32_t r : ranks) out.push_back(static_cast<uint16_t>((2 * uint64_t{r} + 1) * kLevelFullScale / (2 * cells)));
    return out;
  }();
  return thresholds;
}

std::vector<uint16_t> TransposedScreenThresholds() {
  const std::vector<uint16_t>& screen = ScreenThresholds();
  std::vector<uint16_t> out(screen.size());
  for (int y = 0; y < kScreenSize; ++y) {
    for (int x = 0; x < kScreenSize; ++x) {
      out[static_cast<size_t>(y) * kScreenSize + x] = screen[static_cast<size_t>(x) * kScreenSize + y];
    }
  }
  return out;
}

}  // namespace vorn::sample_printer
