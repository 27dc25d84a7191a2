// RUK_Halftone and RUK_ConvertColor end to end on the minimal RGB resources
// (inks 1 2 3 0, 2-bit, one 4 x 4 screen): hand goldens for white, black
// and single pixels, and ramps and random lines against a reference
// pipeline made of the separation model and a per-pixel screen model.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ruk/band/band_processor.h"
#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/band/level_cache.h"
#include "halftone/ruk/band/line_map.h"
#include "halftone/ruk/band/screen_selector.h"
#include "halftone/ruk/job/sep_lut.h"
#include "tests/ruk/diffusion_model.h"
#include "tests/ruk/resource_job.h"
#include "tests/ruk/rgb_sep_model.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Row = std::vector<uint8_t>;  // interleaved RGB
using Planes = std::vector<std::vector<uint8_t>>;  // [line][ink] output bytes

Row FillRow(int width, uint8_t v) { return Row(static_cast<size_t>(width) * 3, v); }

class RukHalftone : public ResourceJobTest {
 protected:
  static constexpr int kWidth = 16;

  void Start(const ResourceMap& m, int width = kWidth) {
    image_.h_size_max = width;
    Serve(m);
    ASSERT_EQ(StartJob(), 0u);
    const int32_t none[1] = {0};
    ASSERT_EQ(RUK_StartPage(in_, reinterpret_cast<const HT_SWITCH*>(none)), 0u);
    uint32_t sizes[16] = {};
    ASSERT_EQ(RUK_GetOutputBufferSize(in_, sizes), 0u);
    lineBytes_ = static_cast<int>(sizes[0]);
    inks_ = RUK_GetOutputColorOrder(in_, order_);
  }

  // Halftones the rows as line pairs from page line 0 (a last single line
  // alone); the output of every line.
  Planes Halftone(const std::vector<Row>& rows, int width = kWidth) {
    Planes out(rows.size() * inks_, std::vector<uint8_t>(lineBytes_, 0xEE));
    for (size_t y = 0; y < rows.size(); y += 2) {
      const int lines = y + 1 < rows.size() ? 2 : 1;
      const uint8_t* in[6];
      uint8_t* o[32];
      for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < 3; ++c) in[3 * l + c] = rows[y + l].data() + c;
        for (int k = 0; k < inks_; ++k) o[l * inks_ + k] = out[(y + l) * inks_ + k].data();
      }
      EXPECT_EQ(RUK_Halftone(in_, o, nullptr, in, nullptr, width, 0, lines,
                             static_cast<int32_t>(y)),
                0u)
          << "line " << y;
    }
    return out;
  }

  const std::vector<uint8_t>& Plane(const Planes& p, int line, int k) {
    return p[static_cast<size_t>(line) * inks_ + k];
  }

  int lineBytes_ = 0;
  int inks_ = 0;
  uint8_t order_[16] = {};
};

TEST_F(RukHalftone, MinimalJobGoldens) {
  Start(MinimalMap());
  ASSERT_EQ(inks_, 4);
  EXPECT_EQ(std::vector<uint8_t>(order_, order_ + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
  ASSERT_EQ(lineBytes_, 4);
  int32_t e0 = 0, e255 = 0, ink0[16], ink255[16];
  EXPECT_EQ(RUK_GetDoubleGamma(in_, &e0, &e255, ink0, ink255), 0u);
  EXPECT_EQ(e0, 100);
  EXPECT_EQ(e255, 100);

  const Planes white = Halftone({FillRow(kWidth, 255), FillRow(kWidth, 255)});
  for (const auto& p : white) EXPECT_EQ(p, std::vector<uint8_t>(4, 0x00));

  // Black: ink 0 at 255, whose first threshold 4080 lies above every screen
  // entry, so every pixel gets code 1.
  const Planes black = Halftone({FillRow(kWidth, 0), FillRow(kWidth, 0)});
  for (int l = 0; l < 2; ++l) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Plane(black, l, k), std::vector<uint8_t>(4, 0x00));
    EXPECT_EQ(Plane(black, l, 3), std::vector<uint8_t>(4, 0x55));
  }

  Row dot = FillRow(kWidth, 255);
  for (int c = 0; c < 3; ++c) dot[5 * 3 + c] = 0;
  const Planes one = Halftone({dot, dot});
  for (int l = 0; l < 2; ++l) {
    EXPECT_EQ(Plane(one, l, 3), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00})) << l;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Plane(one, l, k), std::vector<uint8_t>(4, 0)) << l;
  }
}

TEST_F(RukHalftone, HalfBlackFollowsTheScreen) {
  // The black node at 128 gives t0 = 16 x 128 = 2048: the pixels whose
  // entry 255 b + 127 lies below it print, rows 0 and 2 on columns 0 and 2,
  // row 1 on columns 1 and 3.
  ResourceMap m = MinimalMap();
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  fixtures::ClutChunk clut = fixtures::MinimalClutChunk();
  clut.nodes[3] = 128;
  t.chunks[0].second = fixtures::ClutChunkBytes(clut);
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  Start(m);
  const Planes p = Halftone({FillRow(kWidth, 0), FillRow(kWidth, 0), FillRow(kWidth, 0)});
  const uint8_t expected[3] = {0x44, 0x11, 0x44};
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(Plane(p, l, 3), std::vector<uint8_t>(4, expected[l])) << "line " << l;
  }
}

// ---- Reference pipeline ----

// The separation model over the job's LUT, then each output ink's samples
// through the per-pixel screen test: code = the number of the level
// entry's three thresholds t for which bit 12 of m - t is set, m the screen
// entry at the pixel's tiled position.
class ReferencePipeline {
 public:
  explicit ReferencePipeline(const RUK_INSTANCE* in) : in_(in) {
    const SEP_LUT* lut = GetHalftoneSetupSepLut(in->halftoneSetup, 0, kInputKindRgb);
    luts_.nodes[0] = luts_.nodes[1] = lut->lutData;
    luts_.map = lut->inputMap;
  }

  // The planes of page lines y and y + 1 (lines of width pixels). Inks of
  // kind 2 go through the diffusion model, their error lines carried from
  // the previous call and seeded wherever a line does not follow it.
  Planes Run(const Row& line0, const Row& line1, int width, int y) {
    const RUK_INK_SET* set = in_->inkSet;
    const int inks = InkSetGetCount(set);
    RgbModelBand band;
    band.planes = inks;
    band.lineWidth = (width + 8) / 8 * 8;
    band.samples.assign(static_cast<size_t>(2 * inks * band.lineWidth), 0);
    const uint8_t zero = 0;
    RgbModelInput input{{line0.data(), line0.data() + 1, line0.data() + 2, line1.data(),
                         line1.data() + 1, line1.data() + 2},
                        {&zero, &zero},
                        3,
                        1,
                        0};
    LINE_NOISE_STATE noise{};
    const uint32_t seed = SeedLineNoise(&noise, static_cast<uint32_t>(y / 2));
    ModelRgbBlock(inks, luts_, band, seed, input, 1, 0, width);

    HALFTONER* h = in_->bandProcessor->halftoner->halftoner;
    const int outputs = InkSetGetVariantCount(set);
    Planes out;
    for (int l = 0; l < 2; ++l) {
      for (int k = 0; k < outputs; ++k) {
        const int32_t code = InkSetGetVariantCode(set, k);
        const int32_t ink = InkSetFindCode(set, code);
        const int32_t plane = InkSetFindPlaneCode(set, code);
        const int32_t line = y + l;
        const DOT_LEVEL_TABLE* levels =
            GetLevelTable(h->levelCache, code, 0, 0, LineMapLevel(h->lineMap, line, ink, 0), 1,
                          nullptr, 0, set);
        const SCREEN* s = GetLineScreen(h->screens, line, ink);
        const SCREEN_PHASE* phase = GetLinePhase(h->screens, line, ink);
        if (levels == nullptr || s == nullptr || phase == nullptr) {
          ADD_FAILURE() << "no level table or screen for ink " << k;
          return out;
        }
        std::vector<uint8_t> bytes((width + 3) / 4, 0);
        std::vector<uint32_t> entries(static_cast<size_t>(width));
        const uint8_t* samples =
            &band.samples[static_cast<size_t>((2 * plane + l) * band.lineWidth)];
        for (int x = 0; x < width; ++x) {
          const int X = phase->x + x;
          const int Y = phase->y + line;
          const int col = ((Y / s->height) * s->xShift + X) % s->width;
          const int row = ((X / s->width) * s->yShift + Y) % s->height;
          // The stored screen holds 16-bit entries.
          const uint32_t m =
              reinterpret_cast<const uint16_t*>(s->thresholds)[row * s->rowLength + col];
          entries[x] = m;
          int c = 0;
          for (int t = 0; t < 3; ++t) {
            if (((m - levels->amounts[samples[x] * 3 + t]) & 0x1000u) != 0) ++c;
          }
          bytes[x / 4] = static_cast<uint8_t>(bytes[x / 4] | c << (6 - 2 * (x % 4)));
        }
        if (h->inkKind[k] == kInkKindDiffusion) Diffuse(h, k, code, line, levels, samples, entries, width, &bytes);
        out.push_back(bytes);
      }
    }
    return out;
  }

 private:
  void Diffuse(const HALFTONER* h, int k, int32_t code, int32_t line,
               const DOT_LEVEL_TABLE* levels, const uint8_t* samples,
               const std::vector<uint32_t>& entries, int width, std::vector<uint8_t>* bytes) {
    using namespace diffusion_model;
    const DIFFUSION_STATE* state = h->diffusion[k];
    ASSERT_NE(state, nullptr);
    const Member* member = nullptr;
    for (const Member& m : kMembers) {
      if (m.kernel == state->kernel) member = &m;
    }
    ASSERT_NE(member, nullptr);
    std::vector<int32_t>& errors = errors_[k];
    // The engine seeds for line 0 at job and page start.
    if (errors.empty() || line != last_[k] + 1) {
      errors = SeedEntries(static_cast<uint32_t>(code) * 1031u + static_cast<uint32_t>(line),
                           state->errorLines->length);
    }
    const std::vector<uint32_t> level(levels->amounts, levels->amounts + 768);
    std::vector<int32_t> next;
    std::fill(bytes->begin(), bytes->end(), 0);
    ModelLine(*member, BankTaps(member->bank), samples, level, entries, Tables(), errors, 0,
              width, bytes, &next);
    errors = next;
    last_[k] = line;
  }

  static std::vector<int32_t> Tables() {
    DIFFUSION_STATE s{};
    BuildDitherIndexTables(&s);
    return std::vector<int32_t>(s.tables, s.tables + 768);
  }

  const RUK_INSTANCE* in_;
  RgbModelLuts luts_{};
  std::vector<int32_t> errors_[16];
  int32_t last_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// A clut of 5 x 5 x 5 nodes with every ink a different function of the
// inputs, so that neighbouring nodes differ in every ink, and level tables
// of three dot sizes.
ResourceMap RichColourMap() {
  ResourceMap m = MinimalMap();
  fixtures::SmbTable smb = fixtures::MinimalSmbTable();
  std::vector<uint16_t>& data = smb.records[0].data;
  for (uint16_t r = 0; r < 256; ++r) {
    data[r] = static_cast<uint16_t>(8 * r);
    data[256 + r] = static_cast<uint16_t>(4 * r);
    data[512 + r] = static_cast<uint16_t>(4 * r);
  }
  m[fixtures::kMinimalSmbId] = fixtures::SmbTableBytes(smb);
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  fixtures::ClutChunk clut = fixtures::MinimalClutChunk();
  const std::vector<uint8_t> axis = {0, 60, 128, 200, 255};
  clut.grids = {5, 5, 5};
  clut.curves = {axis, axis, axis};
  clut.nodes.clear();
  for (int r = 0; r < 5; ++r) {
    for (int g = 0; g < 5; ++g) {
      for (int b = 0; b < 5; ++b) {
        const int k = 255 - (axis[r] + axis[g] + axis[b]) / 3;
        clut.nodes.push_back(static_cast<uint8_t>(255 - axis[r]));
        clut.nodes.push_back(static_cast<uint8_t>((255 - axis[g] + 37 * b) % 256));
        clut.nodes.push_back(static_cast<uint8_t>((255 - axis[b]) * (r + 1) / 5));
        clut.nodes.push_back(static_cast<uint8_t>(k * k / 255));
      }
    }
  }
  t.chunks[0].second = fixtures::ClutChunkBytes(clut);
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  return m;
}

TEST_F(RukHalftone, RampsAndRandomLinesEqualTheReference) {
  constexpr int kPixels = 64;
  Start(RichColourMap(), kPixels);
  std::vector<Row> rows;
  Row ramp(kPixels * 3), ramp2(kPixels * 3);
  for (int x = 0; x < kPixels; ++x) {
    for (int c = 0; c < 3; ++c) {
      ramp[3 * x + c] = static_cast<uint8_t>(x * 4 + c);
      ramp2[3 * x + c] = static_cast<uint8_t>(255 - x * 4 + (c == 1 ? 0 : x % 7));
    }
  }
  rows.push_back(ramp);
  rows.push_back(ramp2);
  std::mt19937 rng(40);
  for (int y = 0; y < 6; ++y) {
    Row r(kPixels * 3);
    for (uint8_t& v : r) v = static_cast<uint8_t>(rng());
    rows.push_back(r);
  }
  const Planes got = Halftone(rows, kPixels);
  bool codes[4] = {};
  for (const auto& plane : got) {
    for (uint8_t b : plane) {
      for (int s = 0; s < 8; s += 2) codes[(b >> s) & 3] = true;
    }
  }
  EXPECT_TRUE(codes[0] && codes[1] && codes[2] && codes[3]) << "every dot size occurs";
  ReferencePipeline reference(in_);
  for (size_t y = 0; y < rows.size(); y += 2) {
    const Planes want = reference.Run(rows[y], rows[y + 1], kPixels, static_cast<int>(y));
    for (int l = 0; l < 2; ++l) {
      for (int k = 0; k < inks_; ++k) {
        EXPECT_EQ(Plane(got, static_cast<int>(y) + l, k), want[l * inks_ + k])
            << "line " << y + l << " ink " << k;
      }
    }
  }
}

// The minimal resources with halftone types 5 and 6 (error diffusion) in
// the information table besides the screen.
ResourceMap DiffusionMap() {
  ResourceMap m = RichColourMap();
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines.insert(lines.begin() + 4, "10 20 31 40 0 M ED PLAIN 360 360 PHOTO 0 2 100 100");
  lines.insert(lines.begin() + 5, "10 20 31 40 0 M ED6 PLAIN 360 360 PHOTO 0 2 100 100");
  lines[7] = "H0 H1 H2 SCR H4 ED ED6";
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
  return m;
}

TEST_F(RukHalftone, DiffusionJobsEqualTheSeparateArrayModel) {
  constexpr int kPixels = 64;
  for (const int32_t type : {5, 6}) {
    SCOPED_TRACE(type);
    halftone_.ht_type = type;
    Start(DiffusionMap(), kPixels);
    // Square pixels: bank A for type 6, bank B for type 5, for every ink.
    const HALFTONER* h = in_->bandProcessor->halftoner->halftoner;
    for (int k = 0; k < inks_; ++k) {
      ASSERT_NE(h->diffusion[k], nullptr);
      int bank = -1;
      for (const diffusion_model::Member& m : diffusion_model::kMembers) {
        if (m.kernel == h->diffusion[k]->kernel) bank = m.bank;
      }
      EXPECT_EQ(bank, type == 6 ? 0 : 1) << k;
    }
    std::mt19937 rng(43 + type);
    std::vector<Row> rows;
    for (int y = 0; y < 8; ++y) {
      Row r(kPixels * 3);
      for (int x = 0; x < kPixels; ++x) {
        for (int c = 0; c < 3; ++c) {
          r[3 * x + c] = static_cast<uint8_t>(y < 2 ? x * 4 + 40 * c : rng());
        }
      }
      rows.push_back(r);
    }
    ReferencePipeline reference(in_);
    // Pairs from lines 0, 2 and 6: line 6 does not follow line 3.
    for (const int y : {0, 2, 6}) {
      Planes got(2 * inks_, std::vector<uint8_t>(lineBytes_, 0xEE));
      const uint8_t* in[6];
      uint8_t* o[32];
      for (int l = 0; l < 2; ++l) {
        for (int c = 0; c < 3; ++c) in[3 * l + c] = rows[y + l].data() + c;
        for (int k = 0; k < inks_; ++k) o[l * inks_ + k] = got[l * inks_ + k].data();
      }
      ASSERT_EQ(RUK_Halftone(in_, o, nullptr, in, nullptr, kPixels, 0, 2, y), 0u);
      const Planes want = reference.Run(rows[y], rows[y + 1], kPixels, y);
      for (int i = 0; i < 2 * inks_; ++i) {
        EXPECT_EQ(got[i], want[i]) << "line " << y + i / inks_ << " ink " << i % inks_;
      }
    }
    RUK_DeleteInstance(in_);
    in_ = nullptr;
  }
}

}  // namespace
}  // namespace vorn::testing
