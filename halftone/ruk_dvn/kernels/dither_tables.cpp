// The two threshold dither-kernel tables, keyed by bit_per_color. Column
// kernel8 serves dither mode 1 (1-byte band samples), kernel16 dither mode 2
// (2-byte samples).
#include "halftone/ruk_dvn/kernel_tables.h"

namespace vorn::ht::dvn {

// Conversion kinds other than 4 and 6.
const DITHER_KERNEL_ROW RukDvnDitherTable[] = {
    {1, nullptr, nullptr},
    {2, nullptr, nullptr},
    {0x22, nullptr, nullptr},
    {-1, nullptr, nullptr},
};

// Conversion kinds 4 and 6.
const DITHER_KERNEL_ROW RukDvnDitherTableKind46[] = {
    {1, nullptr, nullptr},
    {2, nullptr, nullptr},
    {0x22, nullptr, nullptr},
    {-1, nullptr, nullptr},
};

}  // namespace vorn::ht::dvn
