// The two threshold dither-kernel tables, keyed by bit_per_color. Column
// kernel8 serves dither mode 1 (1-byte band samples), kernel16 dither mode 2
// (2-byte samples); the cells are the shared screen kernels.
#include "halftone/ruk_dvn/kernel_tables.h"

namespace vorn::ht::dvn {

// Conversion kinds other than 4 and 6: groups of four zero samples are not
// looked up.
const DITHER_KERNEL_ROW RukDvnDitherTable[] = {
    {1, ScreenKernel1Bit, ScreenKernel1Bit16},
    {2, ScreenKernel2Bit, ScreenKernel2Bit16},
    {0x22, ScreenKernel2Bit, ScreenKernel2Bit16},
    {-1, nullptr, nullptr},
};

// Conversion kinds 4 and 6: every group is looked up, for both sample
// widths.
const DITHER_KERNEL_ROW RukDvnDitherTableKind46[] = {
    {1, ScreenKernel1BitGrey, ScreenKernel1Bit16Grey},
    {2, ScreenKernel2BitGrey, ScreenKernel2Bit16Grey},
    {0x22, ScreenKernel2BitGrey, ScreenKernel2Bit16Grey},
    {-1, nullptr, nullptr},
};

}  // namespace vorn::ht::dvn
