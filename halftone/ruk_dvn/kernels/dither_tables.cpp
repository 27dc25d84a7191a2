// The dither-kernel tables: the two threshold-kernel tables, keyed by
// bit_per_color, whose column kernel8 serves dither mode 1 (1-byte band
// samples) and kernel16 dither mode 2 (2-byte samples), and the four
// error-diffusion tables, keyed by ratio code (and level set for two bits).
// Their cells are the shared screen and diffusion kernels.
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

// One bit, halftone type 6.
const DIFFUSION_KERNEL_ROW RukDvnDiffusionTableType6[] = {
    {0, 1, DiffusionKernel1BitR1Type6}, {0, 2, DiffusionKernel1BitR2},
    {0, 3, DiffusionKernel1BitR3},      {0, 4, DiffusionKernel1BitR4},
    {0, 0, nullptr},
};

// One bit, the other halftone types.
const DIFFUSION_KERNEL_ROW RukDvnDiffusionTable[] = {
    {0, 1, DiffusionKernel1BitR1}, {0, 2, DiffusionKernel1BitR2}, {0, 3, DiffusionKernel1BitR3},
    {0, 4, DiffusionKernel1BitR4}, {0, 0, nullptr},
};

// Two bits, halftone type 6.
const DIFFUSION_KERNEL_ROW RukDvnDiffusionSetTableType6[] = {
    {0, 1, DiffusionKernel2BitS0R1Type6}, {0, 2, DiffusionKernel2BitS0R2},
    {0, 3, DiffusionKernel2BitS0R3},      {0, 4, DiffusionKernel2BitS0R4},
    {1, 1, DiffusionKernel2BitS1R1Type6}, {1, 2, DiffusionKernel2BitS1R2},
    {1, 3, DiffusionKernel2BitS1R3},      {1, 4, DiffusionKernel2BitS1R4},
    {2, 1, DiffusionKernel2BitS2R1Type6}, {2, 2, DiffusionKernel2BitS2R2},
    {2, 3, DiffusionKernel2BitS2R3},      {2, 4, DiffusionKernel2BitS2R4},
    {2, 0, nullptr},
};

// Two bits, the other halftone types.
const DIFFUSION_KERNEL_ROW RukDvnDiffusionSetTable[] = {
    {0, 1, DiffusionKernel2BitS0R1}, {0, 2, DiffusionKernel2BitS0R2},
    {0, 3, DiffusionKernel2BitS0R3}, {0, 4, DiffusionKernel2BitS0R4},
    {1, 1, DiffusionKernel2BitS1R1}, {1, 2, DiffusionKernel2BitS1R2},
    {1, 3, DiffusionKernel2BitS1R3}, {1, 4, DiffusionKernel2BitS1R4},
    {2, 1, DiffusionKernel2BitS2R1}, {2, 2, DiffusionKernel2BitS2R2},
    {2, 3, DiffusionKernel2BitS2R3}, {2, 4, DiffusionKernel2BitS2R4},
    {2, 0, nullptr},
};

const DIFFUSION_KERNEL_TABLES kRukDvnDiffusionTables{
    RukDvnDiffusionTable, RukDvnDiffusionTableType6, RukDvnDiffusionSetTable,
    RukDvnDiffusionSetTableType6};

}  // namespace vorn::ht::dvn
