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

}  // namespace
}  // namespace vorn::testing
