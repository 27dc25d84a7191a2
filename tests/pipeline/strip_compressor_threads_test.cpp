// Chunks compressed on worker threads: strips of 8 lines in strip order,
// the same blocks for any thread count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pipeline/strip_compressor.h"
#include "tests/pipeline/strip_test_support.h"

namespace vorn::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs one CompressBand call with its own pool and slots, so no state carries over between thread
// counts. The blocks are copied out because the slots that hold them go away on return. The result
// check is an EXPECT since gtest's ASSERT macros need a void function.
std::vector<Bytes> Compress(const CRasterPlane& chunk, int32_t threads, int32_t* lines) {
  platform::WorkerPool pool;
  StripSlots slots;
  slots.threadCount = threads;
  EXPECT_EQ(CompressBand(pool, slots, chunk, lines), 0u);
  std::vector<Bytes> blocks;
  for (int32_t i = 0; i < slots.stripCount; ++i) {
    blocks.emplace_back(slots.blocks[i].get(), slots.blocks[i].get() + slots.sizes[i]);
  }
  return blocks;
}

TEST(StripChunk, StripsOfEightLinesDecodeToTheChunk) {
  struct Case {
    int32_t lines;
    std::vector<int32_t> stripLines;
  };
  // The 70-line case gives eight strips, not nine: one call takes at most 64 lines and reports
  // that count through lines. 20 lines split as 8 + 8 + 4.
  for (const Case& c : {Case{1, {1}}, Case{20, {8, 8, 4}}, Case{64, {8, 8, 8, 8, 8, 8, 8, 8}}, Case{70, {8, 8, 8, 8, 8, 8, 8, 8}}}) {
    SCOPED_TRACE(c.lines);
    const int32_t width = 45;
    const Bytes pixels = test::MakePicture(test::Picture::kPhoto, width * 6, static_cast<size_t>(c.lines));
    CRasterPlane chunk;
    chunk.Init(pixels.data(), static_cast<int32_t>(pixels.size()), width, c.lines, width * 6, 106);
    int32_t lines = -1;
    const std::vector<Bytes> blocks = Compress(chunk, 3, &lines);
    EXPECT_EQ(lines, std::min(c.lines, 64));
    // Must stop the test on a mismatch, as the loop below indexes stripLines by block number.
    ASSERT_EQ(blocks.size(), c.stripLines.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      const CRasterPlane strip = chunk.SubPlane(static_cast<int32_t>(i) * 8, c.stripLines[i]);
      std::string why;
      EXPECT_TRUE(test::BlockMatches(blocks[i].data(), blocks[i].size(), strip, &why)) << "strip " << i << ": " << why;
    }
  }
}

TEST(StripChunk, SameBlocksOnOneToEightThreads) {
  const int32_t width = 300;
  const Bytes pixels = test::MakePicture(test::Picture::kPhoto, width * 4, 64, 11);
  CRasterPlane chunk;
  chunk.Init(pixels.data(), static_cast<int32_t>(pixels.size()), width, 64, width * 4, 0);
  int32_t lines = 0;
  const std::vector<Bytes> one = Compress(chunk, 1, &lines);
  // The single-thread blocks are the reference, compared byte for byte in strip order.
  for (int32_t threads = 2; threads <= 8; ++threads) {
    EXPECT_EQ(Compress(chunk, threads, &lines), one) << threads;
  }
}

TEST(StripChunk, FailureFreesEveryBlock) {
  // A view whose lines are shorter than its pixels: every strip is refused.
  const Bytes pixels(16 * 4 * 16);
  CRasterPlane chunk;
  // The stride is 32 bytes, half of the 16 * 4 = 64 a line of pixels takes. The 1024-byte buffer
  // still covers all 16 lines, so only the stride is wrong.
  chunk.Init(pixels.data(), static_cast<int32_t>(pixels.size()), 16, 16, 32, 0);
  platform::WorkerPool pool;
  StripSlots slots;
  slots.threadCount = 2;
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t lines = -1;
  EXPECT_EQ(CompressBand(pool, slots, chunk, &lines), 0x0A000000u);
  EXPECT_EQ(lines, 0);
  for (int32_t i = 0; i < slots.stripCount; ++i) {
    EXPECT_FALSE(slots.blocks[i]);
    EXPECT_EQ(slots.sizes[i], 0u);
  }
}

}  // namespace
}  // namespace vorn::core
