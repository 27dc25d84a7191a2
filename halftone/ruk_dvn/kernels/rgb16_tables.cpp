// The tables of the RGB family with 16-bit output.
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {

// One row a line, so that each kernel lands in its own cell.
// clang-format off
// Replicate, block, halve.
const KERNEL_ROW RukDvnSepRgb16Table[] = {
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
const KERNEL_ROW RukDvnSepRgb16AttributeTable[] = {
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
// clang-format on

}  // namespace vorn::ht::dvn
