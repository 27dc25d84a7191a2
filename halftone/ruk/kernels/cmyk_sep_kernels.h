// The first generation's CMYK separation kernels: for each ink count of
// RukSepCmykTable (4..12, 16) the replicate member (column A), the block
// member (column B), the halve member (column C) and the attribute member
// of RukSepCmykAttributeTable (the block role with direct inks); for each
// ink count of RukSepCmykBlankTable (4..12) the blank-pixel replicate,
// block and attribute members (the blank family has no halve member); for
// each ink count of RukSepCmykThresholdTable (4..12) the four roles with the
// threshold step; for each ink count of RukSepCmykBlankThresholdTable
// (4..12) the blank-pixel replicate, block and attribute members with the
// threshold step (no halve member either). All are instances of the role
// templates over the CMYK policy of that count, instantiated once, in
// cmyk_sep_kernels.cpp, cmyk_threshold_kernels.cpp and
// cmyk_blank_threshold_kernels.cpp, from the table lines below.
#ifndef VORN_HALFTONE_RUK_KERNELS_CMYK_SEP_KERNELS_H
#define VORN_HALFTONE_RUK_KERNELS_CMYK_SEP_KERNELS_H

#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/kernels/sep_roles.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

// The CMYK tables, one line a table (see sep_table_rows.h), by the unit
// that instantiates their members.
// clang-format off
#define VORN_RUK_SEP_CMYK_PLAIN(T) \
  T(VORN, RukSepCmykTable, RukSepCmyk, , RBH, CmykFirstGen, VORN_SEP_INKS_4_16, VORN_SEP_INKS_NONE) \
  T(VORN, RukSepCmykBlankTable, RukSepCmykBlank, , RBS, CmykBlankFirstGen, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN, RukSepCmykAttributeTable, RukSepCmyk, , AAS, CmykFirstGenDirectInk, VORN_SEP_INKS_4_16, VORN_SEP_INKS_NONE) \
  T(VORN, RukSepCmykBlankAttributeTable, RukSepCmykBlank, , AAS, CmykBlankFirstGenDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
#define VORN_RUK_SEP_CMYK_THRESHOLD(T) \
  T(VORN, RukSepCmykThresholdTable, RukSepCmykThreshold, , RBH, CmykFirstGenThreshold, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN, RukSepCmykThresholdAttributeTable, RukSepCmykThreshold, , AAS, CmykFirstGenThresholdDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
#define VORN_RUK_SEP_CMYK_BLANK_THRESHOLD(T) \
  T(VORN, RukSepCmykBlankThresholdTable, RukSepCmykBlankThreshold, , RBS, CmykFirstGenBlankThreshold, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE) \
  T(VORN, RukSepCmykBlankThresholdAttributeTable, RukSepCmykBlankThreshold, , AAS, CmykFirstGenBlankThresholdDirectInk, VORN_SEP_INKS_4_12, VORN_SEP_INKS_NONE)
#define VORN_RUK_SEP_CMYK_TABLES(T) \
  VORN_RUK_SEP_CMYK_PLAIN(T) VORN_RUK_SEP_CMYK_THRESHOLD(T) VORN_RUK_SEP_CMYK_BLANK_THRESHOLD(T)
// clang-format on

VORN_RUK_SEP_CMYK_TABLES(VORN_SEP_DECLARE_TABLE)

}  // namespace vorn::ht

#endif
