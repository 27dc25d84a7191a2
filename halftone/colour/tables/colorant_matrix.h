// Builders of the 3x3 matrices of matrix-and-curve steps: the inverse of a
// colorant matrix, the product of two consecutive matrices with rows
// normalised to unity, and two balancing procedures that make a matrix map
// the D50 white exactly. A matrix is read as three row pointers (each to
// three rationals) or, in the Flat variants, as nine consecutive rationals.
// Each builder reads every entry before writing: a zero denominator gives
// kCmmErrZeroDenominator with the result untouched.
#ifndef VORN_HALFTONE_COLOUR_TABLES_COLORANT_MATRIX_H
#define VORN_HALFTONE_COLOUR_TABLES_COLORANT_MATRIX_H

#include <cstdint>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// The adjugate inverse over 65536; a singular source counts as
// diag(0.9642, 1.0, 0.82491).
int32_t InvertColorantMatrix(CMM_RATIONAL* const* source, CMM_RATIONAL* const* result);
// The matrix that applies first, then second, over 2^n (n in 0..30, else
// kCmmErrArgument), each row adjusted twice to sum to 2^n.
int32_t CombineMatrices(int32_t n, CMM_RATIONAL* const* first, CMM_RATIONAL* const* second,
                        CMM_RATIONAL* const* result);
// For a matrix from XYZ to device values: five passes that scale each row so
// that it maps D50 to 1; the result over 2^28, truncated.
int32_t BalanceMatrixToD50Rows(CMM_RATIONAL* const* matrix, CMM_RATIONAL* const* result);
int32_t BalanceMatrixToD50RowsFlat(const CMM_RATIONAL* matrix, CMM_RATIONAL* result);
// For a matrix from device values to XYZ: two passes that move each row sum
// to its D50 component; the result over 2^28, rounded.
int32_t BalanceMatrixRowSums(CMM_RATIONAL* const* matrix, CMM_RATIONAL* const* result);
int32_t BalanceMatrixRowSumsFlat(const CMM_RATIONAL* matrix, CMM_RATIONAL* result);

}  // namespace vorn::colour

#endif
