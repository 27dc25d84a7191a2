// The resource cache over a weave resource file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/resfile/plax_format.h"
#include "tools/fixtures/plax_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "weave/tx_resource_cache.h"

namespace vorn::testing {
namespace {

using tx::CTxResourceCache;

// Runs the resource cache against a small resource file that is built afresh for each fixture
// test. An id that was never stored is read from the file into a new block on every fetch, and the
// caller hands that block back through Release. A block given to Store belongs to the cache from
// then on: it comes back by the same pointer, hides a file item of the same id, and must not be
// freed by the test.
uint8_t* Block(std::initializer_list<uint8_t> bytes) {
  auto* b = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), b);
  return b;
}

class ResourceCache : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "weave.plx";
    fixtures::PlaxBuilder()
        .Text({0x40000001}, "TXR")
        .Bytes({0x40000016, 768}, {1, 0, 0, 0, 0, 8})
        .U32({0x40000016, 5}, {0x01020304, 0x05060708})
        .Empty({0x40000016, 6}, resfile::kPlaxType8)
        .Save(path);
    ASSERT_EQ(cache.SetPath(path.c_str()), 0u);
  }
  // Declared first so that it is destroyed last, after the cache that was given a path inside it.
  fixtures::TempDir dir;
  std::string path;
  CTxResourceCache cache;
};

TEST_F(ResourceCache, FetchReadsTheFileEveryTimeForAnUncachedId) {
  uint32_t size = 0;
  uint8_t* a = cache.Fetch(768, &size);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(a, "\1\0\0\0\0\x08", 6), 0);
  uint8_t* b = cache.Fetch(768, &size);
  ASSERT_NE(b, nullptr);
  // Both blocks are held at this point, so different addresses prove two separate reads.
  EXPECT_NE(a, b);
  cache.Release(a);
  cache.Release(b);
  // Elements of 32 bits: the byte count is count x 4, in the file's order.
  uint8_t* words = cache.Fetch(5, &size);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(size, 8u);
  cache.Release(words);
}

TEST_F(ResourceCache, WhatCannotBeHadGivesNull) {
  // A value no fetch here returns, so the zeros below show that a failed fetch writes the size
  // too.
  uint32_t size = 99;
  EXPECT_EQ(cache.Fetch(256, &size), nullptr);  // absent item
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(cache.Fetch(6, &size), nullptr);  // empty item
  EXPECT_EQ(size, 0u);
  CTxResourceCache no_path;
  EXPECT_EQ(no_path.Fetch(768, &size), nullptr);
  EXPECT_EQ(no_path.SetPath(nullptr), 0x0A000000u);
  CTxResourceCache no_file;
  // Setting the path does not need the file to exist; its absence shows only at the fetch.
  ASSERT_EQ(no_file.SetPath((dir / "absent.plx").c_str()), 0u);
  EXPECT_EQ(no_file.Fetch(768, &size), nullptr);
  cache.Release(nullptr);
}

TEST_F(ResourceCache, StoredBlocksStayWithTheCache) {
  uint8_t* stored = Block({0xAB, 0xB0, 0xA0});
  ASSERT_EQ(cache.Store(256, stored, 3), 0u);
  uint32_t size = 0;
  EXPECT_EQ(cache.Fetch(256, &size), stored);
  EXPECT_EQ(size, 3u);
  cache.Release(stored);  // kept
  EXPECT_EQ(cache.Fetch(256, &size), stored);
  // A second store of the id frees the block it replaces (the sanitizers
  // would report it otherwise); storing the same block again keeps it.
  uint8_t* replacement = Block({1, 2});
  ASSERT_EQ(cache.Store(256, replacement, 2), 0u);
  ASSERT_EQ(cache.Store(256, replacement, 2), 0u);
  EXPECT_EQ(cache.Fetch(256, &size), replacement);
  EXPECT_EQ(size, 2u);
  // Cached entries shadow the file.
  uint8_t* mine = Block({9});
  ASSERT_EQ(cache.Store(768, mine, 1), 0u);
  EXPECT_EQ(cache.Fetch(768, &size), mine);
  // Drops the one-byte entry for 768, so the next fetch gives the file's six bytes again.
  cache.Clear();
  uint8_t* again = cache.Fetch(768, &size);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(size, 6u);
  cache.Release(again);
}

TEST_F(ResourceCache, PathIsCopied) {
  std::string text = path;
  CTxResourceCache c;
  ASSERT_EQ(c.SetPath(text.c_str()), 0u);
  // Overwrites the caller's string, so a cache that kept only the pointer could no longer find the
  // file.
  text.assign(300, 'z');
  uint32_t size = 0;
  uint8_t* b = c.Fetch(768, &size);
  ASSERT_NE(b, nullptr);
  c.Release(b);
}

}  // namespace
}  // namespace vorn::testing
