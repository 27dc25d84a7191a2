// The tables of the CMYK threshold families, plain and blank-pixel: 8-bit
// output, 4 to 12 inks.
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {

// One row a line, so that each kernel lands in its own cell.
// clang-format off
// Replicate, block, halve.
const KERNEL_ROW RukDvnSepCmykThresholdTable[] = {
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

// The attribute kernel in A and B.
const KERNEL_ROW RukDvnSepCmykThresholdAttributeTable[] = {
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

// Blank-pixel replicate, block, halve.
const KERNEL_ROW RukDvnSepCmykBlankThresholdTable[] = {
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

// The blank-pixel attribute kernel in A and B.
const KERNEL_ROW RukDvnSepCmykBlankThresholdAttributeTable[] = {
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
