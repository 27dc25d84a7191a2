/*
 * Turns four-channel pixels into planes of up to 16 inks by averaging node table entries at
 * noise-shifted positions. BlockModel and ModelCmykHalve take two source lines in 2x2 groups: a
 * group of close colours shares one averaged lookup, any other is worked out pixel by pixel.
 * ModelCmykReplicate reads one line and uses the shared lookup throughout. A CmykModel lives for
 * one call and carries seed, noise and previous colour along, so steps must run left to right and
 * the seed must advance only after a step has used it.
 */
#include "tests/ruk/cmyk_sep_model.h"

#include <cstdlib>

namespace vorn::testing {
namespace {

struct Px {
  int v[4];
  int attr;
};

// Only low bits 01 give class 1; 0, 2 and 3 fall into class 0.
int CmykClassOf(int attr) { return (attr & 3) == 1 ? 1 : 0; }

// Callers fill the first seven fields by position, so their order matters. The others start from
// their defaults in each call.
struct CmykModel {
  int inks;
  int blank;
  const CmykModelLuts& luts;
  RgbModelBand& band;
  bool oneLine;
  uint32_t seed;
  const CmykModelInput& in;
  int fresh = 0;
  bool live = false;
  // -9 is more than 8 away from any byte value, so before the first step neither the equality test
  // in Threshold nor the smoothing limits of 8 can match.
  int prevRef[4] = {-9, -9, -9, -9};
  int prevClass = -1;
  // Inks of the last flat step after smoothing but before Threshold and blanking, so those two
  // never leak into later smoothing.
  int prev[16] = {};
  // Threshold state: the redo step, whether the previous step's flagged
  // inks were redone or reused, whether the previous block's pixels were
  // all equal, and inks 0 and 2 of the last redo.
  int redoStep = 64;
  bool redone = false;
  bool uniform = false;
  int saved0 = 0, saved2 = 0;

  Px Read(int line, long k) const {
    Px p{};
    for (int c = 0; c < 4; ++c) {
      const uint8_t* s = in.lines[4 * line + c];
      // Of a two-byte sample only the byte at offset 1 counts.
      p.v[c] = in.sampleSize == 2 ? s[2 * k * in.pixelStride + 1] : s[k * in.pixelStride];
    }
    p.attr = in.attrs[line][k * in.attributeStride];
    return p;
  }
  int Ink(int cls, long node, int i) const {
    // From the low byte up, a word holds inks 0, 2, 1, 3: ink 5 is at bits 16 to 23 of the node's
    // second word.
    static const int kShift[4] = {0, 16, 8, 24};
    const long words = (inks + 3) / 4;
    return static_cast<int>((luts.nodes[cls][node * words + i / 4] >> kShift[i % 4]) & 0xFF);
  }
  long Node(const int* v, int offset) const {
    long n = 0;
    // The map holds grid positions in 1/256 steps, and each index must end up in 0 to 31. For
    // position 2688 (10.5), offset 114 gives node 10 and offset 178 gives node 11, so averaging
    // over offsets interpolates.
    for (int c = 0; c < 4; ++c) n = n * 32 + (static_cast<long>(luts.map[v[c]]) + offset) / 256;
    return n;
  }
  // points nodes at offsets o + j x 256 / points, j = 0..points-1.
  void Lookup(int* out, const int* v, int cls, int points, int d, int round) const {
    // Keeps every offset below 256, so a colour moves up by one node at most: d = 200 with four
    // points gives 50, 114, 178, 242, and d = 254 with two gives 127, 255.
    const int o = points == 4 ? d / 4 : d / 2;
    for (int i = 0; i < inks; ++i) {
      int sum = 0;
      for (int j = 0; j < points; ++j) sum += Ink(cls, Node(v, o + j * 256 / points), i);
      out[i] = (sum + round) / points;
    }
  }
  void Put(int plane, int line, long x, int v) {
    if (oneLine) line = 0;
    if (x < band.lineWidth) band.samples[(2 * plane + line) * band.lineWidth + x] = uint8_t(v);
  }
  void PutAttr(int line, long x, int v) {
    if (oneLine) line = 0;
    if (x < band.lineWidth) band.attributes[line * band.lineWidth + x] = uint8_t(v);
  }
  // The direct-ink entry of k, unpacked like a node.
  void Direct(int* out, int k) const {
    static const int kShift[4] = {0, 16, 8, 24};
    const long words = (inks + 3) / 4;
    for (int i = 0; i < inks; ++i) out[i] = int((luts.direct[k * words + i / 4] >> kShift[i % 4]) & 0xFF);
  }
  int NoiseAt(long x, long bit) {
    // Steps come in pairs: the first takes a new byte from the seed, the second the same byte 128
    // away, such as 40 then 168. Callers preset fresh because a range may begin on the second of a
    // pair.
    if ((x & bit) == 0) {
      fresh = static_cast<int>((seed >> 24) & 0xFE);
      return fresh;
    }
    return fresh ^ 0x80;
  }
  // The threshold step on the values v of colour a (class cls), before the
  // previous colour and class are updated. Reuse needs the previous block
  // to be uniform in the block roles (uniformCounts).
  void Threshold(int* v, const int* a, int cls, bool uniformCounts) {
    if (!luts.thresholdStep) return;
    // Inks already at zero are not flagged. With a threshold step set, inks must be at least 3,
    // since ink 2 is read here and from the redo.
    const bool f0 = v[0] != 0 && uint32_t(v[0]) <= luts.threshold[cls][0];
    const bool f2 = v[2] != 0 && uint32_t(v[2]) <= luts.threshold[cls][1];
    if (!f0 && !f2) {
      redone = false;
      return;
    }
    // prevRef holds a single colour, which describes a 2x2 group fully only if its pixels were
    // equal.
    bool reuse = redone && cls == prevClass && (uniform || !uniformCounts);
    for (int c = 0; c < 4; ++c) reuse = reuse && a[c] == prevRef[c];
    if (!reuse) {
      // Starting from 64, the redos of one call use 16, 4, 1 and then 0 from there on; nothing
      // resets the step.
      redoStep /= 4;
      // Four nodes at the redo step and 64, 128, 192 past it, the plain
      // mean (noise byte 4 x step, no rounding).
      int r[16];
      Lookup(r, a, cls, 4, 4 * redoStep, 0);
      saved0 = r[0];
      saved2 = r[2];
      redone = true;
    }
    if (f0) v[0] = saved0;
    if (f2) v[2] = saved2;
  }
  void AfterPixels() {
    // No class equals -1, so the next flagged step has to redo. redoStep keeps its reduced value.
    prevClass = -1;
    redone = false;
    uniform = false;
  }
  static bool Equal(const Px& a, const Px& b) {
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
  }
  bool Blank(const int* v, int attr) const {
    return blank >= 0 && blank < inks && v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0 &&
           (attr & 0x14) == 0;
  }
};

void BlockModel(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                bool oneLine, uint32_t seed, const CmykModelInput& in, int32_t scale,
                int32_t first, int32_t end, bool direct) {
  CmykModel m{inks, blankInk, luts, band, oneLine, seed, in};
  const long xs = long{scale} * first, xe = long{scale} * end;
  // A range that does not fit returns before the band is touched, its range fields included.
  if (xs < 0 || xs > xe || xe > band.lineWidth) return;
  band.rangeFirst = static_cast<int32_t>(xs);
  band.rangeEnd = static_cast<int32_t>(xe);
  m.fresh = static_cast<int>((seed >> 24) & 0xFE);
  long k = first;
  // Output columns left in source pixel k. At scale 3 it runs 3, 1, 2: the first block lies in
  // pixel k, the second straddles k and k + 1, the third lies in k + 1. At scale 1 every block
  // takes two pixels, hence u = 2.
  int countdown = scale;
  const int u = scale == 1 ? 2 : 1;
  for (long x = xs; x < xe; x += 2) {
    int d;
    if ((x & 2) == 0) {
      d = static_cast<int>((m.seed >> 24) & 0xFE);
      m.fresh = d;
    } else {
      d = m.fresh ^ 0x80;
    }
    // The last column of an odd range has no right neighbour, so k + 1 is not read there.
    const bool paired = countdown < 2 && x != xe - 1;
    const Px p00 = m.Read(0, k), p10 = m.Read(1, k);
    const Px p01 = paired ? m.Read(0, k + 1) : p00;
    const Px p11 = paired ? m.Read(1, k + 1) : p10;
    bool flat = true;
    for (int c = 0; c < 4; ++c) {
      // The three tests form a chain p10, p01, p00, p11, so the two lower pixels may differ by up
      // to 75 in a flat block.
      flat = flat && std::abs(p00.v[c] - p11.v[c]) <= 25 && std::abs(p01.v[c] - p00.v[c]) <= 25 &&
             std::abs(p01.v[c] - p10.v[c]) <= 25;
    }
    const int cls = CmykClassOf(p00.attr);
    flat = flat && CmykClassOf(p01.attr) == cls && CmykClassOf(p10.attr) == cls && CmykClassOf(p11.attr) == cls;
    // Direct-ink pixels bypass the node table and cannot be averaged, so one of them sends the
    // block down the pixel path.
    if (direct) flat = flat && ((p00.attr | p01.attr | p10.attr | p11.attr) & 4) == 0;
    countdown -= 2;
    if (countdown <= 0) {
      k += u;
      countdown += u * scale;
    }
    if (flat) {
      int avg[4];
      for (int c = 0; c < 4; ++c) {
        // Adds 0 to 3 before dividing, so four equal pixels keep their value: (4 * 100 + 3) / 4 =
        // 100. Average, lookup, smoothing and noise each use different seed bits.
        avg[c] = (p00.v[c] + p01.v[c] + p10.v[c] + p11.v[c] + int((m.seed >> 23) & 3)) / 4;
      }
      int v[16];
      m.Lookup(v, avg, cls, 4, d, int((m.seed >> 21) & 3));
      bool smooth = m.live && cls == m.prevClass;
      static const int kLimit[4] = {8, 8, 20, 8};
      for (int c = 0; c < 4; ++c) smooth = smooth && std::abs(p00.v[c] - m.prevRef[c]) <= kLimit[c];
      for (int i = 0; i < inks; ++i) {
        // prev receives the smoothed value, making this a running mean: from 100, two steps of 60
        // give 80, then 70 (seed bit 0).
        if (smooth) v[i] = (m.prev[i] + v[i] + int((m.seed >> 20) & 1)) / 2;
        m.prev[i] = v[i];
      }
      // Must come before prevRef, prevClass and uniform are updated, as it compares against the
      // previous step.
      m.Threshold(v, avg, cls, true);
      for (int c = 0; c < 4; ++c) m.prevRef[c] = p00.v[c];
      m.prevClass = cls;
      m.uniform = CmykModel::Equal(p00, p01) && CmykModel::Equal(p00, p10) && CmykModel::Equal(p00, p11);
      m.live = true;
      if (m.Blank(avg, p00.attr)) v[blankInk] = 0;
      for (int i = 0; i < inks; ++i) {
        for (int line = 0; line < 2; ++line) {
          m.Put(i, line, x, v[i]);
          m.Put(i, line, x + 1, v[i]);
        }
      }
    } else {
      m.live = false;
      m.AfterPixels();
      const Px* px[4] = {&p00, &p01, &p10, &p11};
      int v[4][16];
      for (int p = 0; p < 4; ++p) {
        // The fourth channel is the index into the direct table; the other three are ignored.
        if (direct && (px[p]->attr & 4) != 0) {
          m.Direct(v[p], px[p]->v[3]);
        } else {
          m.Lookup(v[p], px[p]->v, CmykClassOf(px[p]->attr), 2, d, int((m.seed >> 22) & 1));
        }
        if (m.Blank(px[p]->v, px[p]->attr)) v[p][blankInk] = 0;
      }
      for (int i = 0; i < inks; ++i) {
        m.Put(i, 0, x, v[0][i]);
        m.Put(i, 0, x + 1, v[1][i]);
        m.Put(i, 1, x, v[2][i]);
        m.Put(i, 1, x + 1, v[3][i]);
      }
    }
    if (!band.attributes.empty()) {
      m.PutAttr(0, x, p00.attr);
      m.PutAttr(0, x + 1, p01.attr);
      m.PutAttr(1, x, p10.attr);
      m.PutAttr(1, x + 1, p11.attr);
    }
    m.seed = m.seed * 69069u + 62003u;
  }
}

// Two neighbours' ink values a (left) and b: the truncated mean, or with
// combining the truncated mean of their amounts (curve A of each one's
// class), back through the left class's curve B between entries, rounded.
int Merge(const CmykModelLuts& luts, int a, int b, int ca, int cb, bool combine) {
  if (!combine) return (a + b) / 2;
  const uint32_t amount = (luts.curveA[ca][a] + luts.curveA[cb][b]) / 2;
  const uint32_t* curve = luts.curveB[ca];
  const uint32_t i = amount / 256, f = amount % 256;
  // The subtraction is unsigned, so curveB must not fall, and entry i + 1 must exist. Amount 1000
  // gives i = 3, f = 232; between entries 800 and 1056 that is 1032, and the result is 32.
  const uint32_t value = curve[i] + (curve[i + 1] - curve[i]) * f / 256;
  return static_cast<int>(((value + 16) / 32) % 256);
}

}  // namespace

void ModelCmykBlock(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                    bool oneLine, uint32_t seed, const CmykModelInput& in, int32_t scale,
                    int32_t first, int32_t end) {
  BlockModel(inks, blankInk, luts, band, oneLine, seed, in, scale, first, end, false);
}

void ModelCmykAttribute(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                        bool oneLine, uint32_t seed, const CmykModelInput& in, int32_t scale,
                        int32_t first, int32_t end) {
  BlockModel(inks, blankInk, luts, band, oneLine, seed, in, scale, first, end, true);
}

void ModelCmykReplicate(int inks, int blankInk, const CmykModelLuts& luts, RgbModelBand& band,
                        uint32_t seed, const CmykModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  CmykModel m{inks, blankInk, luts, band, true, seed, in};
  const long xs = long{scale} * first, xe = long{scale} * end;
  if (xs < 0 || xs > xe || xe > band.lineWidth) return;
  band.rangeFirst = static_cast<int32_t>(xs);
  band.rangeEnd = static_cast<int32_t>(xe);
  m.fresh = static_cast<int>((seed >> 24) & 0xFE);
  static const int kLimit[4] = {8, 8, 20, 8};
  for (long k = first; k < end; ++k) {
    const Px p = m.Read(0, k);
    const int cls = CmykClassOf(p.attr);
    // With an odd scale the last pair spills one column into the next pixel, whose own first write
    // replaces it.
    for (long j = 0; j < scale; j += 2) {
      const long x = scale * k + j;
      const int d = m.NoiseAt(x, 2);
      int v[16];
      m.Lookup(v, p.v, cls, 4, d, int((m.seed >> 21) & 3));
      bool smooth = m.live && cls == m.prevClass;
      for (int c = 0; c < 4; ++c) smooth = smooth && std::abs(p.v[c] - m.prevRef[c]) <= kLimit[c];
      for (int i = 0; i < inks; ++i) {
        if (smooth) v[i] = (m.prev[i] + v[i] + int((m.seed >> 20) & 1)) / 2;
        m.prev[i] = v[i];
      }
      // uniform is never set in this function, so requiring it would rule out reuse altogether.
      m.Threshold(v, p.v, cls, false);
      for (int c = 0; c < 4; ++c) m.prevRef[c] = p.v[c];
      m.prevClass = cls;
      m.live = true;
      if (m.Blank(p.v, p.attr)) v[blankInk] = 0;
      for (int i = 0; i < inks; ++i) {
        m.Put(i, 0, x, v[i]);
        m.Put(i, 0, x + 1, v[i]);
      }
      if (!band.attributes.empty()) {
        m.PutAttr(0, x, p.attr);
        m.PutAttr(0, x + 1, p.attr);
      }
      m.seed = m.seed * 69069u + 62003u;
    }
  }
}

void ModelCmykHalve(int inks, const CmykModelLuts& luts, RgbModelBand& band, bool oneLine,
                    uint32_t seed, const CmykModelInput& in, int32_t first, int32_t end,
                    int32_t combine) {
  // Each output column consumes two source pixels, so both ends must be even.
  if (first % 2 != 0 || end % 2 != 0) return;
  if (first < 0 || first > end || end / 2 > band.lineWidth) return;
  CmykModel m{inks, -1, luts, band, oneLine, seed, in};
  band.rangeFirst = first / 2;
  band.rangeEnd = end / 2;
  m.fresh = static_cast<int>((seed >> 24) & 0xFE);
  long k = first;
  for (long x = first / 2; x < end / 2; ++x, k += 2) {
    const int d = m.NoiseAt(x, 1);
    const Px p00 = m.Read(0, k), p01 = m.Read(0, k + 1);
    const Px p10 = m.Read(1, k), p11 = m.Read(1, k + 1);
    const int cls = CmykClassOf(p00.attr);
    bool flat = CmykClassOf(p01.attr) == cls && CmykClassOf(p10.attr) == cls && CmykClassOf(p11.attr) == cls;
    for (int c = 0; c < 4; ++c) {
      flat = flat && std::abs(p00.v[c] - p11.v[c]) <= 25 && std::abs(p01.v[c] - p00.v[c]) <= 25 &&
             std::abs(p01.v[c] - p10.v[c]) <= 25;
    }
    if (flat) {
      int avg[4];
      for (int c = 0; c < 4; ++c) {
        avg[c] = (p00.v[c] + p01.v[c] + p10.v[c] + p11.v[c] + int((m.seed >> 23) & 3)) / 4;
      }
      int v[16];
      m.Lookup(v, avg, cls, 4, d, int((m.seed >> 21) & 3));
      m.Threshold(v, avg, cls, true);
      // Keeps the average, where BlockModel keeps p00; here prevRef serves only the reuse test, as
      // nothing is smoothed.
      for (int c = 0; c < 4; ++c) m.prevRef[c] = avg[c];
      m.prevClass = cls;
      m.uniform = CmykModel::Equal(p00, p01) && CmykModel::Equal(p00, p10) && CmykModel::Equal(p00, p11);
      for (int i = 0; i < inks; ++i) {
        m.Put(i, 0, x, v[i]);
        m.Put(i, 1, x, v[i]);
      }
    } else {
      m.AfterPixels();
      const Px* px[4] = {&p00, &p01, &p10, &p11};
      int v[4][16];
      for (int p = 0; p < 4; ++p) {
        m.Lookup(v[p], px[p]->v, CmykClassOf(px[p]->attr), 2, d, int((m.seed >> 22) & 1));
      }
      for (int i = 0; i < inks; ++i) {
        // Each line merges its own left and right pixel, with the left one's class choosing the
        // curve back.
        m.Put(i, 0, x, Merge(luts, v[0][i], v[1][i], cls, CmykClassOf(p01.attr), combine == 1));
        m.Put(i, 1, x,
              Merge(luts, v[2][i], v[3][i], CmykClassOf(p10.attr), CmykClassOf(p11.attr), combine == 1));
      }
    }
    if (!band.attributes.empty()) {
      m.PutAttr(0, x, p00.attr);
      m.PutAttr(1, x, p10.attr);
    }
    m.seed = m.seed * 69069u + 62003u;
  }
}

}  // namespace vorn::testing
