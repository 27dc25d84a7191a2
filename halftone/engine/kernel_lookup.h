// Picking a kernel pair from a kernel table, shared by both engine
// generations and by every kind of kernel (separation, grey, plane copy).
// A table cell row has three kernels: A the one-line kernel of even scale
// words, B the two-line kernel (and the only one for scale 1), C the kernel
// of the paired-pixel mode. The scale word is compared as a signed value:
// above 0x10000 gives (C, C), an odd one (B, B), an even one (B, A).
#ifndef VORN_HALFTONE_ENGINE_KERNEL_LOOKUP_H
#define VORN_HALFTONE_ENGINE_KERNEL_LOOKUP_H

#include <cstdint>

namespace vorn::ht {

// Scale words above this are paired-pixel modes.
inline constexpr int32_t kScaleWholeMax = 0x10000;

// Rows of a keyed three-cell table, ended by a row with inkCount -1.
template <typename Kernel>
struct KernelRowOf {
  int32_t inkCount;
  Kernel kernelA;
  Kernel kernelB;
  Kernel kernelC;
};

// Rows of a keyed two-cell table {kernel for scale words up to 0x10000,
// kernel above}, ended by a row with inkCount -1.
template <typename Kernel>
struct KeyedKernelRowOf {
  int32_t inkCount;
  Kernel kernel;
  Kernel halveKernel;
};

// Three cells without a key.
template <typename Kernel>
struct KernelCellsOf {
  Kernel kernelA;
  Kernel kernelB;
  Kernel kernelC;
};

// pair[0] (two-line slot) and pair[1] (one-line slot) from the cells of
// row by the scale rule above: 0, or 1 with both slots NULL when either
// chosen cell is empty. Row: anything with kernelA, kernelB and kernelC.
template <typename Row, typename Kernel>
int32_t SelectKernelPair(Kernel* pair, const Row& row, int32_t scale) {
  pair[0] = pair[1] = nullptr;
  Kernel two = row.kernelB;
  Kernel one = row.kernelA;
  if (scale > kScaleWholeMax) {
    two = one = row.kernelC;
  } else if ((scale & 1) != 0) {
    one = row.kernelB;
  }
  if (two == nullptr || one == nullptr) return 1;
  pair[0] = two;
  pair[1] = one;
  return 0;
}

// The first row of table whose inkCount equals inkCount, scanning up to the
// -1 row, then SelectKernelPair: 0, or 1 with both slots NULL for a NULL
// table, no matching row or an empty chosen cell.
template <typename Kernel>
int32_t LookupKernelPair(const KernelRowOf<Kernel>* table, int32_t inkCount, int32_t scale,
                         Kernel* pair) {
  pair[0] = pair[1] = nullptr;
  if (table == nullptr) return 1;
  for (const KernelRowOf<Kernel>* row = table; row->inkCount != -1; ++row) {
    if (row->inkCount == inkCount) return SelectKernelPair(pair, *row, scale);
  }
  return 1;
}

// The row of inkCount in a keyed two-cell table: its kernel for a scale word
// up to 0x10000, its halveKernel above. 0, or 1 with *out NULL for a NULL
// table, no matching row or an empty cell.
template <typename Kernel>
int32_t SelectKernelByKey(Kernel* out, const KeyedKernelRowOf<Kernel>* table, int32_t inkCount,
                          int32_t scale) {
  *out = nullptr;
  if (table == nullptr) return 1;
  for (const KeyedKernelRowOf<Kernel>* row = table; row->inkCount != -1; ++row) {
    if (row->inkCount != inkCount) continue;
    *out = scale > kScaleWholeMax ? row->halveKernel : row->kernel;
    return *out == nullptr ? 1 : 0;
  }
  return 1;
}

}  // namespace vorn::ht

#endif
