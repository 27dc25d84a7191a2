// The baseline builds of members that also have a vector build, for
// comparing the two; internal to the kernels and their tests.
#ifndef VORN_HALFTONE_COLOUR_KERNELS_KERNEL_PATHS_H
#define VORN_HALFTONE_COLOUR_KERNELS_KERNEL_PATHS_H

#include "halftone/colour/kernels/kernel_dispatch.h"

namespace vorn::colour {

// The tetrahedral members as CellKernels, always the baseline rows.
extern const KernelsByOutputs PlainCellKernels[2][2];
// Whether CellKernels run the AVX2 rows on this machine.
bool WideCellKernels();
// The multilinear members as InterpolationKernels, always the baseline rows.
extern const KernelsByOutputs PlainInterpolationKernels[2][2][3];
// Whether InterpolationKernels run the AVX2 rows on this machine.
bool WideInterpolationKernels();

}  // namespace vorn::colour

#endif
