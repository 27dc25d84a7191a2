/*
 * Reads 3x3 rational matrices into doubles, inverts, multiplies or balances them there, and writes
 * them back as fixed-point rationals. The public functions share one path: Read copies every entry
 * into a local Matrix, the arithmetic runs on that copy, and the result is stored last, so source
 * and result may be the same storage. Row-pointer and flat callers reach the same balancing
 * templates, where overloads of Entry and Slot settle the layout at compile time.
 */
#include "halftone/colour/tables/colorant_matrix.h"

#include "halftone/colour/lab_functions.h"

namespace vorn::colour {

namespace {

using Matrix = double[3][3];

constexpr double kD50[3] = {kD50X, kD50Y, kD50Z};
// Must equal kBalanceScale: this is the stored denominator, the other scales the numerator. A
// 32-bit numerator over it covers entries from -8 to just below 8.
constexpr int32_t kBalanceDenominator = 0x10000000;  // 2^28
constexpr double kBalanceScale = 268435456.0;

// The entry (i, j) of either form.
const CMM_RATIONAL& Entry(CMM_RATIONAL* const* rows, int i, int j) { return rows[i][j]; }
const CMM_RATIONAL& Entry(const CMM_RATIONAL* flat, int i, int j) { return flat[i * 3 + j]; }
CMM_RATIONAL& Slot(CMM_RATIONAL* const* rows, int i, int j) { return rows[i][j]; }
CMM_RATIONAL& Slot(CMM_RATIONAL* flat, int i, int j) { return flat[i * 3 + j]; }

template <class Form>
bool Read(Form matrix, Matrix m) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const CMM_RATIONAL& r = Entry(matrix, i, j);
      if (r.denominator == 0) return false;
      m[i][j] = static_cast<double>(r.numerator) / r.denominator;
    }
  }
  return true;
}

double Determinant(const Matrix m) {
  return m[0][0] * m[1][1] * m[2][2] + m[1][0] * m[2][1] * m[0][2] + m[2][0] * m[0][1] * m[1][2] -
         m[0][0] * m[1][2] * m[2][1] - m[0][2] * m[1][1] * m[2][0] - m[0][1] * m[1][0] * m[2][2];
}

// The cofactor of entry (i, j).
double Cofactor(const Matrix m, int i, int j) {
  // The rows and columns left after dropping i and j, in ascending order: i = 1 leaves rows 0 and
  // 2. Swapping a pair would flip the minor's sign.
  const int r0 = i == 0 ? 1 : 0, r1 = i == 2 ? 1 : 2;
  const int c0 = j == 0 ? 1 : 0, c1 = j == 2 ? 1 : 2;
  const double minor = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
  return (i + j) % 2 == 0 ? minor : -minor;
}

// Both branches multiply row i by 1 - (s - 1) / t, which keeps the ratios within the row. As t is
// the plain sum and s the white-weighted one, a pass only approaches s = 1: row (1, 0, 0) has s =
// 0.9642, becomes 1.0358 and then has s near 0.9987.
void BalanceToD50Rows(Matrix m) {
  for (int pass = 0; pass < 5; ++pass) {
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = kD50X * m[i][0] + m[i][1] + kD50Z * m[i][2];
    for (int i = 0; i < 3; ++i) {
      const double t = m[i][0] + m[i][1] + m[i][2];
      for (int j = 0; j < 3; ++j) {
        if (s[i] >= 1) {
          m[i][j] = m[i][j] - m[i][j] * (s[i] - 1) / t;
        } else {
          m[i][j] = m[i][j] + m[i][j] * (1 - s[i]) / t;
        }
      }
    }
  }
}

// A row's sum is what device white (1, 1, 1) maps to. The difference is spread equally, not in
// proportion: an X row summing to 1.0242 loses 0.02 per entry.
void BalanceRowSums(Matrix m) {
  for (int pass = 0; pass < 2; ++pass) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] + m[i][1] + m[i][2];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (kD50[i] <= r[i]) {
          m[i][j] -= (r[i] - kD50[i]) / 3;
        } else {
          m[i][j] += (kD50[i] - r[i]) / 3;
        }
      }
    }
  }
}

template <class In, class Out>
int32_t BalanceD50Rows(In matrix, Out result) {
  Matrix m;
  if (!Read(matrix, m)) return kCmmErrZeroDenominator;
  BalanceToD50Rows(m);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) Slot(result, i, j) = {TruncateToI32(m[i][j] * kBalanceScale), kBalanceDenominator};
  }
  return kCmmOk;
}

template <class In, class Out>
int32_t BalanceSums(In matrix, Out result) {
  Matrix m;
  if (!Read(matrix, m)) return kCmmErrZeroDenominator;
  BalanceRowSums(m);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      Slot(result, i, j) = {TruncateToI32(m[i][j] * kBalanceScale + 0.5), kBalanceDenominator};
    }
  }
  return kCmmOk;
}

}  // namespace

int32_t InvertColorantMatrix(CMM_RATIONAL* const* source, CMM_RATIONAL* const* result) {
  Matrix m;
  if (!Read(source, m)) return kCmmErrZeroDenominator;
  double det = Determinant(m);
  if (det == 0) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] = i == j ? kD50[i] : 0.0;
    }
    det = Determinant(m);
  }
  for (int i = 0; i < 3; ++i) {
    // The swapped indices transpose the cofactors, as the adjugate requires. With the diagonal
    // fallback, entry (0, 0) is 1 / 0.9642, stored as 67969 / 65536.
    for (int j = 0; j < 3; ++j) result[i][j] = {TruncateToI32(Cofactor(m, j, i) / det * 65536), 65536};
  }
  return kCmmOk;
}

int32_t CombineMatrices(int32_t n, CMM_RATIONAL* const* first, CMM_RATIONAL* const* second,
                        CMM_RATIONAL* const* result) {
  // 2^30 is the largest power of two that the int32_t denominator can hold.
  if (n < 0 || n > 30) return kCmmErrArgument;
  Matrix a;
  Matrix b;
  if (!Read(first, a) || !Read(second, b)) return kCmmErrZeroDenominator;
  const int64_t full = int64_t{1} << n;
  const double s = static_cast<double>(full);
  int32_t c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      // The second matrix stands on the left because column vectors must meet the first one first.
      for (int k = 0; k < 3; ++k) sum += b[i][k] * a[k][j];
      c[i][j] = TruncateToI32(s * sum);
    }
  }
  // Each entry takes a share of the row's error in proportion to its size. With n = 16, the row
  // 32768, 16384, 8192 is 8192 short and gains 4681, 2341 and 1170, reaching 65536; the second
  // pass then adds nothing.
  for (int pass = 0; pass < 2; ++pass) {
    double sums[3];
    for (int i = 0; i < 3; ++i) sums[i] = static_cast<double>(int64_t{c[i][0]} + c[i][1] + c[i][2]);
    for (int i = 0; i < 3; ++i) {
      const double t = sums[i];
      for (int j = 0; j < 3; ++j) {
        const int64_t step = s > sums[i] ? TruncateToI32(c[i][j] * (s - sums[i]) / t + 0.5)
                                         : -int64_t{TruncateToI32(c[i][j] * (sums[i] - s) / t + 0.5)};
        c[i][j] = SaturateToI32(c[i][j] + step);
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) result[i][j] = {c[i][j], static_cast<int32_t>(full)};
  }
  return kCmmOk;
}

int32_t BalanceMatrixToD50Rows(CMM_RATIONAL* const* matrix, CMM_RATIONAL* const* result) {
  return BalanceD50Rows(matrix, result);
}

int32_t BalanceMatrixToD50RowsFlat(const CMM_RATIONAL* matrix, CMM_RATIONAL* result) {
  return BalanceD50Rows(matrix, result);
}

int32_t BalanceMatrixRowSums(CMM_RATIONAL* const* matrix, CMM_RATIONAL* const* result) {
  return BalanceSums(matrix, result);
}

int32_t BalanceMatrixRowSumsFlat(const CMM_RATIONAL* matrix, CMM_RATIONAL* result) {
  return BalanceSums(matrix, result);
}

}  // namespace vorn::colour
