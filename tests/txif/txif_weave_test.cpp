// The weave-mode build of the module through its exports: a weave resource
// whose patterns print rows that no chip of the head has is refused at the
// first page with the module's error line, instead of a page that loses
// those rows while every call returns 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/txif/trace_folder.h"
#include "tests/txif/txif_harness.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::testing {
namespace {

using fixtures::WeaveSchemeHead;

const std::vector<uint8_t> kInks = {1, 2, 3, 4};

TEST(TxifWeave, RowsNoChipHasRefuseTheFirstPageWithTheirErrorLine) {
  struct Case {
    const char* name;
    fixtures::WeaveDescription d;
    const char* line;
  } cases[] = {
      {"no nozzles", WeaveSchemeHead(kInks, 2, {0}, 15, false),
       "TX : Resource Module Error(2010): weave mode 0, pattern 0 (code 1) prints nozzle rows 0 to 14, but chip 0 "
       "has 0 nozzles\n"},
      {"10 of 15 rows", WeaveSchemeHead(kInks, 2, {10}, 15, false),
       "TX : Resource Module Error(2010): weave mode 0, pattern 0 (code 1) prints nozzle rows 0 to 14, but chip 0 "
       "has 10 nozzles\n"},
      {"2 chips, no overlap operation", WeaveSchemeHead(kInks, 2, {8, 8}, 16, false),
       "TX : Resource Module Error(2010): weave mode 0 has no overlap-operation pattern (15 to 19) for chip 1: "
       "chip 0 would print no row\n"},
  };
  ASSERT_TRUE(PeldapiWeave().ok()) << PeldapiWeave().error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFolder folder(0);
    TxCore core(fixtures::WeaveSchemeFile(c.d), PeldapiWeave());
    core.log = &folder.logger;
    EXPECT_EQ(core.StartPage(), 0x7F200000u | 2010);
    EXPECT_EQ(core.handles[0], nullptr);
    EXPECT_STREQ(folder.logger.error_text, c.line);
    EXPECT_EQ(folder.ErrorLog(), c.line);
    EXPECT_TRUE(core.outputs[0].blocks.empty());
  }
}

// The same heads with every printed row on a chip: the page prints, and on
// one chip every dot of it comes out of the stream.
TEST(TxifWeave, RowsOnTheChipsPrintThePage) {
  struct Case {
    const char* name;
    fixtures::WeaveDescription d;
  } cases[] = {
      {"10 of 10 rows", WeaveSchemeHead(kInks, 2, {10}, 10, false)},
      {"2 chips with an overlap operation", WeaveSchemeHead(kInks, 2, {8, 8}, 16, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceFolder folder(0);
    TxCore core(fixtures::WeaveSchemeFile(c.d), PeldapiWeave());
    core.log = &folder.logger;
    ASSERT_EQ(core.StartPage(), 0u);
    // 100 lines of 50 bytes per ink: 200 pixels of level 1 per line.
    ASSERT_EQ(core.Band(100, 0), 0u);
    ASSERT_EQ(core.EndPage(), 0u);
    ASSERT_EQ(core.EndJob(), 0u);
    EXPECT_STREQ(folder.logger.error_text, "");
    std::vector<uint8_t> stream;
    for (const auto& b : core.outputs[0].blocks) stream.insert(stream.end(), b.begin(), b.end());
    const tools::DecodedStream decoded = tools::DecodeStream(stream, {});
    ASSERT_TRUE(decoded.ok) << decoded.error;
    for (uint8_t ink : kInks) {
      const tools::DotPlane* plane = decoded.Plane(ink);
      ASSERT_NE(plane, nullptr) << int{ink};
      // Two chips land in the decoder at the pass's line: count only one.
      if (c.d.nozzles.size() == 1) {
        EXPECT_EQ(std::count(plane->levels.begin(), plane->levels.end(), 1), 100 * 200) << int{ink};
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
