// The choice of a converter's pixel kernel: by converter kind, table
// layout, sample widths and channel counts. The member tables hold one
// kernel per combination; an empty cell has no member yet and is refused
// like a combination outside the table.
#ifndef VORN_HALFTONE_COLOUR_KERNELS_KERNEL_DISPATCH_H
#define VORN_HALFTONE_COLOUR_KERNELS_KERNEL_DISPATCH_H

#include <array>
#include <cstdint>

#include "halftone/colour/kernels/pixel_converter.h"

namespace vorn::colour {

// Members for one, three and four output channels.
using KernelsByOutputs = std::array<CMM_PIXEL_KERNEL, 3>;

// Indexed [input width 8, 16][output width 8, 16] ...
// ... [inputs 3, 4][outputs]: the nearest-node members.
extern const KernelsByOutputs NearestKernels[2][2][2];
// ... [outputs], three inputs: the tetrahedral members.
extern const KernelsByOutputs CellKernels[2][2];
// ... [inputs 1, 3, 4][outputs]: the multilinear members of 32-bit nodes.
extern const KernelsByOutputs InterpolationKernels[2][2][3];
// [8 to 8, 16 to 16], three inputs to three outputs: multilinear members of
// byte nodes.
extern const CMM_PIXEL_KERNEL ByteNodeKernels[2];
// [input width][output width], three inputs to three outputs: the matrix
// members of tables given or built from gammas.
extern const CMM_PIXEL_KERNEL MatrixShaperKernels[2][2];
// [input width][output width]: three inputs to one output, one input to
// three outputs.
extern const CMM_PIXEL_KERNEL MatrixGreyKernels[2][2];
extern const CMM_PIXEL_KERNEL MatrixExpandKernels[2][2];
// [8 to 8, 16 to 16], three to three: the extended-range matrix members.
extern const CMM_PIXEL_KERNEL MatrixExtendedKernels[2];
// [input width][output width]: curve members of three channels and of grey.
extern const CMM_PIXEL_KERNEL CurveKernels[2][2];
extern const CMM_PIXEL_KERNEL GreyCurveKernels[2][2];

// The member for the converter's kind, table layout, sample widths and
// channel counts, chosen once when a converter is made: the families below
// are looked up by kind and layout, and each family's member table by
// widths and channels. kKernelOk with *kernel set; otherwise *kernel is NULL
// and the result is the refusal a row of the converter gives
// (kKernelErrKind for another kind; kKernelErrNoTableKernel,
// kKernelErrNoMatrixKernel or kKernelErrNoCurveKernel for a combination
// without a member). Reads the converter's kind, stage views, format and
// flags only.
int32_t ChooseKernel(const PIXEL_CONVERTER* conv, CMM_PIXEL_KERNEL* kernel);

// One row through the member ChooseKernel gives the converter, or its
// refusal (nothing converted): for converters laid out by hand.
int32_t DispatchKernel(PIXEL_CONVERTER* conv, const void* source, void* destination);

}  // namespace vorn::colour

#endif
