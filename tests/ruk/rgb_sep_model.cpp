/*
 * Computes reference ink and attribute bytes for a range of RGB pixels by looking colours up in a
 * 64x64x64 node table with seed-driven noise. An entry point builds a Model over the caller's
 * band, records the output range, then steps from left to right: read the pixels, take noise and
 * rounding bits from the seed, look up, store, advance the seed. Noise and smoothing carry over
 * between steps, so the order of steps and one seed advance per step are part of the result.
 * Near-uniform 2x2 blocks take one averaged lookup; others are looked up pixel by pixel.
 */
#include "tests/ruk/rgb_sep_model.h"

#include <cstdlib>

namespace vorn::testing {
namespace {

struct Pixel {
  int r, g, b;
  int attr;
};

// Tests the low two bits together: attr 1 and 5 give class 1, while 0, 2 and 3 give class 0. Bit 2
// has no influence here.
int ClassOf(int attr) { return (attr & 3) == 1 ? 1 : 0; }

// Byte of ink i in node k.
int InkOf(const uint32_t* nodes, int inks, uint32_t k, int i) {
  // Inks 1 and 2 sit swapped in the word: ink 1 is at bits 16-23 and ink 2 at bits 8-15. With six
  // inks a node takes two words, so ink 5 of node 10 is in word 21, shifted by 16.
  static const int kShift[4] = {0, 16, 8, 24};
  const int words = (inks + 3) / 4;
  return static_cast<int>((nodes[k * words + i / 4] >> kShift[i % 4]) & 0xFF);
}

// Inputs are 8.8 fixed point and the fraction is dropped here, so noise matters by pushing a value
// into the next node. (0x280, 0x100, 0xFF) gives 2 * 4096 + 1 * 64 + 0 = 8256. Values must stay
// below 0x4000, or an index runs into its neighbour's digits.
uint32_t NodeOf(uint32_t r, uint32_t g, uint32_t b) {
  return ((r >> 8) * 64 + (g >> 8)) * 64 + (b >> 8);
}

// The entry points fill this by aggregate initialization, so the order of the first five members
// matters. The seed is a copy; luts, band and in are references.
struct Model {
  int inks;
  const RgbModelLuts& luts;
  RgbModelBand& band;
  uint32_t seed;
  const RgbModelInput& in;
  int fresh = 0;
  // smoothing
  bool reset = true;
  // The key colour and class of the last two-point lookup, and in prev its results after
  // smoothing. They mean something only while reset is false.
  int pr = 0, pg = 0, pb = 0, pc = -1;
  int prev[16] = {};

  int Component(int line, int c, long pixel) const {
    const uint8_t* p = in.lines[line * 3 + c] + pixel * in.pixelStride * in.sampleSize;
    // Of a two-byte sample only the second byte counts, which is the high byte in little-endian
    // data.
    return in.sampleSize == 2 ? p[1] : p[0];
  }
  Pixel Read(int line, long pixel) const {
    Pixel px{Component(line, 0, pixel), Component(line, 1, pixel), Component(line, 2, pixel), 0};
    px.attr = in.attrs[line][pixel * in.attributeStride];
    return px;
  }
  // For callers that step x by 2: bit 1 of x makes steps alternate between a new value and the
  // same value with its top bit flipped. With 0x35 in the seed's top byte, x = 0 gives 0x34 and x
  // = 2 gives 0xB4, even though the seed has moved on.
  int Noise(int x) {
    if ((x & 2) == 0) {
      fresh = static_cast<int>((seed >> 24) & 0xFE);
      return fresh;
    }
    return fresh ^ 0x80;
  }
  // Two-point lookup with smoothing of pixel (r, g, b) and class c; the
  // reference of the smoothing is key.
  void TwoPoint(int* out, const Pixel& px, int c, int d, const Pixel& key) {
    const int rl = static_cast<int>((seed >> 22) & 1);
    const int rs = static_cast<int>((seed >> 20) & 1);
    // Smoothing needs a key close to the previous key and the same class; blue may differ by up to
    // 20, red and green by 8.
    const bool smooth = !reset && std::abs(key.r - pr) <= 8 && std::abs(key.g - pg) <= 8 &&
                        std::abs(key.b - pb) <= 20 && c == pc;
    // The offset is 0 to 127 and the second point lies 128 further, half a node step. A mapped
    // 0x1230 with d = 0xB4 becomes 0x128A and 0x130A, so nodes 0x12 and 0x13 are averaged.
    const uint32_t o = static_cast<uint32_t>(d >> 1);
    const uint32_t R = luts.map[px.r] + o, G = luts.map[px.g] + o, B = luts.map[px.b] + o;
    const uint32_t p = NodeOf(R, G, B), q = NodeOf(R + 128, G + 128, B + 128);
    for (int i = 0; i < inks; ++i) {
      int v = (InkOf(luts.nodes[c], inks, p, i) + InkOf(luts.nodes[c], inks, q, i) + rl) >> 1;
      if (smooth) v = (prev[i] + v + rs) >> 1;
      out[i] = v;
      // The smoothed value is stored, which makes a running mean: prev 100 and v 107 with rs = 1
      // give 104, and the next step starts from 104.
      prev[i] = v;
    }
    pr = key.r;
    pg = key.g;
    pb = key.b;
    pc = c;
    reset = false;
  }
  void Single(int* out, const Pixel& px, int d) const {
    const int c = ClassOf(px.attr);
    // One point, so the full noise of 0 to 254 is added instead of half. The smoothing state is
    // left alone.
    const uint32_t k = NodeOf(luts.map[px.r] + d, luts.map[px.g] + d, luts.map[px.b] + d);
    for (int i = 0; i < inks; ++i) out[i] = InkOf(luts.nodes[c], inks, k, i);
  }
  void Put(int plane, int line, int x, int v) {
    // Samples are written in pairs, so x + 1 can pass the end of the line; such a sample is
    // dropped. There is no lower check, as SetRange has refused negative starts.
    if (x < band.lineWidth) band.samples[(2 * plane + line) * band.lineWidth + x] = uint8_t(v);
  }
  void PutAttr(int line, int x, int v) {
    if (x < band.lineWidth) band.attributes[line * band.lineWidth + x] = uint8_t(v);
  }
  void NextSeed() { seed = seed * 69069u + 62003u; }
  bool SetRange(long first, long end) {
    // Runs before any sample is written, so a refused range leaves the band as it was. An empty
    // range is accepted and recorded.
    if (first < 0 || first > end || end > band.lineWidth) return false;
    band.rangeFirst = static_cast<int32_t>(first);
    band.rangeEnd = static_cast<int32_t>(end);
    return true;
  }
};

}  // namespace

void ModelRgbReplicate(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                       const RgbModelInput& in, int32_t scale, int32_t first, int32_t end) {
  Model m{inks, luts, band, seed, in};
  if (!m.SetRange(long{scale} * first, long{scale} * end)) return;
  // A range may start at an x with bit 1 set, where Noise flips a value it has not drawn; this
  // supplies that value.
  m.fresh = static_cast<int>((seed >> 24) & 0xFE);
  for (long k = first; k < end; ++k) {
    const Pixel px = m.Read(0, k);
    // Each pair gets its own noise and seed. With scale 3, pixel 0 writes samples 0 to 3 and pixel
    // 1 then overwrites sample 3.
    for (int j = 0; j < scale; j += 2) {
      const int x = static_cast<int>(scale * k + j);
      const int d = m.Noise(x);
      int v[16];
      m.TwoPoint(v, px, ClassOf(px.attr), d, px);
      for (int i = 0; i < inks; ++i) {
        m.Put(i, 0, x, v[i]);
        m.Put(i, 0, x + 1, v[i]);
      }
      if (!band.attributes.empty()) {
        m.PutAttr(0, x, px.attr);
        m.PutAttr(0, x + 1, px.attr);
      }
      m.NextSeed();
    }
  }
}

namespace {

// Block and attribute kernels; direct: pixels with attribute bit 2 take
// the direct-ink node of their third component.
void BlockModel(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                const RgbModelInput& in, int32_t scale, int32_t first, int32_t end, bool direct) {
  Model m{inks, luts, band, seed, in};
  if (!m.SetRange(long{scale} * first, long{scale} * end)) return;
  m.fresh = static_cast<int>((seed >> 24) & 0xFE);
  // At scale 1 an output pair spans two source pixels, so the source advances by two. rem counts
  // the output samples left of the current pixel: at scale 3 the steps see 3, 1, 2, and the middle
  // pair straddles two pixels.
  const int a = scale == 1 ? 2 : 1;
  int rem = scale;
  long pixel = first;
  const long xEnd = long{scale} * end;
  for (long x = long{scale} * first; x < xEnd; x += 2) {
    const int d = m.Noise(static_cast<int>(x));
    const int ra = static_cast<int>((m.seed >> 23) & 3);
    Pixel p00 = m.Read(0, pixel), p10 = m.Read(1, pixel), p01 = p00, p11 = p10;
    // The right column moves to the next pixel when fewer than two samples remain. On a last step
    // with one sample in range it repeats the left column, so no pixel past the range is read.
    if (!(rem >= 2 || x == xEnd - 1)) {
      p01 = m.Read(0, pixel + 1);
      p11 = m.Read(1, pixel + 1);
    }
    bool flat = true;
    const int c00[3] = {p00.r, p00.g, p00.b}, c01[3] = {p01.r, p01.g, p01.b};
    const int c10[3] = {p10.r, p10.g, p10.b}, c11[3] = {p11.r, p11.g, p11.b};
    for (int c = 0; c < 3; ++c) {
      // Compares both diagonals and the top row; a difference of exactly 25 still counts as flat.
      if (std::abs(c00[c] - c11[c]) > 25 || std::abs(c01[c] - c00[c]) > 25 ||
          std::abs(c01[c] - c10[c]) > 25) {
        flat = false;
      }
    }
    const int k00 = ClassOf(p00.attr);
    if (ClassOf(p01.attr) != k00 || ClassOf(p10.attr) != k00 || ClassOf(p11.attr) != k00) {
      flat = false;
    }
    // A direct pixel's third component is a node index, so it must not enter an average.
    if (direct && ((p00.attr | p01.attr | p10.attr | p11.attr) & 4) != 0) flat = false;
    rem -= 2;
    if (rem <= 0) {
      pixel += a;
      rem += a * scale;
    }
    if (flat) {
      // ra, 0 to 3, varies the rounding: a sum of 10 gives 2 for ra 0 or 1 and 3 for ra 2 or 3.
      const Pixel avg{(p00.r + p01.r + p10.r + p11.r + ra) >> 2,
                      (p00.g + p01.g + p10.g + p11.g + ra) >> 2,
                      (p00.b + p01.b + p10.b + p11.b + ra) >> 2, p00.attr};
      int v[16];
      m.TwoPoint(v, avg, k00, d, p00);
      for (int i = 0; i < inks; ++i) {
        for (int l = 0; l < 2; ++l) {
          m.Put(i, l, static_cast<int>(x), v[i]);
          m.Put(i, l, static_cast<int>(x + 1), v[i]);
        }
      }
    } else {
      // Breaks the smoothing chain, so the next flat block starts from its own lookup.
      m.reset = true;
      m.pc = -1;
      int v00[16], v01[16], v10[16], v11[16];
      const auto pixel = [&](int* v, const Pixel& px) {
        if (direct && (px.attr & 4) != 0) {
          for (int i = 0; i < inks; ++i) v[i] = InkOf(luts.direct, inks, px.b, i);
        } else {
          m.Single(v, px, d);
        }
      };
      pixel(v00, p00);
      pixel(v01, p01);
      pixel(v10, p10);
      pixel(v11, p11);
      for (int i = 0; i < inks; ++i) {
        m.Put(i, 0, static_cast<int>(x), v00[i]);
        m.Put(i, 0, static_cast<int>(x + 1), v01[i]);
        m.Put(i, 1, static_cast<int>(x), v10[i]);
        m.Put(i, 1, static_cast<int>(x + 1), v11[i]);
      }
    }
    if (!band.attributes.empty()) {
      // Attributes are copied per pixel, also for a flat block whose inks come from one average.
      m.PutAttr(0, static_cast<int>(x), p00.attr);
      m.PutAttr(0, static_cast<int>(x + 1), p01.attr);
      m.PutAttr(1, static_cast<int>(x), p10.attr);
      m.PutAttr(1, static_cast<int>(x + 1), p11.attr);
    }
    m.NextSeed();
  }
}

// The mean of two neighbours' ink values a (left) and b: truncated, or
// through the amount domain: curve A of each pixel's class, the mean amount
// rounded down, back through the left pixel's curve B, interpolated.
int Merge(const RgbModelLuts& luts, int a, int b, int ca, int cb, bool combine) {
  if (!combine) return (a + b) >> 1;
  // The amounts are 8.8 fixed point: 0x1400 and 0x1500 give s = 0x1480, halfway between curve B
  // entries 20 and 21. Entry i + 1 is why that curve has 257 entries. Its values carry five
  // fraction bits, rounded by the 16: 3216 becomes 101.
  const uint32_t s = (((luts.curveA[cb][b] + luts.curveA[ca][a]) << 7) | 64) >> 8;
  const uint32_t* curve = luts.curveB[ca];
  const uint32_t i = s >> 8, f = s & 255;
  return static_cast<int>(((curve[i] + (((curve[i + 1] - curve[i]) * f) >> 8) + 16) >> 5) & 0xFF);
}

}  // namespace

void ModelRgbBlock(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                   const RgbModelInput& in, int32_t scale, int32_t first, int32_t end) {
  BlockModel(inks, luts, band, seed, in, scale, first, end, false);
}

void ModelRgbAttribute(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                       const RgbModelInput& in, int32_t scale, int32_t first, int32_t end) {
  BlockModel(inks, luts, band, seed, in, scale, first, end, true);
}

void ModelRgbHalve(int inks, const RgbModelLuts& luts, RgbModelBand& band, uint32_t seed,
                   const RgbModelInput& in, int32_t first, int32_t end, int32_t combine) {
  // Two source pixels make one output sample: first 4 and end 10 write samples 2 to 4.
  if (first % 2 != 0 || end % 2 != 0) return;
  Model m{inks, luts, band, seed, in};
  if (!m.SetRange(first / 2, end / 2)) return;
  m.fresh = static_cast<int>((seed >> 24) & 0xFE);
  long pixel = first;
  for (int x = first / 2; x < end / 2; ++x) {
    // Noise by bit 0 of x: every other sample fresh.
    int d;
    // x advances by 1 here, so bit 0 does the alternating that bit 1 does in Noise.
    if ((x & 1) == 0) {
      m.fresh = static_cast<int>((m.seed >> 24) & 0xFE);
      d = m.fresh;
    } else {
      d = m.fresh ^ 0x80;
    }
    const int rl = static_cast<int>((m.seed >> 22) & 1);
    const int ra = static_cast<int>((m.seed >> 23) & 3);
    const Pixel p00 = m.Read(0, pixel), p01 = m.Read(0, pixel + 1);
    const Pixel p10 = m.Read(1, pixel), p11 = m.Read(1, pixel + 1);
    pixel += 2;
    bool flat = ClassOf(p01.attr) == ClassOf(p00.attr) && ClassOf(p10.attr) == ClassOf(p00.attr) &&
                ClassOf(p11.attr) == ClassOf(p00.attr);
    const int c00[3] = {p00.r, p00.g, p00.b}, c01[3] = {p01.r, p01.g, p01.b};
    const int c10[3] = {p10.r, p10.g, p10.b}, c11[3] = {p11.r, p11.g, p11.b};
    for (int c = 0; c < 3; ++c) {
      flat = flat && std::abs(c00[c] - c11[c]) <= 25 && std::abs(c01[c] - c00[c]) <= 25 &&
             std::abs(c01[c] - c10[c]) <= 25;
    }
    if (flat) {
      // Two-point lookup of the average, never smoothed.
      const int cls = ClassOf(p00.attr);
      const uint32_t o = static_cast<uint32_t>(d >> 1);
      const uint32_t R = luts.map[(p00.r + p01.r + p10.r + p11.r + ra) >> 2] + o;
      const uint32_t G = luts.map[(p00.g + p01.g + p10.g + p11.g + ra) >> 2] + o;
      const uint32_t B = luts.map[(p00.b + p01.b + p10.b + p11.b + ra) >> 2] + o;
      const uint32_t p = NodeOf(R, G, B), q = NodeOf(R + 128, G + 128, B + 128);
      for (int i = 0; i < inks; ++i) {
        const int v =
            (InkOf(luts.nodes[cls], inks, p, i) + InkOf(luts.nodes[cls], inks, q, i) + rl) >> 1;
        m.Put(i, 0, x, v);
        m.Put(i, 1, x, v);
      }
    } else {
      int q00[16], q01[16], q10[16], q11[16];
      m.Single(q00, p00, d);
      m.Single(q01, p01, d);
      m.Single(q10, p10, d);
      m.Single(q11, p11, d);
      for (int i = 0; i < inks; ++i) {
        // Each output line merges its own left and right pixel. Any combine value other than 1
        // takes the plain mean and leaves the curves unread.
        m.Put(i, 0, x,
              Merge(luts, q00[i], q01[i], ClassOf(p00.attr), ClassOf(p01.attr), combine == 1));
        m.Put(i, 1, x,
              Merge(luts, q10[i], q11[i], ClassOf(p10.attr), ClassOf(p11.attr), combine == 1));
      }
    }
    if (!band.attributes.empty()) {
      // The left pixel's attribute stands for the pair; the right one's is dropped.
      m.PutAttr(0, x, p00.attr);
      m.PutAttr(1, x, p10.attr);
    }
    m.NextSeed();
  }
}

}  // namespace vorn::testing
