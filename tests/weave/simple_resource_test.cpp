// Resource 768: its fields, its refusals, and a block cut at every length.
#include <gtest/gtest.h>

#include "tests/weave/engine_service.h"
#include "weave/engine/simple_resource.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using fixtures::SimpleResource;

// Puts bytes in as resource 768 of s and parses them. On success the caller owns the holder and
// must delete it through the same service table, or the live count stays above zero.
int32_t Parse(EngineService& s, const std::vector<uint8_t>& bytes, TX_SIMPLE_RESOURCE_HOLDER** out) {
  s.resources[768] = bytes;
  return TX_CreateSimpleResource(out, &s.table);
}

TEST(SimpleResource768, Fields) {
  EngineService s;
  SimpleResource r;
  // Four different bytes, so a wrong byte order shows up: the value is stored as 04 03 02 01.
  r.rows_per_block = 0x01020304;
  // Stored as FD, which gives -3 back only when it is read as a signed byte.
  r.min_run = -3;
  r.ink_codes = {1, 0x81};
  r.colours = {5, 6};
  std::vector<uint8_t> bytes = r.Bytes();
  // By hand: 01 00 | 00 00 00 | 04 03 02 01 | FD | 02 00 | 01 81 | 05 06.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 4, 3, 2, 1, 0xFD, 2, 0, 1, 0x81, 5, 6}));
  bytes.push_back(0xEE);  // bytes after the table are not read
  TX_SIMPLE_RESOURCE_HOLDER* h = nullptr;
  ASSERT_EQ(Parse(s, bytes, &h), 0);
  EXPECT_EQ(TX_SimpleResourceRows(h), 0x01020304u);
  EXPECT_EQ(TX_SimpleResourceMinRun(h), -3);
  const TX_COLOUR_MAP* t = TX_SimpleResourceColourTable(h);
  ASSERT_EQ(t->count, 2);
  // The block holds all the ink codes first and then all the colours, so entry 1 pairs 0x81 with
  // 6.
  EXPECT_EQ(t->keys[1], 0x81);
  EXPECT_EQ(t->values[1], 6);
  // The result is a status, not a truth value: 0 means the ink is in the table.
  EXPECT_EQ(TX_SimpleResourceHasInk(h, 0x81), 0);
  EXPECT_EQ(TX_SimpleResourceHasInk(h, 0x82), 7305);
  TX_DeleteSimpleResource(h, &s.table);
  EXPECT_EQ(s.live, 0);
  EXPECT_EQ(s.fetched, 0);
}

TEST(SimpleResource768, EmptyColourTableNeedsNoArrays) {
  EngineService s;
  SimpleResource r;
  r.ink_codes.clear();
  r.colours.clear();
  TX_SIMPLE_RESOURCE_HOLDER* h = nullptr;
  ASSERT_EQ(Parse(s, r.Bytes(), &h), 0);
  EXPECT_EQ(TX_SimpleResourceColourTable(h)->count, 0);
  EXPECT_EQ(TX_SimpleResourceHasInk(h, 1), 7305);
  EXPECT_EQ(s.live, 2);  // holder and record only
  TX_DeleteSimpleResource(h, &s.table);
}

TEST(SimpleResource768, Refusals) {
  SimpleResource v20;
  v20.version_major = 2;
  SimpleResource v11;
  v11.version_minor = 1;
  SimpleResource no_rows;
  no_rows.rows_per_block = 0;
  std::vector<uint8_t> negative = SimpleResource().Bytes();
  // The count follows 2 + 3 + 4 + 1 = 10 bytes, so bytes 10 and 11 hold it; FF FF reads as -1 in
  // 16 signed bits.
  negative[10] = 0xFF;
  negative[11] = 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"version 2.0", v20.Bytes(), 7303},
      {"version 1.1", v11.Bytes(), 7303},
      {"no rows per block", no_rows.Bytes(), 7307},
      {"negative table count", negative, 7307},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case, so its counters show what that refusal alone left behind.
    EngineService s;
    TX_SIMPLE_RESOURCE_HOLDER* h = nullptr;
    EXPECT_EQ(Parse(s, c.bytes, &h), c.code);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(s.live, 0);
    EXPECT_EQ(s.fetched, 0);
  }
  EngineService s;
  s.resources.erase(768);
  TX_SIMPLE_RESOURCE_HOLDER* h = nullptr;
  EXPECT_EQ(TX_CreateSimpleResource(&h, &s.table), 7304);
  EXPECT_EQ(s.live, 0);
}

TEST(SimpleResource768, CutAtEveryLength) {
  const std::vector<uint8_t> whole = SimpleResource().Bytes();
  // Stops one byte short of the whole block. Length 0 is an empty resource, and length 11 splits
  // the table count; both must give the same code as a cut inside the table.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    EngineService s;
    TX_SIMPLE_RESOURCE_HOLDER* h = nullptr;
    EXPECT_EQ(Parse(s, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)), &h), 7306);
    EXPECT_EQ(s.live, 0);
    EXPECT_EQ(s.fetched, 0);
  }
}

}  // namespace
}  // namespace vorn::testing
