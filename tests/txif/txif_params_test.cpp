// The unit and page values the module writes back into the core's store,
// and how far those writes reach into the stored values.
#include <gtest/gtest.h>

#include "tests/txif/txif_harness.h"

namespace vorn::testing {
namespace {

using Ints = std::vector<int32_t>;

TEST(TxifParams, UnitAndPageValuesOfAJob) {
  TxCore core;
  core.params.SetInt(0x203, 36);  // top margin
  core.params.SetInt(0x210, 72);  // bottom margin
  ASSERT_EQ(core.StartPage(), 0u);
  const fixtures::ParamTable& t = core.params;
  // 720 x 720 dpi with base unit 2880: 2880 / 720 = 4 for each unit value.
  EXPECT_EQ(t.Ints(0x90E), (Ints{2880, 1}));
  EXPECT_EQ(t.Ints(0x919), (Ints{4, 1}));
  EXPECT_EQ(t.Ints(0x91A), (Ints{4, 1}));
  EXPECT_EQ(t.Ints(0x91B), (Ints{4, 1}));
  EXPECT_EQ(t.Ints(0x923), (Ints{2880, 1}));
  // Page values: 0x306 = 1 (bidirectional) gives 0; paper 7200 x 10000.
  EXPECT_EQ(t.Ints(0x914), (Ints{0, 1}));
  EXPECT_EQ(t.Ints(0x915), (Ints{0, 1}));
  EXPECT_EQ(t.Ints(0x917), (Ints{7, 1}));
  EXPECT_EQ(t.Ints(0x920), (Ints{10000 - 72 - 36, 1}));
  EXPECT_EQ(t.Ints(0x91C), (Ints{36, 1}));
  EXPECT_EQ(t.Ints(0x91D), (Ints{10000 - 72, 1}));
  EXPECT_EQ(t.Ints(0x91E), (Ints{7200, 1}));
  EXPECT_EQ(t.Ints(0x91F), (Ints{10000, 1}));
  // Element 0 only.
  EXPECT_EQ(t.Ints(0x90F), (Ints{4, 0}));
  EXPECT_EQ(t.Ints(0x910), (Ints{4, 0}));
}

TEST(TxifParams, BaseUnitBecomesACommonMultipleOfTheResolutions) {
  TxCore core;
  core.params.SetInt(0x303, 1200);
  core.params.SetInt(0x306, 0);  // unidirectional
  ASSERT_EQ(core.StartPage(), 0u);
  const fixtures::ParamTable& t = core.params;
  // 2880 is no multiple of 1200: lcm(720, 1200) = 3600, written to element 0.
  EXPECT_EQ(t.Ints(0x90E), (Ints{3600, 1}));
  EXPECT_EQ(t.Ints(0x919), (Ints{5, 1}));
  EXPECT_EQ(t.Ints(0x91A), (Ints{3, 1}));
  EXPECT_EQ(t.Ints(0x91B), (Ints{5, 1}));
  EXPECT_EQ(t.Ints(0x923), (Ints{3600, 1}));
  EXPECT_EQ(t.Ints(0x90F), (Ints{5, 0}));
  EXPECT_EQ(t.Ints(0x910), (Ints{3, 0}));
  EXPECT_EQ(t.Ints(0x914), (Ints{1, 1}));
}

TEST(TxifParams, WithoutABaseUnitTheJobTakes2880AndThePage14400) {
  TxCore core;
  core.params.Remove(0x90E);
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.params.Ints(0x923), (Ints{2880, 1}));
  EXPECT_EQ(core.params.Ints(0x90F), (Ints{20, 0}));
  EXPECT_EQ(core.params.Ints(0x910), (Ints{20, 0}));
}

TEST(TxifParams, WritesReachOnlyAsFarAsTheStoredValue) {
  TxCore core;
  core.params.SetInt(0x919, 0);                          // one 32-bit element
  core.params.SetBytes(0x91A, {9, 9, 9, 9, 9, 9, 9, 9});  // bytes, not integers
  core.params.SetText(0x91B, "x");                       // a text
  core.params.Remove(0x923);                             // not in the store
  core.params.Declare(0x920, VORN_VALUE_TYPE_SINT32_ARRAY);  // declared without a value
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.params.Ints(0x919), (Ints{4}));
  EXPECT_EQ(core.params.Bytes(0x91A), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(core.params.Bytes(0x91B), (std::vector<uint8_t>{'x', 0}));
  EXPECT_FALSE(core.params.Has(0x923));
  EXPECT_EQ(core.params.Count(0x920), 0u);
}

}  // namespace
}  // namespace vorn::testing
