// The tables of the RGB families with 8-bit output: plain, attribute,
// extra-ink and threshold. Column A holds the replicate kernel, B the block
// kernel, C the halve kernel; the attribute tables hold their attribute
// kernel in A and B.
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {

// One row a line, so that each kernel lands in its own cell.
// clang-format off
// Replicate, block, halve.
const KERNEL_ROW RukDvnSepRgbTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, nullptr, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr},
    {6, nullptr, nullptr, nullptr},
    {7, nullptr, nullptr, nullptr},
    {8, nullptr, nullptr, nullptr},
    {9, nullptr, nullptr, nullptr},
    {10, nullptr, nullptr, nullptr},
    {11, nullptr, nullptr, nullptr},
    {12, nullptr, nullptr, nullptr},
    {16, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr},
};

// The attribute kernel in A and B.
const KERNEL_ROW RukDvnSepRgbAttributeTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, nullptr, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr},
    {6, nullptr, nullptr, nullptr},
    {7, nullptr, nullptr, nullptr},
    {8, nullptr, nullptr, nullptr},
    {9, nullptr, nullptr, nullptr},
    {10, nullptr, nullptr, nullptr},
    {11, nullptr, nullptr, nullptr},
    {12, nullptr, nullptr, nullptr},
    {16, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr},
};

// Extra-ink replicate and block; no 16-ink row.
const KERNEL_ROW RukDvnSepRgbExtraInkTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, nullptr, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr},
    {6, nullptr, nullptr, nullptr},
    {7, nullptr, nullptr, nullptr},
    {8, nullptr, nullptr, nullptr},
    {9, nullptr, nullptr, nullptr},
    {10, nullptr, nullptr, nullptr},
    {11, nullptr, nullptr, nullptr},
    {12, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr},
};

// Threshold replicate, block, halve; the 1-ink row has no kernels.
const KERNEL_ROW RukDvnSepRgbThresholdTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, nullptr, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr},
    {6, nullptr, nullptr, nullptr},
    {7, nullptr, nullptr, nullptr},
    {8, nullptr, nullptr, nullptr},
    {9, nullptr, nullptr, nullptr},
    {10, nullptr, nullptr, nullptr},
    {11, nullptr, nullptr, nullptr},
    {12, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr},
};

// The threshold attribute kernel in A and B; the 1-ink row has no kernels.
const KERNEL_ROW RukDvnSepRgbThresholdAttributeTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, nullptr, nullptr, nullptr},
    {5, nullptr, nullptr, nullptr},
    {6, nullptr, nullptr, nullptr},
    {7, nullptr, nullptr, nullptr},
    {8, nullptr, nullptr, nullptr},
    {9, nullptr, nullptr, nullptr},
    {10, nullptr, nullptr, nullptr},
    {11, nullptr, nullptr, nullptr},
    {12, nullptr, nullptr, nullptr},
    {-1, nullptr, nullptr, nullptr},
};
// clang-format on

}  // namespace vorn::ht::dvn
