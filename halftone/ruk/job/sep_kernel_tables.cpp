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

// One row a line, so that each kernel lands in its own cell.
// clang-format off
// RGB: replicate, block, halve.
const KERNEL_ROW RukSepRgbTable[] = {
    {1, RukSepRgb1Replicate, RukSepRgb1Block, RukSepRgb1Halve},
    {4, RukSepRgb4Replicate, RukSepRgb4Block, RukSepRgb4Halve},
    {5, RukSepRgb5Replicate, RukSepRgb5Block, RukSepRgb5Halve},
    {6, RukSepRgb6Replicate, RukSepRgb6Block, RukSepRgb6Halve},
    {7, RukSepRgb7Replicate, RukSepRgb7Block, RukSepRgb7Halve},
    {8, RukSepRgb8Replicate, RukSepRgb8Block, RukSepRgb8Halve},
    {9, RukSepRgb9Replicate, RukSepRgb9Block, RukSepRgb9Halve},
    {10, RukSepRgb10Replicate, RukSepRgb10Block, RukSepRgb10Halve},
    {11, RukSepRgb11Replicate, RukSepRgb11Block, RukSepRgb11Halve},
    {12, RukSepRgb12Replicate, RukSepRgb12Block, RukSepRgb12Halve},
    {16, RukSepRgb16Replicate, RukSepRgb16Block, RukSepRgb16Halve},
    {-1, nullptr, nullptr, nullptr},
};

// RGB threshold: the 1-ink row has no kernels.
const KERNEL_ROW RukSepRgbThresholdTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, RukSepRgbThreshold4Replicate, RukSepRgbThreshold4Block, RukSepRgbThreshold4Halve},
    {5, RukSepRgbThreshold5Replicate, RukSepRgbThreshold5Block, RukSepRgbThreshold5Halve},
    {6, RukSepRgbThreshold6Replicate, RukSepRgbThreshold6Block, RukSepRgbThreshold6Halve},
    {7, RukSepRgbThreshold7Replicate, RukSepRgbThreshold7Block, RukSepRgbThreshold7Halve},
    {8, RukSepRgbThreshold8Replicate, RukSepRgbThreshold8Block, RukSepRgbThreshold8Halve},
    {9, RukSepRgbThreshold9Replicate, RukSepRgbThreshold9Block, RukSepRgbThreshold9Halve},
    {10, RukSepRgbThreshold10Replicate, RukSepRgbThreshold10Block, RukSepRgbThreshold10Halve},
    {11, RukSepRgbThreshold11Replicate, RukSepRgbThreshold11Block, RukSepRgbThreshold11Halve},
    {12, RukSepRgbThreshold12Replicate, RukSepRgbThreshold12Block, RukSepRgbThreshold12Halve},
    {-1, nullptr, nullptr, nullptr},
};

// RGB attribute: the attribute kernel in A and B.
const KERNEL_ROW RukSepRgbAttributeTable[] = {
    {1, RukSepRgb1Attribute, RukSepRgb1Attribute, SkipSepKernel},
    {4, RukSepRgb4Attribute, RukSepRgb4Attribute, SkipSepKernel},
    {5, RukSepRgb5Attribute, RukSepRgb5Attribute, SkipSepKernel},
    {6, RukSepRgb6Attribute, RukSepRgb6Attribute, SkipSepKernel},
    {7, RukSepRgb7Attribute, RukSepRgb7Attribute, SkipSepKernel},
    {8, RukSepRgb8Attribute, RukSepRgb8Attribute, SkipSepKernel},
    {9, RukSepRgb9Attribute, RukSepRgb9Attribute, SkipSepKernel},
    {10, RukSepRgb10Attribute, RukSepRgb10Attribute, SkipSepKernel},
    {11, RukSepRgb11Attribute, RukSepRgb11Attribute, SkipSepKernel},
    {12, RukSepRgb12Attribute, RukSepRgb12Attribute, SkipSepKernel},
    {16, RukSepRgb16Attribute, RukSepRgb16Attribute, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// RGB threshold attribute: the 1-ink row has no kernels.
const KERNEL_ROW RukSepRgbThresholdAttributeTable[] = {
    {1, nullptr, nullptr, nullptr},
    {4, RukSepRgbThreshold4Attribute, RukSepRgbThreshold4Attribute, SkipSepKernel},
    {5, RukSepRgbThreshold5Attribute, RukSepRgbThreshold5Attribute, SkipSepKernel},
    {6, RukSepRgbThreshold6Attribute, RukSepRgbThreshold6Attribute, SkipSepKernel},
    {7, RukSepRgbThreshold7Attribute, RukSepRgbThreshold7Attribute, SkipSepKernel},
    {8, RukSepRgbThreshold8Attribute, RukSepRgbThreshold8Attribute, SkipSepKernel},
    {9, RukSepRgbThreshold9Attribute, RukSepRgbThreshold9Attribute, SkipSepKernel},
    {10, RukSepRgbThreshold10Attribute, RukSepRgbThreshold10Attribute, SkipSepKernel},
    {11, RukSepRgbThreshold11Attribute, RukSepRgbThreshold11Attribute, SkipSepKernel},
    {12, RukSepRgbThreshold12Attribute, RukSepRgbThreshold12Attribute, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// RGB extra ink: extra-ink replicate and block; no 16-ink row.
const KERNEL_ROW RukSepRgbExtraInkTable[] = {
    {1, RukSepRgb1ExtraInkReplicate, RukSepRgb1ExtraInkBlock, SkipSepKernel},
    {4, RukSepRgb4ExtraInkReplicate, RukSepRgb4ExtraInkBlock, SkipSepKernel},
    {5, RukSepRgb5ExtraInkReplicate, RukSepRgb5ExtraInkBlock, SkipSepKernel},
    {6, RukSepRgb6ExtraInkReplicate, RukSepRgb6ExtraInkBlock, SkipSepKernel},
    {7, RukSepRgb7ExtraInkReplicate, RukSepRgb7ExtraInkBlock, SkipSepKernel},
    {8, RukSepRgb8ExtraInkReplicate, RukSepRgb8ExtraInkBlock, SkipSepKernel},
    {9, RukSepRgb9ExtraInkReplicate, RukSepRgb9ExtraInkBlock, SkipSepKernel},
    {10, RukSepRgb10ExtraInkReplicate, RukSepRgb10ExtraInkBlock, SkipSepKernel},
    {11, RukSepRgb11ExtraInkReplicate, RukSepRgb11ExtraInkBlock, SkipSepKernel},
    {12, RukSepRgb12ExtraInkReplicate, RukSepRgb12ExtraInkBlock, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK: replicate, block, halve.
const KERNEL_ROW RukSepCmykTable[] = {
    {4, RukSepCmyk4Replicate, RukSepCmyk4Block, RukSepCmyk4Halve},
    {5, RukSepCmyk5Replicate, RukSepCmyk5Block, RukSepCmyk5Halve},
    {6, RukSepCmyk6Replicate, RukSepCmyk6Block, RukSepCmyk6Halve},
    {7, RukSepCmyk7Replicate, RukSepCmyk7Block, RukSepCmyk7Halve},
    {8, RukSepCmyk8Replicate, RukSepCmyk8Block, RukSepCmyk8Halve},
    {9, RukSepCmyk9Replicate, RukSepCmyk9Block, RukSepCmyk9Halve},
    {10, RukSepCmyk10Replicate, RukSepCmyk10Block, RukSepCmyk10Halve},
    {11, RukSepCmyk11Replicate, RukSepCmyk11Block, RukSepCmyk11Halve},
    {12, RukSepCmyk12Replicate, RukSepCmyk12Block, RukSepCmyk12Halve},
    {16, RukSepCmyk16Replicate, RukSepCmyk16Block, RukSepCmyk16Halve},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK threshold: no 16-ink row.
const KERNEL_ROW RukSepCmykThresholdTable[] = {
    {4, RukSepCmykThreshold4Replicate, RukSepCmykThreshold4Block, RukSepCmykThreshold4Halve},
    {5, RukSepCmykThreshold5Replicate, RukSepCmykThreshold5Block, RukSepCmykThreshold5Halve},
    {6, RukSepCmykThreshold6Replicate, RukSepCmykThreshold6Block, RukSepCmykThreshold6Halve},
    {7, RukSepCmykThreshold7Replicate, RukSepCmykThreshold7Block, RukSepCmykThreshold7Halve},
    {8, RukSepCmykThreshold8Replicate, RukSepCmykThreshold8Block, RukSepCmykThreshold8Halve},
    {9, RukSepCmykThreshold9Replicate, RukSepCmykThreshold9Block, RukSepCmykThreshold9Halve},
    {10, RukSepCmykThreshold10Replicate, RukSepCmykThreshold10Block, RukSepCmykThreshold10Halve},
    {11, RukSepCmykThreshold11Replicate, RukSepCmykThreshold11Block, RukSepCmykThreshold11Halve},
    {12, RukSepCmykThreshold12Replicate, RukSepCmykThreshold12Block, RukSepCmykThreshold12Halve},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK blank pixels: no paired-pixel form.
const KERNEL_ROW RukSepCmykBlankTable[] = {
    {4, RukSepCmykBlank4Replicate, RukSepCmykBlank4Block, SkipSepKernel},
    {5, RukSepCmykBlank5Replicate, RukSepCmykBlank5Block, SkipSepKernel},
    {6, RukSepCmykBlank6Replicate, RukSepCmykBlank6Block, SkipSepKernel},
    {7, RukSepCmykBlank7Replicate, RukSepCmykBlank7Block, SkipSepKernel},
    {8, RukSepCmykBlank8Replicate, RukSepCmykBlank8Block, SkipSepKernel},
    {9, RukSepCmykBlank9Replicate, RukSepCmykBlank9Block, SkipSepKernel},
    {10, RukSepCmykBlank10Replicate, RukSepCmykBlank10Block, SkipSepKernel},
    {11, RukSepCmykBlank11Replicate, RukSepCmykBlank11Block, SkipSepKernel},
    {12, RukSepCmykBlank12Replicate, RukSepCmykBlank12Block, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK blank pixels with thresholds: no paired-pixel form.
const KERNEL_ROW RukSepCmykBlankThresholdTable[] = {
    {4, RukSepCmykBlankThreshold4Replicate, RukSepCmykBlankThreshold4Block, SkipSepKernel},
    {5, RukSepCmykBlankThreshold5Replicate, RukSepCmykBlankThreshold5Block, SkipSepKernel},
    {6, RukSepCmykBlankThreshold6Replicate, RukSepCmykBlankThreshold6Block, SkipSepKernel},
    {7, RukSepCmykBlankThreshold7Replicate, RukSepCmykBlankThreshold7Block, SkipSepKernel},
    {8, RukSepCmykBlankThreshold8Replicate, RukSepCmykBlankThreshold8Block, SkipSepKernel},
    {9, RukSepCmykBlankThreshold9Replicate, RukSepCmykBlankThreshold9Block, SkipSepKernel},
    {10, RukSepCmykBlankThreshold10Replicate, RukSepCmykBlankThreshold10Block, SkipSepKernel},
    {11, RukSepCmykBlankThreshold11Replicate, RukSepCmykBlankThreshold11Block, SkipSepKernel},
    {12, RukSepCmykBlankThreshold12Replicate, RukSepCmykBlankThreshold12Block, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK attribute: the attribute kernel in A and B.
const KERNEL_ROW RukSepCmykAttributeTable[] = {
    {4, RukSepCmyk4Attribute, RukSepCmyk4Attribute, SkipSepKernel},
    {5, RukSepCmyk5Attribute, RukSepCmyk5Attribute, SkipSepKernel},
    {6, RukSepCmyk6Attribute, RukSepCmyk6Attribute, SkipSepKernel},
    {7, RukSepCmyk7Attribute, RukSepCmyk7Attribute, SkipSepKernel},
    {8, RukSepCmyk8Attribute, RukSepCmyk8Attribute, SkipSepKernel},
    {9, RukSepCmyk9Attribute, RukSepCmyk9Attribute, SkipSepKernel},
    {10, RukSepCmyk10Attribute, RukSepCmyk10Attribute, SkipSepKernel},
    {11, RukSepCmyk11Attribute, RukSepCmyk11Attribute, SkipSepKernel},
    {12, RukSepCmyk12Attribute, RukSepCmyk12Attribute, SkipSepKernel},
    {16, RukSepCmyk16Attribute, RukSepCmyk16Attribute, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK threshold attribute: the attribute kernel in A and B.
const KERNEL_ROW RukSepCmykThresholdAttributeTable[] = {
    {4, RukSepCmykThreshold4Attribute, RukSepCmykThreshold4Attribute, SkipSepKernel},
    {5, RukSepCmykThreshold5Attribute, RukSepCmykThreshold5Attribute, SkipSepKernel},
    {6, RukSepCmykThreshold6Attribute, RukSepCmykThreshold6Attribute, SkipSepKernel},
    {7, RukSepCmykThreshold7Attribute, RukSepCmykThreshold7Attribute, SkipSepKernel},
    {8, RukSepCmykThreshold8Attribute, RukSepCmykThreshold8Attribute, SkipSepKernel},
    {9, RukSepCmykThreshold9Attribute, RukSepCmykThreshold9Attribute, SkipSepKernel},
    {10, RukSepCmykThreshold10Attribute, RukSepCmykThreshold10Attribute, SkipSepKernel},
    {11, RukSepCmykThreshold11Attribute, RukSepCmykThreshold11Attribute, SkipSepKernel},
    {12, RukSepCmykThreshold12Attribute, RukSepCmykThreshold12Attribute, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK blank-pixel attribute: the attribute kernel in A and B.
const KERNEL_ROW RukSepCmykBlankAttributeTable[] = {
    {4, RukSepCmykBlank4Attribute, RukSepCmykBlank4Attribute, SkipSepKernel},
    {5, RukSepCmykBlank5Attribute, RukSepCmykBlank5Attribute, SkipSepKernel},
    {6, RukSepCmykBlank6Attribute, RukSepCmykBlank6Attribute, SkipSepKernel},
    {7, RukSepCmykBlank7Attribute, RukSepCmykBlank7Attribute, SkipSepKernel},
    {8, RukSepCmykBlank8Attribute, RukSepCmykBlank8Attribute, SkipSepKernel},
    {9, RukSepCmykBlank9Attribute, RukSepCmykBlank9Attribute, SkipSepKernel},
    {10, RukSepCmykBlank10Attribute, RukSepCmykBlank10Attribute, SkipSepKernel},
    {11, RukSepCmykBlank11Attribute, RukSepCmykBlank11Attribute, SkipSepKernel},
    {12, RukSepCmykBlank12Attribute, RukSepCmykBlank12Attribute, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// CMYK blank-pixel threshold attribute: the attribute kernel in A and B.
const KERNEL_ROW RukSepCmykBlankThresholdAttributeTable[] = {
    {4, RukSepCmykBlankThreshold4Attribute, RukSepCmykBlankThreshold4Attribute, SkipSepKernel},
    {5, RukSepCmykBlankThreshold5Attribute, RukSepCmykBlankThreshold5Attribute, SkipSepKernel},
    {6, RukSepCmykBlankThreshold6Attribute, RukSepCmykBlankThreshold6Attribute, SkipSepKernel},
    {7, RukSepCmykBlankThreshold7Attribute, RukSepCmykBlankThreshold7Attribute, SkipSepKernel},
    {8, RukSepCmykBlankThreshold8Attribute, RukSepCmykBlankThreshold8Attribute, SkipSepKernel},
    {9, RukSepCmykBlankThreshold9Attribute, RukSepCmykBlankThreshold9Attribute, SkipSepKernel},
    {10, RukSepCmykBlankThreshold10Attribute, RukSepCmykBlankThreshold10Attribute, SkipSepKernel},
    {11, RukSepCmykBlankThreshold11Attribute, RukSepCmykBlankThreshold11Attribute, SkipSepKernel},
    {12, RukSepCmykBlankThreshold12Attribute, RukSepCmykBlankThreshold12Attribute, SkipSepKernel},
    {-1, nullptr, nullptr, nullptr},
};

// clang-format on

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
