// A plain model of the matrix and curve pixel kernels, one pixel and one
// channel at a time: the row is read whole before anything is written, so
// source and destination may be one row.
#ifndef VORN_TESTS_COLOUR_MATRIX_KERNEL_MODEL_H
#define VORN_TESTS_COLOUR_MATRIX_KERNEL_MODEL_H

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "halftone/colour/kernels/matrix_kernel.h"
#include "halftone/colour/tables/colorant_matrix.h"
#include "tests/colour/pixel_kernel_model.h"

namespace vorn::colour::testing {

// Turns one input row into one output row, using the tables, matrix and flags held by a converter.
// The matrix and curve paths share a pattern: copy the source, look each sample up, combine or
// replicate the results, reduce them to the output depth and write. Both take the noise state from
// the converter, step it once per pixel when noise applies and store it back at the end, so the
// result of a row depends on the rows run before it. The signed 32-bit read serves one
// extended-curve input case.
inline int64_t ModelReadWide(const std::vector<uint8_t>& row, int64_t n) {
  int32_t v;
  std::memcpy(&v, row.data() + 4 * n, 4);
  return v;
}

// Copies whole strides, padding of the last pixel included, so the source must hold width x
// inPixelStride samples. A negative width would become a huge size, which is why callers return on
// widths below 1 first.
inline std::vector<uint8_t> ModelCopyRow(const STEP_FORMAT& f, const void* source, int32_t bytes) {
  std::vector<uint8_t> in(static_cast<size_t>(f.width) * f.inPixelStride * bytes);
  std::memcpy(in.data(), source, in.size());
  return in;
}

// Takes each pixel through input curves or Lab decoding, then the matrix, the output tables and,
// for Lab output, the final encoding. A width below 1 returns early and leaves the noise state as
// it was.
inline void ModelMatrixRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const STEP_FORMAT& f = conv->format;
  if (f.width < 1) return;
  const CMM_MATRIX_STAGE& ms = conv->matrixStage;
  const CMM_MATRIX_PREP& mp = conv->matrixPrep;
  const bool extended = ms.inCurveMode == 3;
  // Here samples are four-byte signed integers although inBits is 8, so both the copied size and
  // the reader must follow this flag; the curve index limit below stays 255.
  const bool wide = extended && f.inBits == 8 && f.inFormat == 8 && (conv->flags & kConvYcbcrInput) != 0;
  const std::vector<uint8_t> in = ModelCopyRow(f, source, wide ? 4 : f.inBits / 8);
  const int32_t ins = ms.inputChannels, outs = ms.outputChannels;
  const bool pcsIn = (conv->flags & 0x6000000) == 0x6000000;
  const bool pcsOut = (conv->flags & 0x5000000) == 0x5000000;
  const bool three = !extended && ins == 3 && outs == 3;
  const bool useDouble = three && (f.inBits == 16 || f.outBits == 16);
  const bool labIn = pcsIn && (three || (ins == 3 && outs == 1 && f.inBits == 8 && f.outBits == 16));
  const bool labOut = pcsOut && three;
  const bool noise = f.outBits == 8 && (conv->flags & 1);
  CMM_RATIONAL r[9];
  if (useDouble) PrepareKernelMatrix(conv, r);
  const uint16_t* const* inT = extended ? ms.inCurveTables : mp.inTables;
  const uint16_t* const* outT = extended ? ms.outCurveTables : mp.outTables;
  // Half a unit of the fixed-point matrix, for rounding; fractionBits must be at least 1 or the
  // shift count goes negative.
  const int64_t half = int64_t{1} << (mp.fractionBits - 1);
  const int64_t last = (int64_t{1} << f.inBits) - 1;
  const bool backward = f.inPixelStride < f.outPixelStride;
  uint32_t state = conv->noiseState;
  for (int32_t i = 0; i < f.width; ++i) {
    // With the source already copied, direction cannot change the samples. It decides which pixel
    // gets which noise value, because the counter below adds i, not p.
    const int32_t p = backward ? f.width - 1 - i : i;
    int64_t d = 128;
    if (noise) {
      state = state * 13 + 1;
      // The parity of lineCounter + i becomes the top bit: even gives 0..127, odd 128..255. From
      // state 0 and counter 0 the first state is 1 and d is 0; the next state is 14 and d is 128.
      d = (((conv->lineCounter + static_cast<uint32_t>(i)) << 31) + (state >> 1)) >> 24;
    }
    auto sample = [&](int64_t n) {
      const int64_t at = int64_t{p} * f.inPixelStride + n;
      return wide ? ModelReadWide(in, at) : ModelRead(in, f.inBits, at);
    };
    int64_t t[3] = {};
    if (extended) {
      for (int c = 0; c < 3; ++c) {
        const int64_t s = sample(ModelPosition(f.inFormat, c));
        // Negative samples use their own table and the result is negated, with the magnitude
        // limited to the last entry: at 8 bits, 300 reads entry 255 and -300 gives minus entry 255
        // of the negative table.
        t[c] = s > 0 ? inT[c][s > last ? last : s] : -int64_t{ms.inCurveNegTables[c][-s > last ? last : -s]};
      }
    } else if (labIn) {
      uint16_t xyz[3];
      if (f.inBits == 8) {
        uint8_t lab[3];
        for (int c = 0; c < 3; ++c) lab[c] = static_cast<uint8_t>(sample(ModelPosition(f.inFormat, c)));
        PixelLab8ToXyz(lab, xyz);
        for (int c = 0; c < 3; ++c) t[c] = xyz[c];
      } else {
        uint16_t lab[3];
        for (int c = 0; c < 3; ++c) lab[c] = static_cast<uint16_t>(sample(ModelPosition(f.inFormat, c)));
        PixelLab16ToXyz(lab, xyz, conv->profileVersion);
        // Only the 16-bit Lab path passes the decoded XYZ through the input tables; the 8-bit path
        // feeds it to the matrix directly.
        for (int c = 0; c < 3; ++c) t[c] = inT[c][xyz[c]];
      }
    } else {
      for (int c = 0; c < ins; ++c) t[c] = inT[c][sample(ModelPosition(f.inFormat, c))];
    }
    const int64_t outAt = int64_t{p} * f.outPixelStride;
    if (outs == 1) {
      // A single output uses matrix row 1 alone. With one input channel t[1] and t[2] are still 0,
      // so just the first coefficient counts.
      const int64_t v = ModelClamp(
          (int64_t{mp.rows[1][0]} * t[0] + int64_t{mp.rows[1][1]} * t[1] + int64_t{mp.rows[1][2]} * t[2] + half) >>
              mp.fractionBits,
          65535);
      const int64_t o = outT[0][v];
      // Noise is subtracted here but added for three outputs: with d at 128, an entry of 1000
      // gives 872 >> 8 = 3 here and 1128 >> 8 = 4 there.
      const int64_t w = f.outBits == 16 ? o : (o < d ? 0 : ModelClamp((o - d) >> 8, 255));
      ModelWrite(destination, f.outBits, outAt + ModelPosition(f.outFormat, 0), w);
      continue;
    }
    uint16_t o[3];
    for (int k = 0; k < 3; ++k) {
      int64_t v = 0;
      if (useDouble) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) {
          sum += static_cast<double>(r[3 * k + c].numerator) * static_cast<double>(t[c]) / r[3 * k + c].denominator;
        }
        v = static_cast<int64_t>(sum + 0.5);
      } else {
        // A lone input channel feeds all three columns. At 14 fraction bits a coefficient of 16384
        // is 1.0, so 1000 comes back as 1000 after rounding.
        for (int c = 0; c < 3; ++c) v += int64_t{mp.rows[k][c]} * (ins == 1 ? t[0] : t[c]);
        v = (v + half) >> mp.fractionBits;
      }
      o[k] = outT[k][ModelClamp(v, 65535)];
    }
    if (labOut) PixelXyzToLab16(o, o, conv->profileVersion);
    for (int k = 0; k < 3; ++k) {
      // The clamp matters at the top: 65535 + 128 shifts down to 256, one more than a byte holds.
      const int64_t w = f.outBits == 16 ? o[k] : ModelClamp((o[k] + d) >> 8, 255);
      ModelWrite(destination, f.outBits, outAt + ModelPosition(f.outFormat, k), w);
    }
  }
  conv->noiseState = state;
}

// Channels of a pixel kind.
inline int32_t ModelKindChannels(int32_t kind) {
  static const int32_t kChannels[11] = {3, 3, 3, 3, 4, 4, 3, 4, 3, 3, 1};
  if (kind >= 0 && kind <= 10) return kChannels[kind];
  // Kinds 11 to 16 have 4 to 9 channels. Other kinds outside the table give 0, which leaves the
  // grey replication in ModelCurveRow with nothing to write.
  return kind >= 11 && kind <= 16 ? kind - 7 : 0;
}

// Applies one table per channel, walking forward whatever the strides. Grey input reads 16-bit
// entries from tables[0], while colour reads 32-bit entries from three tables.
inline void ModelCurveRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const STEP_FORMAT& f = conv->format;
  if (f.width < 1) return;
  const CMM_CURVE_STAGE& cs = conv->curveStage;
  const std::vector<uint8_t> in = ModelCopyRow(f, source, f.inBits / 8);
  const bool grey = cs.inputChannels == 1;
  const bool noise = f.inBits == 8 && f.outBits == 8 && (conv->flags & 1);
  uint32_t state = conv->noiseState;
  for (int32_t p = 0; p < f.width; ++p) {
    uint64_t d = 0;
    if (noise) {
      state = state * 13 + 1;
      // The shift keeps d below one output step, 2^(valueBits - 8); valueBits must exceed 8 to
      // keep the shift under 32. At 16 bits, entry 0x1280 becomes 0x12 with d = 127 and 0x13 with
      // d = 128.
      d = (((conv->lineCounter + static_cast<uint32_t>(p)) << 31) + (state >> 1)) >> (40 - cs.valueBits);
    }
    for (int c = 0; c < (grey ? 1 : 3); ++c) {
      const int64_t s = ModelRead(in, f.inBits, int64_t{p} * f.inPixelStride + ModelPosition(f.inFormat, c));
      const int64_t e = grey ? int64_t{static_cast<const uint16_t*>(cs.tables[0])[s]}
                             : int64_t{static_cast<const int32_t*>(cs.tables[c])[s]};
      int64_t w;
      if (f.outBits == 16) {
        w = ModelClamp(e, 65535);
      } else {
        const uint64_t u = uint64_t{static_cast<uint32_t>(e)} + d;
        w = static_cast<int64_t>(std::min<uint64_t>(u >> (cs.valueBits - 8), 255));
      }
      int32_t targets = 1;
      // Grey is replicated only when the depths match; the stride limit caps the number of copies
      // so they do not outnumber the samples of a pixel.
      if (grey && f.inBits == f.outBits) targets = std::min(ModelKindChannels(f.outFormat), f.outPixelStride);
      for (int32_t k = 0; k < targets; ++k) {
        ModelWrite(destination, f.outBits, int64_t{p} * f.outPixelStride + ModelPosition(f.outFormat, grey ? k : c), w);
      }
    }
  }
  conv->noiseState = state;
}

}  // namespace vorn::colour::testing

#endif
