// A plain model of the pixel kernels of colour-table stages, one pixel and
// one channel at a time, for comparing the kernels with: the row walk, the
// rounding noise, tone tables, the nearest-node, tetrahedral and multilinear
// (double-precision) lookups and the output reductions. It converts every
// pixel, with no reuse of a previous pixel's result.
#ifndef VORN_TESTS_COLOUR_PIXEL_KERNEL_MODEL_H
#define VORN_TESTS_COLOUR_PIXEL_KERNEL_MODEL_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/colour/kernels/pixel_converter.h"

namespace vorn::colour::testing {

// Sample positions of the channels of pixel kinds 0..16.
inline int32_t ModelPosition(int32_t kind, int32_t channel) {
  static const int32_t kPositions[11][4] = {
      {0, 1, 2, 0}, {2, 1, 0, 0}, {1, 2, 3, 0}, {3, 2, 1, 0}, {0, 1, 2, 3}, {2, 1, 0, 3},
      {0, 1, 2, 0}, {0, 1, 2, 3}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 0, 0, 0},
  };
  // The table has four columns, so a channel of 4 or more gives position 0 instead of reading past
  // its row.
  if (kind >= 0 && kind <= 10) return channel < 4 ? kPositions[kind][channel] : 0;
  // Kinds 11 to 16 hold kind - 7 channels in plain order, from 4 for kind 11 to 9 for kind 16.
  if (kind >= 11 && kind <= 16 && channel < kind - 7) return channel;
  return 0;
}

// The index n counts samples, not bytes; a 16-bit sample is copied out in the machine's own byte
// order.
inline int64_t ModelRead(const std::vector<uint8_t>& row, int32_t bits, int64_t n) {
  if (bits == 8) return row[n];
  uint16_t v;
  std::memcpy(&v, row.data() + 2 * n, 2);
  return v;
}

// The value is narrowed without a range check, so the caller has to bring it into the width's
// range first, as ModelRow does.
inline void ModelWrite(void* row, int32_t bits, int64_t n, int64_t v) {
  if (bits == 8) {
    static_cast<uint8_t*>(row)[n] = static_cast<uint8_t>(v);
  } else {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(static_cast<uint8_t*>(row) + 2 * n, &w, 2);
  }
}

inline int64_t ModelClamp(int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Cell index and fraction of a sample in a layout-1 or layout-2 index table.
inline void ModelCell(const PIXEL_CONVERTER* conv, int32_t c, int64_t sample, int64_t* k, int64_t* fr) {
  const auto* e = static_cast<const uint8_t*>(conv->inputCurves[c]);
  // An 8-bit entry is two bytes, cell then fraction. A 16-bit entry is four: the cell, a byte that
  // is skipped, then the fraction with its low byte first, so 3, x, 0x34, 0x12 is cell 3 and
  // fraction 0x1234.
  if (conv->format.inBits == 8) {
    *k = e[2 * sample];
    *fr = e[2 * sample + 1];
  } else {
    *k = e[4 * sample];
    *fr = e[4 * sample + 2] | (e[4 * sample + 3] << 8);
  }
}

// The values of a layout-2 pixel of (pre-curved) samples: a direct lookup
// for one input, the nested double-precision sums for three and four
// inputs, integer interpolation of byte nodes.
inline void ModelMultilinear(const PIXEL_CONVERTER* conv, const std::vector<int64_t>& sample,
                             const std::vector<int64_t>& stride, std::vector<int64_t>& value) {
  const CMM_CLUT_STAGE& st = conv->stage;
  const int32_t n = st.inputChannels;
  const int32_t m = st.outputChannels;
  const int32_t* off = conv->cornerOffsets;
  // The sample itself is the node number, so the table must have a node for every sample value.
  // With three outputs, sample 200 reads entries 600 to 602.
  if (n == 1) {
    for (int32_t j = 0; j < m; ++j) value[j] = static_cast<const int32_t*>(st.clutData)[sample[0] * m + j];
    return;
  }
  int64_t k[4], fr[4], base = 0;
  for (int32_t c = 0; c < n; ++c) {
    ModelCell(conv, c, sample[c], &k[c], &fr[c]);
    // This sums to the entry of the cell's lowest corner; the corner offsets are added to it to
    // reach the others.
    base += k[c] * stride[c];
  }
  if (st.dataType == 0 && conv->format.inBits == 8) {
    const auto* clut = static_cast<const uint8_t*>(st.clutData);
    for (int32_t j = 0; j < m; ++j) {
      // Unsigned 32 bits just hold the sum: the eight weights add up to 255^3, and with every node
      // at 255 the total plus 32768 is 4228283393, below 2^32.
      uint32_t sum = 0;
      for (int corner = 0; corner < 8; ++corner) {
        uint32_t w = 1;
        // Bit c of the corner number selects the upper node in channel c, so corner 5 is up in
        // channels 0 and 2.
        for (int c = 0; c < 3; ++c) w *= static_cast<uint32_t>((corner >> c & 1) ? fr[c] : 255 - fr[c]);
        sum += clut[base + off[corner] + j] * w;
      }
      value[j] = (sum + 32768u) >> 16;
    }
    return;
  }
  if (st.dataType == 0) {
    const auto* clut = static_cast<const uint8_t*>(st.clutData);
    uint32_t g[3];
    // The added term is 1 for sample 65535 and 0 for every smaller one.
    for (int c = 0; c < 3; ++c) g[c] = static_cast<uint32_t>(fr[c] + ((sample[c] + 1) >> 16));
    auto lerp = [](uint32_t a, uint32_t b, uint32_t t) { return (a * (65535u - t) + b * t + 32768u) >> 16; };
    for (int32_t j = 0; j < m; ++j) {
      // One step up in channel 2 is 3 entries, because the last channel's stride is the output
      // count; this holds for three outputs alone. The factor 257 widens a byte to 16 bits, 255
      // becoming 65535.
      auto node = [&](int corner, int up) { return clut[base + off[corner] + 3 * up + j] * 257u; };
      // Each lerp rounds, so the order of channel 0, then 1, then 2 is part of the result.
      const uint32_t lower = lerp(lerp(node(0, 0), node(1, 0), g[0]), lerp(node(2, 0), node(3, 0), g[0]), g[1]);
      const uint32_t upper = lerp(lerp(node(0, 1), node(1, 1), g[0]), lerp(node(2, 1), node(3, 1), g[0]), g[1]);
      value[j] = lerp(lower, upper, g[2]);
    }
    return;
  }
  const auto* clut = static_cast<const int32_t*>(st.clutData);
  // With 16-bit fractions the sums can pass 2^53 and are then rounded by the double type. The
  // order of operations, and multiplying by K rather than dividing by M, must therefore stay as
  // they are to match byte for byte.
  const double M = conv->format.inBits == 8 ? 255 : 65535;
  const double K = conv->format.inBits == 8 ? 1.0 / 255 : 1.0 / 65535;
  const double H = conv->format.inBits == 8 ? 128 : 32768;
  const double f0 = double(fr[0]), f1 = double(fr[1]), f2 = double(fr[2]), f3 = n == 4 ? double(fr[3]) : 0;
  for (int32_t j = 0; j < m; ++j) {
    auto C = [&](int corner) { return double(clut[base + off[corner] + j]); };
    auto trilinear = [&](int o) {
      return ((C(o) * (M - f0) + C(o + 1) * f0) * (M - f1) + (C(o + 2) * (M - f0) + C(o + 3) * f0) * f1) * (M - f2) +
             ((C(o + 4) * (M - f0) + C(o + 5) * f0) * (M - f1) + (C(o + 6) * (M - f0) + C(o + 7) * f0) * f1) * f2;
    };
    if (n == 3) {
      // The sum carries a scale of M^3. Two factors K leave one M, H adds about a half at that
      // scale, and the last K and the cast truncate to the value.
      value[j] = static_cast<int64_t>((trilinear(0) * K * K + H) * K);
    } else {
      // Corners 8 to 15 are the same cell one node up in channel 3, which adds one more factor M
      // to the scale.
      const double S = trilinear(0) * (M - f3) + trilinear(8) * f3;
      value[j] = static_cast<int64_t>((S * K * K * K + H) * K);
    }
  }
}

// One row of a table converter; the row is read whole
// before anything is written, so source and destination may be one row.
inline void ModelRow(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const STEP_FORMAT& f = conv->format;
  const CMM_CLUT_STAGE& st = conv->stage;
  const int32_t width = f.width;
  if (width < 1) return;
  std::vector<uint8_t> in(static_cast<size_t>(width) * f.inPixelStride * (f.inBits / 8));
  std::memcpy(in.data(), source, in.size());
  const int32_t n = st.inputChannels;
  const int32_t m = st.outputChannels;
  std::vector<int64_t> stride(n);
  int64_t s = m;
  // The last channel varies fastest: with three outputs and grids of 17 the strides are 867, 51
  // and 3.
  for (int32_t c = n - 1; c >= 0; --c) stride[c] = s, s *= st.gridSizes[c];
  const bool pre = (conv->flags & 0x200) && conv->preCurves;
  const bool post = (conv->flags & 0x400) && conv->postCurves;
  const auto* clut = static_cast<const int32_t*>(st.clutData);
  // The input is already copied, so the direction matters here only for the noise, which is drawn
  // in walking order.
  const bool backward = f.inPixelStride < f.outPixelStride;
  // Multilinear members of one input and of byte nodes at 16 bits have no
  // noise.
  const bool direct = st.layout == 2 && n == 1;
  // Layout 0 draws noise at both output widths and whatever the flag says, since the noise picks
  // its node.
  const bool dithered = st.layout == 0 || (f.outBits == 8 && (conv->flags & 1) && !direct);
  uint32_t state = conv->noiseState;
  for (int32_t i = 0; i < width; ++i) {
    const int32_t p = backward ? width - 1 - i : i;
    uint32_t d = 0;
    if (dithered) {
      state = state * 13 + 1;
      // The parity of line plus step becomes the top bit and the state fills the rest, so d is 0
      // to 127 on even sums and 128 to 255 on odd ones. It uses the step i, not the column p.
      d = ((((conv->lineCounter + static_cast<uint32_t>(i)) << 31) + (state >> 1)) >> 24);
    }
    std::vector<int64_t> sample(n);
    for (int32_t c = 0; c < n; ++c) {
      int64_t v = ModelRead(in, f.inBits, int64_t{p} * f.inPixelStride + ModelPosition(f.inFormat, c));
      if (pre) {
        v = f.inBits == 8 ? static_cast<const uint8_t*>(conv->preCurves->tables[c])[v]
                          : static_cast<const uint16_t*>(conv->preCurves->tables[c])[v];
      }
      sample[c] = v;
    }
    std::vector<int64_t> value(m);
    if (st.layout == 0) {
      int64_t node = 0;
      for (int32_t c = 0; c < n; ++c) {
        const int64_t index = f.inBits == 8 ? sample[c] : sample[c] >> 8;
        const uint32_t entry = static_cast<const uint32_t*>(conv->inputCurves[c])[index];
        // Entries count in 1/256 of a node, and all channels share one d. Entry 640 is node 2.5:
        // it gives node 2 for d below 128 and node 3 from there on.
        node += ((entry + d) >> 8) * stride[c];
      }
      for (int32_t j = 0; j < m; ++j) value[j] = clut[node + j];
    } else if (st.layout == 2) {
      ModelMultilinear(conv, sample, stride, value);
    } else {
      const double S = f.inBits == 8 ? 255 : 65535;
      const double H = f.inBits == 8 ? 128 : 32768;
      int64_t k[3];
      int64_t fr[3];
      for (int32_t c = 0; c < 3; ++c) {
        const auto* e = static_cast<const uint8_t*>(conv->inputCurves[c]);
        if (f.inBits == 8) {
          k[c] = e[2 * sample[c]];
          fr[c] = e[2 * sample[c] + 1];
        } else {
          k[c] = e[4 * sample[c]];
          fr[c] = e[4 * sample[c] + 2] | (e[4 * sample[c] + 3] << 8);
        }
      }
      int64_t base = 0;
      for (int32_t c = 0; c < 3; ++c) base += k[c] * stride[c];
      // Three comparisons give the order of the fractions. Cases 2 and 5 would need a circular
      // order and cannot occur, so their rows merely repeat a neighbour.
      const int cs = (fr[0] < fr[1] ? 4 : 0) + (fr[0] < fr[2] ? 2 : 0) + (fr[1] < fr[2] ? 1 : 0);
      // Corners besides 0 and 7, and the order in which the weights take
      // the fractions, per case.
      struct Row {
        // a is the corner up in the channel of the largest fraction, b is also up in the second;
        // x, y and z name the channels from largest to smallest fraction.
        int a, b, x, y, z;
      };
      static const Row kCases[8] = {{1, 3, 0, 1, 2}, {1, 5, 0, 2, 1}, {4, 5, 2, 0, 1}, {4, 5, 2, 0, 1},
                                    {2, 3, 1, 0, 2}, {2, 3, 1, 0, 2}, {2, 6, 1, 2, 0}, {4, 6, 2, 1, 0}};
      const Row& r = kCases[cs];
      // The weights are not negative and add up to S. Fractions 200, 100 and 50 at 8 bits give 55,
      // 100, 50 and 50, together 255.
      const double w0 = S - fr[r.x], w1 = double(fr[r.x] - fr[r.y]), w2 = double(fr[r.y] - fr[r.z]),
                   w3 = double(fr[r.z]);
      for (int32_t j = 0; j < m; ++j) {
        const double sum =
            w0 * clut[base + conv->cornerOffsets[0] + j] + w1 * clut[base + conv->cornerOffsets[r.a] + j] +
            w2 * clut[base + conv->cornerOffsets[r.b] + j] + w3 * clut[base + conv->cornerOffsets[7] + j];
        value[j] = static_cast<int64_t>((sum + H) / S);
      }
    }
    for (int32_t j = 0; j < m; ++j) {
      int64_t v = value[j];
      const auto* table = post ? static_cast<const uint16_t*>(conv->postCurves->tables[j]) : nullptr;
      int64_t out;
      if (f.outBits == 16) {
        out = ModelClamp(v, 65535);
        if (table) out = table[out];
      } else {
        // Node values may lie outside 16 bits, so they are clamped before they index the tone
        // table. Without a table the value stays as it is until the clamp after the shift.
        if (table) v = table[ModelClamp(v, 65535)];
        int64_t add = 128;
        const bool byteNodes = st.layout == 2 && st.dataType == 0;
        if (direct) {
          add = f.inBits == 8 ? 128 : 0;
        } else if (st.layout >= 1 && (conv->flags & 1)) {
          // Three outputs take the noise as 0 to 255, other counts take it centred on zero, so d =
          // 200 adds -56.
          add = m == 3 ? int64_t{d} : (d >= 128 ? int64_t{d} - 256 : int64_t{d});
        } else if (st.layout >= 1 && !byteNodes && m == 3 && conv->profileVersion == 4 && f.outFormat == 6) {
          add = 0;
        }
        // The clamp is needed even for values in range: 65535 + 128 shifted right by 8 is 256.
        out = ModelClamp((v + add) >> 8, 255);
        if (st.layout >= 1 && !direct && m == 1 && !(conv->flags & 1) && (conv->flags & 0x100) &&
            conv->greyThreshold != -1) {
          out = out <= conv->greyThreshold ? 0 : 255;
        }
      }
      // Only the channels' own positions are written, so padding samples keep what the destination
      // held.
      ModelWrite(destination, f.outBits, int64_t{p} * f.outPixelStride + ModelPosition(f.outFormat, j), out);
    }
  }
  // The state is carried to the next row; the line counter is left to the caller.
  if (dithered) conv->noiseState = state;
}

}  // namespace vorn::colour::testing

#endif
