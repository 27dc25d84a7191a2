// The block classification of a run (the base machine's form, the AVX2
// form where the processor has it, and the chosen one) against the block
// role's per-block test and four-pixel sums, for the RGB and CMYK rules with
// and without direct inks, every run length (odd ones end in a block of one
// column), pixel and attribute strides, components at and just past the
// flat limit, and attribute bytes of both classes with and without the direct-ink mark.
// The pixels end at the end of their buffers, so that a read past the run
// is an overrun under the address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "halftone/ruk/kernels/cmyk_sep_kernels.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/kernels/sep_blocks.h"
#include "halftone/ruk/kernels/sep_roles.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;

using Form = void (*)(const sep::BlockSource&, int32_t, const sep::BlockRule&, sep::BlockRun*);

// A run's input: every component and attribute line in its own buffer of
// exactly the bytes the run covers.
struct RunInput {
  std::vector<uint8_t> comp[2][4];
  std::vector<uint8_t> attr[2];
  sep::BlockSource source;

  RunInput(int components, int32_t pixels, ptrdiff_t step, ptrdiff_t attrStep, std::mt19937& rng) {
    static const int kNear[] = {0, 1, 24, 25, 26, -24, -25, -26, 3};
    static const uint8_t kAttrs[] = {0, 1, 2, 3, 4, 5, 6, 0x81, 0x84, 0x10};
    const size_t bytes = static_cast<size_t>((pixels - 1) * step + 1);
    const int base = static_cast<int>(rng() % 200) + 28;
    const bool rough = rng() % 4 == 0;
    for (int l = 0; l < 2; ++l) {
      for (int c = 0; c < components; ++c) {
        comp[l][c].assign(bytes, 0xEE);
        for (int32_t k = 0; k < pixels; ++k) {
          const int v = rough ? static_cast<int>(rng() % 256) : base + kNear[rng() % 9] * (rng() % 3 == 0);
          comp[l][c][static_cast<size_t>(k * step)] = static_cast<uint8_t>(v);
        }
        source.comp[l][c] = comp[l][c].data();
      }
      attr[l].assign(attrStep == 0 ? 1 : static_cast<size_t>((pixels - 1) * attrStep + 1), 0);
      uint8_t run = kAttrs[rng() % 10];
      for (int32_t k = 0; k < (attrStep == 0 ? 1 : pixels); ++k) {
        if (rng() % 4 == 0) run = kAttrs[rng() % 10];
        attr[l][static_cast<size_t>(k * attrStep)] = rng() % 3 == 0 ? run : 0;
      }
      source.attr[l] = attr[l].data();
    }
    source.step = step;
    source.attrStep = attrStep;
  }
  template <int C>
  sep::Colour<C> Pixel(int l, int32_t k) const {
    sep::Colour<C> p;
    for (int c = 0; c < C; ++c) p.c[c] = comp[l][c][static_cast<size_t>(k * source.step)];
    return p;
  }
  uint32_t Attr(int l, int32_t k) const { return attr[l][static_cast<size_t>(k * source.attrStep)]; }
};

template <class P>
void CompareWithTheBlockTest(Form form, const char* name) {
  constexpr int C = P::Model::kComponents;
  constexpr sep::BlockRule kRule = sep::BlockRuleOf<P>();
  std::mt19937 rng(C * 10 + P::Direct::kBit);
  int flat = 0, open = 0;
  for (int32_t pixels = 1; pixels <= 2 * sep::kBlockRun; ++pixels) {
    for (const ptrdiff_t step : {1, 3, 4, 8}) {
      for (const ptrdiff_t attrStep : {0, 1, 3, 4}) {
        SCOPED_TRACE(::testing::Message() << name << ", " << C << " components, mark "
                                          << int(kRule.markBits) << ", " << pixels
                                          << " pixels, step " << step << ", attribute step "
                                          << attrStep);
        const RunInput in(C, pixels, step, attrStep, rng);
        sep::BlockRun run;
        form(in.source, pixels, kRule, &run);
        for (int32_t j = 0; j < (pixels + 1) / 2; ++j) {
          const int32_t left = 2 * j;
          const int32_t right = left + 1 == pixels ? left : left + 1;
          const auto p00 = in.Pixel<C>(0, left), p01 = in.Pixel<C>(0, right);
          const auto p10 = in.Pixel<C>(1, left), p11 = in.Pixel<C>(1, right);
          const bool expected =
              sep::FlatBlock<P>(p00, p01, p10, p11, in.Attr(0, left), in.Attr(0, right),
                                in.Attr(1, left), in.Attr(1, right));
          ASSERT_EQ(run.open[j] == 0, expected) << "block " << j;
          (expected ? flat : open) += 1;
          for (int c = 0; c < C; ++c) {
            ASSERT_EQ(static_cast<uint32_t>(run.sum[c][j]),
                      p00.c[c] + p01.c[c] + p10.c[c] + p11.c[c])
                << "block " << j << ", component " << c;
          }
        }
      }
    }
  }
  // Both outcomes were met often.
  EXPECT_GT(flat, 1000);
  EXPECT_GT(open, 1000);
}

TEST(RukSepBlocks, FormsEqualTheBlockTest) {
  struct Named {
    Form form;
    const char* name;
  };
  std::vector<Named> forms = {{sep::ClassifyBlocksBase, "base"}, {sep::ClassifyBlocks, "chosen"}};
  if (sep::BlocksWideAvailable()) forms.push_back({sep::ClassifyBlocksWide, "wide"});
  for (const Named& f : forms) {
    CompareWithTheBlockTest<sep::RgbFirstGen<4>>(f.form, f.name);
    CompareWithTheBlockTest<sep::RgbFirstGenDirectInk<4>>(f.form, f.name);
    CompareWithTheBlockTest<sep::CmykFirstGen<4>>(f.form, f.name);
    CompareWithTheBlockTest<sep::CmykFirstGenDirectInk<4>>(f.form, f.name);
  }
}

// The block steps as data: the base form against the AVX2 form on random
// node data and maps, for the RGB and CMYK model shapes, every ink count
// and node word count, with and without attribute output, runs of every
// length up to past two runs, from even and odd samples, the chain carried
// from call to call. The kernels' plain form checks the chosen form.
using StepsForm = void (*)(const sep::BlockSource&, int32_t, int32_t, const sep::BlockRule&,
                           const sep::BlockLookup&, sep::BlockChain*, const sep::BlockLines&);

struct StepsCase {
  sep::BlockLookup m;
  sep::BlockRule rule;
};

struct StepsOutput {
  std::vector<uint8_t> ink[16][2];
  std::vector<uint8_t> attr[2];
  sep::BlockLines lines;
  StepsOutput(int inks, int32_t width, bool attributes) {
    for (int i = 0; i < inks; ++i) {
      for (int l = 0; l < 2; ++l) {
        ink[i][l].assign(static_cast<size_t>(width), 0xA5);
        lines.ink[i][l] = ink[i][l].data();
      }
    }
    for (int l = 0; l < 2 && attributes; ++l) {
      attr[l].assign(static_cast<size_t>(width), 0x5A);
      lines.attr[l] = attr[l].data();
    }
    lines.lineWidth = width;
  }
  bool operator==(const StepsOutput& o) const {
    for (int i = 0; i < 16; ++i) {
      if (ink[i][0] != o.ink[i][0] || ink[i][1] != o.ink[i][1]) return false;
    }
    return attr[0] == o.attr[0] && attr[1] == o.attr[1];
  }
};

TEST(RukSepBlocks, StepFormsAgree) {
  if (!sep::BlocksWideAvailable()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(109);
  for (const int components : {3, 4}) {
    const int grid = components == 3 ? 64 : 32;
    int32_t nodeCount = 1;
    for (int c = 0; c < components; ++c) nodeCount *= grid;
    std::vector<uint32_t> map(256);
    for (int i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = static_cast<uint32_t>(i * (grid - 1));
    // Node data for four words a node, read with fewer where fewer inks.
    std::vector<uint32_t> nodes[2];
    for (int t = 0; t < 2; ++t) {
      nodes[t].resize(static_cast<size_t>(nodeCount) * 4);
      // Pseudo-random words from a quick mixing step (tables of millions
      // of words).
      uint32_t h = rng();
      for (auto& w : nodes[t]) {
        h = (h ^ (h >> 15)) * 0x2C1B3C6Du + 0x9E3779B9u;
        w = h ^ (h >> 13);
      }
    }
    for (const int inks : {1, 2, 4, 5, 8, 9, 12, 13, 16}) {
      const int words = (inks + 3) / 4;
      sep::BlockLookup m;
      m.components = components;
      m.nodeBits = components == 3 ? 6 : 5;
      m.sharedPoints = components == 3 ? 2 : 4;
      m.pixelPoints = components == 3 ? 1 : 2;
      m.sharedRound = components == 3 ? sep::RoundBits{22, 1} : sep::RoundBits{21, 3};
      m.pixelRound = components == 3 ? sep::RoundBits{0, 0} : sep::RoundBits{22, 1};
      m.averageRound = {23, 3};
      m.smoothRound = {20, 1};
      for (int c = 0; c < components; ++c) m.smoothLimit[c] = c == 2 ? 20 : 8;
      m.words = words;
      m.inks = inks;
      m.map = map.data();
      m.nodes[0] = nodes[0].data();
      // Half the cases with one node table for both classes.
      m.nodes[1] = inks % 2 == 0 ? nodes[0].data() : nodes[1].data();
      sep::BlockRule rule;
      rule.components = components;
      rule.classMask = 3;
      rule.classOne = 1;
      rule.limit = 25;
      for (const int32_t pixels : {1, 2, 7, 15, 16, 17, 31, 33, 63, 64, 65, 66, 127, 130}) {
        for (const int32_t x : {0, 1, 2}) {
          SCOPED_TRACE(::testing::Message() << components << " components, " << inks << " inks, "
                                            << pixels << " pixels from " << x);
          const RunInput in(components, pixels, components, 1, rng);
          // Lines as wide as the steps (an odd count writes its last pair
          // whole only inside the line).
          const int32_t width = x + pixels + static_cast<int32_t>(rng() % 2);
          const bool attributes = rng() % 2 == 0;
          sep::BlockChain start;
          start.seed = rng();
          start.fresh = rng() & 0xFE;
          start.live = rng() % 2 == 0;
          start.prevClass = rng() % 2;
          for (int c = 0; c < components; ++c) start.prev[c] = rng() % 256;
          for (int w = 0; w < words; ++w) start.prevWords[w] = (uint64_t{rng()} << 32 | rng()) & 0x00FF00FF00FF00FFull;
          StepsOutput base(inks, width, attributes), wide(inks, width, attributes);
          sep::BlockChain a = start, b = start;
          sep::ConvertBlocksBase(in.source, pixels, x, rule, m, &a, base.lines);
          sep::ConvertBlocksWide(in.source, pixels, x, rule, m, &b, wide.lines);
          ASSERT_TRUE(base == wide);
          EXPECT_EQ(a.seed, b.seed);
          EXPECT_EQ(a.fresh, b.fresh);
          EXPECT_EQ(a.live, b.live);
          if (a.live) {
            for (int w = 0; w < words; ++w) EXPECT_EQ(a.prevWords[w], b.prevWords[w]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
