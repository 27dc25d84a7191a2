// Tetrahedral kernels of three-input tables: the cell that holds the pixel
// is split into six tetrahedra along its main diagonal, the order of the
// three fractions picks one, and each output is the weighted sum of its four
// corners divided by the fraction scale. The weighted sums are exact
// integers (products below 2^48) and the scale a positive integer, so an
// integer division truncated toward zero gives what the sum divided in
// double precision and truncated gives.
//
// The rows are built twice: for the baseline machine and for AVX2, chosen
// when the library loads; both give the same bytes.
#include <immintrin.h>

#include <cstring>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"
#include "halftone/colour/kernels/kernel_paths.h"
#include "halftone/colour/kernels/wide_rows.h"

namespace vorn::colour {

namespace {

namespace plain {
#define VORN_TETRAHEDRAL_WIDE 0
#include "halftone/colour/kernels/tetrahedral_rows.inc"
#undef VORN_TETRAHEDRAL_WIDE
}  // namespace plain

VORN_WIDE_ROWS_BEGIN
namespace wide {
#define VORN_TETRAHEDRAL_WIDE 1
#include "halftone/colour/kernels/tetrahedral_rows.inc"
#undef VORN_TETRAHEDRAL_WIDE
}  // namespace wide
VORN_WIDE_ROWS_END

// Whether the machine runs the AVX2 rows.
const bool kWideRows = __builtin_cpu_supports("avx2");

template <int InBits, int OutBits, int OutCh>
int32_t TetrahedralKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  if (kWideRows) {
    wide::TetrahedralRows<InBits, OutBits, OutCh>(conv, source, destination);
  } else {
    plain::TetrahedralRows<InBits, OutBits, OutCh>(conv, source, destination);
  }
  return kKernelOk;
}

template <int InBits, int OutBits, int OutCh>
int32_t PlainTetrahedralKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  plain::TetrahedralRows<InBits, OutBits, OutCh>(conv, source, destination);
  return kKernelOk;
}

template <int InBits, int OutBits>
constexpr KernelsByOutputs TetrahedralByOutputs() {
  return {TetrahedralKernel<InBits, OutBits, 1>, TetrahedralKernel<InBits, OutBits, 3>,
          TetrahedralKernel<InBits, OutBits, 4>};
}

template <int InBits, int OutBits>
constexpr KernelsByOutputs PlainTetrahedralByOutputs() {
  return {PlainTetrahedralKernel<InBits, OutBits, 1>, PlainTetrahedralKernel<InBits, OutBits, 3>,
          PlainTetrahedralKernel<InBits, OutBits, 4>};
}

}  // namespace

const KernelsByOutputs CellKernels[2][2] = {
    {TetrahedralByOutputs<8, 8>(), TetrahedralByOutputs<8, 16>()},
    {TetrahedralByOutputs<16, 8>(), TetrahedralByOutputs<16, 16>()},
};

const KernelsByOutputs PlainCellKernels[2][2] = {
    {PlainTetrahedralByOutputs<8, 8>(), PlainTetrahedralByOutputs<8, 16>()},
    {PlainTetrahedralByOutputs<16, 8>(), PlainTetrahedralByOutputs<16, 16>()},
};

bool WideCellKernels() { return kWideRows; }

}  // namespace vorn::colour
