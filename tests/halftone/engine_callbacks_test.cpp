// The engine callback table: each entry's guards, and resource requests
// answered by the manager named as the table's context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/front/resource_manager.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {
namespace {

TEST(EngineCallbacks, NullTableIsRefused) { EXPECT_EQ(FillCallbackTable(nullptr, nullptr), 0x0A000000u); }

// The table starts zeroed, so an entry that FillCallbackTable left unset would be a null pointer
// here and the call through it would crash the test.
TEST(EngineCallbacks, MemoryAndStringEntries) {
  ENGINE_CALLBACKS t{};
  ASSERT_EQ(FillCallbackTable(&t, nullptr), 0u);
  EXPECT_EQ(t.resource_context, nullptr);

  // A zero or negative size gives NULL, not an empty block. The 3 x 4 request below gives 12
  // zeroed bytes.
  EXPECT_EQ(t.EngineCalloc(10, 0), nullptr);
  EXPECT_EQ(t.EngineCalloc(10, -4), nullptr);
  auto* block = static_cast<uint8_t*>(t.EngineCalloc(3, 4));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(t.EngineFree(block), 1u);
  EXPECT_EQ(t.EngineFree(nullptr), 0u);

  // Seven x and the terminator fill the array, so a byte written past the requested count shows up
  // in the next string compare.
  char dst[8] = "xxxxxxx";
  const char src[] = "abc";
  EXPECT_EQ(t.EngineMemcpy(dst, src, 0), dst);
  EXPECT_EQ(std::string(dst), "xxxxxxx") << "n = 0 copies nothing";
  // A NULL source still returns dst but copies nothing: the third x is still there after the
  // two-byte copy that follows.
  EXPECT_EQ(t.EngineMemcpy(dst, nullptr, 3), dst);
  EXPECT_EQ(t.EngineMemcpy(dst, src, 2), dst);
  EXPECT_EQ(std::string(dst), "abxxxxx");
  t.EngineMemset(dst, 0x141, 2);  // the low byte, 0x41
  EXPECT_EQ(std::string(dst), "AAxxxxx");
  t.EngineMemset(dst, 'z', 0);
  EXPECT_EQ(std::string(dst), "AAxxxxx");
  // The compare entries answer exactly -1, 0 or 1, where the C functions promise just a sign. A
  // negative count compares nothing and gives 0.
  EXPECT_EQ(t.EngineMemcmp("ab", "ac", 2), -1);
  EXPECT_EQ(t.EngineMemcmp("ab", "ac", 1), 0);
  EXPECT_EQ(t.EngineMemcmp("ab", "ac", -1), 0);

  EXPECT_EQ(t.EngineStrcpy(dst, nullptr), nullptr);
  EXPECT_EQ(std::string(dst), "AAxxxxx") << "a NULL source writes nothing";
  EXPECT_EQ(t.EngineStrcpy(nullptr, src), nullptr);
  EXPECT_EQ(t.EngineStrcpy(dst, src), dst);
  EXPECT_EQ(std::memcmp(dst, "abc\0xxx", 8), 0) << "length + 1 bytes";
  EXPECT_EQ(t.EngineStrcmp("abc", "abd"), -1);
  EXPECT_EQ(t.EngineStrcmp("b", "abd"), 1);
  EXPECT_EQ(t.EngineStrcmp("abc", "abc"), 0);
  EXPECT_EQ(t.EngineStrncmp("abc", "abd", 2), 0);
  EXPECT_EQ(t.EngineStrlen(nullptr), 0u);
  EXPECT_EQ(t.EngineStrlen("abcd"), 4u);
  EXPECT_EQ(t.EngineAtoi("-42"), -42);
  EXPECT_EQ(t.EngineAtoi(nullptr), 0);
}

// The set-up order matters: the resource file is saved and the host parameters are built before
// the manager opens with both, and the opened manager then becomes the table's context.
TEST(EngineCallbacks, ResourceEntriesReachTheManager) {
  fixtures::TempDir dir;
  const std::string file = dir / "halftone.plx";
  fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Save(file);
  fixtures::ParamTable params;
  fixtures::AddHalftoneParams(&params);
  fixtures::HtPage page;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  CHostParams host;
  ASSERT_EQ(host.Build(init), 0u);
  CResourceBase manager;
  ASSERT_EQ(manager.Open(1, file.c_str(), nullptr, host), 0u);

  ENGINE_CALLBACKS t{};
  ASSERT_EQ(FillCallbackTable(&t, &manager), 0u);
  EXPECT_EQ(t.resource_context, &manager);
  // 77 is a marker: it survives every refused request, so a caller can't read a size out of a NULL
  // answer.
  uint32_t size = 77;
  EXPECT_EQ(t.EngineResourceGet(nullptr, &size, 7, 0), nullptr);
  EXPECT_EQ(size, 77u) << "a NULL context leaves the size";
  auto* data = static_cast<uint8_t*>(t.EngineResourceGet(t.resource_context, &size, 7, 12345));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[2], 3);
  // The block must still be live after this call, because the next line releases the same pointer
  // through the manager.
  t.EngineResourceRelease(nullptr, data);  // nothing without a context
  t.EngineResourceRelease(t.resource_context, data);
  t.EngineResourceRelease(t.resource_context, nullptr);
  size = 77;
  // The file holds resource 7 alone, so id 8 is unknown: NULL comes back and the size stays at the
  // marker.
  EXPECT_EQ(t.EngineResourceGet(t.resource_context, &size, 8, 0), nullptr);
  EXPECT_EQ(size, 77u);
}

}  // namespace
}  // namespace vorn::ht
