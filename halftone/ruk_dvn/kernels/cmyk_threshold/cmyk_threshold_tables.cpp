// The tables of the CMYK families with per-ink thresholds and 8-bit output:
// threshold and blank-threshold. RukDvnSepCmykThresholdTable holds the
// replicate kernel in column A, the block kernel in B and the halve kernel
// in C; the blank-threshold table holds the do-nothing kernel in C (the
// family has no halve member); the attribute tables hold their attribute
// kernel in A and B and the do-nothing kernel in C. The rows and cells come
// from the table lines of cmyk_threshold_kernels.h.
#include "halftone/ruk_dvn/kernels/cmyk_threshold/cmyk_threshold_kernels.h"

namespace vorn::ht::dvn {

VORN_DVN_SEP_CMYK_THRESHOLD_TABLES(VORN_SEP_DEFINE_TABLE)

}  // namespace vorn::ht::dvn
