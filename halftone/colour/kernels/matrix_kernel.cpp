// Matrix kernels: per-channel input tables, a 3 x 3 matrix and per-channel
// output tables, for RGB to RGB, RGB to grey (the middle row) and grey to
// RGB (the row sums), with 16-bit XYZ or Lab pixels on the connection-space
// side. Integer members sum in 64 bits, so any coefficients and fraction
// bits stay exact; members with a 16-bit side use the balanced double
// matrix of PrepareKernelMatrix.
#include "halftone/colour/kernels/matrix_kernel.h"

#include <algorithm>
#include <new>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/kernel_frame.h"
#include "halftone/colour/lab_functions.h"
#include "halftone/colour/tables/colorant_matrix.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr double kXyzWhiteX = 31594.9056;  // 0.9642 x 32768
constexpr double kXyzWhiteY = 32768.0;
constexpr double kXyzWhiteZ = 27030.65088;  // 0.82491 x 32768

double LabFullScale(uint32_t version) { return version == 2 ? 65280.0 : 65535.0; }

uint16_t EncodeLabL(double L, double full) {
  if (L < 0) return 0;
  if (L > 100) return static_cast<uint16_t>(full);
  return static_cast<uint16_t>(full / 100 * L + 0.5);
}

uint16_t EncodeLabAxis(double a, double full) {
  if (a < -128) return 0;
  if (a > 127) return static_cast<uint16_t>(full);
  return static_cast<uint16_t>((a >= 0 ? a * 258.00787401574803 : a * 256) + 0.5 + 32768);
}

double DecodeLabAxis(uint16_t v) {
  const double d = static_cast<double>(v) - 32768;
  return v >= 32768 ? d * 0.0038758507034516434 : d / 256;
}

uint16_t XyzSample(double v, double white) {
  return static_cast<uint16_t>(std::min(static_cast<int64_t>(v * white), int64_t{65535}));
}

// L* and a*, b* to XYZ on the 16-bit scale; limit caps each component
// (relative to white) at 2, else only negatives are cut.
void LabToXyz16(double L, double a, double b, bool limit, uint16_t* destination) {
  const double fy = (L + 16) / 116;
  const double f[3] = {fy + a / 500, fy, fy - b / 200};
  const double white[3] = {kXyzWhiteX, kXyzWhiteY, kXyzWhiteZ};
  for (int c = 0; c < 3; ++c) {
    double v = limit ? std::clamp(LabInverseF(f[c]), 0.0, 2.0) : LabInverseClampedF(f[c]);
    destination[c] = XyzSample(v, white[c]);
  }
}

}  // namespace

int32_t PrepareKernelMatrix(const PIXEL_CONVERTER* conv, CMM_RATIONAL* result) {
  const CMM_MATRIX_PREP& mp = conv->matrixPrep;
  const auto denominator = static_cast<int32_t>(uint32_t{1} << mp.fractionBits);
  CMM_RATIONAL plain[9];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) plain[3 * k + c] = {mp.rows[k][c], denominator};
  }
  if (conv->flags & kConvOutputPcs) return BalanceMatrixRowSumsFlat(plain, result);
  if (conv->flags & kConvInputPcs) return BalanceMatrixToD50RowsFlat(plain, result);
  std::copy(plain, plain + 9, result);
  return kKernelOk;
}

int32_t PixelXyzToLab16(const uint16_t* source, uint16_t* destination, uint32_t version) {
  const double full = LabFullScale(version);
  const double fx = LabForwardF(source[0] * 3.16506721893798e-5);
  const double fy = LabForwardF(source[1] * 3.0517578125e-5);
  const double fz = LabForwardF(source[2] * 3.6995039610381734e-5);
  const double L = 116 * fy - 16, a = 500 * (fx - fy), b = 200 * (fy - fz);
  destination[0] = EncodeLabL(L, full);
  destination[1] = EncodeLabAxis(a, full);
  destination[2] = EncodeLabAxis(b, full);
  return kKernelOk;
}

int32_t PixelLab16ToXyz(const uint16_t* source, uint16_t* destination, uint32_t version) {
  const double L = source[0] * (100 / LabFullScale(version));
  LabToXyz16(L, DecodeLabAxis(source[1]), DecodeLabAxis(source[2]), true, destination);
  return kKernelOk;
}

int32_t PixelLab8ToXyz(const uint8_t* source, uint16_t* destination) {
  LabToXyz16(source[0] * 0.39215686274509803, source[1] - 128.0, source[2] - 128.0, false, destination);
  return kKernelOk;
}

namespace {

using namespace kernels;

// Three to three, three to grey (the middle row), grey to three, and three
// to three through the extended-range tables of the transform.
enum class Shape { Three, Grey, Expand, Extended };

// An output table entry as an 8-bit sample without noise.
inline uint8_t RoundToByte(int64_t o) { return static_cast<uint8_t>(std::min<int64_t>((o + 128) >> 8, 255)); }

// The members of three 8-bit samples to three 8-bit samples read their
// pixels without noise and without connection-space pixels when the flags
// say so.
bool PlainBytes(const PIXEL_CONVERTER* conv) {
  const uint32_t f = conv->flags;
  const bool labIn = (f & (kConvInputPcs | kConvPcsLab)) == (kConvInputPcs | kConvPcsLab);
  const bool labOut = (f & (kConvOutputPcs | kConvPcsLab)) == (kConvOutputPcs | kConvPcsLab);
  return (f & kConvDithered) == 0 && !labIn && !labOut;
}

// Each coefficient's products with its input table, 256 per coefficient,
// with the rounding half and bias << fractionBits taken off the first
// column: (sum of a pixel's three products) >> fractionBits is the plain
// member's matrix value less bias[k].
using ByteProducts = int64_t[3][3][256];  // [output][input][sample]
void FillByteProducts(const CMM_MATRIX_PREP& mp, const int64_t bias[3], ByteProducts& products) {
  const uint32_t shift = mp.fractionBits;
  const int64_t half = int64_t{1} << (shift - 1);
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) {
      const int64_t m = mp.rows[k][c];
      const uint16_t* in = mp.inTables[c];
      const int64_t add = c == 0 ? half - bias[k] * (int64_t{1} << shift) : 0;
      for (int s = 0; s < 256; ++s) products[k][c][s] = m * in[s] + add;
    }
  }
}

// What MatrixPrepareRows keeps for the byte members: the products offset so
// that the shifted sums start at 0, and per output channel the 8-bit
// sample of every sum a pixel can reach (the rounded output-table entry of
// the clamped value).
struct MatrixBytePrep {
  ByteProducts products;
  const uint8_t* samples[3];
};

// Sums the fused tables may span; wider ranges keep the per-row products.
inline constexpr int64_t kMaxFusedEntries = int64_t{1} << 20;

// A pixel's three sums: (products of r, g, b) >> shift.
template <int K>
inline int64_t ByteSum(const ByteProducts& p, uint8_t r, uint8_t g, uint8_t b, uint32_t shift) {
  return (p[K][0][r] + p[K][1][g] + p[K][2][b]) >> shift;
}

// The row loop of the byte members: nine loads and six additions a pixel
// give its three shifted sums; sample(k, v) is output channel k's byte for
// the sum v.
template <class SampleOf>
[[gnu::always_inline]] inline void ByteRow(const PIXEL_CONVERTER* conv, const ByteProducts& pr, const RowGeometry& g,
                                           const uint8_t* src, uint8_t* dst, SampleOf sample) {
  const uint32_t shift = conv->matrixPrep.fractionBits;
  const int64_t inStride = g.inStride, outStride = g.outStride;
  const int32_t i0 = g.inPos[0], i1 = g.inPos[1], i2 = g.inPos[2];
  const int32_t o0 = g.outPos[0], o1 = g.outPos[1], o2 = g.outPos[2];
  const int32_t width = conv->format.width;
  const RowWalk walk = RowOrder(g, width);
  int64_t p = walk.first;
  for (int32_t i = 0; i < width; ++i, p += walk.step) {
    const uint8_t* in = src + p * inStride;
    const uint8_t r = in[i0], gr = in[i1], b = in[i2];
    const int64_t v0 = ByteSum<0>(pr, r, gr, b, shift);
    const int64_t v1 = ByteSum<1>(pr, r, gr, b, shift);
    const int64_t v2 = ByteSum<2>(pr, r, gr, b, shift);
    uint8_t* out = dst + p * outStride;
    out[o0] = sample(0, v0);
    out[o1] = sample(1, v1);
    out[o2] = sample(2, v2);
  }
}

// Three 8-bit samples to three through the prepared tables.
void MatrixRowFused(const PIXEL_CONVERTER* conv, const MatrixBytePrep& prep, const RowGeometry& g, const uint8_t* src,
                    uint8_t* dst) {
  const uint8_t* const samples[3] = {prep.samples[0], prep.samples[1], prep.samples[2]};
  ByteRow(conv, prep.products, g, src, dst, [&samples](int k, int64_t v) { return samples[k][v]; });
}

// The same without prepared tables: the products are formed for the row,
// the sums clamped and looked up in the output tables.
void MatrixRowBytes(const PIXEL_CONVERTER* conv, const RowGeometry& g, const uint8_t* src, uint8_t* dst) {
  const CMM_MATRIX_PREP& mp = conv->matrixPrep;
  const int64_t noBias[3] = {};
  ByteProducts pr;
  FillByteProducts(mp, noBias, pr);
  const uint16_t* const tables[3] = {mp.outTables[0], mp.outTables[1], mp.outTables[2]};
  ByteRow(conv, pr, g, src, dst, [&tables](int k, int64_t v) { return RoundToByte(tables[k][Clamp16(v)]); });
}

// One row. Noise: the 8-bit output adds (Grey: subtracts) the noise byte in
// place of 128. Wide: the extended-range 8-bit samples are signed 32-bit.
template <Shape S, int InBits, int OutBits, bool Noise, bool Wide>
void MatrixRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  constexpr int kIn = S == Shape::Expand ? 1 : 3;
  constexpr bool kDouble = S == Shape::Three && (InBits == 16 || OutBits == 16);
  using In = std::conditional_t<Wide, int32_t, Sample<InBits>>;
  using Out = Sample<OutBits>;
  const int32_t width = conv->format.width;
  if (width < 1) return;
  RowGeometry g;
  GetRowLayout(&conv->format, &g.inStride, &g.outStride, g.inPos, g.outPos);
  const auto* src = static_cast<const In*>(source);
  auto* dst = static_cast<Out*>(destination);
  const CMM_MATRIX_PREP& mp = conv->matrixPrep;
  const CMM_MATRIX_STAGE& ms = conv->matrixStage;
  const bool extended = S == Shape::Extended;
  const uint16_t* const* inTables = extended ? ms.inCurveTables : mp.inTables;
  const uint16_t* const* negTables = ms.inCurveNegTables;
  const uint16_t* const* outTables = extended ? ms.outCurveTables : mp.outTables;
  const uint32_t flags = conv->flags;
  const uint32_t pcsLab = kConvPcsLab;
  const bool labIn = (flags & (kConvInputPcs | pcsLab)) == (kConvInputPcs | pcsLab) &&
                     (S == Shape::Three || (S == Shape::Grey && InBits == 8 && OutBits == 16));
  const bool labOut = S == Shape::Three && (flags & (kConvOutputPcs | pcsLab)) == (kConvOutputPcs | pcsLab);
  if constexpr (S == Shape::Three && InBits == 8 && OutBits == 8 && !Noise) {
    if (!labIn && !labOut) {
      const auto* in8 = static_cast<const uint8_t*>(source);
      auto* out8 = static_cast<uint8_t*>(destination);
      if (conv->kernelBlock != nullptr) {
        return MatrixRowFused(conv, *static_cast<const MatrixBytePrep*>(conv->kernelBlock), g, in8, out8);
      }
      return MatrixRowBytes(conv, g, in8, out8);
    }
  }
  const uint32_t version = conv->profileVersion;
  const uint32_t shift = mp.fractionBits;
  const int64_t half = int64_t{1} << (shift - 1);
  int64_t m[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) m[k][c] = mp.rows[k][c];
  }
  double num[9] = {}, den[9] = {};
  if constexpr (kDouble) {
    CMM_RATIONAL r[9];
    PrepareKernelMatrix(conv, r);
    for (int n = 0; n < 9; ++n) num[n] = r[n].numerator, den[n] = r[n].denominator;
  }
  const uint32_t line = conv->lineCounter;
  uint32_t state = conv->noiseState;
  const RowWalk walk = RowOrder(g, width);
  int32_t p = walk.first;
  for (int32_t i = 0; i < width; ++i, p += walk.step) {
    int32_t d = 128;
    if constexpr (Noise) d = UnsignedNoise(NextNoiseWord(state, line, static_cast<uint32_t>(i)));
    const In* in = src + static_cast<int64_t>(p) * g.inStride;
    Out* out = dst + static_cast<int64_t>(p) * g.outStride;
    int64_t t[3] = {};
    if constexpr (S == Shape::Extended) {
      // Samples above 0 take the upper half, the others the lower half at
      // the negated sample; both within the 2^InBits entries.
      constexpr int64_t kLast = (int64_t{1} << InBits) - 1;
      for (int c = 0; c < 3; ++c) {
        const int64_t s = in[g.inPos[c]];
        t[c] = s > 0 ? inTables[c][std::min(s, kLast)] : -int64_t{negTables[c][std::min(-s, kLast)]};
      }
    } else if (labIn) {
      // L, a, b at the channel positions as XYZ; 16-bit XYZ then goes
      // through the input tables.
      uint16_t xyz[3];
      if constexpr (InBits == 8) {
        const uint8_t lab[3] = {static_cast<uint8_t>(in[g.inPos[0]]), static_cast<uint8_t>(in[g.inPos[1]]),
                                static_cast<uint8_t>(in[g.inPos[2]])};
        PixelLab8ToXyz(lab, xyz);
        for (int c = 0; c < 3; ++c) t[c] = xyz[c];
      } else {
        const uint16_t lab[3] = {static_cast<uint16_t>(in[g.inPos[0]]), static_cast<uint16_t>(in[g.inPos[1]]),
                                 static_cast<uint16_t>(in[g.inPos[2]])};
        PixelLab16ToXyz(lab, xyz, version);
        for (int c = 0; c < 3; ++c) t[c] = inTables[c][xyz[c]];
      }
    } else {
      for (int c = 0; c < kIn; ++c) t[c] = inTables[c][in[g.inPos[c]]];
    }
    if constexpr (S == Shape::Grey) {
      const int64_t v = Clamp16((m[1][0] * t[0] + m[1][1] * t[1] + m[1][2] * t[2] + half) >> shift);
      const int64_t o = outTables[0][v];
      if constexpr (OutBits == 16) {
        out[g.outPos[0]] = static_cast<Out>(o);
      } else {
        out[g.outPos[0]] = static_cast<Out>(o < d ? 0 : std::min<int64_t>((o - d) >> 8, 255));
      }
      continue;
    }
    uint16_t o[3];
    for (int k = 0; k < 3; ++k) {
      int64_t v;
      if constexpr (kDouble) {
        const double* n = num + 3 * k;
        const double* q = den + 3 * k;
        v = static_cast<int64_t>(((n[0] * t[0] / q[0] + n[1] * t[1] / q[1]) + n[2] * t[2] / q[2]) + 0.5);
      } else if constexpr (S == Shape::Expand) {
        v = ((m[k][0] + m[k][1] + m[k][2]) * t[0] + half) >> shift;
      } else {
        v = (m[k][0] * t[0] + m[k][1] * t[1] + m[k][2] * t[2] + half) >> shift;
      }
      o[k] = outTables[k][Clamp16(v)];
    }
    if (labOut) PixelXyzToLab16(o, o, version);
    if constexpr (OutBits == 16) {
      for (int k = 0; k < 3; ++k) out[g.outPos[k]] = o[k];
    } else {
      for (int k = 0; k < 3; ++k) out[g.outPos[k]] = static_cast<Out>(std::min((o[k] + d) >> 8, 255));
    }
  }
  if constexpr (Noise) conv->noiseState = state;
}

template <Shape S, int InBits, int OutBits, bool Wide>
void MatrixRowWithNoise(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  if constexpr (OutBits == 8) {
    if (conv->flags & kConvDithered) return MatrixRow<S, InBits, OutBits, true, Wide>(conv, source, destination);
  }
  MatrixRow<S, InBits, OutBits, false, Wide>(conv, source, destination);
}

template <Shape S, int InBits, int OutBits>
int32_t MatrixKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  // Extended-range 8-bit rows expanded from YCbCr carry signed 32-bit
  // samples; rows of that kind the converter did not expand are bytes.
  if constexpr (S == Shape::Extended && InBits == 8) {
    if (conv->format.inFormat == kPixelYcbcr && (conv->flags & kConvYcbcrInput) != 0) {
      MatrixRowWithNoise<S, InBits, OutBits, true>(conv, source, destination);
      return kKernelOk;
    }
  }
  MatrixRowWithNoise<S, InBits, OutBits, false>(conv, source, destination);
  return kKernelOk;
}

}  // namespace

int32_t MatrixPrepareRows(PIXEL_CONVERTER* conv) {
  conv->kernelBlock = nullptr;
  const CMM_MATRIX_STAGE& ms = conv->matrixStage;
  const CMM_MATRIX_PREP& mp = conv->matrixPrep;
  if (conv->kind != kConverterMatrix || ms.inCurveMode == 3 || ms.inputChannels != 3 || ms.outputChannels != 3 ||
      conv->format.inBits != 8 || conv->format.outBits != 8 || !PlainBytes(conv) || mp.fractionBits < 1 ||
      mp.fractionBits > 32) {
    return kKernelOk;
  }
  // The lowest and highest sum of each output channel over all pixels.
  const int64_t noBias[3] = {};
  ByteProducts plain;
  FillByteProducts(mp, noBias, plain);
  int64_t low[3], entries[3], total = 0;
  for (int k = 0; k < 3; ++k) {
    int64_t lo = 0, hi = 0;
    for (int c = 0; c < 3; ++c) {
      lo += *std::min_element(plain[k][c], plain[k][c] + 256);
      hi += *std::max_element(plain[k][c], plain[k][c] + 256);
    }
    low[k] = lo >> mp.fractionBits;
    entries[k] = (hi >> mp.fractionBits) - low[k] + 1;
    if (entries[k] > kMaxFusedEntries) return kKernelOk;
    total += entries[k];
  }
  void* block = AllocTableBlock(sizeof(MatrixBytePrep) + static_cast<uint64_t>(total));
  if (block == nullptr) return kKernelErrMemory;
  auto* prep = new (block) MatrixBytePrep;
  FillByteProducts(mp, low, prep->products);
  auto* samples = static_cast<uint8_t*>(block) + sizeof(MatrixBytePrep);
  for (int k = 0; k < 3; ++k) {
    prep->samples[k] = samples;
    for (int64_t j = 0; j < entries[k]; ++j) samples[j] = RoundToByte(mp.outTables[k][Clamp16(low[k] + j)]);
    samples += entries[k];
  }
  conv->kernelBlock = block;
  return kKernelOk;
}

#define VORN_MATRIX_BY_WIDTHS(S)                                 \
  {                                                              \
    {MatrixKernel<S, 8, 8>, MatrixKernel<S, 8, 16>}, {           \
      MatrixKernel<S, 16, 8>, MatrixKernel<S, 16, 16>            \
    }                                                            \
  }

const CMM_PIXEL_KERNEL MatrixShaperKernels[2][2] = VORN_MATRIX_BY_WIDTHS(Shape::Three);
const CMM_PIXEL_KERNEL MatrixGreyKernels[2][2] = VORN_MATRIX_BY_WIDTHS(Shape::Grey);
const CMM_PIXEL_KERNEL MatrixExpandKernels[2][2] = VORN_MATRIX_BY_WIDTHS(Shape::Expand);
const CMM_PIXEL_KERNEL MatrixExtendedKernels[2] = {MatrixKernel<Shape::Extended, 8, 8>,
                                                   MatrixKernel<Shape::Extended, 16, 16>};

#undef VORN_MATRIX_BY_WIDTHS

}  // namespace vorn::colour
