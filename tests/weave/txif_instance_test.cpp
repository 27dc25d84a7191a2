// The instance behind a handle: what its resource cache holds, and the error
// lines of engine failures.
#include <gtest/gtest.h>

#include "tests/txif/txif_harness.h"
#include "weave/txif_instance.h"

namespace vorn::testing {
namespace {

using tx::CTxifInstance;

// Runs an instance through Initialize and looks at what its cache then holds under resource 256.
// The resource file carries the weave tables compressed, and the cache must hand back the expanded
// bytes. The last test needs no instance: it checks how an engine error code becomes the text of
// an error line.
TEST(TxifInstance, CacheHoldsTheExpandedWeaveTables) {
  fixtures::WeaveTables tables;
  tables.body = {0x68, 0x01, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00};
  fixtures::WeaveResourceFile file;
  file.tables = tables.Compressed();
  file.simple = fixtures::SimpleResource().Bytes();
  TxCore core(file);
  CTxifInstance instance;
  TXIF_INIT_PARAM p = core.MakeInitParam(0, 0);
  ASSERT_EQ(instance.Initialize(&p), 0u);
  ASSERT_NE(instance.cache(), nullptr);
  uint32_t size = 0;
  const uint8_t* held = instance.cache()->Fetch(256, &size);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(held, held + size), tables.Plain());
  // A job restart keeps the cache and its block.
  core.params.SetInt(0x302, 360);
  p = core.MakeInitParam(0, 0);
  ASSERT_EQ(instance.Initialize(&p), 0u);
  // Comparing the pointer and not the bytes shows that the block itself survived the second
  // Initialize; a fresh copy with equal contents would fail.
  EXPECT_EQ(instance.cache()->Fetch(256, &size), held);
}

TEST(TxifInstance, NoWeaveTablesNothingCached) {
  fixtures::WeaveResourceFile file;
  file.simple = fixtures::SimpleResource().Bytes();
  TxCore core(file);
  CTxifInstance instance;
  TXIF_INIT_PARAM p = core.MakeInitParam(0, 0);
  ASSERT_EQ(instance.Initialize(&p), 0u);
  // Starts at 1 so that the check below proves a failed Fetch writes 0 to the size.
  uint32_t size = 1;
  EXPECT_EQ(instance.cache()->Fetch(256, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(TxifInstance, ErrorLinesNameTheEngineFamily) {
  EXPECT_EQ(tx::EngineErrorLine(2005), "TX : Resource Module Error(2005)\n");
  struct Case {
    uint32_t code;
    const char* text;
  };
  // Codes from 1000 to 5999 are sampled by thousand, with 2999 and 3000 on either side of a
  // border. The 7000s split further: 7106, 7221 and 7304 each have their own text, while 7000
  // itself is unknown.
  const Case cases[] = {
      {1001, "Core Module Error"},           {2999, "Resource Module Error"},
      {3000, "Logic Engine Module Error"},   {4016, "QCL Command Module Error"},
      {5001, "Raster data Buffering Module Error"}, {7106, "Decompress Module Error"},
      {7221, "Simple Trandform Module Error"}, {7304, "Simple Trandform Resource Module Error"},
      {6000, "Unknown Error"},               {7000, "Unknown Error"},
      {8001, "Unknown Error"},
  };
  for (const Case& c : cases) EXPECT_STREQ(tx::EngineFamilyText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace vorn::testing
