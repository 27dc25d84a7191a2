/*
 * Works out separated 16-bit ink samples and attributes one pixel at a time, for three- and
 * four-component input. Each public function pairs a colour description with one of four routes,
 * which read input pixels, look their inks up in a node grid and write the band. Ctx carries what
 * passes from step to step: the seed, the remembered dither offset and the last values for
 * smoothing. Within a step Offset comes first and Next last, because the rounding bits are taken
 * from the same seed. A refused range returns 0 before any sample is written.
 */
#include "tests/ruk/sep16_model.h"

#include <cstddef>
#include <cstdlib>

namespace vorn::testing {
// Named, so that a unity batch with the 8-bit models keeps them apart.
namespace sep16_model {

// What the colour model fixes: components, grid nodes per axis, the points
// of the shared lookup (flat blocks, replicate steps) and of the per-pixel
// lookup, the smoothing limits and the direct-ink component.
struct Colour {
  int components;
  int64_t grid;
  int sharedPoints;
  int pixelPoints;
  int64_t smooth[4];
  int directComponent;
};
// The node tables are sized by grid to the power of components: 64^3 = 262144 nodes here and 32^4
// = 1048576 below. The fourth smoothing limit is not read for three components.
const Colour kRgb{3, 64, 2, 1, {2048, 2048, 5120, 0}, 2};
const Colour kCmyk{4, 32, 4, 2, {2048, 2048, 5120, 2048}, 3};

// Components are on the 16-bit scale whatever the input size. With three components c[3] stays 0.
struct Pixel {
  uint32_t c[4];
  uint32_t attr;
};

// Two-byte samples are read low byte first, whatever the byte order of the host.
uint32_t Load(const uint8_t* p, int32_t size) {
  return size == 2 ? static_cast<uint32_t>(p[0] | (p[1] << 8)) : p[0];
}

// Pixel k of input line l, components widened to 16 bits.
Pixel ReadPixel(const Colour& m, const Sep16ModelInput& in, int l, int32_t k) {
  Pixel px{};
  for (int c = 0; c < m.components; ++c) {
    // Each line has one pointer per component, and the stride counts samples, so planar and
    // interleaved input both work. k is widened before the multiplication to keep the byte offset
    // from overflowing 32 bits.
    const uint8_t* s = in.lines[l * m.components + c] +
                       static_cast<std::ptrdiff_t>(k) * in.pixelStride * in.sampleSize;
    uint32_t v = Load(s, in.sampleSize);
    if (in.sampleSize == 1) {
      v *= 256;
    } else if (in.rescale == 1) {
      // Maps 65535 to 65535 - 255 = 65280, which is also what an 8-bit 255 becomes, so both sample
      // sizes share one top value.
      v -= v >> 8;
    }
    px.c[c] = v;
  }
  px.attr = Load(in.attrs[l] + static_cast<std::ptrdiff_t>(k) * in.attributeStride * in.sampleSize,
                 in.sampleSize);
  return px;
}

// Only the low two bits decide, and the values 0, 2 and 3 all mean class 0. The mark is a separate
// bit: attribute 5 is class 1 and marked.
int ClassOf(uint32_t attr) { return (attr & 3) == 1 ? 1 : 0; }
bool Marked(uint32_t attr) { return (attr & 4) != 0; }

// Interpolates between map entries by the low byte: 0x1280 lies halfway between entries 18 and 19.
// The entries are taken as signed, so the map may fall as well as rise.
int32_t Coordinate(const uint32_t* map, uint32_t c) {
  const uint32_t i = c >> 8;
  const uint32_t f = c & 255;
  // The last segment has no right-hand neighbour. Returning here keeps map[256] from being read.
  if (i == 255) return static_cast<int32_t>(map[255]);
  const int64_t lo = static_cast<int32_t>(map[i]);
  const int64_t hi = static_cast<int32_t>(map[i + 1]);
  return static_cast<int32_t>(lo + (((hi - lo) * f) >> 8));
}

uint32_t Value(const uint32_t* words, int ink) {
  return (words[ink / 2] >> (16 * (ink % 2))) & 0xFFFF;
}

// State of one run over a band. It refers to the caller's tables and band instead of copying them,
// so it must not outlive the call.
struct Ctx {
  const Colour& m;
  int inks;
  int words;
  const Sep16ModelLuts& luts;
  Sep16ModelBand& band;
  uint32_t seed;
  uint32_t remembered;
  // Smoothing.
  bool reset = true;
  int prevClass = -1;
  // Lies at least 2049 from any component, beyond the first limit of 2048, so the first step
  // cannot smooth even apart from reset.
  int64_t prev[4] = {-2049, -2049, -2049, -2049};
  std::vector<uint32_t> prevInk;

  // Two inks share a word, so five inks take three words per node. remembered is filled from the
  // seed because a run may begin on a partner step, which only reads it.
  Ctx(const Colour& model, int n, const Sep16ModelLuts& l, Sep16ModelBand& b, uint32_t s)
      : m(model),
        inks(n), words((n + 1) / 2), luts(l), band(b), seed(s), remembered((s >> 16) & 0xFFFE),
        prevInk(static_cast<size_t>(n), 0) {}

  // The first step of a pair draws an even offset from the top half of the seed. Its partner uses
  // the point half a unit away, 0x1000 becoming 0x9000, so that the two steps balance each other.
  uint32_t Offset(bool partner) {
    if (!partner) {
      remembered = (seed >> 16) & 0xFFFE;
      return remembered;
    }
    return remembered ^ 0x8000;
  }
  // Relies on unsigned wrap-around, which makes the sequence run modulo 2^32.
  void Next() { seed = seed * 69069u + 62003u; }

  // The node of the pixel's grid coordinates, each offset by t.
  const uint32_t* Node(int cls, const Pixel& px, int64_t t) const {
    int64_t node = 0;
    for (int c = 0; c < m.components; ++c) {
      node = node * m.grid + ((Coordinate(luts.map, px.c[c]) + t) >> 16);
    }
    return luts.nodes[cls] + node * words;
  }
  // The mean of `points` nodes at offsets o, o + 65536 / points, ... with
  // o = d / points, rounded by round.
  uint32_t Lookup(const Pixel& px, int cls, uint32_t d, int ink, int points, uint32_t round) const {
    const int64_t o = d / points;
    uint32_t sum = 0;
    for (int k = 0; k < points; ++k) sum += Value(Node(cls, px, o + k * (65536 / points)), ink);
    return (sum + round) / points;
  }
  uint32_t Shared(const Pixel& px, int cls, uint32_t d, int ink) const {
    // The rounding term must run from 0 to points - 1, so four points take two seed bits and two
    // points take one.
    const uint32_t round = m.sharedPoints == 4 ? (seed >> 21) & 3 : (seed >> 22) & 1;
    return Lookup(px, cls, d, ink, m.sharedPoints, round);
  }
  uint32_t Single(const Pixel& px, int cls, uint32_t d, int ink) const {
    const uint32_t round = m.pixelPoints == 2 ? (seed >> 22) & 1 : 0;
    return Lookup(px, cls, d, ink, m.pixelPoints, round);
  }
  // Interpolates the direct table by one component, with weights 256 - f and f. Entry 255 is
  // returned as it stands, so entry 256 is not needed.
  uint32_t Direct(const Pixel& px, int ink) const {
    const uint32_t b = px.c[m.directComponent];
    const uint32_t k = b >> 8;
    const uint32_t f = b & 255;
    const uint32_t* e = luts.direct + static_cast<size_t>(k) * words;
    if (k == 255) return Value(e, ink);
    return ((256 - f) * Value(e, ink) + f * Value(e + words, ink)) >> 8;
  }
  // Per-pixel value: direct inks for a marked pixel when direct is on.
  uint32_t PixelValue(const Pixel& px, uint32_t d, int ink, bool direct) const {
    if (direct && Marked(px.attr)) return Direct(px, ink);
    return Single(px, ClassOf(px.attr), d, ink);
  }
  // All components must lie within their limits of the previous step's reference. A difference
  // equal to the limit still smooths.
  bool Smooths(const Pixel& ref, int cls) const {
    if (reset || cls != prevClass) return false;
    for (int c = 0; c < m.components; ++c) {
      if (std::llabs(static_cast<int64_t>(ref.c[c]) - prev[c]) > m.smooth[c]) return false;
    }
    return true;
  }
  // The step's values of every ink after smoothing against ref.
  std::vector<uint32_t> SharedStep(const Pixel& looked, const Pixel& ref, int cls, uint32_t d) {
    const bool smooth = Smooths(ref, cls);
    std::vector<uint32_t> v(static_cast<size_t>(inks));
    for (int i = 0; i < inks; ++i) {
      v[i] = Shared(looked, cls, d, i);
      if (smooth) v[i] = (v[i] + prevInk[i] + ((seed >> 20) & 1)) >> 1;
    }
    prevInk = v;
    for (int c = 0; c < m.components; ++c) prev[c] = ref.c[c];
    prevClass = cls;
    reset = false;
    return v;
  }

  void Put(int ink, int line, int64_t x, uint32_t v) {
    if (x >= band.lineWidth) return;  // the spill sample past the line
    const int l = band.oneLine ? 0 : line;
    band.samples[static_cast<size_t>(2 * ink + l) * band.lineWidth + x] = static_cast<uint16_t>(v);
  }
  void PutAttr(int line, int64_t x, uint32_t a) {
    if (x >= band.lineWidth) return;
    const int l = band.oneLine ? 0 : line;
    band.attributes[static_cast<size_t>(l) * band.lineWidth + x] = static_cast<uint16_t>(a);
  }
  bool HasAttributes() const { return !band.attributes.empty(); }
};

// Fails without touching the band, so the old range survives a refusal. An empty range is
// accepted.
bool SetRange(Sep16ModelBand& band, int64_t first, int64_t end) {
  if (first < 0 || first > end || end > band.lineWidth) return false;
  band.rangeFirst = static_cast<int32_t>(first);
  band.rangeEnd = static_cast<int32_t>(end);
  return true;
}

// Adding 0 to 3 before the shift dithers the rounding of the mean. The attribute of the result
// stays 0, so callers take the class from a source pixel.
Pixel Average(const Colour& m, const Pixel& a, const Pixel& b, const Pixel& c, const Pixel& d,
              uint32_t seed) {
  Pixel avg{};
  for (int k = 0; k < m.components; ++k) avg.c[k] = (a.c[k] + b.c[k] + c.c[k] + d.c[k] + ((seed >> 23) & 3)) >> 2;
  return avg;
}

bool Flat(const Colour& m, const Pixel& p00, const Pixel& p01, const Pixel& p10, const Pixel& p11,
          bool direct) {
  const int cls = ClassOf(p00.attr);
  if (ClassOf(p01.attr) != cls || ClassOf(p10.attr) != cls || ClassOf(p11.attr) != cls) return false;
  if (direct && (Marked(p00.attr) || Marked(p01.attr) || Marked(p10.attr) || Marked(p11.attr))) {
    return false;
  }
  for (int c = 0; c < m.components; ++c) {
    const auto diff = [&](const Pixel& a, const Pixel& b) {
      return std::llabs(static_cast<int64_t>(a.c[c]) - static_cast<int64_t>(b.c[c]));
    };
    // Compares both diagonals and the upper edge. The limit of 6400 is 25 steps of an 8-bit
    // component, 25 * 256, and a difference of exactly 6400 is still flat.
    if (diff(p00, p11) > 6400 || diff(p01, p00) > 6400 || diff(p01, p10) > 6400) return false;
  }
  return true;
}

// Fills two columns on two lines per step. A flat block gets one shared lookup of its average; any
// other block is looked up pixel by pixel. It returns the input position reached.
int32_t BlockModel(const Colour& m, int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band, uint32_t seed,
                   const Sep16ModelInput& in, int32_t scale, int32_t first, int32_t end,
                   bool direct) {
  if (direct && luts.direct == nullptr) return 0;
  const int64_t xs = int64_t{scale} * first;
  const int64_t xe = int64_t{scale} * end;
  if (!SetRange(band, xs, xe)) return 0;
  Ctx ctx(m, inks, luts, band, seed);
  int32_t pos = first;
  const int32_t step = scale == 1 ? 2 : 1;
  // Counts the output columns left for the current input pixel. At scale 3 it goes 3, 1, -1 and
  // then 2, 0, so pixel 0 serves two steps and pixel 1 one step: six columns for two pixels. At
  // scale 1 each step moves on by two pixels.
  int32_t counter = scale;
  for (int64_t x = xs; x < xe; x += 2) {
    const uint32_t d = ctx.Offset((x & 2) != 0);
    // When enlarging, both columns come from one pixel. At scale 1 the last step of an odd range
    // has no right-hand pixel, so the left one is repeated instead of reading past the end.
    const bool single = scale >= 2 || x == xe - 1;
    const Pixel p00 = ReadPixel(m, in, 0, pos);
    const Pixel p10 = ReadPixel(m, in, 1, pos);
    const Pixel p01 = single ? p00 : ReadPixel(m, in, 0, pos + 1);
    const Pixel p11 = single ? p10 : ReadPixel(m, in, 1, pos + 1);
    const bool flat = Flat(m, p00, p01, p10, p11, direct);
    // Moves on only after the four pixels have been read, since they belong to the old position.
    counter -= 2;
    if (counter < 1) {
      pos += step;
      counter += step * scale;
    }
    if (flat) {
      const int cls = ClassOf(p00.attr);
      const std::vector<uint32_t> v = ctx.SharedStep(Average(m, p00, p01, p10, p11, ctx.seed), p00, cls, d);
      for (int i = 0; i < inks; ++i) {
        for (int l = 0; l < 2; ++l) {
          ctx.Put(i, l, x, v[i]);
          ctx.Put(i, l, x + 1, v[i]);
        }
      }
    } else {
      // An uneven block breaks the smoothing chain, so the next flat block starts from its own
      // values.
      ctx.reset = true;
      ctx.prevClass = -1;
      for (int i = 0; i < inks; ++i) {
        ctx.Put(i, 0, x, ctx.PixelValue(p00, d, i, direct));
        ctx.Put(i, 0, x + 1, ctx.PixelValue(p01, d, i, direct));
        ctx.Put(i, 1, x, ctx.PixelValue(p10, d, i, direct));
        ctx.Put(i, 1, x + 1, ctx.PixelValue(p11, d, i, direct));
      }
    }
    if (ctx.HasAttributes()) {
      ctx.PutAttr(0, x, p00.attr);
      ctx.PutAttr(0, x + 1, p01.attr);
      ctx.PutAttr(1, x, p10.attr);
      ctx.PutAttr(1, x + 1, p11.attr);
    }
    ctx.Next();
  }
  return pos;
}

int32_t Replicate(const Colour& m, int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end) {
  if (!SetRange(band, int64_t{scale} * first, int64_t{scale} * end)) return 0;
  Ctx ctx(m, inks, luts, band, seed);
  for (int32_t k = first; k < end; ++k) {
    const Pixel px = ReadPixel(m, in, 0, k);
    const int cls = ClassOf(px.attr);
    // An odd scale writes one column too many, which the next pixel overwrites: at scale 3, pixel
    // 0 fills columns 0 to 3 and pixel 1 starts again at 3.
    for (int32_t j = 0; j < scale; j += 2) {
      const int64_t q = int64_t{scale} * k + j;
      const uint32_t d = ctx.Offset((q & 2) != 0);
      const std::vector<uint32_t> v = ctx.SharedStep(px, px, cls, d);
      for (int i = 0; i < inks; ++i) {
        ctx.Put(i, 0, q, v[i]);
        ctx.Put(i, 0, q + 1, v[i]);
      }
      if (ctx.HasAttributes()) {
        // Only attribute line 0: the replicate kernel fetches no line 1.
        band.attributes[static_cast<size_t>(q)] = static_cast<uint16_t>(px.attr);
        band.attributes[static_cast<size_t>(q) + 1] = static_cast<uint16_t>(px.attr);
      }
      ctx.Next();
    }
  }
  return first < end ? end : first;
}

// Marks are ignored here: they neither break a flat block nor select the direct table.
int32_t Block(const Colour& m, int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  return BlockModel(m, inks, luts, band, seed, in, scale, first, end, false);
}

// Marked pixels take their inks from the direct table and keep a block from being flat. Without
// that table the call returns 0.
int32_t Attribute(const Colour& m, int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end) {
  return BlockModel(m, inks, luts, band, seed, in, scale, first, end, true);
}

int32_t Halve(const Colour& m, int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  // scale is a packed fraction, numerator in the low half and signed denominator in the high half.
  // One half is 0x00020001, and input 10 to 20 then gives output 5 to 10.
  const int64_t numerator = scale & 0xFFFF;
  const int64_t denominator = static_cast<int16_t>(static_cast<uint32_t>(scale) >> 16);
  // Input is taken in pairs, so both limits must be even. The zero test protects the divisions
  // below.
  if (denominator == 0 || first % 2 != 0 || end % 2 != 0) return 0;
  if (!SetRange(band, numerator * first / denominator, numerator * end / denominator)) return 0;
  Ctx ctx(m, inks, luts, band, seed);
  int32_t pos = first;
  for (int64_t x = band.rangeFirst; x < band.rangeEnd; ++x) {
    // A step covers one column here instead of two, so partners alternate on bit 0 of x.
    const uint32_t d = ctx.Offset((x & 1) != 0);
    const Pixel p00 = ReadPixel(m, in, 0, pos);
    const Pixel p01 = ReadPixel(m, in, 0, pos + 1);
    const Pixel p10 = ReadPixel(m, in, 1, pos);
    const Pixel p11 = ReadPixel(m, in, 1, pos + 1);
    pos += 2;
    if (Flat(m, p00, p01, p10, p11, false)) {
      const Pixel avg = Average(m, p00, p01, p10, p11, ctx.seed);
      for (int i = 0; i < inks; ++i) {
        // Calls the shared lookup directly, so neighbouring columns are not smoothed against each
        // other.
        const uint32_t v = ctx.Shared(avg, ClassOf(p00.attr), d, i);
        ctx.Put(i, 0, x, v);
        ctx.Put(i, 1, x, v);
      }
    } else {
      for (int i = 0; i < inks; ++i) {
        // Each line averages its own two pixels, so an edge between the lines is kept. The shift
        // drops the half.
        ctx.Put(i, 0, x, (ctx.PixelValue(p00, d, i, false) + ctx.PixelValue(p01, d, i, false)) >> 1);
        ctx.Put(i, 1, x, (ctx.PixelValue(p10, d, i, false) + ctx.PixelValue(p11, d, i, false)) >> 1);
      }
    }
    if (ctx.HasAttributes()) {
      ctx.PutAttr(0, x, p00.attr);
      ctx.PutAttr(1, x, p10.attr);
    }
    ctx.Next();
  }
  return pos;
}

}  // namespace sep16_model

int32_t ModelRgb16Replicate(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end) {
  return sep16_model::Replicate(sep16_model::kRgb, inks, luts, band, seed, in, scale, first, end);
}
int32_t ModelRgb16Block(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  return sep16_model::Block(sep16_model::kRgb, inks, luts, band, seed, in, scale, first, end);
}
int32_t ModelRgb16Attribute(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end) {
  return sep16_model::Attribute(sep16_model::kRgb, inks, luts, band, seed, in, scale, first, end);
}
// scale is the packed fraction here, not the whole factor that the other three routes take.
int32_t ModelRgb16Halve(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  return sep16_model::Halve(sep16_model::kRgb, inks, luts, band, seed, in, scale, first, end);
}

int32_t ModelCmyk16Replicate(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end) {
  return sep16_model::Replicate(sep16_model::kCmyk, inks, luts, band, seed, in, scale, first, end);
}
int32_t ModelCmyk16Block(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  return sep16_model::Block(sep16_model::kCmyk, inks, luts, band, seed, in, scale, first, end);
}
// The direct table is indexed by the fourth component here, and by the third in the RGB
// counterpart.
int32_t ModelCmyk16Attribute(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                            uint32_t seed, const Sep16ModelInput& in, int32_t scale,
                            int32_t first, int32_t end) {
  return sep16_model::Attribute(sep16_model::kCmyk, inks, luts, band, seed, in, scale, first, end);
}
int32_t ModelCmyk16Halve(int inks, const Sep16ModelLuts& luts, Sep16ModelBand& band,
                        uint32_t seed, const Sep16ModelInput& in, int32_t scale, int32_t first,
                        int32_t end) {
  return sep16_model::Halve(sep16_model::kCmyk, inks, luts, band, seed, in, scale, first, end);
}

}  // namespace vorn::testing
