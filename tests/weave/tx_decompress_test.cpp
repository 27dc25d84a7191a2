// The decompressor entries over the shared decoder, with resources from the
// fixture builder.
#include <gtest/gtest.h>

#include "tests/weave/engine_service.h"
#include "weave/engine/tx_decompress.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using fixtures::WeaveTables;

TEST(TxDecompress, ExpandsTheBuildersResourceToItsPlainForm) {
  // A body long and varied enough for the code to be rebuilt several times.
  WeaveTables tables;
  // The byte values vary with i, and after every i that is a multiple of 97 a run of 40 equal
  // bytes follows. That gives 310 runs and a body of 30000 + 310 * 40 = 42400 bytes, with enough
  // repetition for the packed form to come out smaller.
  for (uint32_t i = 0; i < 30000; ++i) {
    tables.body.push_back(static_cast<uint8_t>((i * 7919u) >> (i % 5)));
    if (i % 97 == 0) tables.body.insert(tables.body.end(), 40, static_cast<uint8_t>(i));
  }
  const std::vector<uint8_t> plain = tables.Plain();
  const std::vector<uint8_t> packed = tables.Compressed();
  EXPECT_LT(packed.size(), plain.size());
  uint32_t size = 0;
  ASSERT_EQ(TX_GetResourceDataSize(packed.data(), static_cast<uint32_t>(packed.size()), &size), 0);
  ASSERT_EQ(size, plain.size());
  EngineService s;
  // The 0xEE filler makes output bytes that the decoder skips show up as differences from the
  // plain form.
  std::vector<uint8_t> out(size, 0xEE);
  ASSERT_EQ(TX_DecompressResource(packed.data(), static_cast<uint32_t>(packed.size()), out.data(), size, nullptr,
                                  &s.table),
            0);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(s.live, 0);  // the work area went back through the service
  // Without at least one allocation, the zero live count above would prove nothing about the work
  // area.
  EXPECT_GT(s.allocations, 0);
}

TEST(TxDecompress, EntryChecks) {
  WeaveTables tables;
  tables.body = {1, 2, 3};
  const std::vector<uint8_t> packed = tables.Compressed();
  const auto n = static_cast<uint32_t>(packed.size());
  EngineService s;
  std::vector<uint8_t> out(64);
  // The pointer itself is what gets refused: it is non-null, although the code it points to is 0.
  const int id_code = 0;
  EXPECT_EQ(TX_DecompressResource(packed.data(), n, out.data(), 64, &id_code, &s.table), 7109);
  EXPECT_EQ(TX_DecompressResource(packed.data(), n, out.data(), 64, nullptr, nullptr), 7101);
  EXPECT_EQ(TX_DecompressResource(nullptr, n, out.data(), 64, nullptr, &s.table), 7101);
  EXPECT_EQ(TX_DecompressResource(packed.data(), 9, out.data(), 64, nullptr, &s.table), 7115);
  // A capacity of 18 bytes is refused, while the same call with 64 bytes below gets as far as the
  // allocation.
  EXPECT_EQ(TX_DecompressResource(packed.data(), n, out.data(), 9 + 10 - 1, nullptr, &s.table), 7104);
  s.fail_at = 1;
  EXPECT_EQ(TX_DecompressResource(packed.data(), n, out.data(), 64, nullptr, &s.table), 7114);
  EXPECT_EQ(s.live, 0);

  uint32_t size = 0;
  EXPECT_EQ(TX_GetResourceDataSize(nullptr, n, &size), 7117);
  EXPECT_EQ(TX_GetResourceDataSize(packed.data(), 9, &size), 7115);
  const std::vector<uint8_t> plain = tables.Plain();
  // Both entries refuse a resource that is already plain, with different codes, so a caller must
  // know which form it holds.
  EXPECT_EQ(TX_GetResourceDataSize(plain.data(), static_cast<uint32_t>(plain.size()), &size), 7118);
  EXPECT_EQ(TX_DecompressResource(plain.data(), static_cast<uint32_t>(plain.size()), out.data(), 64, nullptr,
                                  &s.table),
            7105);
}

}  // namespace
}  // namespace vorn::testing
