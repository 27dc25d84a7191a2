// The thirteen separation-kernel tables. Rows stand in the order 1, 4..12,
// 16 where present; column A holds the replicate (one-line) kernel, B the
// block (two-line) kernel, C the halve kernel of the paired-pixel mode. The
// attribute tables hold their attribute kernel in both A and B. Tables
// whose kernels have no paired-pixel form hold SkipSepKernel in column C.
// A cell stays NULL until its kernel is written; the selection then refuses
// the combination.
#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

// The rows and cells come from the table lines of rgb_sep_kernels.h and
// cmyk_sep_kernels.h.
VORN_RUK_SEP_RGB_TABLES(VORN_SEP_DEFINE_TABLE)
VORN_RUK_SEP_CMYK_TABLES(VORN_SEP_DEFINE_TABLE)

const SEP_KERNEL_TABLES kRukSepKernelTables = {
    RukSepRgbTable,
    RukSepRgbThresholdTable,
    RukSepRgbAttributeTable,
    RukSepRgbThresholdAttributeTable,
    RukSepRgbExtraInkTable,
    RukSepCmykTable,
    RukSepCmykThresholdTable,
    RukSepCmykBlankTable,
    RukSepCmykBlankThresholdTable,
    RukSepCmykAttributeTable,
    RukSepCmykThresholdAttributeTable,
    RukSepCmykBlankAttributeTable,
    RukSepCmykBlankThresholdAttributeTable,
};

}  // namespace vorn::ht
